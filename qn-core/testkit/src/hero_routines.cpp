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
  place_asm(cart, R"(
    .org $D19B
bank7_applyGravityMotion:
    LDY #$00
    LDA OBJ_Y_SPEED,X
    BPL gravity_down          ; a negative velocity costs the DEY: +1
    DEY
gravity_down:
    STY a:GRAVITY_SIGN        ; absolute: one cycle the count has and no step names
    CLC
    ADC OBJ_Y,X
    STA OBJ_Y,X
    TYA
    ADC OBJ_Y_HI,X
    STA OBJ_Y_HI,X
    LDA OBJ_Y_FRACTION,X
    CLC
    ADC GRAVITY_ACCEL
    STA OBJ_Y_FRACTION,X
    LDA OBJ_Y_SPEED,X
    ADC #$00                  ; the fraction's carry; V when $7F becomes $80
    STA OBJ_Y_SPEED,X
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
    LDA OBJ_X_SPEED,X
    BPL step_right            ; negative: +1 here and +1 for the sign bits below
    DEY
step_right:
    STY STEP_SIGN         
    ASL A
    ASL A
    ASL A
    ASL A
    STA a:STEP_FRACTION       ; the step cells in absolute mode: five cycles the count has
    LDA OBJ_X_SPEED,X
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
    LDA OBJ_X,X
    ADC a:STEP_WHOLE
    STA OBJ_X,X
    LDA OBJ_X_PAGE,X
    ADC a:STEP_SIGN
    STA OBJ_X_PAGE,X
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
    STX HIT_MARKER_EC
    LDA #$00
    STA DEATH_REQUEST
    STA $2001                 ; rendering off
    JMP $E18A
    .org $D3E9
death_none:

    .org $E960
shield_edge:                  ; past the right screen edge: the width up to it
    LDA BOX1_X
    EOR #$FF
    STA BOX1_W
    RTS

    ; $E971-$E974: the shield box's Y offsets and heights, from the test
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
    BCS shield_edge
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
    LDA FAIRY_GATE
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
    STA FAIRY_SPRITE
    LDA HERO_SCREEN_X
    ADC #$0C
    STA FAIRY_SPRITE+3
    LDA FRAME_COUNTER
    AND #$04
    LSR A                     ; C = 0
    ADC #$68                  ; C = 0 and V = 0 for what follows
    STA FAIRY_SPRITE+1
    LDY #$01
    LDA HIT_TIMER
    BEQ fairy_attribute
    LSR A
    AND #$03
    TAY
fairy_attribute:
    STY FAIRY_SPRITE+2
fairy_done:
    RTS
)");
}

