/*
 * Builds a synthetic cartridge whose 6502 main loop drives the overworld and side-view routine
 * twins, fills the game's RAM with a generated world, and scripts the controller frame by frame.
 * cart() stacks the program, the routine parts and the data tables into one image. start() turns
 * that image into a Game, registers every trap family, optionally marks each family entry
 * untrapped, writes the world and only then resets. pad_for_frame supplies the buttons for any
 * frame, so every game started from the cart can be fed the same input.
 */
#include "qn_testkit/game_program.hpp"

#include <vector>

#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/families.hpp"
#include "qn_core/routines/overworld.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/cart_composer.hpp"
#include "qn_testkit/rom_routines.hpp"
#include "qn_testkit/sideview_area.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::game_program {

using qn_core::game::Game;

namespace {

// Reset sets the stack and writes $80 to $2000 and its shadow, turning on the NMI. The main loop
// spins until the NMI handler bumps NMI_SEEN, calls $D346 and counts TICK. It then runs the
// overworld while PHASE is 0 and a side-view frame otherwise. Entering an area sets PHASE to 1,
// and going out clears it. ENTRIES, OUTINGS, DEFEATS and SPAWN_TRIES are counters for area starts,
// returns to the overworld, defeats and spawn attempts. Spawning takes the highest free enemy slot
// every fourth frame. The enemy loop walks slots 5 down to 0.
const char* const PROGRAM = R"(
PHASE = $06F0
NMI_SEEN = $06F1
TICK = $06F2
ENTRIES = $06F3
OUTINGS = $06F4
DEFEATS = $06F5
SPAWN_TRIES = $06F6

