// 6502 twins of the hero's combat routines: the hit, the recoil, the shield reaction, the
// per-enemy body and shield test with the enemy box from its sprite, the enemies' facing
// computation they share, and the sword hit with its deflection and what a defeated enemy
// leaves. Written from the routines' described behaviour and cycle counts alone, without the
// native ports. Every address a caller or a table pins sits where it is pinned: the entries, the
// JSRs whose return words are known, the live operands $E2FE/$E300/$E304, the JSR at $E747 and
// the tables, whose values come from the test.
//
// Where a described count has cycles no described step accounts for, the twin spends them with
// NOP, a JMP to the next instruction or an absolute-mode access of a zero-page cell, and says
// so; a few paths rely on a branch into the next page costing its extra cycle, also said where.

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

// facing compares hero X+8 with enemy X across pages. It stores ENEMY_FACING 2 when the hero is to
// the enemy's left and 1 otherwise, and returns Y one lower for table lookups. While INVULNERABLE,
// the hit routine only records the damage class and returns carry clear. Otherwise it takes
// $E2AE[class*8+LIFE_LEVEL], halves it under HALF_DAMAGE, drops HP to 0 with a death request on a
// borrow, sets the timers and returns carry set. test_body needs that carry before any knock-back.
// enemy_box clips at the screen edge: sprite X $F8 overflows past $FF, giving width $07.
void add_hero_combat(SyntheticCart& cart) {
  place_asm(cart, R"(
    .org $DC91
facing:                         ; which side of enemy X the hero is on; the carry adds to his X
    LDY #$01
    LDA HERO_X
    ADC #$08
    PHA                         ; left in the stack page: nothing pulls it
    LDA HERO_X_PAGE
    ADC #$00
    STA FACING_HI
    PLA
    SBC ENEMY_X,X
    STA FACING_LO
    LDA FACING_HI
    SBC ENEMY_X_PAGE,X          ; A, C and V of the page difference
    BPL facing_right
    INY                         ; the hero is to the enemy's left
facing_right:
    STY ENEMY_FACING,X
    DEY                         ; Y: 0 right, 1 left; Z from it, N clear
    RTS

    ; $E2AE...: the damage table, 8 life levels per damage class, from the test
    .org $E2EF
bank7_Tovan_Hit_Routine:
    LDY ENEMY_TYPE,X
    LDA INVULNERABLE
    BNE hit_class               ; still flashing: only the damage class is looked up
    LDA $6DD5,Y
    AND #$10
    BEQ hit_effect              ; A = 0; the branch into $E3xx costs its page-cross cycle
    LDA #$00                    ; operand $E2FE: the effect of the special types
    CPY #$00                    ; operand $E300: the one type with an effect of its own
    BNE hit_effect
    LDA #$00                    ; operand $E304: that type's effect
hit_effect:
    STA HIT_EFFECT
hit_class:
    LDA $6DF9,Y
    AND #$0F
    STA DAMAGE
    LDA INVULNERABLE
    BNE hit_none
    LDA #$01
    STA SOUND_HERO_HURT
    STA RECOIL_STRONG
    JSR bank7_Set_Tovans_Recoil ; $E31A
    LDA DAMAGE
    ASL A
    ASL A
    ASL A                       ; class x 8, its bit 5 into the carry
    ADC LIFE_LEVEL
    TAY
    LDA $E2AE,Y
    LDY HALF_DAMAGE
    BEQ hit_whole
    LSR A
hit_whole:
    STA DAMAGE
    LDA HP
    SEC
    SBC DAMAGE
    BCS hit_alive
    INC DEATH_REQUEST
    LDA #$00
    NOP                         ; four cycles the count has and no step names
    NOP
hit_alive:
    STA HP
    SEC
    LDA HIT_SPELL_FLAGS
    ORA #$40
    STA HIT_SPELL_FLAGS
    LDA #$20
    STA HIT_TIMER
    LDA #$04
    STA INVULNERABLE
    LDA #$00
    STA ACTION_TIMER
    LDA HERO_FLAGS
    AND #$FB
    STA HERO_FLAGS
    LDA #$FE
    STA HERO_Y_SPEED
    RTS
hit_none:
    CLC
    RTS

    ; $E369-$E370: the block pushes and the recoil speeds, from the test
    .org $E371
bank7_code37:
    LDA #$00
    STA RECOIL_STRONG
    LDA BLOCK_FLAG
    BNE block_push
    LDA #$18
    STA BLOCK_TIMER
    JSR bank7_Set_Tovans_Recoil ; $E37E
block_push:
    LDA ENEMY_FACING,X
    PHA
    JSR facing                  ; $E384
    PLA
    STA ENEMY_FACING,X
    INY
    INY
    LDA $E369,Y
    LDY ENEMY_STUN,X
    BEQ block_store
    ASL A                       ; a stunned enemy is pushed twice as far
block_store:
    STA ENEMY_PUSH,X
    RTS

bank7_Set_Tovans_Recoil:        ; $E399
    LDA HERO_FLAGS
    AND #$03
    STA RECOIL_BLOCKED
    LDA ENEMY_FACING,X
    PHA
    JSR facing                  ; $E3A2
    PLA
    STA ENEMY_FACING,X
    INY
    CPY RECOIL_BLOCKED
    BEQ recoil_done             ; that side is blocked
    LDA RECOIL_STRONG
    BEQ recoil_weak
    INY
    INY
recoil_weak:
    LDA $E36C,Y
    STA HERO_X_SPEED
recoil_done:
    RTS

    ; $E556/$E557: the knock-back speeds, from the test
    .org $E558
bank7_code39:
    LDA FRONT_TEST_ALL
    BNE test_front
    LDA ENEMY_TYPE,X
    CMP #23
    BCS test_body               ; these types get no front test
test_front:
    JSR enemy_box               ; $E563
    JSR $E9D8                   ; the shield box
    JSR $E9F9
    BCC test_body
    LDA #$02                    ; blocked by the shield
    STA SOUND_HERO_EVENT
    LDA #$00
    STA BLOCK_FLAG
    JMP bank7_code37
test_body:
    JSR enemy_box               ; $E579
    JSR $E975                   ; the body box
    JSR $E9F9
    BCC test_done
    JSR bank7_Tovan_Hit_Routine ; $E584
    BCC test_done
    LDA ENEMY_KNOCKBACK,X
    CMP #$02
    BCC test_done
    ASL HERO_Y_SPEED
    JSR facing                  ; $E593
    LDA $E556,Y
    STA HERO_X_SPEED
test_done:
    RTS

    .org $E5F3
enemy_box:
    LDY ENEMY_OAM_OFFSET,X
    LDA $0210,Y
    CLC
    ADC #$09
    STA a:BOX2_Y                ; the box's zero-page cells in absolute mode: three cycles
    LDA #$01                    ; the count has and no step names
    STA a:BOX2_H
    LDA #$0E
    STA a:BOX2_W
    LDA $0213,Y
    STA BOX2_X
    ADC #$0E
    BCS sprite_edge
    NOP                         ; two more such cycles
    RTS
sprite_edge:                    ; past the right screen edge: the width up to it
    LDA BOX2_X
    EOR #$FF
    STA BOX2_W
    RTS
)");
}

