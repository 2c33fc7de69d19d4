#pragma once
// The game's RAM cells that native routines, the enhancements, the frame step, the shell and
// the tests use, by name, in address order. Each is the CPU address of a cell of the console's
// 2 KiB RAM with a comment saying what the routines that use it do with it. Cells that routines
// index from the first (by slot, by record, byte by byte) are a Table with its count, which
// stands for its first cell wherever an address is wanted. Where no routine here gives a cell a
// meaning, its name says what the routines do with it (clear it, keep it per hero). Code names
// a cell through this file only, so that a search for a name finds every routine that touches
// the cell.
//
// A cell the game uses for two things has a name for each, the second spelled through the
// first, and each use takes the name it means: a cell inside a table is TABLE[k]; a table that
// begins inside another is Table{TABLE[k], n}, its cells past that table's end its own; and a
// table over the cells of several first names is over({...}, n), its parts in order. A name
// spelled past the end of what it is spelled through does not compile, and a test reads the
// extents declared here and requires every cell two names share to come to one first name: an
// overlap declared with a plain address fails it. That test takes every name for a cell,
// whatever its type, but the values (the modes, the button bits) that it lists apart.
//
// The tests' 6502 twins spell the cells they use under these names with addresses of their own
// (qn_testkit/twin_ram.hpp), the tests spell every other name apart too, and a test holds this
// file to both: when they disagree, one of them is mistyped, and the game's routines settle which.
//
// The sixteen scratch cells $00-$0F are the game's temporaries: every routine that uses one
// gives it its own meaning. They have one name each (SCRATCH_0 ... SCRATCH_F) and, after the
// cells, one alias per routine that uses them, spelled through those names.

#include <cstdint>
#include <initializer_list>

#include "qn_core/machine/cpu.hpp"

namespace qn_core::routines::ram_map {

// Cells that routines index from the first.
struct Table {
  uint16_t first;
  uint16_t count;