    .org $C000
reset:
    SEI
    CLD
    LDX #$FF
    TXS
    LDA #$80
    STA PPU_CTRL_SHADOW
    STA $2000
main:
    LDA #$00
    STA NMI_SEEN
spin:
    LDA NMI_SEEN
    BEQ spin
    JSR $D346
    INC TICK
    LDA PHASE
    BNE main_side
    JSR overworld
    JMP main
main_side:
    JSR side_view
    JMP main

; --- the overworld ---
overworld:
    LDA TICK
    AND #$03
    BNE ow_look
    LDA PAD1_HELD
    LSR A
    BCC ow_not_right
    INC OW_COLUMN
ow_not_right:
    LSR A
    BCC ow_not_left
    DEC OW_COLUMN
ow_not_left:
    LSR A
    BCC ow_not_down
    INC OW_ROW
ow_not_down:
    LSR A
    BCC ow_look
    DEC OW_ROW
ow_look:
    LDA OW_COLUMN
    STA $00
    LDA OW_ROW
    STA $01
    JSR $DFEF                 ; the terrain under the hero
    LDA $02
    STA $0562
    STA $0563
    LDA OW_ROW
    STA $75
    LDA OW_COLUMN
    STA $76
    JSR $DF01
    LDY #$00
    JSR $E001
    LDA TICK
    AND #$0F
    BNE ow_buttons
    JSR $DFF8
    JSR $E01B
    JSR $E024
ow_buttons:
    LDA PAD1_PRESSED
    AND #$40
    BEQ ow_not_b
    LDA OW_COLUMN
    STA $00
    LDA OW_ROW
    STA $01
    LDX #$03
    JSR $DFD2                 ; the hammer
ow_not_b:
    LDA PAD1_PRESSED
    AND #$10
    BEQ ow_not_start
    LDA #$FF                  ; the key area
    BNE ow_enter
ow_not_start:
    LDA PAD1_PRESSED
    BPL ow_done
    LDA OW_COLUMN
    AND #$07
ow_enter:
    STA LOCATION
    JSR $CB35
    JSR area_start
    LDA #$01
    STA PHASE
ow_done:
    RTS

; --- a side-view frame ---
side_view:
    LDA PAD1_HELD
    LDX #$00
    LSR A
    BCC sv_not_right
    LDX #$28
    LDY #$01
    STY HERO_FACING
sv_not_right:
    LSR A
    BCC sv_speed
    LDX #$D8
    LDY #$02
    STY HERO_FACING
sv_speed:
    STX HERO_X_SPEED
    LDX #$00
    JSR $D1CE
    LDA HERO_X_PAGE
    BPL sv_in_area
    LDA #$00                  ; no further left than the area's start
    STA HERO_X_PAGE
    STA HERO_X
sv_in_area:
    LDA PAD1_PRESSED
    BPL sv_fall
    LDA HERO_Y
    CMP #$A0
    BNE sv_fall
    LDA #$FA                  ; a jump from the floor
    STA HERO_Y_SPEED
sv_fall:
    LDA #$80
    STA $00
    LDA #$04
    STA $02
    LDX #$00
    JSR $D19B
    LDA HERO_Y_HI
    BNE sv_floor
    LDA HERO_Y
    CMP #$A0
    BCC sv_air
sv_floor:
    LDA #$A0
    STA HERO_Y
    LDA #$00
    STA HERO_Y_HI
    STA HERO_Y_SPEED
sv_air:
    JSR camera
    LDA TICK
    AND #$03
    BNE sv_sword
    LDX #$05
sv_free:
    LDA ENEMY_SLOT_STATE,X
    BEQ sv_spawn
    DEX
    BPL sv_free
    BMI sv_sword
sv_spawn:
    STX CURRENT_OBJECT
    LDA TICK
    LSR A
    LSR A
    AND #$0F
    STA $0735
    LDA #$00
    STA SPAWN_EDGE_BITS
    STA ENCOUNTER_KIND
    INC SPAWN_TRIES
    JSR $D603
sv_sword:
    LDA #$F8
    LDX PAD1_HELD
    CPX #$40
    BCC sv_sword_set
    LDA HERO_X
    CLC
    ADC #$10
    STA SWORD_X
    LDA HERO_Y
sv_sword_set:
    STA SWORD_Y
    LDX #$05
sv_enemy:
    STX CURRENT_OBJECT
    LDA ENEMY_SLOT_STATE,X
    BEQ sv_next
    CMP #$01
    BNE sv_dying
    JSR $D6CA                 ; its behaviour
    LDX CURRENT_OBJECT
    LDA ENEMY_Y,X
    CMP #$98
    BCC sv_enemy_air
    LDA #$98                  ; the floor
    STA ENEMY_Y,X
    LDA #$00
    STA ENEMY_Y_SPEED,X
sv_enemy_air:
    LDA TICK                  ; patrolling, it turns every 64th frame
    AND #$3F
    BEQ sv_turn
    LDA ENEMY_X,X             ; and near an end of its page heading out
    CMP #$20
    BCS sv_not_left_end
    LDA ENEMY_X_SPEED,X
    BMI sv_turn
    BPL sv_no_turn
sv_not_left_end:
    CMP #$E0
    BCC sv_no_turn
    LDA ENEMY_X_SPEED,X
    BMI sv_no_turn
sv_turn:
    JSR $E8EB
sv_no_turn:
    JSR enemy_sprite
    JSR $E558                 ; the hero's body and shield
    LDX CURRENT_OBJECT
    JSR touch
    JSR $D6C1                 ; contact: the hero is hit
    LDX CURRENT_OBJECT
    JSR $E677                 ; the sword
    LDX CURRENT_OBJECT
    LDA ENEMY_SLOT_STATE,X
    CMP #$01
    BNE sv_next
    JSR $DE6C                 ; far from the screen
    JMP sv_next
sv_dying:
    DEC ENEMY_TIMER,X
    BNE sv_next
    JSR $DDEC
    LDX CURRENT_OBJECT
    JSR $DD47
    INC DEFEATS
sv_next:
    LDX CURRENT_OBJECT
    DEX
    BPL sv_enemy
    JSR projectiles
    JSR $EBB8                 ; the fairy
    JSR $D3CC                 ; the death check
    JMP sv_leave

