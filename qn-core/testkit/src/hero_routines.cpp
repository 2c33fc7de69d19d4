// 6502 twins of the hero family's routines: movement, boxes, the overlap test, the fairy and the
// death check. Written from the routines' described behaviour and cycle counts alone; where a
// count has cycles no described step accounts for, the twin spends them on an absolute-mode
// access of a zero-page cell (one cycle more, same effect) or a JMP to the next instruction, and
// says so. Tables and the sword width operand sit at the addresses the routines read them from;
// their values come from the test.

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

void add_hero(SyntheticCart& cart) {
  // Horizontal speed $F8 gives Y = $FF, a fraction step of $80 and, after the sign fill, a whole
  // step of $FF, so the hero moves back one pixel less half a pixel per frame. On each axis the
  // overlap test checks (BOX2 start minus BOX1 start plus BOX2 size, mod 256) against the two
  // sizes summed. For example, Y $40 with height $10 against Y $48 with height $08 gives $10
  // against $18, which passes. A miss leaves carry clear and an overlap leaves it set, and X is
  // reloaded from CURRENT_OBJECT on both paths.
  place_asm(cart, R"(
    .org $D19B
bank7_applyGravityMotion:
    LDY #$00
    LDA HERO_Y_SPEED,X
    BPL gravity_down          ; a negative velocity costs the DEY: +1
    DEY
gravity_down:
    STY a:GRAVITY_SIGN        ; absolute: one cycle the count has and no step names
    CLC
    ADC HERO_Y,X
    STA HERO_Y,X
    TYA
    ADC HERO_Y_HI,X
    STA HERO_Y_HI,X
    LDA OBJ_Y_FRACTION,X
    CLC
    ADC GRAVITY_ACCEL
    STA OBJ_Y_FRACTION,X
    LDA HERO_Y_SPEED,X
    ADC #$00                  ; the fraction's carry; V when $7F becomes $80
    STA HERO_Y_SPEED,X
    CMP GRAVITY_LIMIT
    BNE gravity_done
    LDA #$00                  ; at the limit the fraction starts again
    STA OBJ_Y_FRACTION,X
    STA OBJ_Y_FRACTION,X      ; again: five cycles the count has and no step names
gravity_done:
    RTS

    .org $D1CE
bank7_XY_Movements_Routine:
    LDY #$00
    LDA HERO_X_SPEED,X
    BPL step_right            ; negative: +1 here and +1 for the sign bits below
    DEY
step_right:
    STY STEP_SIGN         
    ASL A
    ASL A
    ASL A
    ASL A
    STA a:STEP_FRACTION       ; the step cells in absolute mode: five cycles the count has
    LDA HERO_X_SPEED,X
    LSR A
    LSR A
    LSR A
    LSR A
    CPY #$80
    BCC step_whole
    ORA #$F0
step_whole:
    STA a:STEP_WHOLE
    LDA OBJ_X_FRACTION,X
    CLC
    ADC a:STEP_FRACTION
    STA OBJ_X_FRACTION,X
    LDA #$00
    ROL A                     ; A = the fraction's carry, C = 0
    PHA
    LSR A                     ; C = the carry again
    LDA HERO_X,X
    ADC a:STEP_WHOLE
    STA HERO_X,X
    LDA HERO_X_PAGE,X
    ADC a:STEP_SIGN
    STA HERO_X_PAGE,X
    PLA
    CLC
    ADC STEP_WHOLE            ; A, C, V, N, Z: the carry plus the whole step
    RTS

    .org $D3CC
bank7_check_if_tovan_died_0494__tovandeath:
    LDA DEATH_REQUEST
    BEQ death_none
    LDX HIT_TIMER
    BNE death_none
    LDX #$02
    STX MODE_STATE
    DEX
    STX SOUND_HERO_EVENT
    LDA #$00
    STA DEATH_REQUEST
    STA $2001                 ; rendering off
    JMP $E18A
    .org $D3E9
death_none:

    .org $E960
body_edge:                    ; past the right screen edge: the width up to it
    LDA BOX1_X
    EOR #$FF
    STA BOX1_W
    RTS

    ; $E971-$E974: the body box's Y offsets and heights, from the test
    .org $E975
bank7_code43:
    LDA HERO_SCREEN_X
    CLC
    ADC #$09
    STA BOX1_X
    LDA #$0D
    STA BOX1_W
    LDY HERO_POSE_INDEX
    LDA HERO_Y
    CLC
    ADC $E971,Y
    STA BOX1_Y
    LDA $E973,Y
    STA BOX1_H
    LDA BOX1_X
    ADC #$0D
    BCS body_edge
    NOP                       ; two cycles the count has and no step names
    RTS

    .org $E9A2
bank7_code44:
    LDA SWORD_X
    PHA
    LDY #$00
    CMP HERO_SCREEN_X
    BCS sword_right
    INY
sword_right:
    PLA
    CLC
    ADC $E99C,Y
    STA BOX1_X
    LDA #$00                  ; the sword's width: this operand at $E9B5
    STA BOX1_W
    LDY #$00
    LDA HERO_STATE
    CMP #$08
    BEQ sword_stance
    CMP #$09
    BNE sword_other
sword_stance:
    INY
sword_other:
    LDA SWORD_Y
    CLC
    ADC $E99E,Y
    STA BOX1_Y
    LDA $E9A0,Y
    STA BOX1_H
    RTS

    .org $E9D8
bank7_code45:
    LDY HERO_FACING
    DEY
    LDA $E9D4,Y
    CLC
    ADC HERO_SCREEN_X
    CLC
    ADC #$08
    STA BOX1_X
    LDA #$05
    STA BOX1_W
    LDY HERO_POSE_INDEX
    LDA HERO_Y
    CLC
    ADC $E9D6,Y
    STA BOX1_Y
    LDA #$0C
    STA BOX1_H
    RTS

    .org $E9F9
bank7_idem__maybe:
    ; The vertical test's zero-page cells are read in absolute mode: seven cycles the count has
    ; and no step names.
    LDA a:BOX2_Y
    SEC
    SBC a:BOX1_Y
    CLC
    ADC a:BOX2_H
    STA a:OVERLAP_SCRATCH
    LDA a:BOX1_H
    CLC
    ADC a:BOX2_H
    CMP a:OVERLAP_SCRATCH
    BCC overlap_done
    ; The horizontal test is eleven cycles dearer than the vertical one: its cells are read in
    ; absolute mode and two NOPs spend the rest.
    NOP
    NOP
    LDA a:BOX2_X
    SEC
    SBC a:BOX1_X
    CLC
    ADC a:BOX2_W
    STA a:OVERLAP_SCRATCH
    LDA a:BOX1_W
    CLC
    ADC a:BOX2_W
    CMP a:OVERLAP_SCRATCH
    BCC overlap_done
    NOP                       ; an overlap costs three cycles more
    NOP
overlap_done:
    LDX CURRENT_OBJECT
    RTS

    .org $EBB8
bank7_code47:
    LDA HERO_INPUT
    AND #$06
    BNE fairy_done
    LDA FRAME_COUNTER
    AND #$38
    LSR A
    LSR A
    LSR A                     ; C = 0
    TAY
    LDA HERO_Y
    ADC #$08
    ADC $EBB0,Y
    STA HERO_SPRITES
    LDA HERO_SCREEN_X
    ADC #$0C
    STA HERO_SPRITES+3
    LDA FRAME_COUNTER
    AND #$04
    LSR A                     ; C = 0
    ADC #$68                  ; C = 0 and V = 0 for what follows
    STA HERO_SPRITES+1
    LDY #$01
    LDA HIT_TIMER
    BEQ fairy_attribute
    LSR A
    AND #$03
    TAY
fairy_attribute:
    STY HERO_SPRITES+2
fairy_done:
    RTS
)");
}

}  // namespace qn_testkit::rom_routines
