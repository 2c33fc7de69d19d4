// 6502 twins of the side-view exits, the area's entry code, the entry from the map and through a
// record, and the bookkeeping of the area left, written from their described behaviour and cycle
// counts alone. The entry points sit at their own addresses; the rest is laid out freely, so the
// return words of the twins' own JSRs differ from the routines' (the comparisons set the stack
// below SP aside and check it by numbers). The entry from the map is the exception: its costs
// hold only with the entry through a record right behind it, as in the ROM, so that one has a
// copy there.
// Where a count has cycles no described step accounts for, the twin spends them on NOPs and
// says so.

#include <string>

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

namespace {

// Prepended to each source placed in this namespace, so every separately assembled piece resolves
// EXITS, BOOKKEEPING and PLACE to the same addresses. Only add_sideview_exits places code at PLACE
// and BOOKKEEPING; the other sources reach it by address alone.
const char* const SYMBOLS = R"(
EXITS = $6AFC
BOOKKEEPING = $F700
PLACE = $F780
)";

// The entry through record Y: from its first byte on, as a jump or a call; it goes on into the
// finish (label "finish"). Its branches stay within their page wherever it stands.
const char* const ENTRY_BODY = R"(
; --- entering through record Y ---
body:
    LDA $6A3F,Y
    ROL A
    ROL A
    ROL A
    AND #$03
    STA $00
    TYA
    SEC
    SBC $00
    STA LOCATION
    LDA $6A00,Y
    BPL body_normal
    ; A return entry: the region and world of R3, mode 0.
    LDA #$00
    STA $07DB
    SEC
    JSR $CC97
    LDA LOCATION
    SEC
    SBC #$2C
    LSR A
    STA SCENE_KIND
    LDA LOCATION
    SEC
    SBC #$34
    STA $056C
    LDA REGION
    STA $070A
    LDA $6ABD,Y
    PHA
    AND #$03
    STA REGION
    BEQ body_region_0
    LDA SCENE_KIND
    CLC
    ADC #$04
    STA SCENE_KIND
body_region_0:
    PLA
    LSR A
    LSR A
    AND #$07
    BNE body_world
    INC EXIT_COUNT
body_world:
    STA WORLD
    LDA #$00
    STA GAME_MODE
    RTS
body_normal:
    LDA REGION
    ORA WORLD
    ORA LOCATION
    CLC
    BEQ body_code
    LDA $07AC
    BNE body_code
    LDA #$04
    STA RESPAWN_KIND
body_code:
    JSR $CC97
    LDA $6ABD,Y
    AND #$60
    BEQ body_seven
    CMP #$40
    BNE body_five
    ; Bit 6 alone: the entry page by the terrain's parity.
    LDA $0562
    CMP #$04
    BCC body_small
    LSR A
    LSR A
body_small:
    AND #$01
    EOR #$01
    STA ENTRY_FLAG
    BEQ body_odd
    ORA #$02
body_odd:
    STA ENTRY_PAGE
body_seven:
    INC GAME_MODE
    JMP finish
body_five:
    LDA #$01
    STA ENTRY_FLAG
    LDA RESPAWN_KIND
    CMP #$01
    BEQ body_kind_1
    NOP                       ; two cycles the count has and no step names
    INC GAME_MODE
    JMP finish
body_kind_1:
    STA ENTRY_PAGE
    NOP                       ; five cycles the count has and no step names
    JMP *+3
    JSR PLACE
    LDA #$11
    STA GAME_MODE
    RTS
)";

// The finish of an entry through record Y (label "finish"), with the placement at PLACE.
const char* const ENTRY_FINISH = R"(
finish:
    ; Every path to the shift is two cycles short of its count and both ends of the last
    ; branch two long.
    LDA $6ABD,Y
    AND #$20
    BNE finish_shift
    LDA ENTRY_PAGE
    BEQ finish_shift
    CMP #$03
    BEQ finish_shift
    JMP PLACE
finish_shift:
    LDA $6ABD,Y
    ASL A
    BCC finish_rts
    JMP finish_one            ; three cycles the count has and no step names
finish_one:
    LDA #$01
    STA ENTRY_PAGE
    JMP PLACE
finish_rts:
    RTS

)";

}  // namespace