    .org $C300
sv_leave:
    LDA INVULNERABLE
    BEQ sv_no_flash
    DEC INVULNERABLE
sv_no_flash:
    LDA HIT_TIMER
    BEQ sv_no_timer
    DEC HIT_TIMER
sv_no_timer:
    LDA PAD1_PRESSED
    AND #$08
    BEQ sv_not_up
    JSR $CFFC                 ; through the door
    JMP sv_new_area
sv_not_up:
    LDA PAD1_PRESSED
    AND #$04
    BEQ sv_not_down
    JSR $C644                 ; by the elevator
sv_new_area:
    LDX #$05
    JSR $E18F
    JSR area_start
    RTS
sv_not_down:
    LDA PAD1_PRESSED
    AND #$20
    BNE sv_outside
    LDA HERO_X_PAGE
    CMP #$03
    BCC sv_stay
    LDA HERO_X
    CMP #$F0
    BCC sv_stay
    LDA #$04
    JSR $E16F                 ; off the area's end: empties the slots
    JMP sv_go_out
sv_outside:
    LDX #$05
    JSR $E18F
sv_go_out:
    JSR $CCB3
    LDA #$00
    STA PHASE
    INC OUTINGS
sv_stay:
    RTS

; The camera on the hero's page; spawning at its right edge column on that page.
camera:
    LDA HERO_X_PAGE
    STA CAMERA_X_PAGE
    STA $0732
    STA $0733
    CLC
    ADC #$01
    STA SCROLL_B_PAGE
    LDA #$00
    STA CAMERA_X
    STA SCROLL_B_X
    LDA HERO_X
    STA HERO_SCREEN_X
    RTS

; A new area: the hero on the floor of his page, full life, the area's enemy table.
area_start:
    INC ENTRIES
    LDA HERO_X_PAGE
    AND #$03
    STA HERO_X_PAGE
    LDA #$A0
    STA HERO_Y
    LDA #$00
    STA HERO_Y_HI
    STA HERO_Y_SPEED
    STA HERO_X_SPEED
    STA HERO_VSTATE
    LDA #$7F
    STA HP
    LDX #$05
    LDA #$00
area_empty:
    STA ENEMY_SLOT_STATE,X    ; the new area's slots start empty
    DEX
    BPL area_empty
    LDA SCENE
    AND #$03
    TAX
    LDA enemy_tables,X
    STA AREA_TABLE_PTR
    LDA #$64
    STA AREA_TABLE_PTR+1
    RTS
enemy_tables:
    .byte $00, $48, $90, $D8

; Enemy X's sprite at $0210 + 4X, on screen when it is on the hero's page.
enemy_sprite:
    TXA
    ASL A
    ASL A
    STA ENEMY_OAM_OFFSET,X
    TAY
    LDA ENEMY_X_PAGE,X
    CMP HERO_X_PAGE
    BNE sprite_off
    LDA ENEMY_Y,X
    STA ENEMY_SPRITES,Y
    LDA ENEMY_X,X
    STA ENEMY_SPRITES+3,Y
    STA ENEMY_SCREEN_X
    RTS
sprite_off:
    LDA #$F8
    STA ENEMY_SPRITES,Y
    STA ENEMY_SPRITES+3,Y
    STA ENEMY_SCREEN_X
    RTS

; Bit 4 of enemy X's flags: the hero within 16 pixels of it on his page.
touch:
    LDA ENEMY_FLAGS,X
    AND #$EF
    STA ENEMY_FLAGS,X
    LDA ENEMY_X_PAGE,X
    CMP HERO_X_PAGE
    BNE touch_done
    LDA ENEMY_X,X
    SEC
    SBC HERO_X
    CLC
    ADC #$10
    CMP #$20
    BCS touch_done
    LDA ENEMY_FLAGS,X
    ORA #$10
    STA ENEMY_FLAGS,X
touch_done:
    RTS

nmi:
    PHA
    LDA #$02
    STA $4014
    INC NMI_SEEN
    INC FRAME_COUNTER
    PLA
    RTI

; Every 32nd frame a rock drops above the hero from a free slot of the bubbles' ($DBFB). Shots
; fly by their speed, bubbles rise, rocks fall; one that leaves the screen falls apart ($E6E8)
; and frees its slot.
    .org $C500
projectiles:
    LDA TICK
    AND #$1F
    BNE proj_move
    JSR $DBFB
    BCS proj_move
    LDA #$03
    STA a:PROJ_STATE,Y
    LDA HERO_X
    STA a:PROJ_X,Y
    LDA HERO_X_PAGE
    STA a:PROJ_X_PAGE,Y
    LDA #$20
    STA a:PROJ_Y,Y
proj_move:
    LDY #$05
proj_next:
    LDA a:PROJ_STATE,Y
    BEQ proj_skip
    CMP #$02
    BEQ proj_bubble
    CMP #$03
    BEQ proj_rock
    LDA a:PROJ_X,Y
    CLC
    ADC a:PROJ_SPEED,Y
    STA a:PROJ_X,Y
    CMP #$10
    BCC proj_gone
    CMP #$F0
    BCC proj_skip
    BCS proj_gone
proj_bubble:
    LDA a:PROJ_Y,Y
    SEC
    SBC #$06
    STA a:PROJ_Y,Y
    CMP #$30
    BCS proj_skip
    BCC proj_gone
proj_rock:
    LDA a:PROJ_Y,Y
    CLC
    ADC #$04
    STA a:PROJ_Y,Y
    CMP #$C0
    BCC proj_skip
proj_gone:
    JSR $E6E8
    LDA #$00
    STA a:PROJ_STATE,Y
proj_skip:
    DEY
    BPL proj_next
    RTS

; The shooter's attack, the game's subroutine behind its gate: a shot every sixteenth frame.
    .org $D848
    LDA TICK
    AND #$0F
    BNE shooter_wait
    JSR $DBCE
shooter_wait:
    RTS

; Where the routines go on in the game's code beyond what the program needs.
    .org $D3E9
    RTS
    .org $D88E                ; after the shooter's attack
    JMP $DE40
    .org $DA47
    RTS
    .org $E771
    RTS
)";

