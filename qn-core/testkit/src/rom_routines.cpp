#include "qn_testkit/rom_routines.hpp"

#include "qn_testkit/asm_source.hpp"

namespace qn_testkit::rom_routines {

void add_mmc1(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $FF9D
ConfigureMMC1:
    STA $8000
    LSR A
    STA $8000
    LSR A
    STA $8000
    LSR A
    STA $8000
    LSR A
    STA $8000
    RTS
SwapCHR:                      ; $FFB1
    STA $A000
    LSR A
    STA $A000
    LSR A
    STA $A000
    LSR A
    STA $A000
    LSR A
    STA $A000
    RTS
SwapToPRG0:                   ; $FFC5
    LDA #$00
    BEQ SwapPRG
SwapToSavedPRG:               ; $FFC9
    LDA SAVED_PRG_BANK
SwapPRG:                      ; $FFCC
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
)");
}

void add_input(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D346
Controllers_Input:
    JSR Controllers_Input_Capture
    LDA PAD1_PRESSED
    STA PAD_COMPARE
    JSR Controllers_Input_Capture
    LDA PAD1_PRESSED
    CMP PAD_COMPARE
    BNE Controllers_Input     ; the two readings of pad 1 differ: read again
    LDX #$01
edges:                        ; pad 2, then pad 1
    LDA PAD1_PRESSED,X
    TAY
    EOR PAD1_HELD,X
    AND PAD1_PRESSED,X
    STA PAD1_PRESSED,X
    STY PAD1_HELD,X
    DEX
    BPL edges
    RTS
Controllers_Input_Capture:    ; $D367
    LDX #$01
    STX $4016
    DEX
    STX $4016
    LDX #$08
bits:
    LDA $4016
    LSR A
    ROL PAD1_PRESSED
    LDA $4017
    LSR A
    ROL PAD2_PRESSED
    DEX
    BNE bits
    RTS
)");
}

void add_sprite_hide(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D24C
Remove_All_Sprites:
    LDY #$00
    BEQ hide
Remove_All_Sprites_except_Sprite0:  ; $D250
    LDY #$04
hide:
    LDA #$F8
next:
    STA OAM_BUFFER,Y
    INY
    INY
    INY
    INY
    BNE next
    RTS
)");
}

void add_detectors(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D15C
LD15C_Dialog_Change:
    LDA DIALOG_ROUTINE
    CMP DIALOG_ROUTINE_LAST
    STA DIALOG_ROUTINE_LAST
    BNE dialog_changed
    RTS
LD168_Mode_Change:            ; $D168
    LDA GAME_MODE
    CMP GAME_MODE_LAST
    STA GAME_MODE_LAST
    BNE mode_changed
    RTS

    .org $D188
mode_changed:
    LDY #$00
    STY SUB_INDEX_073B
    STY DIALOG_ROUTINE
dialog_changed:               ; $D190
    LDY #$00
    STY ROUTINE_INDEX
    RTS
)");
}

void add_table_jump(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $D382
JmpToRoutine_073D:
    LDA ROUTINE_INDEX
PullAddr_JMP:                 ; $D385: the table follows the calling JSR
    ASL A
    TAY
    INY
    PLA
    STA JUMP_TABLE_LO
    PLA
    STA JUMP_TABLE_HI
    LDA (JUMP_TABLE_LO),Y
    STA JUMP_TARGET_LO
    INY
    LDA (JUMP_TABLE_LO),Y
    STA JUMP_TARGET_HI
    JMP (JUMP_TARGET_LO)
)");
}

}  // namespace qn_testkit::rom_routines