void add_hero_combat(SyntheticCart& cart) {
  place_asm(cart, R"(
SPRITE_Y = $0210
SPRITE_X = $0213
TYPE_ATTRIBUTES = $6DD5
TYPE_DAMAGE_CLASS = $6DF9

    ; The enemies' facing computation, which the combat routines call.
    .org $DC91
facing:
    LDA HERO_X
    ADC #$08                  ; plus the carry handed in
    PHA
    LDA HERO_X_PAGE
    ADC #$00
    STA FACING_HI
    PLA
    SBC ENEMY_X,X
    STA FACING_LO
    LDA a:FACING_HI           ; absolute: one cycle the count has and no step names
    SBC ENEMY_X_PAGE,X
    BMI facing_left
    LDY #$01
    STY ENEMY_FACING,X
    DEY
    RTS
facing_left:
    LDY #$02
    STY ENEMY_FACING,X
    DEY
    RTS

    ; The hit while still invulnerable: the damage class alone.
    .org $E2D0
hit_flashing:
    LDA TYPE_DAMAGE_CLASS,Y
    AND #$0F
    STA DAMAGE
    LDA INVULNERABLE
    CLC
    NOP                       ; two NOPs: four cycles the count has and no step names
    NOP
    RTS

    .org $E2EF
bank7_Tovan_Hit_Routine:
    LDY ENEMY_TYPE,X
    LDA INVULNERABLE
    BNE hit_flashing
    LDA TYPE_ATTRIBUTES,Y
    AND #$10
    BEQ hit_effect            ; A = 0; taken across a page
    LDA #$00                  ; $E2FE: the effect of the types with bit 4
    CPY #$00                  ; $E300: the type singled out
    BNE hit_effect
    LDA #$00                  ; $E304: its effect
hit_effect:
    STA HIT_EFFECT
    LDA TYPE_DAMAGE_CLASS,Y
    AND #$0F
    STA DAMAGE
    LDA #$01
    STA a:HIT_SOUND           ; this store in absolute mode, a NOP and a JMP to the next
    STA RECOIL_STRONG         ; instruction: six cycles the count has and no step names
    NOP
    JMP hit_recoil
hit_recoil:
    JSR $E399
    LDA DAMAGE
    ASL A
    ASL A
    ASL A
    ADC LIFE_LEVEL
    TAY
    LDA $E2AE,Y
    LDY HALF_DAMAGE
    BEQ hit_full
    LSR A
hit_full:
    STA DAMAGE
    LDA HP
    SEC
    SBC DAMAGE
    STA HP
    LDA HIT_FLAGS_074F
    ORA #$40
    STA HIT_FLAGS_074F
    BCS hit_alive
    LDA #$00
    STA HP
    INC DEATH_REQUEST
hit_alive:
    LDA #$20
    STA HIT_TIMER
    LDA #$04
    STA INVULNERABLE
    LDA #$00
    STA HIT_CLEAR_0400
    LDA HERO_FLAGS
    AND #$FB
    STA HERO_FLAGS
    LDA #$FE
    STA OBJ_Y_SPEED
    SEC
    RTS

    ; $E369-$E370: block pushes and recoil speeds, from the test
    .org $E371
bank7_code37:
    LDA #$00
    STA RECOIL_STRONG
    LDA BLOCK_FLAG
    BNE block_push
    LDA #$18
    STA BLOCK_TIMER
    JSR $E399
block_push:
    LDA ENEMY_FACING,X
    PHA
    JSR $DC91
    PLA
    STA ENEMY_FACING,X
    INY
    INY
    LDA $E369,Y
    LDY ENEMY_STUN,X
    BEQ block_store
    ASL A                     ; a stunned enemy is pushed twice as far
block_store:
    STA ENEMY_PUSH,X
    RTS

    .org $E399
bank7_Set_Tovans_Recoil:
    LDA HERO_FLAGS
    AND #$03
    STA RECOIL_BLOCKED
    LDA ENEMY_FACING,X
    PHA
    JSR $DC91
    PLA
    STA ENEMY_FACING,X
    INY
    CPY RECOIL_BLOCKED
    BEQ recoil_done
    LDA RECOIL_STRONG
    BEQ recoil_weak
    INY
    INY
recoil_weak:
    LDA $E36C,Y
    STA HERO_X_SPEED
recoil_done:
    RTS

    ; $E556/$E557: knock-back speeds, from the test
    .org $E558
bank7_code39:
    LDA FRONT_TEST_ALL
    BNE front_test
    LDA ENEMY_TYPE,X
    CMP #23
    BCS body_test
front_test:
    JSR $E5F3
    JSR $E9D8
    JSR $E9F9
    BCC body_test
    LDA #$02
    STA HIT_MARKER_EC
    LDA #$00
    STA BLOCK_FLAG
    JMP $E371
body_test:
    JSR $E5F3
    JSR $E975
    JSR $E9F9
    BCC body_done
    JSR $E2EF
    BCC body_done
    LDA ENEMY_KNOCKBACK,X
    CMP #$02
    BCC body_done
    ASL OBJ_Y_SPEED
    JSR $DC91
    LDA $E556,Y
    STA HERO_X_SPEED
body_done:
    RTS

    .org $E5F3
check_shield:
    LDY ENEMY_OAM_OFFSET,X
    LDA #$01
    STA BOX2_H
    LDA #$0E
    STA BOX2_W
    LDA SPRITE_Y,Y
    CLC
    ADC #$09
    STA BOX2_Y
    LDA SPRITE_X,Y
    STA BOX2_X
    ADC #$0E
    BCC shield_in
    LDA BOX2_X                ; past the right screen edge: the width up to it
    EOR #$FF
    STA BOX2_W
shield_in:
    NOP                       ; two NOPs: four cycles the count has and no step names
    NOP
    RTS
)");
}