// Four record columns sit $3F bytes apart, and the exit table follows R3 by the same step, so
// R3+$3E is the last byte before EXITS.
constexpr uint16_t R0 = 0x6A00, R1 = 0x6A3F, R2 = 0x6A7E, R3 = 0x6ABD, EXITS = 0x6AFC;

// Routes a CPU address to its backing storage: $6000-$7FFF go to prg_ram at addr-$6000, and
// anything else is folded into the 2 KB internal RAM, so $0810 writes ram[$010].
void put(Game& g, uint16_t addr, uint8_t v) {
  if (addr >= 0x6000 && addr < 0x8000)
    g.prg_ram[addr - 0x6000] = v;
  else
    g.ram[addr & 0x7FF] = v;
}

// A small generator for the crafted tables, so that they do not depend on a library's engine.
struct Lcg {
  // Generator state; the seed given at construction fixes every value drawn after it.
  uint32_t s;
  uint8_t next() {
    // Multiplication and addition wrap modulo 2^32 through unsigned arithmetic, and the returned
    // byte is bits 16-23 of the new state.
    s = s * 1103515245u + 12345u;
    return static_cast<uint8_t>(s >> 16);
  }
};

// Records 0-7 cover the kinds of entry: ordinary, return, each placement bit, and the mode $0C.
struct Record {
  // One byte for each record column, in R0..R3 order.
  uint8_t r0, r1, r2, r3;
};
constexpr Record RECORDS[8] = {
    {0x00, 0x00, 0x05, 0x00}, {0x93, 0x47, 0x4A, 0x05}, {0x12, 0x08, 0x87, 0x20}, {0x25, 0x15, 0x09, 0x40},
    {0x31, 0x0C, 0xCB, 0x80}, {0x13, 0x07, 0x4E, 0x40}, {0x00, 0x15, 0x10, 0xA0}, {0x44, 0x53, 0xD2, 0x60},
};

