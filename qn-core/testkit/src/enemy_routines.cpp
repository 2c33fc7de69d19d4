// 6502 twins of the enemy family's routines, written from their described behaviour and cycle
// counts alone. The addresses the routines are known by are fixed: entry points, the JSRs whose
// return words the descriptions give (each at that word - 2), the tables, the live operands at
// $DE0F, $DE19 and $E8A0, and the places the routines go on at. The rest is laid out freely; where
// a count has cycles no described step accounts for, the twin spends them on an absolute-mode
// access of a zero-page cell (one cycle more, same effect), a NOP or a JMP to the next
// instruction, or lets a branch cross a page, and says so.

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

// Places 6502 twins of the enemy routines at their fixed addresses. The dispatch at $D6CA doubles
// ENEMY_TYPE to index BEHAVIOURS and jumps through JUMP_TARGET, so type 5 reads the pair at $6D97.
// When ENEMY_STUN is nonzero, the stun gate at $DA02 pulls its return address, so the behaviour
// that called it goes straight on at BEHAVIOURS_GO_ON. The movers raise X around their calls
// because the object tables hold the hero at 0 and enemy slot k at k + 1.
void add_enemies(SyntheticCart& cart) {
  // vertical_step splits the speed into nibbles: speed $E4 adds fraction $40 and whole $FE with
  // sign $FF, and returns the whole plus the fraction's carry. In monster_death the counter class
  // is TYPE_COUNTER_CLASS bits 7-6 shifted down to 1-3. When that counter reaches the operand at
  // $E8A0, it restarts and ROR marks the class decided. The drop then comes from $E870 at
  // ENEMY_CHANCE & 7, and class 2 adds 8 because CPY #2 leaves C set, so chance 5 gives index 13.
  place_asm(cart, R"(
BEHAVIOURS = $6D8D
TYPE_EXP_CLASS = $6DD5
TYPE_COUNTER_CLASS = $6DF9
TYPE_DROP_PLACE = $6E1D
TYPE_REMOVAL = $6E41
BEHAVIOURS_GO_ON = $DE40

; --- the flyer's random test and the rest of its state machine, page $D6 below the gate ---
    .org $D6A0
flyer_random:
    LDA ENEMY_CHANCE,X
    AND #$1F
    ORA a:DISPLAY_FLAGS        ; absolute: one cycle the count has and no step names
    BNE flyer_drift
    LDA #$01                  ; level 1
    STA ENEMY_CODE,X
    JMP flyer_level_halves

; --- the hero-contact gate and the per-enemy dispatch ---
    .org $D6C0
gate_done:
    RTS
    .org $D6C1
bank7_Tovan_Collision_Detection:
    LDA ENEMY_FLAGS,X
    AND #$10
    BEQ gate_done
    JMP $E2EF

    .org $D6CA
bank7_enemy_every_frame_routine:
    LDA ENEMY_TYPE,X
    ASL A
    TAY
    LDA BEHAVIOURS,Y
    STA JUMP_TARGET_LO
    LDA BEHAVIOURS+1,Y
    STA JUMP_TARGET_HI
    JMP (JUMP_TARGET_LO)
    ; $D6DB-$D6DE: the flyer's velocities, from the test

    .org $D6DF
bank7_Enemy_Routines1_Vimmet:
    JSR $DA02
    JSR $D6C1                 ; the contact gate: on contact it goes on at the hit routine
    LDA ENEMY_CODE,X
    BPL flyer_turn
    JMP $D750
flyer_turn:
    JSR $DC91
    LDA ENEMY_CODE,X
    BNE flyer_level_far       ; crosses into page $D7: one cycle the count has here
    LDA FACING_LO
    ADC #$40
    CMP #$80
    BCC flyer_random
flyer_drift:
    LDA $D6DD,Y
    STA ENEMY_X_SPEED,X
    JSR $DEB8
    JMP flyer_out             ; and on: six cycles in all
flyer_level_far:
    JMP flyer_level_halves
flyer_level_next:
    INC ENEMY_CODE,X
flyer_level:
    LDA ENEMY_CODE,X
flyer_level_halves:
    LSR A
    TAY
    LDA ENEMY_Y,X
    CMP FLYER_LEVELS,Y
    BNE flyer_between
    LDA ENEMY_CODE,X
    CMP #$02
    BNE flyer_level_next
    LDA #$00
    STA ENEMY_CODE,X
    JMP flyer_out             ; and on: six cycles
flyer_between:
    LDA ENEMY_TYPE,X
    CMP #$0E
    BNE flyer_sink
    LDA ENEMY_Y,X
    CMP #$8E
    BCC flyer_sink
    ROR ENEMY_CODE,X          ; C is set: the level halved, bit 7 set
    LDA #$00
    STA ENEMY_X_SPEED,X
    LDA #$20
    STA ENEMY_Y_SPEED,X
    STA ENEMY_TIMER,X
    JMP $D773
    .org $D744
flyer_sink:
    LDA $D6DB,Y
    STA ENEMY_Y_SPEED,X
    JSR $DEC8
flyer_out:
    JMP BEHAVIOURS_GO_ON

; --- the shooter: the gate, then the subroutine at $D848 ---
    .org $D888
bank7_Enemy_Routines1_Skardle:
    JSR $DA02
    JSR $D848

; --- the elevator ---
    ; $D8BF-$D8C1: its velocities, from the test
    .org $D8C2
bank7_Enemy_Routines1_Elevator:
    LDA ENEMY_FLAGS,X
    AND #$10
    BEQ elevator_idle         ; crosses into page $D9: one cycle the count has
    LDA #$10
    STA ELEVATOR_RIDE
    LDA #$00
    STA AIRBORNE
    STA HERO_Y_SPEED
    LDA ELEVATOR_CONTROL
    BEQ elevator_still        ; crosses into page $D9 as well
    LSR A
    LSR A
    TAY
    LDA $D8BF,Y
    STA ENEMY_Y_SPEED,X
    NOP                       ; two cycles the count has and no step names
    LDA HERO_FLAGS
    AND #$0C
    CMP ELEVATOR_CONTROL
    BEQ elevator_height
    LDA #$20
    STA SOUND_EVENT
    JSR $DEC8
elevator_carry:
    LDA ENEMY_Y,X
    CLC
    ADC #$08
    STA HERO_Y
elevator_height:
    LDA ENEMY_Y,X
    CMP #$D8
    BCC elevator_idle
    LDA #$70
    STA HERO_X
    LDA #$0B
    STA SPAWN_COLUMN
    LDA #$06
    STA SPAWN_COLUMN_RIGHT
    LDA #$00
    STA SCROLL_X_SHADOW
    STA CAMERA_X
    LDA #$13
    JMP $E187
elevator_idle:
    JMP BEHAVIOURS_GO_ON
elevator_still:               ; control 0: its halves are known
    LSR A
    TAY
    LDA $D8BF
    STA ENEMY_Y_SPEED,X
    JMP elevator_carry

; --- the locked door: the common end first, then the door itself (its paths all end at the
; stun gate's RTS at $D9FD) ---
    .org $D991
bank7_Enemy_Routines1_Locked_Door:
    JSR BEHAVIOURS_GO_ON
    LDY ENEMY_CODE,X
    BEQ door_shut
    INC ENEMY_CODE,X
    CPY #$11
    BNE stun_none
    LDA #$F0                  ; open: the door falls as a projectile and goes
    STA PROJ_STATE
    LDA ENEMY_X,X
    STA PROJ_X
    LDA ENEMY_X_PAGE,X
    STA PROJ_X_PAGE
    LDA #$AC
    STA PROJ_Y
    LDA #$01
    STA PROJ_FLAG
    STA SOUND_EVENT
    LSR A
    STA CRYSTAL_PLACED
    JMP $DD47
door_shut:
    LDA ENEMY_FLAGS,X
    AND #$10
    STA DOOR_PUSH
    BEQ stun_none
    LDA HERO_VSTATE
    BNE door_facing
    LDA #$00
    STA DOOR_SCRATCH
    STA BLOCK_FLAG
    JSR $E371                 ; at $D9CD
door_facing:
    JSR $DC91                 ; at $D9D0
    INY
    TYA
    EOR #$03
    STA DOOR_PUSH
    LDA DOOR_KEY_FREE
    BNE door_opens
    LDA KEYS
    BEQ stun_none
    DEC KEYS
door_opens:
    LDA ENEMY_X_PAGE,X
    TAX
    JSR $C295                 ; at $D9EA
    LDX CURRENT_OBJECT
    LDA #$80
    STA SOUND_HERO_EVENT
    STA CRYSTAL_PLACED
    ASL A                     ; A = 0, C set
    STA HERO_X_SPEED
    STA HERO_Y_SPEED
    INC ENEMY_CODE,X

; --- the stun gate and the walker ---
    .org $D9FD
stun_none:
    RTS
    ; $D9FE/$D9FF: the walker's jump velocities, from the test
    .org $DA02
bank7_Enemy_Stops_when_Hit:
    LDA ENEMY_STUN,X
    BEQ stun_none             ; crosses into page $D9
    PLA                       ; stunned: back to the caller's caller's routine
    PLA
    JMP BEHAVIOURS_GO_ON

    .org $DA0C
bank7_Enemy_Routines1_Bot:
    JSR $DA02
    LDA ENEMY_FLAGS,X
    AND #$04
    BEQ walker_on
    LDA ENEMY_CHANCE,X
    ASL A
    BNE walker_on
    LDA #$E5
    STA ENEMY_Y_SPEED,X
    JSR $DC91
    LDA $D9FE,Y
    STA ENEMY_X_SPEED,X
walker_on:
    JMP $DA47

; --- projectiles: the spawn, the free-slot search and the generator ---
    .org $DBCE
bank7_Spawn_New_Projectile:
    LDY #$05
    JSR $DBFD
    BCS spawn_done
    LDA #$04
    STA a:PROJ_STATE,Y
    LDA ENEMY_X,X
    STA a:PROJ_X,Y
    LDA ENEMY_X_PAGE,X
    STA a:PROJ_X_PAGE,Y
    LDA ENEMY_Y,X
    STA a:PROJ_Y,Y
    LDA ENEMY_FACING,X
    STA a:PROJ_FACING,Y
    TAX
    LDA $DB50,X
    STA a:PROJ_SPEED,Y
    LDX CURRENT_OBJECT
    NOP                       ; two cycles the count has and no step names
spawn_done:
    RTS

    .org $DBFB
bank7_spawn_new_bubble_or_rock:
    LDY #$03
slot_probe:
    LDA a:PROJ_STATE,Y
    BEQ slot_found
    DEY
    BPL slot_probe            ; back across the page: four cycles a probe
    SEC
    RTS

    .org $DC15
bank7_Enemy_Routines1_Raising_Bubbles:
    INC ENEMY_CODE,X
    LDA ENEMY_CODE,X
    AND #$1F
    BNE bubble_done
    JSR $DBFB
    BCS bubble_done
    LDA #$02
    STA a:PROJ_STATE,Y
    LDA CAMERA_X              ; C is clear after a found slot
    ADC ENEMY_CHANCE,X
    AND #$F0
    STA a:PROJ_X,Y
    LDA CAMERA_X_PAGE
    ADC #$00
    STA a:PROJ_X_PAGE,Y
    LDA #$E0
    STA a:PROJ_Y,Y
    LDA #$E4
    STA PROJ_Y_SPEED,Y
bubble_done:
    RTS
slot_found:
    LDA #$01
    STA a:PROJ_FLAG,Y
    STA a:PROJ_FACING,Y
    LDA #$00
    STA PROJ_Y_SPEED,Y
    CLC
    RTS

; --- removal: the test, the table entry and the slot ---
    .org $DD34
removal_test:
    LDY ENEMY_TYPE,X
    LDA TYPE_REMOVAL,Y
    AND #$40
    BEQ bank7_remove_enemy_or_item
    .org $DD3D
ldd3d:
    LDY ENEMY_TABLE_INDEX,X
    BMI bank7_remove_enemy_or_item
    LDA (AREA_TABLE_PTR),Y
    AND #$7F
    STA (AREA_TABLE_PTR),Y
    .org $DD47
bank7_remove_enemy_or_item:
    LDA #$00
    STA ENEMY_SLOT_STATE,X
    RTS

; --- experience and the drop ---
    .org $DDEC
bank7_monster_death_give_exp:
    LDA ENEMY_CLASS,X
    BMI lde20                 ; decided already: into the drop, across the page
    TAY
    LDA $DDC0,Y
    CLC
    ADC EXPERIENCE_GAIN_LO
    STA EXPERIENCE_GAIN_LO
    LDA $DDDC,Y
    ADC EXPERIENCE_GAIN_HI
    STA EXPERIENCE_GAIN_HI
    LDY ENEMY_TYPE,X
    LDA TYPE_DROP_PLACE,Y
    CMP #$FF
    BNE exp_remove
    LDA #$00                  ; $DE0F: the drop's X
    STA ENEMY_X,X
    LSR A
    STA ENEMY_Y,X
    JSR lde20
    LDA #$00                  ; $DE19: its code
    STA ENEMY_CODE,X
    RTS
exp_remove:
    JMP removal_test

    .org $DE20
lde20:
    JSR removal_test
    LDA #$02
    STA SOUND_EVENT
    LDA ENEMY_DROP,X
    STA ENEMY_CODE,X
    LDA #$FF
    STA ENEMY_TABLE_INDEX,X
    LDA #$01
    STA ENEMY_SLOT_STATE,X
    STA ENEMY_TYPE,X
    LSR A                     ; A = 0, Z, C
    STA ENEMY_Y_SPEED,X
    STA ENEMY_HP,X
    RTS

; --- the movers ---
    .org $DEB8
bank7_Simple_Horizontal_Movement:
    INX
    JSR $D1CE
    DEX
    RTS
    .org $DEBE
bank7_Gravity:
    JSR $DEC8
    INC ENEMY_Y_SPEED,X
    INC ENEMY_Y_SPEED,X
    RTS
    .org $DEC8
bank7_Simple_Vertical_Movement:
    INX
    JSR vertical_step
    DEX
    RTS

    ; The vertical step of object X: three cycles the count has and no step names are spent on
    ; the scratch cells in absolute mode. It sits away from $DF01, where the overworld's twins
    ; begin.
    .org $F800
vertical_step:
    LDY #$00
    LDA HERO_Y_SPEED,X
    BPL vertical_down
    DEY
vertical_down:
    STY a:STEP_SIGN
    ASL A
    ASL A
    ASL A
    ASL A
    STA a:STEP_FRACTION
    LDA HERO_Y_SPEED,X
    LSR A
    LSR A
    LSR A
    LSR A
    CPY #$80
    BCC vertical_whole
    ORA #$F0
vertical_whole:
    STA a:STEP_WHOLE
    LDA OBJ_Y_FRACTION,X
    CLC
    ADC STEP_FRACTION
    STA OBJ_Y_FRACTION,X
    LDA #$00
    ROL A
    PHA
    LSR A                     ; A = 0, C = the fraction's carry
    LDA HERO_Y,X
    ADC STEP_WHOLE
    STA HERO_Y,X
    LDA HERO_Y_HI,X
    ADC STEP_SIGN
    STA HERO_Y_HI,X
    PLA
    CLC
    ADC STEP_WHOLE
    RTS

; --- removing every enemy ---
    .org $E18F
bank7_KillAllMonsters:
    LDA ENEMY_SLOT_STATE,X
    BEQ kill_next
    JSR ldd3d
    INC ENEMY_SLOT_STATE,X
kill_next:
    DEX
    BPL bank7_KillAllMonsters
    LDX CURRENT_OBJECT
    RTS

    .org $E6E8
LE6E8_projectile_disintegrate:
    LDA #$00
    STA a:PROJ_BREAK_CLEARED,Y
    LDA #$F2
    STA a:PROJ_SHAPE,Y
    RTS

; --- defeat ---
    ; $E870-$E87F: drop codes, from the test
    .org $E880
bank7_monster_death:
    LDY ENEMY_TYPE,X
    LDA TYPE_EXP_CLASS,Y
    AND #$0F
    STA ENEMY_CLASS,X
    LDA TYPE_COUNTER_CLASS,Y
    AND #$C0
    BEQ death_done
    LSR A
    LSR A
    LSR A
    LSR A
    LSR A
    LSR A
    TAX
    TAY
    INC DEFEAT_COUNTERS,X
    LDA DEFEAT_COUNTERS,X
    CMP #$00                  ; $E8A0: the count that decides a drop
    BNE death_done
    LDA #$00
    STA DEFEAT_COUNTERS,X
    LDX CURRENT_OBJECT
    ROR ENEMY_CLASS,X         ; C is set: bit 7 marks the drop decided
    LDA ENEMY_CHANCE,X
    AND #$07
    CPY #$02
    BNE death_drop
    ADC #$07                  ; class 2: the second half of the table (C was set)
death_drop:
    TAY
    LDA $E870,Y
    STA ENEMY_DROP,X
death_done:
    LDX CURRENT_OBJECT
    LDA #$25
    STA ENEMY_TIMER,X
    LDA #$00
    STA ENEMY_PUSH,X
    LDA #$02
    STA ENEMY_SLOT_STATE,X
    LDA #$04
    STA SOUND_EVENT
    SEC
    RTS

    .org $E8EB
bank7_Change_Enemy_Facing_Direction_and_X_Velocity:
    LDA ENEMY_FACING,X
    EOR #$03
    STA ENEMY_FACING,X
    LDA ENEMY_X_SPEED,X
    EOR #$FF
    TAY
    INY
    STY ENEMY_X_SPEED,X
    RTS
)");
}

}  // namespace qn_testkit::rom_routines
