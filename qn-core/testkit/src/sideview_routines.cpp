// 6502 twins of the side-view family's routines, written from their described behaviour and cycle
// counts alone. The addresses the routines are known by are fixed (entry points, the JSRs whose
// return words the descriptions give, the tables); the rest is laid out freely. Where a count has
// cycles no described step accounts for, the twin spends them on an absolute-mode access of a
// zero-page cell (one cycle more, same effect) and says so.

#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_testkit::rom_routines {

// Object X's position plus probe Y's offsets gives the tile. The X sum's carry moves to the next
// page, and page 4 or more returns tile $40 with C set. Otherwise the column's low byte is added
// to the page base without carry, matching tile_addr. A row of $D0 or more also returns $40 with C
// set, while a tile inside returns with C clear. Both outside paths load N, V and Z from
// OUTSIDE_FLAGS through BIT. For example, HERO_X $F8 on page 1 with probe 1 (offset 8) gives page
// 2, column 0. HERO_Y $C8 plus 15 gives row $D0, which is outside.
void add_collision_test(SyntheticCart& cart) {
  place_asm(cart, R"(
    ; The terrain test. The page test falls through on the usual path, the row test branches on
    ; it: so a row outside the area costs what a tile inside does.
    .org $E220
collision_test:
    STY TERRAIN_PROBE
    CLC
    LDA HERO_X,X
    ADC $EAA0,Y
    STA TERRAIN_COLUMN_LO
    LDA HERO_X_PAGE,X
    ADC #$00
    CMP #$04
    BCS page_outside
    TAY
    LDA TERRAIN_COLUMN_LO
    LSR A
    LSR A
    LSR A
    LSR A
    CLC
    ADC $EAE0,Y
    STA TERRAIN_COLUMN_LO
    LDA $EAE4,Y
    STA TERRAIN_COLUMN_HI
    LDY TERRAIN_PROBE
    LDA HERO_Y,X
    CLC
    ADC $EAC0,Y
    AND #$F0
    STA TERRAIN_ROW
    TAY
    CMP #$D0
    BCC inside
    LDA #$40                  ; below the area; C is set
    STA TERRAIN_TILE
    BIT OUTSIDE_FLAGS
    RTS
inside:
    LDA (TERRAIN_COLUMN_LO),Y
    STA TERRAIN_TILE
    RTS
page_outside:
    LDA #$40
    STA a:TERRAIN_TILE        ; absolute: one cycle the count has and no step names
    BIT OUTSIDE_FLAGS
    RTS
)");
}

}  // namespace qn_testkit::rom_routines