// Places two sources. The first holds the entry code at $CC97, the exits outside, by elevator and
// by door, the placement at PLACE and the bookkeeping. The entry code splits record Y's byte at
// $6A7E into SCENE (bits 0-5), ENTRY_PAGE (bit 7 then bit 6 as a two-bit number) and ENTRY_FLAG
// (bit 6). The elevator calls the bookkeeping with X = 4 and the door calls it with X = HOUSE + 4.
// In the elevator's exit byte, the top six bits are the scene and the low two bits the page; page
// 0 gives SPAWN_PAGE 3 and SPAWN_PAGE_LIMIT 1. The second source places the record entry at $F500
// and its finish at $F7C0.
void add_sideview_exits(SyntheticCart& cart) {
  place_asm(cart, std::string(SYMBOLS) + R"(

; --- the entry code of record Y ---
    .org $CC97
bank7_Get_Area_Code__Enter_Code_and_Direction:
    LDA $6A7E,Y
    PHA
    AND #$3F
    STA SCENE
    PLA
    ASL A
    ROL A
    ROL A                     ; C = bit 5
    AND #$03
    STA ENTRY_PAGE
    AND #$01
    STA ENTRY_FLAG
    RTS

; --- going outside: the row and column beside the area's entrance on the map ---
    .org $CCAF
go_other_row:
    LDA #$2A                  ; $CCB0
    BNE go_have_row           ; the code byte is never 0
bank7_go_outside:             ; $CCB3
    LDA #$00
    STA EXIT_COUNT
    STA HOUSE
    LDY LOCATION
    LDA $6A00,Y
    BNE go_have_row
    LDA #$15                  ; $CCC4
    CMP $6A3F,Y
    BNE go_other_row
    LDA #$1B                  ; $CCCB
go_have_row:                  ; $CCCC
    AND #$7F
    STA $73
    LDA $6A3F,Y
    AND #$3F
    STA $74
    LDA $6ABD,Y
    AND #$40
    BEQ go_out
    LDX $0562
    CPX #$04
    BCS go_big
    INC $74
    LDA $6A00,Y
    ASL A
    BCC go_small_side
    NOP                       ; four cycles the count has and no step names
    NOP
    BCS go_small_dex          ; always: C is R0's bit 7
go_small_side:
    LDX PROBE_STEP
go_small_dex:
    DEX
    BEQ go_out
    DEC $74
    DEC $74
go_out:
    JSR $FFC5
    INC GAME_MODE
    JMP go_rts                ; three cycles the count has and no step names
go_rts:
    RTS

    ; From terrain 4 up, in the next page: the branch here costs one cycle more, which the
    ; order of the direction test gives back. Clear of $CB35-$CC96, where the key entry's twin
    ; stands.
    .org $CD04
go_big:
    INC $73
    LDA $6A00,Y
    ASL A
    BCS go_big_t
    LDX PROBE_STEP
go_big_dex:
    DEX
    BNE go_big_dec
    NOP                       ; two cycles the count has and no step names
    JSR $FFC5
    INC GAME_MODE
    JMP go_rts
go_big_dec:
    DEC $73
    DEC $73
    NOP                       ; two cycles the count has and no step names
    JSR $FFC5
    INC GAME_MODE
    JMP go_rts
go_big_t:
    TXA
    LSR A
    LSR A
    TAX
    JMP go_big_dex            ; three cycles the count has and no step names

; --- the elevator exit ---
    .org $C644
bank7_take_elevator_exit:
    JSR $FFC9
    LDA SCENE
    ASL A
    ASL A
    ADC #$01
    LDY ELEVATOR_CONTROL
    CPY #$08
    BNE elevator_index
    ADC #$00                  ; C set by the compare: one entry further
elevator_index:
    TAY
    LDA EXITS,Y
    LSR A
    LSR A
    STA SCENE
    LDA EXITS,Y
    AND #$03
    STA HERO_X_PAGE
    STA CAMERA_X_PAGE
    TAX
    INX
    STX SPAWN_PAGE_LIMIT
    DEX
    DEX
    BPL elevator_left
    LDX #$03                  ; page 0: the left page wraps to 3
elevator_left:
    STX SPAWN_PAGE
    LDX #$04
    STX ENTRY_PAGE
    NOP                       ; two cycles the count has and no step names
    JSR BOOKKEEPING
    INC ELEVATOR_EXITS
    NOP                       ; six cycles the count has and no step names
    NOP
    NOP
    LDA #$00
    STA ROUTINE_INDEX
    INC READY_FLAG
    INC GAME_MODE
    RTS

; --- the door exit ---
    .org $CFFC
bank7_take_door_exit:
    JSR $FFC9
    LDA SCENE
    ASL A
    ASL A
    ADC HERO_X_PAGE
    TAY
    LDA $8817,Y
    LSR A
    LSR A
    STA SCENE
    LDA $8817,Y
    AND #$03
    STA ENTRY_PAGE
    AND #$01
    STA ENTRY_FLAG
    LDA HOUSE
    CLC
    ADC #$04
    TAX
    NOP                       ; two cycles the count has and no step names
    JSR BOOKKEEPING
    JSR door_mode
    LDX HOUSE
    DEX
    BNE door_done
    LDA SCENE_KIND
    CMP #$07
    BEQ door_done
    LDA #$08
    STA RESPAWN_KIND
    LDA #$80
    STA $EB
door_done:
    RTS
door_mode:
    LDX EXIT_KEEP_KIND
    BNE door_kept
    STX RESPAWN_KIND
    NOP                       ; two cycles the count has and no step names
door_kept:
    LDA #$07
    STA GAME_MODE
    RTS

; --- the placement on page A with the mode of record Y's R3, and the finish of an entry ---
    .org PLACE
place:
    STA HERO_X_PAGE
    STA CAMERA_X_PAGE
    TAX
    AND #$01
    STA ENTRY_FLAG
    DEX
    STX SPAWN_PAGE
    INX
    INX
    STX SPAWN_PAGE_LIMIT
    LDA #$0B
    STA SPAWN_COLUMN
    LDA #$06
    STA $0735
    LDA #$00
    STA SCROLL_X_SHADOW
    STA CAMERA_X
    LDA #$70
    STA HERO_X
    LDA $6ABD,Y
    ASL A
    BCS place_0c
    LDA #$12
    STA GAME_MODE
    RTS
place_0c:
    LDA #$0C
    STA GAME_MODE
    RTS

; --- the bookkeeping of the area left, at index X ---
    .org BOOKKEEPING
bookkeeping:
    LDA SCROLL_X_SHADOW
    AND #$F0
    STA $69B3,X
    LDA SPAWN_EDGE_BITS
    STA $69BA,X
    LDA CAMERA_X
    AND #$F0
    STA $69AC,X
    PHA
    SEC
    SBC #$60
    PHP
    LSR A
    LSR A
    LSR A
    LSR A
    ORA #$01
    STA $6997,X
    AND #$0E
    STA $6982,X
    LDA CAMERA_X_PAGE
    STA $69A5,X
    PLP
    ADC #$FF
    AND #$03
    STA $6989,X
    STA $697B,X
    PLA
    CLC
    ADC #$60
    PHP
    AND #$E0
    LSR A
    LSR A
    LSR A
    LSR A
    STA $699E,X
    LDA CAMERA_X_PAGE
    PLP
    ADC #$01
    AND #$03
    STA $6990,X
    LDA HERO_X_PAGE
    STA $05CC,X
    LDA HERO_X
    AND #$F0
    STA $05D3,X
    RTS
)");
  // The entry through a record, then its finish, each where the header says.
  place_asm(cart, std::string(SYMBOLS) + "    .org $F500\n" + ENTRY_BODY + "    .org $F7C0\n" + ENTRY_FINISH);
}

