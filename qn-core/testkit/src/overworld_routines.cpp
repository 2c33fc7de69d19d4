// 6502 twins of the overworld routines of the side-view module, written from their described
// behaviour and cycle counts alone. The entry points, the JSRs whose return words the
// descriptions give, the hammer's code bytes and the tables sit at their own addresses; the
// rest is laid out freely.

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

// Places 6502 copies of the overworld routines. The lookup gives terrain $0C off the map, that is
// for column $40 and up or row-minus-$1E of $4B and up. Otherwise it takes the row's pointer from
// the two-byte table at $6000 and walks run-length bytes: the low nibble is the terrain, and the
// high nibble plus one is added to the run end, until the run end reaches the incremented column.
// For example, column 0 becomes 1, and byte $25 gives run end 3 and terrain 5.
void add_overworld(SyntheticCart& cart) {
  // LDF3F divides by subtracting 15 until a borrow, counting in Y; ADC #$0F then restores the
  // remainder. For example, 47 gives Y = 3 and A = 2. The two-call routines switch to the saved
  // bank at $FFC9, call a routine, then tail-jump to $FFC5 for bank 0. The stubs change STUB_COUNT
  // by +1, +2 or -1, so a test can tell which one ran. Run-end and lookup results go through
  // MAP_ROW_LO with Y left at the matching byte.
  place_asm(cart, R"(
STUB_COUNT = $07F3

; --- the terrain lookup, in bank 0, its off-the-map end in reach of its branches ---
    .org $83C9
lookup_off:
    LDA #$0C
    STA MAP_TERRAIN
    RTS
    .org $83CF
lookup:
    LDA MAP_COLUMN
    CMP #$40
    BCS lookup_off
    LDA MAP_ROW_VALUE
    SEC
    SBC #$1E
    STA MAP_ROW
    CMP #$4B
    BCS lookup_off
    JSR row_pointer           ; at $83E0
    INC MAP_COLUMN
    LDA #$00
    STA MAP_RUN_END
    LDX #$03
lookup_run:
    LDA (MAP_ROW_LO),Y
    AND #$0F
    STA MAP_TERRAIN
    LDA (MAP_ROW_LO),Y
    LSR A
    LSR A
    LSR A
    LSR A
    SEC
    ADC MAP_RUN_END
    STA MAP_RUN_END
    CMP MAP_COLUMN
    BCS lookup_done
    INY
    JMP lookup_run
lookup_done:
    RTS
    ; Below the lookup, so that the key areas' entry codes from $8409 on stay free.
    .org $8340
row_pointer:
    ASL A
    TAY
    LDA $6000,Y
    STA MAP_ROW_LO
    LDA $6001,Y
    STA $0F
    LDY #$00
    RTS

; Stubs for the bank routines the two-call routines run: each counts its calls.
    .org $8368
    INC STUB_COUNT
    RTS
    .org $879B
    INC STUB_COUNT
    INC STUB_COUNT
    RTS
    .org $83A1
    DEC STUB_COUNT
    RTS

; --- the row decoder's setup and the divide by 15 ---
    .org $DF01
LDF01:
    LDA $75
    JSR $DF3F                 ; at $DF03
    STA $01
    TYA
    ASL A
    ASL A
    ASL A
    ASL A
    CLC
    ADC $01                   ; never overflows: q x 16 and a remainder below 15
    STA $0A
    STA $77
    LSR A
    AND #$08
    STA $79
    LDA $01
    LSR A
    LSR A
    AND #$03
    ORA #$20
    STA $00
    ORA $79
    STA $79
    JMP ldf01_rest

    .org $DF3F
LDF3F:
    LDY #$00
    SEC
div_loop:
    SBC #$0F
    BCC div_out               ; to the page before: one cycle the count has and no step names
    INY
    JMP div_loop

    .org $DEFD
div_out:
    ADC #$0F
    RTS

; --- the hammer's tables and the hammer ---
    .org $DF79
bank7_forest_chop_with_hammer:
    JSR $83CF                 ; at $DF79
chop_search:
    LDA (MAP_ROW_LO),Y
    CMP $DF5E,X
    BEQ chop_match
    DEX
    BPL chop_search
    INX
    STX $0725
chop_done:
    RTS
chop_match:
    TXA
    BEQ chop_replace
    LDA $0706
    CMP #$02
    BNE chop_done
    CPX #$03
    BNE chop_mark
    LDA MAP_ROW
    CMP #$00                  ; $DF9C
    BNE chop_done
    LDA MAP_COLUMN
    CMP #$00                  ; $DFA2
    BNE chop_done
    LDA #$00                  ; $DFA6
    STA $0305
    LDA #$00                  ; $DFAB
    STA $0306
    LDA #$00                  ; $DFB0
    STA $030A
    LDA #$00                  ; $DFB5
    STA $030B
chop_mark:
    LDA #$10
    STA $EB
chop_replace:
    LDA $DF62,X
    STA (MAP_ROW_LO),Y
    CPX #$02
    BCC chop_done
    DEX
    DEX
    LDY $DF66,X
    LDA $DF68,X
    STA $6A00,Y
    RTS

; --- two calls under the saved bank, then on at the bank-0 switch ---
    .org $DFD2
LDFD2:
    JSR $FFC9
    JSR $DF79
    JMP $FFC5
    .org $DFEF
bank7_Overworld_Boundaries__Mountain_or_Water_Bank_1:
    JSR $FFC9
    JSR $83CF
    JMP boundaries_rest
    .org $DFF8
bank7_Check_for_Hidden_Palace_spot_Bank_1:
    JSR $FFC9
    JSR $8368
    JMP $FFC5
    .org $E001
LE001:
    JSR $FFC9
    LDA (MAP_ROW_LO),Y
    AND #$0F
    STA MAP_TERRAIN
    LDA (MAP_ROW_LO),Y
    LSR A
    LSR A
    LSR A
    LSR A
    SEC
    ADC MAP_RUN_END
    STA MAP_RUN_END
    PHA
    JSR bank0                 ; at $E016
    PLA
    RTS
    .org $E01B
bank7_Turn_Palaces_into_Stone_Bank_1:
    JSR $FFC9
    JSR $879B
    JMP $FFC5
    .org $E024
LE024:
    JSR $FFC9
    JSR $83A1
    JMP $FFC5

    .org $F400
ldf01_rest:
    LDA $01
    LSR A
    ROR A
    ROR A
    AND #$C0
    STA $01
    LDA $76
    AND #$0F
    ASL A
    ORA $01
    STA $7A
    LDA #$10
    STA $7D
    LDA #$00
    STA $7E
    RTS

    ; Back to bank 0 by five writes of 0 (the JMPs spend cycles the counts have and no step
    ; names).
boundaries_rest:
    JMP boundaries_bank0
boundaries_bank0:
    LDA #$00
    STA $E000
    LSR A
    STA $E000
    LSR A
    STA $E000
    LSR A
    STA $E000
    LSR A
    STA $E000
    RTS
bank0:
    JMP boundaries_bank0
)");
}

}  // namespace qn_testkit::rom_routines