// Misses go through sword_miss, which clears bit 5 of ENEMY_FLAGS and the carry. That bit marks
// the sword as already inside the enemy, so one thrust damages it once. A hit stuns for $30 frames
// and subtracts $E66C+ATTACK_LEVEL from ENEMY_HP. A result of zero or a borrow defeats the enemy:
// type 1 goes to the item check on ENEMY_CODE&$7F ($08-$0D, $10 and $11 continue at $E771), and
// other types continue at $E880. Types with bit 5 of $6DD5 set pull the return word, so they come
// back to the caller's caller. The enemy box indexes $E8FA by $6E1D[type]*4.
void add_sword(SyntheticCart& cart) {
  place_asm(cart, R"(
ITEM_GOES_ON = $E771
DEFEAT_GOES_ON = $E880

    .org $E64C
sword_miss:                     ; the sword is not in the enemy
    LDA ENEMY_FLAGS,X
    AND #$DF
    STA ENEMY_FLAGS,X
sword_clear:
    CLC
    RTS

    .org $E654
sword_deflect_le654:
    LDA #$02
    STA SOUND_HERO_EVENT
    LDA #$00
    STA BLOCK_FLAG
    PLA
    PLA                         ; the sword hit's return word: back to its caller's caller
    LDA HERO_STATE
    CMP #$09
    BNE deflect_push
    LDA #$FE
    STA HERO_Y_SPEED
    RTS
deflect_push:
    JMP $E371                   ; the shield reaction

    ; The JMP's last byte is $E66C, the damage table's cell for attack level 0, which the game
    ; never has: the table the test writes starts at $E66D, level 1.
    .org $E677
bank7_Sword_Hit:
    LDA SWORD_Y
    CMP #$F8
    BEQ sword_miss              ; no sword out
    LDY ENEMY_TYPE,X
    LDA $6E41,Y
    AND #$10
    BNE sword_miss              ; a type the sword cannot hit
    LDA ENEMY_SLOT_STATE,X
    CMP #$01
    BNE sword_miss
    JSR $E9A2                   ; the sword box
    LDA #$00
    STA BLOCK_FLAG
    LDY ENEMY_TYPE,X
    CPY #$13
    BEQ sword_clear
    CPY #$02
    BEQ sword_clear
    JSR sword_enemy_box         ; $E69E
    JSR $E9F9                   ; $E6A1
    BCC sword_miss
    NOP                         ; nine cycles the count has and no step names
    NOP
    NOP
    JMP *+3
    LDY ENEMY_TYPE,X
    LDA $6DD5,Y
    AND #$20
    BNE sword_deflect_le654
    NOP                         ; four more
    NOP
    CPY #$01
    BNE sword_stance_far        ; into page $E7: a cycle for the crossing, three at the JMP there
    LDA ENEMY_STUN,X
    BNE sword_clear             ; type 1 while stunned
    BEQ sword_stance            ; into page $E7: four cycles, as two NOPs would take

    ; From $E6E8 on stands the projectile's disintegration, which has a twin of its own: the rest
    ; of the sword hit runs in page $E7, apart from the two ends its branches reach by crossing
    ; back into page $E6 (a cycle the counts have).
    .org $E6F3
sword_still_in:
    JMP *+3                     ; three more
    RTS
sword_above:
    NOP                         ; four more, and the way back to the miss
    NOP
    JMP sword_miss

    .org $E700
sword_stance_far:
    JMP sword_stance
sword_stance:
    LDA HERO_STATE
    CMP #$08
    BNE sword_in_enemy
    LDA HERO_Y
    CMP ENEMY_Y,X
    BCC sword_above             ; low stance, hero above the enemy
    LDA #$00
    STA HERO_Y_SPEED
    NOP                         ; four more
    NOP
sword_in_enemy:
    LDA ENEMY_FLAGS,X
    AND #$20
    BNE sword_still_in          ; already in the enemy
    LDA ENEMY_FLAGS,X
    ORA #$20
    STA ENEMY_FLAGS,X
    LDA HERO_STATE
    CMP #$09
    BNE sword_damage
    LDA #$FE                    ; the high stance bounces the hero
    STA HERO_Y_SPEED
    NOP                         ; five more
    JMP sword_damage
sword_defeated:
    JMP sword_defeated_type     ; three more

    .org $E746
sword_push:
    NOP                         ; two more
    JSR $E371                   ; $E747: the shield reaction
    SEC
    RTS

    .org $E74C
sword_defeated_type:
    LDY ENEMY_TYPE,X
    CPY #$01
    BEQ sword_item_le755
    JMP DEFEAT_GOES_ON

    .org $E755
sword_item_le755:
    LDA ENEMY_CODE,X
    AND #$7F
    CMP #$08
    BCC item_none
    CMP #$0E
    BCC ITEM_GOES_ON
    CMP #$10
    BEQ ITEM_GOES_ON
    CMP #$11
    BEQ ITEM_GOES_ON
item_none:
    LDA #$00
    STA ENEMY_STUN,X
    STA SOUND_STRIKE
    RTS

    .org $E774                  ; past $E771, where the item's way goes on
sword_damage:
    LDY ATTACK_LEVEL
    LDA #$30
    STA ENEMY_STUN,X
    LDA #$10
    STA SOUND_STRIKE
    LDA ENEMY_HP,X
    SEC
    SBC $E66C,Y
    STA ENEMY_HP,X
    BEQ sword_defeated
    BCC sword_defeated
    LDA ENEMY_TYPE,X
    CMP #$01
    BEQ sword_alive_item
    LDA HERO_STATE
    CMP #$09
    BNE sword_push
    NOP                         ; six more
    NOP
    NOP
    RTS
sword_alive_item:
    JMP sword_item_le755

    .org $E7A0
sword_enemy_box:                ; box 2 from the enemy type's box entry
    JMP box_from_type           ; three cycles the count has and no step names
box_from_type:
    LDA $6E1D,Y
    ASL A
    ASL A
    TAY
    LDA ENEMY_SCREEN_X
    CLC
    ADC $E8FA,Y
    STA BOX2_X
    LDA $E8FB,Y
    STA BOX2_W
    LDA ENEMY_Y,X
    CLC
    ADC $E8FC,Y
    STA BOX2_Y
    LDA $E8FD,Y
    STA BOX2_H
    LDA BOX2_X
    ADC BOX2_W
    BCC box_done
    LDA BOX2_X                  ; past the right screen edge: the width up to it
    EOR #$FF
    STA BOX2_W
box_done:
    RTS
)");
}

}  // namespace qn_testkit::rom_routines