void put_world(Game& g) {
  // A fixed seed makes the map, exit codes and enemy entries the same on every call, so trapped
  // and untrapped starts see identical RAM.
  Lcg rng{2626};
  // The map: 75 rows of runs from $6100, their pointers from $6000.
  uint16_t at = 0x6100;
  // Each row's pointer goes little-endian to $6000+2r before its runs are written, so row 0's
  // pointer reads $00, $61.
  for (unsigned r = 0; r < 0x4B; ++r) {
    put(g, static_cast<uint16_t>(0x6000 + 2 * r), static_cast<uint8_t>(at));
    put(g, static_cast<uint16_t>(0x6001 + 2 * r), static_cast<uint8_t>(at >> 8));
    // Runs are appended until they cover at least 64 columns, so a row's last run can reach past
    // column 63.
    for (unsigned covered = 0; covered < 0x40;) {
      // Lengths are 1-16 and are stored as length-1 in the high nibble.
      const unsigned len = 1 + rng.next() % 16;
      // The hammer's first tile now and then.
      const uint8_t terrain = rng.next() % 5 == 0 ? 0x04 : rng.next() % 16;
      // Example: a run of length 3 over terrain $04 packs to $24.
      put(g, at++, static_cast<uint8_t>(((len - 1) << 4) | terrain));
      covered += len;
    }
  }
  // Record y goes to cell y of each column, so R0+3..R3+3 hold $25, $15, $09, $40.
  for (uint8_t y = 0; y < 8; ++y) {
    put(g, R0 + y, RECORDS[y].r0);
    put(g, R1 + y, RECORDS[y].r1);
    put(g, R2 + y, RECORDS[y].r2);
    put(g, R3 + y, RECORDS[y].r3);
  }
  // Clears the R3 column's cell $3E, the byte just before EXITS. Among the 256 exit codes written
  // next, each index with i%5 == 4 gets $FC-$FF by i&3 (4 gives $FC, 9 gives $FD, 14 gives $FE, 19
  // gives $FF). The others get a random value below $F0, so the two kinds never overlap.
  put(g, R3 + 0x3E, 0x00);
  // Exits: mostly other areas, every fifth to the overworld.
  for (unsigned i = 0; i < 0x100; ++i)
    put(g, static_cast<uint16_t>(EXITS + i), i % 5 == 4 ? static_cast<uint8_t>(0xFC | (i & 3)) : static_cast<uint8_t>(rng.next() % 0xF0));
  // Four enemy tables of 32 entries at $6400, $6448, $6490, $64D8: odd columns of every page;
  // movers, bubble generators, walkers and shooters on the floor's row, falling movers higher up.
  const uint8_t types[5] = {3, 4, 5, 6, 7};
  // Table t lands at $6400+$48t, the address area_start builds from enemy_tables' low byte chosen
  // by SCENE&3 and the high byte $64. Each table holds 4 pages x 8 odd columns = 32 entries.
  for (uint16_t t = 0; t < 4; ++t) {
    std::vector<sideview_area::Entry> entries;
    for (uint8_t page = 0; page < 4; ++page)
      for (uint8_t column = 1; column < 16; column += 2) {
        // The type cycles through 3-7 by page+column+t, so neighbouring odd columns differ and
        // each table is shifted one type further; table 0, page 0, column 1 gives type 4.
        const uint8_t type = types[(page + column + t) % 5];
        // The first field is false for every entry here; the second is drawn from 1-4 for type 4
        // and is 5 for every other type.
        entries.push_back({false, static_cast<uint8_t>(type == 4 ? 1 + rng.next() % 4 : 5), column, page, type});
      }
    sideview_area::put_enemy_table(g, static_cast<uint16_t>(0x6400 + 0x48 * t), entries);
  }
  sideview_area::put_type_tables(g);
  // The behaviours by type: the horizontal mover, gravity, the bubble generator, the walker and
  // the shooter.
  const uint16_t behaviours[8] = {0, 0, 0, 0xDEB8, 0xDEBE, 0xDC15, 0xDA0C, 0xD888};
  // Types 3-7 get their behaviour address little-endian at $6D8D+2t, so type 3's $DEB8 lands as
  // $B8, $DE at $6D93/$6D94. The zero entries for types 0-2 are never written.
  for (uint16_t t = 3; t < 8; ++t) {
    put(g, static_cast<uint16_t>(0x6D8D + 2 * t), static_cast<uint8_t>(behaviours[t]));
    put(g, static_cast<uint16_t>(0x6D8E + 2 * t), static_cast<uint8_t>(behaviours[t] >> 8));
  }
  // Box entry 1 for every type: 12 pixels square, 2 in from the sprite's corner.
  for (uint16_t t = 0; t < 0x24; ++t) put(g, static_cast<uint16_t>(0x6E1D + t), 1);
  // The hero: attack level 1, four heart containers, on the map at row $30, column $10.
  put(g, qn_core::routines::ram_map::ATTACK_LEVEL, 1);
  // Attack level 1 makes the sword hit subtract the byte at $E66D, set in cart()'s tables.
  put(g, qn_core::routines::ram_map::HEART_CONTAINERS, 4);
  // HP starts at $7F, the same value area_start restores on every area entry.
  put(g, qn_core::routines::ram_map::HP, 0x7F);
  put(g, 0x73, 0x30);
  put(g, 0x74, 0x10);
  // $F8 is the value the sword hit treats as no sword out, so nothing takes a sword hit until a
  // side-view frame copies HERO_Y into SWORD_Y.
  put(g, qn_core::routines::ram_map::SWORD_Y, 0xF8);
  // The pointer starts at $6400, the first enemy table, which is the one area_start also picks
  // when SCENE&3 is 0.
  put(g, qn_core::routines::ram_map::AREA_TABLE_PTR, 0x00);
  put(g, qn_core::routines::ram_map::AREA_TABLE_PTR + 1, 0x64);
  // $0E/$0F get $6100, the address where the first map row's runs begin.
  put(g, 0x0E, 0x00);
  put(g, 0x0F, 0x61);
}

}  // namespace