// Places its own copy of the record entry and finish directly behind the map dispatch at $CB35,
// with a local mark_eb. LOCATION $FF goes to key_area. key_area rewrites record $3E from the map
// cells $73 and $74 and from a code at $8409, chosen by $0563 and by whether $73 reaches the
// region's byte at $CB32. It then calls body and clears RESPAWN_KIND before falling into finish.
// Region 0 with record 0 goes straight to body. Every other case also goes to body when $07AC,
// $07AA or $07AD is nonzero; otherwise it first sets $EB to $80.
void add_key_entry(SyntheticCart& cart) {
  place_asm(cart, std::string(SYMBOLS) + R"(
; --- entering from the map: the ROM's own arrangement, the entry through a record right behind ---
    .org $CB35
bank7_code17:
    JSR $FFC9
    LDY LOCATION
    CPY #$FF
    BNE key_ordinary
    JMP key_area
key_ordinary:
    LDA REGION
    BNE key_encounter
    CPY #$00
    BEQ body                  ; record 0 from region 0
key_encounter:
    LDA $07AC
    ORA $07AA
    ORA $07AD
    BNE body
    JSR mark_eb               ; $CB56
)" + ENTRY_BODY + R"(
; The key area: record $3E rewritten from the position on the map and the bank's entry codes.
key_area:
    LDY REGION
    LDA a:$73                 ; absolute: one cycle the count has and no step names
    CMP $CB32,Y
    LDA #$00
    ROL A
    STA $00
    LDA $0563
    SEC
    SBC #$04
    ASL A
    ORA $00
    ADC #$00
    TAY
    LDA $8409,Y
    STA $6ABC
    LDY #$3E
    LDA $73
    STA $6A3E
    LDA $74
    STA $6A7D
    JSR body
    LDA #$00
    STA RESPAWN_KIND
)" + ENTRY_FINISH + R"(
mark_eb:
    LDA #$80
    STA $EB
    RTS
)");
}