void add_sword(SyntheticCart& cart) {
  // The sword's paths cost more than their steps alone; the twin spends the difference with NOPs
  // and JMPs, most of them in the pads at the end. Its main part sits in a page of its own so
  // that no branch crosses a page.
  place_asm(cart, R"(
TYPE_ATTRIBUTES = $6DD5
TYPE_BOX = $6E1D
TYPE_SWORD_PROOF = $6E41

    ; The sword glances off the enemy: the routine's return word is dropped.
    .org $E654
sword_deflect:
    LDA #$02
    STA HIT_MARKER_EC
    LDA #$00
    STA BLOCK_FLAG
    PLA
    PLA
    LDA HERO_STATE
    CMP #$09
    BNE deflect_push
    LDA #$FE
    STA OBJ_Y_SPEED
    RTS
    ; $E66C-$E673: sword damage by attack level, from the test
    .org $E674
deflect_push:
    JMP $E371

    .org $E677
bank7_Sword_Hit_Detection:
    LDA SWORD_Y
    CMP #$F8
    BEQ sword_miss
    LDY ENEMY_TYPE,X
    LDA TYPE_SWORD_PROOF,Y
    AND #$10
    BNE sword_miss
    LDA ENEMY_SLOT_STATE,X
    CMP #$01
    BNE sword_miss
    JSR $E9A2
    LDA #$00
    STA BLOCK_FLAG
    LDY ENEMY_TYPE,X
    CPY #$13
    BEQ sword_none
    CPY #$02
    BEQ sword_none
    JSR enemy_box
    JSR $E9F9
    BCS sword_overlaps
    JMP sword_miss_pad
sword_miss_pad:
    JMP sword_miss
sword_miss:
    LDA ENEMY_FLAGS,X
    AND #$DF
    STA ENEMY_FLAGS,X
sword_none:
    CLC
    RTS
sword_overlaps:
    JMP sword_in

    .org $E6C0
enemy_box:
    LDA TYPE_BOX,Y
    ASL A
    ASL A
    TAY
    LDA a:ENEMY_SCREEN_X
    CLC
    ADC $E8FA,Y
    STA BOX2_X
    LDA ENEMY_Y,X
    CLC
    ADC $E8FC,Y
    STA BOX2_Y
    LDA $E8FD,Y
    STA BOX2_H
    LDA $E8FB,Y
    STA BOX2_W
    ADC BOX2_X
    BCC enemy_box_in
    LDA BOX2_X
    EOR #$FF
    STA BOX2_W
enemy_box_in:
    RTS

    ; The shield reaction after a hit that leaves the enemy alive.
    .org $E744
alive_push:
    NOP
    NOP
    NOP
    JSR $E371
    SEC
    RTS

    .org $E755
sword_item:
    LDA ENEMY_CODE,X
    AND #$7F
    CMP #$08
    BCC item_none_pad
    CMP #$0E
    BCC item_drop
    CMP #$10
    BCC item_none_late
    BEQ item_drop_at
    CMP #$11
    BEQ item_drop_at
    BNE item_none
item_drop:
    NOP
item_drop_at:
    JMP $E771
    .org $E772
item_none_late:
    NOP
    NOP
    NOP
    NOP
item_none:
    LDA #$00
    STA ENEMY_STUN,X
    STA HIT_MARKER_ED
    RTS
item_none_pad:
    NOP
    JMP item_none

    .org $E790
sword_in:
    LDY ENEMY_TYPE,X
    LDA TYPE_ATTRIBUTES,Y
    AND #$20
    BEQ sword_cut
    JMP deflect_pad
sword_cut:
    CPY #$01
    BNE sword_b222
    LDA ENEMY_STUN,X
    BEQ sword_b227
    CLC
    JMP stunned_pad
sword_b222:
    JMP sword_b222_go
sword_b222_go:
    JMP sword_stance
sword_b227:
    NOP
    JMP sword_stance

    ; Pads: cycles the paths have and no step names.
deflect_pad:
    NOP
    JMP deflect_go
deflect_go:
    JMP $E654
stunned_pad:
    NOP
    NOP
    NOP
    NOP
    JMP stunned_rts
stunned_rts:
    RTS
low_pad:
    JMP sword_flags
low_miss_pad:
    NOP
    NOP
    NOP
    NOP
    NOP
    NOP
    NOP
    NOP
    LDA ENEMY_FLAGS,X
    AND #$DF
    STA ENEMY_FLAGS,X
    CLC
    RTS
already_pad:
    NOP
    NOP
    NOP
    NOP
    JMP already_rts
already_rts:
    RTS
high_pad:
    NOP
    NOP
    NOP
    NOP
    NOP
    RTS
defeated_pad:
    NOP
    NOP
    NOP
    NOP
    JMP $E880

    .org $E800
sword_stance:
    LDA HERO_STATE
    CMP #$08
    BNE stance_other
    LDA HERO_Y
    CMP ENEMY_Y,X
    BCC low_miss
    LDA #$00
    STA OBJ_Y_SPEED
    JMP low_pad
low_miss:
    JMP low_miss_pad
stance_other:
    NOP
sword_flags:
    LDA ENEMY_FLAGS,X
    AND #$20
    BEQ sword_strike
    JMP already_pad
sword_strike:
    LDA ENEMY_FLAGS,X
    ORA #$20
    STA ENEMY_FLAGS,X
    LDA HERO_STATE
    CMP #$09
    BNE sword_m26
    LDA #$FE
    STA OBJ_Y_SPEED
    NOP
    JMP sword_m26
sword_m26:
    LDY ATTACK_LEVEL
    LDA #$30
    STA ENEMY_STUN,X
    LDA #$10
    STA HIT_MARKER_ED
    LDA ENEMY_HP,X
    SEC
    SBC $E66C,Y
    STA ENEMY_HP,X
    BEQ defeated
    BCC defeated
    LDA ENEMY_TYPE,X
    CMP #$01
    BNE alive_other
    NOP
    NOP
    JMP $E755
defeated:
    LDY ENEMY_TYPE,X
    CPY #$01
    BEQ defeated_one
    JMP defeated_pad
defeated_one:
    JMP defeated_one_go
defeated_one_go:
    JMP $E755
alive_other:
    LDA HERO_STATE
    CMP #$09
    BNE alive_other_push
    JMP high_pad
alive_other_push:
    JMP alive_push
)");
}

}  // namespace qn_testkit::rom_routines