  constexpr operator uint16_t() const { return first; }
  // Cell k, a second name spelled through the table.
  consteval uint16_t operator[](uint16_t k) const {
    if (k >= count) throw "the cell lies past the end of the table";
    return static_cast<uint16_t>(first + k);
  }
  // The cells from k to the end.
  consteval Table from(uint16_t k) const {
    if (k >= count) throw "the cells lie past the end of the table";
    return {static_cast<uint16_t>(first + k), static_cast<uint16_t>(count - k)};
  }
};

// A part of a table declared over others: one cell or a table.
struct TablePart {
  uint16_t first;
  uint16_t count;
  consteval TablePart(uint16_t cell) : first(cell), count(1) {}
  consteval TablePart(Table t) : first(t.first), count(t.count) {}
};

// The table of `count` cells that lies over `parts`, end to end; it may stop inside the last.
consteval Table over(std::initializer_list<TablePart> parts, uint16_t count) {
  const uint16_t first = parts.begin()->first;
  unsigned next = first;
  for (const TablePart& p : parts) {
    if (p.first != next) throw "the parts do not lie end to end";
    if (next - first >= count) throw "a part lies past the end of the table";
    next += p.count;
  }
  if (next - first < count) throw "the parts end before the table does";
  return {first, count};
}

// --- page 0 --------------------------------------------------------------------------------

inline constexpr uint16_t SCRATCH_0 = 0x0000;
inline constexpr uint16_t SCRATCH_1 = 0x0001;
inline constexpr uint16_t SCRATCH_2 = 0x0002;
inline constexpr uint16_t SCRATCH_3 = 0x0003;
inline constexpr uint16_t SCRATCH_4 = 0x0004;
inline constexpr uint16_t SCRATCH_5 = 0x0005;
inline constexpr uint16_t SCRATCH_6 = 0x0006;
inline constexpr uint16_t SCRATCH_7 = 0x0007;
inline constexpr uint16_t SCRATCH_8 = 0x0008;
inline constexpr uint16_t SCRATCH_9 = 0x0009;
inline constexpr uint16_t SCRATCH_A = 0x000A;
inline constexpr uint16_t SCRATCH_B = 0x000B;
inline constexpr uint16_t SCRATCH_C = 0x000C;
inline constexpr uint16_t SCRATCH_D = 0x000D;
inline constexpr uint16_t SCRATCH_E = 0x000E;
inline constexpr uint16_t SCRATCH_F = 0x000F;
inline constexpr uint16_t CURRENT_OBJECT = 0x0010;  // the object slot being handled; the overlap test reloads X from it
inline constexpr uint16_t RESPAWN_CLEARED = 0x0011;  // cleared by the respawn pose; nothing here reads it
inline constexpr uint16_t FRAME_COUNTER = 0x0012;   // also what picks the next spot of a mini-game
// The hero's vertical state and the base index of its terrain probes: 0 on the ground;
// non-zero while the fairy spell holds, which also stops crumbling, the double jump and the
// safe spot. The respawn clears it.
inline constexpr uint16_t HERO_VSTATE = 0x0013;
// Hero state that no routine here reads: the co-op layer keeps a copy per hero (as it does
// the other HERO_KEPT_ cells), and clears HERO_PLACE_CLEARED when it places the second hero.
inline constexpr uint16_t HERO_PLACE_CLEARED = 0x0014;
inline constexpr uint16_t HERO_KEPT_A = 0x0015;
inline constexpr uint16_t HERO_POSE_INDEX = 0x0017;  // the hero's pose in the box tables; non-zero while it crouches
// Object tables indexed by X: the hero is object 0, enemy slot k (0-5) is object k + 1, and
// the hero's cell and the enemies' table have a name each; projectile tables are indexed by the
// projectile slot Y (0-5). On the overworld, eight wandering objects use the enemy and
// projectile cells of Y and X (OW_OBJ_Y, OW_OBJ_X at the end).
inline constexpr uint16_t HERO_Y_HI = 0x0019;      // the hero's Y, high byte
inline constexpr Table ENEMY_Y_HI{0x001A, 6};      // an enemy's Y, high byte; 1 at spawn
inline constexpr Table PROJ_FLAG{0x0020, 6};       // a projectile's flag
inline constexpr uint16_t HERO_Y = 0x0029;         // the hero's Y, low byte
inline constexpr Table ENEMY_Y{0x002A, 6};         // an enemy's Y, low byte
inline constexpr Table PROJ_Y{0x0030, 6};          // a projectile's Y
inline constexpr uint16_t HERO_X_PAGE = 0x003B;    // the high byte of HERO_X
inline constexpr Table ENEMY_X_PAGE{0x003C, 6};    // the high byte of ENEMY_X
inline constexpr Table PROJ_X_PAGE{0x0042, 6};     // the high byte of PROJ_X
inline constexpr uint16_t HERO_X = 0x004D;         // the hero's X in the area, low byte
inline constexpr Table ENEMY_X{0x004E, 6};         // an enemy's X in the area, low byte
inline constexpr Table PROJ_X{0x0054, 6};          // a projectile's X, low byte
inline constexpr uint16_t PROBE_STEP = 0x005F;     // the step into the hero's terrain probe tables
inline constexpr Table ENEMY_FACING{0x0060, 6};    // 1 or 2
inline constexpr Table PROJ_FACING{0x0066, 6};     // 1 or 2, copied from the enemy that shoots
inline constexpr uint16_t HERO_X_SPEED = 0x0070;   // signed, 4.4 fixed point (the object table)
// Signed, 4.4 fixed point; the cells of slots 2-5 are also the overworld's below.
inline constexpr Table ENEMY_X_SPEED{0x0071, 6};
// The overworld: the hero's map row and column, in 16-pixel cells (the camera's as well); a
// side view's way out writes them.
inline constexpr uint16_t OW_ROW = ENEMY_X_SPEED[2];
inline constexpr uint16_t OW_COLUMN = ENEMY_X_SPEED[3];
// The overworld cell routine: the hero's cell on a 15-cell screen row, a byte it reads, its
// row and column packed into one byte, and the PPU address of the cell (high, low).
inline constexpr uint16_t OW_CELL = ENEMY_X_SPEED[4];
inline constexpr uint16_t OW_CELL_INPUT = ENEMY_X_SPEED[5];
inline constexpr Table PROJ_SPEED{0x0077, 6};  // a projectile's X speed, by the facing it was shot in
inline constexpr uint16_t OW_CELL_KEPT = PROJ_SPEED[0];  // the packed cell (row quotient x 16 + remainder), kept
inline constexpr uint16_t OW_CELL_PPU_HI = PROJ_SPEED[2];
inline constexpr uint16_t OW_CELL_PPU_LO = PROJ_SPEED[3];
// Pixels of an overworld scroll in progress ($10 when the cell routine starts one); non-zero
// also blocks the flute warp and shows the hero stepping.
inline constexpr uint16_t OW_SCROLL_STEP = 0x007D;
inline constexpr uint16_t OW_SCROLL_START_CLEARED = 0x007E;  // cleared when the cell routine starts a scroll
inline constexpr uint16_t OW_CAMERA_Y = 0x007F;  // the overworld camera's Y, against the objects' Y
// The hero's state: 8 and 9 are sword stances, 3 after the respawn, 6 while it crouches.
inline constexpr uint16_t HERO_STATE = 0x0080;
inline constexpr uint16_t OW_DRAW_SLOT = HERO_STATE;  // the overworld object draw pass's slot, kept across calls
inline constexpr Table ENEMY_ATTACK{0x0081, 6};  // non-zero while attacking, its value the attack's height
inline constexpr Table PROJ_STATE{0x0087, 6};    // 0: free
// $F2 when the projectile falls apart; the last three slots' cells are the OAM offsets of the
// hero and the first two enemies.
inline constexpr Table PROJ_SHAPE{0x008D, 6};
inline constexpr uint16_t HERO_OAM_OFFSET = PROJ_SHAPE[3];  // object 0's cell of the table below; cleared by the respawn pose
inline constexpr Table ENEMY_OAM_OFFSET{PROJ_SHAPE[4], 6};  // the enemy's first sprite in the OAM buffer
inline constexpr uint16_t HERO_FACING = 0x009F;   // 1 right, 2 left
inline constexpr Table ENEMY_TYPE{0x00A1, 6};     // 0-$3F, the index of its behaviour
inline constexpr uint16_t HERO_FLAGS = 0x00A7;    // bit 2 cleared by a hit, bits 0-1 a blocked side
inline constexpr Table ENEMY_FLAGS{0x00A8, 6};    // bit 5 while the sword overlaps the enemy
inline constexpr uint16_t HERO_CODE = 0x00AE;     // object 0's cell of the table below; kept per hero by the co-op layer
// Bits 0-6: what a defeated enemy leaves, or the item an object hands over (bit 7 a flag of
// the game's); some bosses keep their state in it (the Wizard's count-down, the Quessel's).
inline constexpr Table ENEMY_CODE{0x00AF, 6};
// The hero's condition: 1 in play, 2 falling into a pit or lava, 0 at its death; the hazard
// check counts up in it.
inline constexpr uint16_t HERO_CONDITION = 0x00B5;
inline constexpr Table ENEMY_SLOT_STATE{0x00B6, 6};   // 1: active
inline constexpr Table ENEMY_TABLE_INDEX{0x00BC, 6};  // its entry in the area's table; $80 and above: none
inline constexpr Table ENEMY_HP{0x00C2, 6};           // hit points; the sword's damage comes off them
// The hero's input bits: bits 1-2 left/right, 0 and 3 for the side probes; bits 1-2 set also
// hide the fairy sprite. The respawn clears it.
inline constexpr uint16_t HERO_INPUT = 0x00C8;
// Display flags: ORed into the flyer's and the Ironguard's random tests; the wide picture's
// shadow run clears the low nibble.
inline constexpr uint16_t DISPLAY_FLAGS = 0x00C9;
inline constexpr uint16_t HERO_SCREEN_X = 0x00CC;   // the hero's X on the screen
inline constexpr uint16_t ENEMY_SCREEN_X = 0x00CD;  // the current enemy's
inline constexpr uint16_t JUMP_COLUMN = 0x00D0;     // 0 selects the second pair of jump columns
inline constexpr uint16_t WIZARD_MAX_PAGE = 0x00D1;  // the upper bound of the Wizard's teleport page
inline constexpr Table ITEM_TABLE_PTR{0x00D4, 2};  // low, high
// The area's enemy table (low, high): an entry loses bit 7 when its enemy is removed.
inline constexpr Table AREA_TABLE_PTR{0x00D6, 2};
// Non-zero with CRYSTAL_SET while the hero places a crystal in its statue; cleared at death.
inline constexpr uint16_t CRYSTAL_PLACED = 0x00DE;
// Sound requests, $E0-$EF, all cleared when the game-over menu is confirmed; each bit asks for
// one sound. Named by the events that write them.
inline constexpr Table SOUND_REQUESTS{0x00E0, 16};
inline constexpr uint16_t SOUND_HERO_HURT = SOUND_REQUESTS[9];    // 1 when the hero is hit, 2 when the last life is lost
inline constexpr uint16_t MUSIC = SOUND_REQUESTS[0xB];            // $10 from the hammer, $80 from the area entries and exits
inline constexpr uint16_t SOUND_HERO_EVENT = SOUND_REQUESTS[0xC];  // 1 at death, 2 on a shield block, $80 for a placed crystal
inline constexpr uint16_t SOUND_STRIKE = SOUND_REQUESTS[0xD];      // $10 when the sword hits, 2 when a block breaks
inline constexpr uint16_t SOUND_ENCOUNTER = SOUND_REQUESTS[0xE];   // 2 when an encounter starts
inline constexpr uint16_t SOUND_EVENT = SOUND_REQUESTS[0xF];       // 1 key, 2 drop, 4 defeat, $10 the game-over cursor, $20 elevator
// Buttons newly pressed this frame and held, per pad; bits in the order eight reads of $4016
// deliver them (first read in bit 7).
inline constexpr uint16_t PAD1_PRESSED = 0x00F5;
inline constexpr uint16_t PAD2_PRESSED = 0x00F6;
inline constexpr uint16_t PAD1_HELD = 0x00F7;
inline constexpr uint16_t PAD2_HELD = 0x00F8;
// The game's copies of the scroll, both cleared with both nametables before the scroll
// register is written with 0 twice. The horizontal one is also cleared by the area
// placement and the elevator exit and kept by the exit bookkeeping; on the overworld it is
// the camera's X, low byte, against the objects' X.
inline constexpr uint16_t SCROLL_Y_SHADOW = 0x00FC;
inline constexpr uint16_t SCROLL_X_SHADOW = 0x00FD;
inline constexpr uint16_t PPU_CTRL_SHADOW = 0x00FF;  // the game's copy of PPUCTRL

// --- pages 1-3 -----------------------------------------------------------------------------

// The stack's page; its first byte is $80 after the title routine.
inline constexpr Table STACK_PAGE{cpu::STACK_PAGE, 0x100};
inline constexpr uint16_t SV_FILL_METATILE = STACK_PAGE[0x0C];  // side view: non-zero fills with metatile $40, else $42
inline constexpr Table OAM_BUFFER{0x0200, 0x100};               // 64 sprites of 4 bytes, Y first
inline constexpr uint16_t OW_HERO_SPRITE_X = OAM_BUFFER[3];     // sprite 0's X: the hero's on the overworld
// Sprite 2 on: the fairy's sprite (Y, tile, attributes, X); with two heroes, sprites 2-9 are
// the hero's and are swapped with the second hero's.
inline constexpr Table HERO_SPRITES{OAM_BUFFER[8], 0x20};
// Sprite 4 on, by the enemy's OAM offset: Y, tile, attributes, X.
inline constexpr Table ENEMY_SPRITES{OAM_BUFFER[0x10], 0xF0};
// Two OAM entries per overworld object slot, 16 bytes apart.
inline constexpr Table OW_OBJ_SPRITES{OAM_BUFFER[0x80], 0x80};
// The game's PPU update buffer, up to the second one: $FF (the end of the queue) after the
// memory clear, filled from templates by the lives screen and the game-over menu; the hammer
// patches code bytes into it.
inline constexpr Table PPU_BUFFER{0x0302, 0x61};
inline constexpr uint16_t LIVES_TEXT = PPU_BUFFER[3];      // the text cells of the buffer's first entry
inline constexpr uint16_t LIVES_DIGIT = PPU_BUFFER[0x12];  // the lives digit on the ready screen
inline constexpr uint16_t PPU_BUFFER_2 = 0x0363;           // a second buffer, also ended with $FF
inline constexpr uint16_t ATTR_Y = 0x03A3;                 // the attribute column leaves Y here
inline constexpr Table OBJ_X_FRACTION{0x03D6, 7};  // by object, as the object tables
inline constexpr Table OBJ_Y_FRACTION{0x03E6, 7};  // by object; a bouncer clears the hero's

// --- page 4 --------------------------------------------------------------------------------

inline constexpr uint16_t ACTION_TIMER = 0x0400;  // the hero's action timer; cleared by a hit
inline constexpr Table ENEMY_STUN{0x040E, 6};   // frames the enemy stands still after a hit ($30 from the sword)
inline constexpr Table ENEMY_CLASS{0x0414, 6};  // experience class; bit 7 once the drop is decided
// Five breaking-block slots: state ($81 when started), page, X, Y, row offset, address.
inline constexpr Table BLOCK_STATE{0x041A, 5};
inline constexpr Table BLOCK_PAGE{0x041F, 5};
inline constexpr Table BLOCK_X{0x0424, 5};
inline constexpr Table BLOCK_Y{0x0429, 5};
inline constexpr Table BLOCK_ROW{0x042E, 5};
inline constexpr Table BLOCK_ADDR_LO{0x0433, 5};
inline constexpr Table BLOCK_ADDR_HI{0x0438, 5};
inline constexpr Table ENEMY_PUSH{0x043E, 6};       // horizontal push
inline constexpr Table ENEMY_KNOCKBACK{0x0444, 6};  // below 2: none
inline constexpr uint16_t HERO_KEPT_B = 0x044A;     // kept per hero by the co-op layer
inline constexpr Table ATTR_BYTES{0x0471, 7};       // of the attribute column, cleared as they are written
// 0 on the ground. Non-zero: no falling through the floor; 0: Up does nothing, nor does a fall
// kill. The elevator's start clears it.
inline constexpr uint16_t AIRBORNE = 0x0479;
inline constexpr uint16_t SWORD_X = 0x047E;         // the sword's reference X for its box
inline constexpr uint16_t SWORD_Y = 0x0480;         // $F8: no sword out
inline constexpr uint16_t ROTATION_HINT = 0x0485;   // the game's block rotation
inline constexpr uint16_t MENU_CURSOR = 0x0488;     // the game-over menu's cursor, 0 or 1
inline constexpr uint16_t TALK_SLOT = 0x048B;       // the enemy slot being talked to
inline constexpr uint16_t DEATH_CLEARED_A = 0x048D;  // cleared at death; nothing here reads it
inline constexpr Table ENEMY_DROP{0x048E, 6};       // what the defeated enemy turns into
inline constexpr uint16_t DEATH_REQUEST = 0x0494;   // counts hits that took the last HP
inline constexpr uint16_t HERO_KEPT_C = 0x0495;       // kept per hero by the co-op layer
inline constexpr uint16_t CROUCH_TIMER = 0x0497;    // non-zero: the hero crouches, its state held at 6; counted down
inline constexpr uint16_t ITEM_GET = 0x049C;        // non-zero while the hero holds up an item
inline constexpr uint16_t HERO_KEPT_D = 0x049D;       // kept per hero by the co-op layer
inline constexpr Table ENEMY_SPAWN_CLEARED{0x04A0, 6};  // cleared at spawn; nothing here reads it

// --- page 5 --------------------------------------------------------------------------------

// The timers' divider: the hero's invulnerability counter runs on the frames it is 20; the
// game facts report it as the stun.
inline constexpr uint16_t TIMER_DIVIDER = 0x0500;
// The ready screen's timer: $70 from the lives screen, $F0 when the last life is lost; the
// ready screen, the respawn and the game-over wait act on whether it is 0.
inline constexpr uint16_t SCREEN_TIMER = 0x0501;
inline constexpr uint16_t BLOCK_TIMER = 0x0502;  // $18 after a blocked touch
inline constexpr uint16_t PLACE_TIMER = 0x0503;  // 0 before the second hero can be placed; read by the side probes
inline constexpr Table ENEMY_TIMER{0x0504, 6};   // $25 on defeat, $20 when a flyer dives; a boss's attack timer
inline constexpr uint16_t HERO_AUX_TIMER = 0x050A;  // a hero timer, counted down with the others; nothing here sets it
inline constexpr uint16_t HIT_TIMER = 0x050C;    // $20 after a hit; the death check waits for 0
inline constexpr Table OW_OBJ_LIFE{0x050E, 8};   // by overworld object slot: its frames left; 0 ends the object
inline constexpr uint16_t INVULNERABLE = 0x0518;  // the hero's flashing after a hit
inline constexpr Table ENEMY_CHANCE{0x051B, 6};  // a random byte
inline constexpr uint16_t FACTS_MENU = 0x0524;  // the menu byte of the game facts; 1-6 hold the camera zoom
inline constexpr uint16_t DEATH_CLEARED_B = 0x0525;  // cleared at death, with FACTS_MENU; nothing here reads it
inline constexpr uint16_t SCENE = 0x0561;       // the area number; cleared when a continue restores the lives
// The way the overworld scrolls, 2 rightward, 1 leftward; the side an area was entered from.
inline constexpr uint16_t OW_WAY = 0x0562;
inline constexpr uint16_t OW_TERRAIN = 0x0563;  // the terrain under the hero; below 4 and 13: no encounter
inline constexpr Table TEXT_POINTER{0x0569, 2};  // low, high
// The kind of scene the world entry leads to, read by the respawn in worlds 1 and 2; its
// index in the world's entries.
inline constexpr uint16_t SCENE_KIND = 0x056B;
inline constexpr uint16_t PALACE_INDEX = 0x056C;     // which palace of the region the side view is in; the world slot
inline constexpr Table OW_OBJ_STEP_Y{0x056D, 8};  // by overworld object slot: its step down this frame (signed)
inline constexpr Table OW_OBJ_STEP_X{0x0575, 8};  // ... and across (signed)
inline constexpr uint16_t HERO_Y_SPEED = 0x057D;  // signed (the object table)
inline constexpr Table ENEMY_Y_SPEED{0x057E, 6};  // signed
inline constexpr Table PROJ_Y_SPEED{0x0584, 6};   // 0 from the slot search, $E4 for a bubble
inline constexpr Table TALK_COUNT{0x05A5, 6};     // by enemy slot: the game's talk count
// A townsperson's state, low 7 bits non-zero: not walking. Cleared at death.
inline constexpr Table ENEMY_TALK{0x05C3, 6};
// By exit record (0-6), written by the exit bookkeeping: the hero's X page, and its X rounded
// down to a 16-pixel column, when the area was left.
inline constexpr Table EXIT_HERO_PAGE{0x05CC, 7};
inline constexpr Table EXIT_HERO_X{0x05D3, 7};
inline constexpr Table FLYER_LEVELS{0x05DC, 2};  // the heights a flyer turns at, by level
// By counter class 1-3 (the cell before the first); non-zero also guards the Crestmaw's sword.
inline constexpr Table DEFEAT_COUNTERS{0x05DE, 4};
inline constexpr uint16_t KILLS_EASY = DEFEAT_COUNTERS[1];  // counter class 1
inline constexpr uint16_t KILLS_HARD = DEFEAT_COUNTERS[2];  // counter class 2
// The locked door's hold on the hero: 0 apart, $10 at a touch, then the way away from the door
// (the hero's facing to it XOR 3); kept per hero by the co-op layer.
inline constexpr uint16_t DOOR_PUSH = 0x05E7;
inline constexpr uint16_t HIT_EFFECT = 0x05E8;       // set by a hit from the hit routine's operand bytes
inline constexpr uint16_t SIDE_EXIT_CODE = 0x05E9;   // the side exit's: 4 into a region or area, else 0

// --- page 6 --------------------------------------------------------------------------------

// Item-taken bytes, $20 for each side-view set, a nibble a map; the game clears a bit when the
// item is taken.
inline constexpr Table ITEMS_TAKEN{0x0600, 0xE0};
inline constexpr uint16_t OUTSIDE_FLAGS = ITEMS_TAKEN[0xB1];  // bits 6-7 become V and N outside the area

// --- page 7 --------------------------------------------------------------------------------

inline constexpr uint16_t LIVES = 0x0700;  // the quest timer's idle test reads it too
// Cleared when a continue restores the starting lives; the entry's flag; bit 0 the town end
// an area is entered at.
inline constexpr uint16_t ENTRY_FLAG = 0x0701;
inline constexpr uint16_t EXIT_KEEP_KIND = 0x0704;  // non-zero: the exits keep RESPAWN_KIND
inline constexpr uint16_t ELEVATOR_EXITS = 0x0705;  // counted up by the elevator exit
inline constexpr uint16_t REGION = 0x0706;  // the overworld number
inline constexpr uint16_t WORLD = 0x0707;   // the world number; the side view's entry records set it
inline constexpr uint16_t EXIT_COUNT = 0x0709;  // counted up by the exits to world 0; cleared by the door exit
// The region's map byte: non-zero, region 1 is the Mist Isle; the side view's entry copies it.
inline constexpr uint16_t MAP_BYTE = 0x070A;
inline constexpr uint16_t MAGIC_REFILL = 0x070C;   // $FF refills the magic meter; $FF after a mage's dialog
inline constexpr uint16_t HEALER_DONE = 0x070D;    // $FF after a healer's dialog
// Counted up by the hazard routine each time it finds the hero, not crouching, on the tile
// the area's bank names at $851D (sideview::HAZARD_COUNT_TILE); kept per hero.
inline constexpr uint16_t HAZARD_COUNT = 0x070E;
inline constexpr uint16_t HALF_DAMAGE = 0x070F;     // non-zero: damage taken is halved
// Non-zero: every enemy type gets the front test; it is so while the reflect spell is in effect.
inline constexpr uint16_t FRONT_TEST_ALL = 0x0710;
inline constexpr uint16_t ITEM_PAGE = 0x0717;  // the item spawn's page
// The side-view attribute column: its inputs.
inline constexpr uint16_t ATTR_NAMETABLE = 0x071D;  // OR 3: the PPU address's high byte
inline constexpr uint16_t ATTR_SCROLL = 0x071E;     // AND $1F, less the table entry: the column
inline constexpr uint16_t SPAWN_EDGE_BITS = 0x071F;  // >> 1, XOR 1: the edge the spawn gate passes on
inline constexpr uint16_t ATTR_TABLE_INDEX = 0x0720;  // >> 1: the index into the table at $FD80
inline constexpr uint16_t PPU_MACRO = 0x0725;         // the PPU macro selector
// Set by the ready setup and the last life; counted up on every exit from an area and on an
// overworld warp.
inline constexpr uint16_t READY_FLAG = 0x0726;
inline constexpr uint16_t BOOT_CLEARED = 0x0727;  // cleared by the boot stage dispatcher; nothing here reads it
// Non-zero while a boss is present; read by the side probes. The co-op layer sets it to 1
// while it updates the second hero.
inline constexpr uint16_t BOSS_PRESENT = 0x0728;
inline constexpr uint16_t BOOT_WARP_CLEARED = 0x0729;  // cleared by the boot stage dispatcher and the flute warp
inline constexpr uint16_t CAMERA_X_PAGE = 0x072A;  // the high byte of CAMERA_X
inline constexpr uint16_t SCROLL_B_PAGE = 0x072B;  // the second scroll position of the keep window
inline constexpr uint16_t CAMERA_X = 0x072C;       // the camera's X in the area, low byte
inline constexpr uint16_t SCROLL_B_X = 0x072D;     // the low byte of SCROLL_B_PAGE's position
inline constexpr uint16_t ITEM_INDEX = 0x072F;     // the item spawn's table index
inline constexpr uint16_t ITEM_POSITION = 0x0730;  // high nibble row, low nibble column
// The spawn column pair per edge (page, 16-pixel column), by edge (0 left, 1 right); the
// elevator writes $0B and $06 to the columns when it leaves the area.
inline constexpr Table SPAWN_PAGE{0x0732, 2};
inline constexpr uint16_t SPAWN_PAGE_LIMIT = SPAWN_PAGE[1];  // the right edge's page; the spawn gate compares it with the left's
inline constexpr Table SPAWN_COLUMN{0x0734, 2};
inline constexpr uint16_t SPAWN_COLUMN_RIGHT = SPAWN_COLUMN[1];
inline constexpr uint16_t GAME_MODE = 0x0736;  // what the main loop runs: the values below, and the steps between
inline constexpr uint16_t GAME_MODE_LAST = 0x0737;  // its value at the last change test
inline constexpr uint8_t MODE_OVERWORLD = 5;
inline constexpr uint8_t MODE_RESPAWN = 7;
inline constexpr uint8_t MODE_SIDE_VIEW = 11;
inline constexpr uint16_t DIALOG_ROUTINE = 0x0738;  // the dialog routine's index; counted up by the ready screens
inline constexpr uint16_t DIALOG_ROUTINE_LAST = 0x0739;  // its value at the last change test
inline constexpr uint16_t WARP_CLEARED = 0x073A;  // cleared by the flute warp; nothing here reads it
// Sub-state indices: the first is cleared when the mode or the boot stage changes, the second
// when the boot stage does.
inline constexpr uint16_t MODE_SUB_INDEX = 0x073B;
inline constexpr uint16_t STAGE_SUB_INDEX = 0x073C;
inline constexpr uint16_t ROUTINE_INDEX = 0x073D;  // index of the routine the jump at $D382 runs
inline constexpr uint16_t HERO_KEPT_E = 0x0741;         // kept per hero by the co-op layer
inline constexpr uint16_t HERO_KEPT_F = 0x0742;         // kept per hero by the co-op layer
inline constexpr uint16_t ELEVATOR_CONTROL = 0x0743;  // 8: going up
inline constexpr uint16_t MENU_BUTTONS = 0x0744;      // its bits 4-5 compared with Start and Select held
inline constexpr uint16_t PPU_BUFFER_FLAG = 0x0746;   // cleared when both nametables are erased
// The overworld location (slot) the hero stands on, $FF none; $FF when an encounter starts
// or the hero steps on a key area; the side view's entry record.
inline constexpr uint16_t LOCATION = 0x0748;
// The spell flash: its kind and its byte (low 6 bits the flash); the picture shakes by them.
inline constexpr uint16_t SPELL_FLASH_KIND = 0x074A;
inline constexpr uint16_t SPELL_FLASH = 0x074B;
// The dialog state, which also requests the level-up window; 2 holds the camera; cleared at
// death.
inline constexpr uint16_t DIALOG_STATE = 0x074C;
inline constexpr uint16_t HIT_SPELL_FLAGS = 0x074F;  // bit 6 set by a hit to the hero; bit 7 while a spell is cast
inline constexpr uint16_t HIGH_HAZARD = 0x0752;     // $20 when a hazard tile is met with Y above $A4
inline constexpr uint16_t HERO_KEPT_G = 0x0753;       // kept per hero by the co-op layer
inline constexpr uint16_t ELEVATOR_RIDE = 0x0754;   // $10 while the hero rides; no double jump, no safe spot
// Experience to be added, high byte first; cleared with the experience on the last life and
// at a continue.
inline constexpr uint16_t EXPERIENCE_GAIN_HI = 0x0755;
inline constexpr uint16_t EXPERIENCE_GAIN_LO = 0x0756;
inline constexpr uint16_t WARP_MARK = 0x0758;  // set to 6 by the flute warp; nothing here reads it
// An encounter's kind, 1 for type 3 else 0; in the side view non-zero stops spawning (the
// scroll exit clears it).
inline constexpr uint16_t ENCOUNTER_KIND = 0x0759;
inline constexpr uint16_t ENCOUNTER_TYPE = 0x075A;  // the touched object's type, 0 for type 3
inline constexpr uint16_t HOUSE = 0x075B;           // the house the hero is in; a hazard count
// The page an area is entered at; a town's end, 0 left and 3 right; cleared when a continue
// restores the starting lives; where a house returns to.
inline constexpr uint16_t ENTRY_PAGE = 0x075C;
inline constexpr uint16_t RESPAWN_KIND = 0x075F;       // 2 or 4 after a respawn, 1 or 2 after a continue
inline constexpr uint16_t LIVES_SCREEN_SHOWN = 0x0760;  // cleared by the ready setup
inline constexpr uint16_t CRYSTAL_SET = 0x0767;         // see CRYSTAL_PLACED
inline constexpr uint16_t SAVED_PRG_BANK = 0x0769;  // the bank the swap back to the saved bank maps
// The state within the mode (the boot stage); the quest timer's idle test reads it.
inline constexpr uint16_t MODE_STATE = 0x076C;
inline constexpr uint16_t MODE_STATE_LAST = 0x076D;  // its value at the last change test
inline constexpr uint16_t LIVES_SCREEN_CHR = 0x076E;  // CHR bank of the lives screen
inline constexpr uint16_t NEXT_LEVEL_HI = 0x0770;     // experience the next level-up costs
inline constexpr uint16_t NEXT_LEVEL_LO = 0x0771;
inline constexpr uint16_t DISPLAY_GATE = 0x0772;      // 0: a mini-game's contact hook draws the enemy
inline constexpr uint16_t MP = 0x0773;  // the hero's magic points
inline constexpr uint16_t HP = 0x0774;  // the hero's hit points; a hit takes its damage off them
inline constexpr uint16_t EXPERIENCE_HI = 0x0775;  // experience points, high byte first
inline constexpr uint16_t EXPERIENCE_LO = 0x0776;
// The save file's levels and inventory, $0777-$0796: a new file's values come from one block.
inline constexpr uint16_t ATTACK_LEVEL = 0x0777;  // 1-8; the index of the sword's damage
inline constexpr uint16_t MAGIC_LEVEL = 0x0778;   // 1-8
inline constexpr uint16_t LIFE_LEVEL = 0x0779;    // 1-8; the column of the damage the hero takes
// Non-zero when learned: shield, jump, life, fairy, fire, reflect, spell, thunder.
inline constexpr Table SPELLS{0x077B, 8};
// Full MP is MAGIC_CONTAINERS x 32 - 1, full HP HEART_CONTAINERS x 32 - 1 (8 bits); the refill
// routine indexes both pairs by X (0 magic, 1 hearts).
inline constexpr uint16_t MAGIC_CONTAINERS = 0x0783;
inline constexpr uint16_t HEART_CONTAINERS = 0x0784;
inline constexpr Table ITEMS{0x0785, 8};                // non-zero when owned: candle ... magic key
inline constexpr uint16_t DOOR_KEY_FREE = ITEMS[7];  // non-zero: the door opens without a key
inline constexpr uint16_t KEYS = 0x0793;      // keys held; the locked door takes one
inline constexpr uint16_t CRYSTALS = 0x0794;  // the crystals count of the game facts
inline constexpr uint16_t THRUSTS = 0x0796;        // the down and up thrust bits
inline constexpr uint16_t ABILITY_BITS = 0x079D;   // bit 3: more than six magic containers, set with the full stats
inline constexpr uint16_t CONTINUES = 0x079F;      // counts confirmations, up to $FF
inline constexpr uint16_t FILE_BEGUN = 0x07A0;     // 0 on a file that has just been begun
inline constexpr Table PLAYER_NAME{0x07A1, 8};     // shown on the lives screen
// The key-area entry ORs these three: all 0, it asks for the music of MUSIC $80.
inline constexpr uint16_t MUSIC_KEEP_A = 0x07AA;
inline constexpr uint16_t ENCOUNTER_COUNT = 0x07AC;  // counted up when an encounter starts
inline constexpr uint16_t MUSIC_KEEP_B = 0x07AD;
inline constexpr uint16_t ATTR_DONE = 0x07AE;         // cleared by the attribute column
inline constexpr uint16_t MENU_SECOND_ITEM = 0x07B0;  // $40 when the second item is confirmed
// Cleared when the menu is confirmed, and with them the cells spelled through it below.
inline constexpr Table MENU_CLEAR{0x07C0, 0x40};
inline constexpr uint16_t ENTRY_CLEARED = MENU_CLEAR[0x1B];  // cleared by the side view's entry
// The sound engine's effect requests: noise, pulse 2 and pulse 1. The side exit clears pulse 1's.
inline constexpr uint16_t SFX_NOISE = MENU_CLEAR[0x3D];
inline constexpr uint16_t SFX_PULSE2 = MENU_CLEAR[0x3E];
inline constexpr uint16_t SFX_PULSE1 = MENU_CLEAR[0x3F];

// --- button bits of the pad cells ----------------------------------------------------------

inline constexpr uint8_t BUTTON_A = 0x80;
inline constexpr uint8_t BUTTON_B = 0x40;
inline constexpr uint8_t BUTTON_SELECT = 0x20;
inline constexpr uint8_t BUTTON_START = 0x10;
inline constexpr uint8_t BUTTON_UP = 0x08;
inline constexpr uint8_t BUTTON_DOWN = 0x04;
inline constexpr uint8_t BUTTON_LEFT = 0x02;
inline constexpr uint8_t BUTTON_RIGHT = 0x01;

// --- the scratch cells, by the routines that use them -------------------------------------

// The PPU update queue's pointer (low, high), advanced in place by the drain.
inline constexpr uint16_t QUEUE_PTR_LO = SCRATCH_0;
inline constexpr uint16_t QUEUE_PTR_HI = SCRATCH_1;
// The controller read's first capture of pad 1, compared with the second.
inline constexpr uint16_t PAD_COMPARE = SCRATCH_0;
// The attribute column's PPU address (high, low).
inline constexpr uint16_t ATTR_PPU_HI = SCRATCH_0;
inline constexpr uint16_t ATTR_PPU_LO = SCRATCH_1;
// The game-over menu's buttons held now, Select in bit 7 and Start in bit 6.
inline constexpr uint16_t MENU_PRESSED = SCRATCH_0;
// Jump-table routines: the popped return word (the table's address - 1) and the target.
inline constexpr uint16_t JUMP_TABLE_LO = SCRATCH_C;
inline constexpr uint16_t JUMP_TABLE_HI = SCRATCH_D;
inline constexpr uint16_t JUMP_TARGET_LO = SCRATCH_E;
inline constexpr uint16_t JUMP_TARGET_HI = SCRATCH_F;
// Box 1 (the hero's, or the sword's) and box 2 (an enemy's): left X, top Y, width, height.
inline constexpr uint16_t BOX1_X = SCRATCH_0;
inline constexpr uint16_t BOX1_Y = SCRATCH_1;
inline constexpr uint16_t BOX1_W = SCRATCH_2;
inline constexpr uint16_t BOX1_H = SCRATCH_3;
inline constexpr uint16_t BOX2_X = SCRATCH_4;
inline constexpr uint16_t BOX2_Y = SCRATCH_5;
inline constexpr uint16_t BOX2_W = SCRATCH_6;
inline constexpr uint16_t BOX2_H = SCRATCH_7;
// The hero's movement and combat routines.
inline constexpr uint16_t GRAVITY_ACCEL = SCRATCH_0;   // the fraction added to the vertical sub-pixel
inline constexpr uint16_t GRAVITY_LIMIT = SCRATCH_2;   // the vertical velocity's limit
inline constexpr uint16_t GRAVITY_SIGN = SCRATCH_7;    // $FF when the vertical velocity is negative
inline constexpr uint16_t STEP_WHOLE = SCRATCH_0;      // horizontal velocity >> 4, sign kept
inline constexpr uint16_t STEP_FRACTION = SCRATCH_1;   // horizontal velocity << 4
inline constexpr uint16_t STEP_SIGN = SCRATCH_2;       // $FF when the horizontal velocity is negative
inline constexpr uint16_t RECOIL_STRONG = SCRATCH_0;   // non-zero: the stronger recoil velocities
inline constexpr uint16_t BLOCK_FLAG = SCRATCH_B;      // 0: the shield reaction sets the hero's recoil
inline constexpr uint16_t DAMAGE = SCRATCH_C;          // damage class, then the damage taken
inline constexpr uint16_t RECOIL_BLOCKED = SCRATCH_D;  // hero flags & 3: a side the recoil skips
inline constexpr uint16_t FACING_HI = SCRATCH_E;       // the facing computation's page difference
inline constexpr uint16_t FACING_LO = SCRATCH_F;       // its low difference
inline constexpr uint16_t OVERLAP_SCRATCH = SCRATCH_F;  // the overlap test's distance
// The overworld's wandering objects: the animation frame, 0 or 2 by the frame counter.
inline constexpr uint16_t OW_ANIM_FRAME = SCRATCH_7;
// The terrain probe loop: the next probe index and the probes left after this one.
inline constexpr uint16_t PROBE_NEXT = SCRATCH_0;
inline constexpr uint16_t PROBE_LEFT = SCRATCH_1;
// What the terrain test leaves: the row offset (tile row x 16), the tile ($40 outside the
// area), the probe index it was given and the probed column's address (low, high).
inline constexpr uint16_t TERRAIN_ROW = SCRATCH_2;
inline constexpr uint16_t TERRAIN_TILE = SCRATCH_3;
inline constexpr uint16_t TERRAIN_PROBE = SCRATCH_C;
inline constexpr uint16_t TERRAIN_COLUMN_LO = SCRATCH_E;
inline constexpr uint16_t TERRAIN_COLUMN_HI = SCRATCH_F;
inline constexpr uint16_t HAZARD_TILE = SCRATCH_D;  // the first hazard probe's tile
// Spawning: the spawned entry's table index and the column pair the spawn searches for.
inline constexpr uint16_t SPAWN_INDEX = SCRATCH_2;
inline constexpr uint16_t SPAWN_SEARCH_PAGE = SCRATCH_0;
inline constexpr uint16_t SPAWN_SEARCH_COLUMN = SCRATCH_1;
// The removal's keep window: left bound (page, X), right bound (page, X), and a 1 it leaves.
inline constexpr uint16_t KEEP_LEFT_PAGE = SCRATCH_0;
inline constexpr uint16_t KEEP_LEFT_X = SCRATCH_1;
inline constexpr uint16_t KEEP_RIGHT_PAGE = SCRATCH_2;
inline constexpr uint16_t KEEP_RIGHT_X = SCRATCH_3;
inline constexpr uint16_t KEEP_RESULT = SCRATCH_F;  // the 1 it leaves
// The locked door clears it before it runs the hero's touch routine.
inline constexpr uint16_t DOOR_SCRATCH = SCRATCH_5;
// The overworld map decoder: the column (then the column + 1), the row's value, the terrain,
// the running column count, the row, the row's address (low, high); the cell routine's packed
// cell.
inline constexpr uint16_t MAP_COLUMN = SCRATCH_0;
inline constexpr uint16_t MAP_ROW_VALUE = SCRATCH_1;
inline constexpr uint16_t MAP_TERRAIN = SCRATCH_2;
inline constexpr uint16_t MAP_RUN_END = SCRATCH_3;
inline constexpr uint16_t MAP_ROW = SCRATCH_4;
inline constexpr uint16_t MAP_ROW_LO = SCRATCH_E;
inline constexpr uint16_t MAP_ROW_HI = SCRATCH_F;
inline constexpr uint16_t OW_CELL_PACKED = SCRATCH_A;

// --- tables over the cells of other names ------------------------------------------------

// The overworld's eight wandering objects, by slot: Y, X (of the world, low byte), the type
// (0: empty) and the wandering (bit 7: the negative way, bit 2: across).
inline constexpr Table OW_OBJ_Y = over({ENEMY_Y, PROJ_Y}, 8);
inline constexpr Table OW_OBJ_X = over({ENEMY_X, PROJ_X}, 8);
inline constexpr Table OW_OBJ_TYPE = over({ENEMY_ATTACK.from(1), PROJ_STATE}, 8);
inline constexpr Table OW_OBJ_WANDER{ENEMY_CHANCE[0], 8};
// By projectile slot: cleared when the projectile falls apart.
inline constexpr Table PROJ_BREAK_CLEARED = over({OW_SCROLL_STEP, OW_SCROLL_START_CLEARED, OW_CAMERA_Y, HERO_STATE, ENEMY_ATTACK}, 6);

}  // namespace qn_core::routines::ram_map