namespace qn_testkit::rom_routines {

// Stubs stand in for the game's calls: tests read DOOR_COUNT and GO_ON_COUNT and steer item_lookup
// through ITEM_ANSWER. The spawn walks the table from put_enemy_table two bytes at a time. The
// first entry matching both the search page and the column either spawns, which sets its bit 7, or
// ends the walk if bit 7 is already set. Bodies placed at $F000, $F100 and $F200 are reached by
// JMP, keeping the fixed entry points free. The hazard routine compares tiles against the operands
// at $851A-$8522, and the probe loop ORs the contact bits at $E04E into HERO_FLAGS when tile_class
// returns C set.
void add_sideview(SyntheticCart& cart) {
  place_asm(cart, R"(
ITEM_ANSWER = $07F0
DOOR_COUNT = $07F1
GO_ON_COUNT = $07F2
START_ROUTINE = $C480

; --- stubs for the game's code the routines call ---
    .org $C295
door_opens:
    INC DOOR_COUNT
    CLC
    RTS
    .org $C2A6
item_lookup:
    LDA ITEM_ANSWER
    RTS
    .org START_ROUTINE
type_start:
    INC GO_ON_COUNT
    RTS
    .org $DE40
behaviours_go_on:
    INC GO_ON_COUNT
    RTS

; --- the item spawn ---
    .org $C9A5
LC9A5:
    LDX #$05
item_free:
    LDA ENEMY_SLOT_STATE,X
    BEQ item_slot
    DEX
    BPL item_free
    INX                       ; none free: slot 0
item_slot:
    STX CURRENT_OBJECT
    LDA ITEM_PAGE
    STA ENEMY_X_PAGE,X
    TAX
    JSR item_lookup           ; at $C9B7
    LDX CURRENT_OBJECT
    CMP #$00
    BEQ item_none
    SEC
    ROR ENEMY_TABLE_INDEX,X
    LDA ITEM_POSITION
    PHA
    ASL A
    ASL A
    ASL A
    ASL A
    ORA #$03
    STA ENEMY_X,X
    PLA
    AND #$F0
    CLC
    ADC #$20
    STA ENEMY_Y,X
    LDA #$01
    STA ENEMY_Y_HI,X
    STA ENEMY_SLOT_STATE,X
    STA ENEMY_TYPE,X
    STA ENEMY_Y_SPEED,X
    LDY ITEM_INDEX
    LDA (ITEM_TABLE_PTR),Y
    STA ENEMY_CODE,X
item_none:
    RTS

; --- the spawn gate and the enemy spawn ---
    .org $D603
bank7_code22:
    LDA ENCOUNTER_KIND
    BNE gate_done
    LDA SPAWN_EDGE_BITS
    LSR A
    EOR #$01
    TAX
    LDA SPAWN_PAGE
    CMP SPAWN_PAGE_LIMIT
    BCC LD625
    CMP #$02
    BEQ gate_two
    CPX #$01
    BEQ LD625
gate_done:
    RTS
gate_two:
    CPX #$00
    BEQ LD625
    RTS

    .org $D625
LD625:
    LDA SPAWN_PAGE,X
    STA SPAWN_SEARCH_PAGE
    LDA SPAWN_COLUMN,X
    STA SPAWN_SEARCH_COLUMN
    LDX CURRENT_OBJECT
    LDY #$01
spawn_next:                   ; Y: the index i
    TYA
    LDY #$00
    CMP (AREA_TABLE_PTR),Y
    BCS spawn_done
    TAY
    INY
    LDA (AREA_TABLE_PTR),Y
    ROL A                     ; C is clear: the page from bits 6-7
    ROL A
    ROL A
    AND #$03
    CMP SPAWN_SEARCH_PAGE
    BEQ spawn_page
    INY
    BNE spawn_next            ; always: i + 2 is at most 255
spawn_page:
    NOP                       ; two cycles the count has and no step names
    DEY
    LDA (AREA_TABLE_PTR),Y
    AND #$0F
    CMP SPAWN_SEARCH_COLUMN
    BNE spawn_column
    LDA (AREA_TABLE_PTR),Y
    ASL A
    BCC spawn_it
spawn_done:
    RTS
spawn_column:
    INY
    INY
    BNE spawn_next
spawn_it:
    INC ENEMY_SLOT_STATE,X
    PHA
    LSR A
    ORA #$80
    STA (AREA_TABLE_PTR),Y
    STY SPAWN_INDEX
    STY ENEMY_TABLE_INDEX,X
    PLA
    LSR A
    LSR A
    LSR A
    LSR A
    LSR A
    TAY
    LDA $D5FB,Y
    STA ENEMY_Y,X
    LDA SPAWN_SEARCH_PAGE
    STA ENEMY_X_PAGE,X
    LDA SPAWN_SEARCH_COLUMN
    ASL A
    ASL A
    ASL A
    ASL A
    STA ENEMY_X,X
    LDY SPAWN_INDEX
    INY
    LDA (AREA_TABLE_PTR),Y
    AND #$3F
    STA ENEMY_TYPE,X
    JSR $DC91                 ; at $D68B
    JMP spawn_rest

    .org $F000
spawn_rest:
    LDA $D5F9,Y
    STA ENEMY_X_SPEED,X
    LDA #$01
    STA ENEMY_Y_HI,X
    LSR A                     ; A = 0, C set
    STA ENEMY_CODE,X
    STA ENEMY_ATTACK,X
    STA ENEMY_STUN,X
    STA ENEMY_PUSH,X
    STA ENEMY_Y_SPEED,X
    STA ENEMY_KNOCKBACK,X
    STA ENEMY_SPAWN_CLEARED,X
    LDY ENEMY_TYPE,X
    LDA $6D21,Y
    STA ENEMY_HP,X
    TYA
    ASL A
    TAY
    LDA $6D45,Y
    STA JUMP_TARGET_LO
    LDA $6D46,Y
    STA JUMP_TARGET_HI
    JMP (JUMP_TARGET_LO)

; --- removal for distance; the body lies in page $F1 ---
    .org $DE6C
LDE6C:
    LDA ENEMY_TYPE,X
    CMP #$13
    BEQ despawn_done
    CMP #$03
    BCC despawn_done
    JMP despawn_window
    .org $DEB4
despawn_remove:
    JSR $DD3D
despawn_done:
    RTS

    ; The window and the two page differences. The counts have 12 cycles more than these
    ; steps on the left bound's path and 18 more on the right bound's; the JMPs and NOPs
    ; spend them.
    .org $F100
despawn_window:
    LDA #$01
    STA KEEP_RESULT
    LDA CAMERA_X
    SEC
    SBC #$60
    STA KEEP_LEFT_X
    LDA CAMERA_X_PAGE
    SBC #$00
    STA KEEP_LEFT_PAGE
    LDA SCROLL_B_X
    CLC
    ADC #$60
    STA KEEP_RIGHT_X
    LDA SCROLL_B_PAGE
    ADC #$02
    STA KEEP_RIGHT_PAGE
    LDA ENEMY_X,X
    CMP KEEP_LEFT_X
    LDY ENEMY_X_PAGE,X
    INY
    TYA
    SBC KEEP_LEFT_PAGE
    BMI despawn_left
    LDA ENEMY_X,X
    CMP KEEP_RIGHT_X
    TYA
    SBC KEEP_RIGHT_PAGE
    NOP
    NOP
    NOP
    NOP
    NOP
    NOP
    BMI despawn_keep
    JMP despawn_remove
despawn_left:
    NOP
    NOP
    NOP
    JMP despawn_remove
despawn_keep:
    JMP despawn_done

; --- the tile class, in bank 0 ---
    .org $850C
tile_class:
    PHA
    AND #$C0
    ASL A
    ROL A
    ROL A
    TAY
    DEY
    PLA
    NOP                       ; two cycles the count has and no step names
    CMP $8600,Y               ; $8516: CMP abs,Y, its table operand at $8517/$8518
    RTS
    ; $851A-$8522: the hazard routine's tile operands, from the test

; --- the hazard routine: a JMP at its address, the body in page $F2 ---
    .org $E079
bank7_Related_to_Tovan_falling_in_Lava_Water:
    JMP lava

    .org $F200
lava:
    LDX #$00
    STX HERO_FLAGS
    LDA HERO_VSTATE
    CLC
    ADC #$07
    STA PROBE_NEXT
    TAY
    LDA #$01
    STA PROBE_LEFT
    JSR $E1BE
    LDA TERRAIN_TILE
    STA HAZARD_TILE
    LDA HERO_VSTATE
    CLC
    ADC #$05
    STA PROBE_NEXT
    TAY
    LDA #$01
    STA PROBE_LEFT
    JSR $E1BE
    LDY #$1D
    JSR $E220
    LDA #$00
    STA HIGH_HAZARD
    LDA TERRAIN_TILE
    CMP $8520
    BNE lava_unhurt
    LDA #$01
    STA SOUND_HERO_HURT
    LDA #$10
    STA HIT_TIMER
    INC HERO_CONDITION
    RTS
lava_unhurt:
    CMP $8521
    BEQ lava_high
    CMP $8522
    BNE lava_low
lava_high:
    LDY HERO_Y
    CPY #$A5
    BCC lava_low
    LDY #$20
    STY HIGH_HAZARD
lava_low:
    CMP $851F
    BEQ lava_breaking
    CMP $851A
    BEQ lava_exit_tile
    CMP $851C
    BEQ lava_exit_tile
    CMP $851B
    BEQ lava_exit_tile
    CMP $851D
    BNE lava_sides
    LDA HERO_POSE_INDEX
    BNE lava_sides
    INC HAZARD_COUNT
lava_rts:
    RTS
lava_exit_tile:
    LDA PAD1_HELD
    AND #$08
    BEQ lava_sides
    LDA AIRBORNE
    BNE lava_rts
    INC HOUSE
    LDA #$16
    STA GAME_MODE
    JMP $E18A
lava_sides:
    JMP side_probes
lava_breaking:
    LDA #$8F
    LDY TERRAIN_ROW
    STA (TERRAIN_COLUMN_LO),Y
    JSR block_slot
    LDA #$81
    STA BLOCK_STATE,X
    LDA #$02
    STA SOUND_STRIKE
    LDA HERO_Y
    AND #$F0
    CLC
    ADC #$20
    STA BLOCK_Y,X
    LDA HERO_X
    CLC
    ADC #$0F
    AND #$F0
    STA BLOCK_X,X
    LDA HERO_X_PAGE
    ADC #$00
    STA BLOCK_PAGE,X
    LDX #$00
    JMP side_probes

block_slot:
    LDX #$04
block_probe:
    LDA BLOCK_STATE,X
    BEQ block_found
    DEX
    BPL block_probe
    INX                       ; all busy: slot 0
block_found:
    LDY TERRAIN_ROW
    TYA
    STA BLOCK_ROW,X
    LDA TERRAIN_COLUMN_LO
    STA BLOCK_ADDR_LO,X
    LDA TERRAIN_COLUMN_HI
    STA BLOCK_ADDR_HI,X
    RTS

; --- the side probes, the scroll gate and the exit step, which run into one another ---
    .org $E12C
side_probes:
    LDA PROBE_STEP
    LSR A
    CLC
    ADC HERO_VSTATE
    STA PROBE_NEXT
    PHA
    LDA #$00
    STA PROBE_LEFT
    JSR $E1BE
    PLA
    CLC
    ADC #$02
    ADC HERO_VSTATE
    STA PROBE_NEXT
    LDA #$00
    STA PROBE_LEFT
    JSR $E1BE
    LDA HERO_CONDITION
    CMP #$01
    BNE side_rts
    LDA PLACE_TIMER
    BNE fall_check
    LDA BOSS_PRESENT
    BEQ side_scroll
    LDA HERO_INPUT
    AND #$09
    BEQ side_rts
    LSR A
    LSR A
    LSR A                     ; C = bit 2 of the input, which the AND cleared
    ADC #$01
    TAY
    CMP a:PROBE_STEP          ; absolute: one cycle the count has and no step names
    BEQ side_contact
side_rts:
    RTS
side_scroll:
    LDA HERO_INPUT

    .org $E16F
LE16F:
    AND #$06
    BEQ gate_still
    AND #$04
    BEQ gate_leave
    INC HERO_X_PAGE
gate_leave:
    LDA #$00
    STA HERO_VSTATE
    STA ENCOUNTER_KIND
    STA ENCOUNTER_TYPE
    STA HERO_X_SPEED
    LDA #$10
    STA GAME_MODE
exit_kill:                    ; $E18A, into kill-all at $E18F
    INC READY_FLAG
    LDX #$05

    .org $E19E
gate_still:
    NOP                       ; two cycles the count has and no step names
fall_check:
    LDA HERO_VSTATE
    BEQ fall_ground
    LDA HERO_Y
    CMP #$E4
    BCS fall_leave
fall_ground:
    LDA HERO_Y_HI
    CMP #$02
    BCC fall_stay
fall_leave:
    LDA #$00
    STA HERO_VSTATE
    INC GAME_MODE
    JMP $E18A
fall_stay:
    RTS

; --- the probe loop ---
    .org $E1BE
LE1BE:
    LDY PROBE_NEXT
    JSR $E220                 ; at $E1C0
    JSR $850C                 ; at $E1C3
    BCC probe_open
    LDY PROBE_NEXT
    LDA $E04E,Y
    ORA HERO_FLAGS,X
    STA HERO_FLAGS,X
    RTS
probe_open:
    DEC PROBE_NEXT
    DEC PROBE_LEFT
    BPL LE1BE
    RTS

side_contact:                 ; the side probes' last step, in reach of their branch
    ORA HERO_FLAGS
    STA HERO_FLAGS
    RTS
)");
}

}  // namespace qn_testkit::rom_routines