SyntheticCart cart() {
  CartComposer c;
  c.add("program", [](SyntheticCart& s) { place_asm(s, PROGRAM); });
  c.add("mmc1", rom_routines::add_mmc1);
  c.add("input", rom_routines::add_input);
  c.add("sprite hide", rom_routines::add_sprite_hide);
  c.add("hero", rom_routines::add_hero);
  c.add("hero combat", rom_routines::add_hero_combat);
  c.add("enemies", rom_routines::add_enemies);
  c.add("sword", rom_routines::add_sword);
  c.add("collision test", rom_routines::add_collision_test);
  c.add("side view", rom_routines::add_sideview);
  c.add("side-view exits", rom_routines::add_sideview_exits);
  c.add("key entry", rom_routines::add_key_entry);
  c.add("overworld", rom_routines::add_overworld);
  c.add("probe tables", sideview_area::add_tables);
  // The tables, with the sword width operand at $E9B5 in the hero twin.
  c.add("tables", [](SyntheticCart& s) {
    // The two addresses after this lambda bracket, end excluded, the single byte it writes at
    // $E9B5, just as $FFFA-$FFFC bracket the two-byte NMI vector below.
    s.code(0xE9B5, {0x28});
    s.code(0xE971, {0x04, 0x08, 0x10, 0x08});              // the body box
    s.code(0xE99C, {0x00, 0xF0, 0x04, 0x0C, 0x06, 0x04});  // the sword box
    s.code(0xE9D4, {0x00, 0xF4, 0x02});                    // the shield box
    s.code(0xEBB0, {0x00, 0x01, 0x02, 0x03, 0x03, 0x02, 0x01, 0x00});  // the fairy's bobbing
    // The hammer's tiles, their replacements and the records the last two change.
    s.code(0xDF5E, {0x04, 0x25, 0x36, 0x47, 0x58, 0x69, 0x7A, 0x8B, 0x05, 0x31, 0xC4, 0x27});
    s.code(0xCB32, {0x40, 0x20, 0x60});  // the key areas' row limits by region
    // The hit routine reads this table at class*8 + LIFE_LEVEL: class 1 at life level 2 reads
    // index 10, $09, which is halved to $04 when HALF_DAMAGE is set.
    s.code(0xE2AE, {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F, 0x11, 0x13});
    // Sword damage by attack level 1-8 (level 0's cell, $E66C, is the sword twin's code).
    s.code(0xE66D, {0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x48, 0x50});
    // Each box entry holds four bytes: X offset, width, Y offset, height. Entry 1, which put_world
    // gives every type, is 2, 12, 2, 12.
    s.code(0xE8FA, {0x00, 0x10, 0x00, 0x10, 0x02, 0x0C, 0x02, 0x0C});  // enemy boxes
    s.code(0xD9FE, {0x18, 0xE8});                                      // walker jumps
    // Projectiles add their speed to X each frame, so these three are 0, +3 and -3 pixels.
    s.code(0xDB50, {0x00, 0x03, 0xFD});                                // shot speeds by facing
    s.code(0xDDC0, {0x05, 0x0A, 0x14, 0x1E, 0x32, 0x46, 0x64, 0x96, 0xC8, 0xFA, 0x2C, 0x90, 0xF4, 0x58, 0xBC, 0xFF});
    s.code(0xDDDC, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3});
    s.code(0xE870, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27});
    // Entry codes of the key areas and the door exits, in banks 0 and 1.
    for (unsigned bank = 0; bank < 2; ++bank) {
      uint8_t key[16], door[64];
      for (unsigned i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 0x1D + bank * 0x40);
      for (unsigned i = 0; i < 64; ++i) door[i] = static_cast<uint8_t>((i * 0x37 + bank) % 0xF0);
      s.code_in_bank(bank, 0x8409, qn_util::ByteView(key, 16));
      s.code_in_bank(bank, 0x8817, qn_util::ByteView(door, 64));
    }
  }, 0xE9B5, 0xE9B6);
  // asm_label looks up the nmi label's address in PROGRAM; the vector takes $FFFA-$FFFB.
  c.add("nmi vector", [](SyntheticCart& s) { s.nmi_vector(asm_label(PROGRAM, "nmi")); }, 0xFFFA, 0xFFFC);
  return c.cart();
}