// Indexes EXITS by SCENE*4 + HERO_X_PAGE, using scene 0 in world 0 for scenes from $1D up. PHA
// followed by PLA leaves the exit byte at $0100+SP, where TSX and LDA $0100,X reread it after A
// has been shifted. A byte of $FC or more leaves the area: its low two bits are added to LOCATION
// and $4000 gets $90. It then sets mode 0 and clears WORLD inside a world, or sets mode 1 on the
// overworld. Any smaller byte sets SCENE, ENTRY_FLAG and, unless EXIT_KEEP_KIND is set,
// ENTRY_PAGE. Below $90 with a nonzero HOUSE, ENTRY_PAGE becomes HOUSE + 4 and HOUSE counts down.
// Every path in this branch ends in mode 7.
void add_side_exit(SyntheticCart& cart) {
  place_asm(cart, R"(
EXITS = $6AFC
BOOKKEEPING = $F700

; --- the side exit ---
    .org $CF4C
bank7_take_side_exit:
    JSR $D24C
    JSR $FFC9
    LDA SCENE
    LDY WORLD
    BNE side_index
    CMP #$1D
    BCC side_index
    LDA #$00                  ; outside the worlds the high areas use area 0's exits
side_index:
    ASL A
    ASL A
    ADC HERO_X_PAGE
    TAY
    LDA EXITS,Y
    PHA
    PLA
    CMP #$FC
    BCS side_out
    LSR A
    LSR A
    STA SCENE
    TSX
    LDA $0100,X               ; the exit byte again, from under SP
    AND #$01
    STA ENTRY_FLAG
    LDA $0100,X
    CMP #$90
    LDX EXIT_KEEP_KIND
    BNE side_kept
    AND #$03
    STA ENTRY_PAGE
side_kept:
    BCS side_mode
    LDA HOUSE
    BEQ side_mode
    CLC
    ADC #$04
    STA ENTRY_PAGE
    DEC HOUSE
    BNE side_mode
    LDA SCENE_KIND
    CMP #$07
    BEQ side_mode
    JSR mark_eb
    LDA #$02
    STA RESPAWN_KIND
    LDA #$07
    STA GAME_MODE
    RTS
side_mode:
    CPX #$00
    BEQ side_kind
    LDA #$07
    STA GAME_MODE
    RTS
side_kind:
    STX RESPAWN_KIND
    LDA #$07
    STA GAME_MODE
    RTS
side_out:
    AND #$03
    CLC
    ADC LOCATION
    STA LOCATION
    LDA #$00
    STA $07FF
    STA $05E9
    LDY #$90
    STY $4000
    LDA #$01
    LDY WORLD
    BEQ side_overworld
    JSR mark_eb
    NOP                       ; four cycles the count has and no step names
    NOP
    LDY #$00
    STY WORLD
    INC EXIT_COUNT
    LDA #$00
    STA GAME_MODE
    RTS
side_overworld:
    NOP                       ; four cycles the count has and no step names
    NOP
    LDY #$04
    STY $05E9
    STA GAME_MODE
    LDY REGION
    BNE side_done
    LDY SCENE
    BNE side_done
    STY $05E9
side_done:
    RTS
mark_eb:
    LDA #$80
    STA $EB
    RTS

)");
}

}  // namespace qn_testkit::rom_routines