std::span<const uint16_t> family_addresses() {
  // Built once, on the first call. The four families' entry addresses follow in sideview,
  // overworld, player, enemy order, and the static vector keeps the returned span valid for the
  // program's whole run.
  static const std::vector<uint16_t> addresses = [] {
    std::vector<uint16_t> a;
    for (const auto family : {qn_core::routines::sideview::entries(), qn_core::routines::overworld::entries(),
                              qn_core::routines::player::entries(), qn_core::routines::enemy::entries()})
      for (const auto& e : family) a.push_back(e.addr);
    return a;
  }();
  return addresses;
}

std::unique_ptr<Game> start(const SyntheticCart& cart, bool untrapped) {
  auto g = cart.game();
  // Every family is registered before any of its addresses is flagged untrapped. The world is
  // written into the fresh game's memory before reset.
  qn_core::routines::families::register_all(*g);
  if (untrapped)
    for (const uint16_t a : family_addresses()) g->set_untrapped(a, true);
  put_world(*g);
  g->reset();
  return g;
}

uint8_t pad_for_frame(uint64_t f) {
  // As the frame step takes them: bit 0 A ... bit 7 Right.
  constexpr uint8_t A = 0x01, B = 0x02, SELECT = 0x04, START = 0x08, UP = 0x10, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80;
  // A half-open frame range [from, to) and the buttons held during it.
  struct Span {
    uint64_t from, to;
    uint8_t pad;
  };
  // Buttons that act when pressed are held for one frame.
  static constexpr Span SCRIPT[] = {
      {0, 12, RIGHT},        {12, 13, B},           {13, 20, RIGHT},       {20, 21, A},      // the map; the hammer; in
      {21, 25, RIGHT},       {25, 45, RIGHT | B},   {45, 60, LEFT},        {60, 75, RIGHT | B},  // fights
      {75, 99, LEFT},        {99, 100, UP},                                                  // the door
      {100, 110, LEFT},      {110, 111, LEFT | A},  {111, 124, LEFT | B},  {124, 125, DOWN},  // the elevator
      {125, 200, RIGHT},     {140, 141, RIGHT | A}, {200, 201, SELECT},                     // to the area's end; out
      {201, 215, DOWN},      {215, 216, START},                                              // the key area
      {216, 240, RIGHT | B}, {240, 241, A},         {241, 262, LEFT | B},  {262, 263, SELECT},
      {263, 280, LEFT},      {280, 281, B},         {281, 290, UP},        {290, 291, A},    {291, 300, RIGHT | B},
  };

  // Every span covering f is applied in order and the last one wins. Frame 140 lies in both {125,
  // 200, RIGHT} and {140, 141, RIGHT|A}, so it gets RIGHT|A; frames from 300 on match nothing and
  // return 0.
  uint8_t pad = 0;
  for (const Span& s : SCRIPT)
    if (f >= s.from && f < s.to) pad = s.pad;
  return pad;
}

}  // namespace qn_testkit::game_program
