#pragma once
// The game's RAM cells that native routines, the frame step and the tests use, by name.
// Each is the CPU address of a cell of the console's 2 KiB RAM; a name marked "first of n"
// begins a block that routines index. Cells the game uses for several things at once (the
// scratch pair at $00/$01) have one name per cell and an alias per use.

#include <cstdint>

namespace qn_core::ram_map {

// --- scratch and pointers ------------------------------------------------------------------

inline constexpr uint16_t SCRATCH_0 = 0x0000;  // scratch byte shared by several routines
inline constexpr uint16_t SCRATCH_1 = 0x0001;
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
inline constexpr uint16_t JUMP_TABLE_LO = 0x000C;
inline constexpr uint16_t JUMP_TABLE_HI = 0x000D;
inline constexpr uint16_t JUMP_TARGET_LO = 0x000E;
inline constexpr uint16_t JUMP_TARGET_HI = 0x000F;

// --- the hero ------------------------------------------------------------------------------

inline constexpr uint16_t HERO_Y = 0x0029;
inline constexpr uint16_t HERO_X_PAGE = 0x003B;
inline constexpr uint16_t HERO_X = 0x004D;  // low byte; HERO_X_PAGE is the high byte
inline constexpr uint16_t HERO_X_SPEED = 0x0070;
inline constexpr uint16_t HERO_FACING = 0x009F;  // 1 right, 2 left
inline constexpr uint16_t HERO_SCREEN_X = 0x00CC;
inline constexpr uint16_t HERO_Y_SPEED = 0x057D;
// Hero state the respawn pose sets: 3 at $0080, and four cells cleared.
inline constexpr uint16_t HERO_POSE_0080 = 0x0080;
inline constexpr uint16_t HERO_POSE_0011 = 0x0011;
inline constexpr uint16_t HERO_POSE_0013 = 0x0013;
inline constexpr uint16_t HERO_POSE_0090 = 0x0090;
inline constexpr uint16_t HERO_POSE_00C8 = 0x00C8;

inline constexpr uint16_t MP = 0x0773;
inline constexpr uint16_t HP = 0x0774;
inline constexpr uint16_t EXPERIENCE_HI = 0x0775;
inline constexpr uint16_t EXPERIENCE_LO = 0x0776;
// Full MP is MAGIC_CONTAINERS x 32 - 1, full HP HEART_CONTAINERS x 32 - 1 (8 bits); the refill
// routine indexes both pairs by X (0 magic, 1 hearts).
inline constexpr uint16_t MAGIC_CONTAINERS = 0x0783;
inline constexpr uint16_t HEART_CONTAINERS = 0x0784;
inline constexpr uint16_t LIVES = 0x0700;

// --- hero routines: boxes, movement and combat ---------------------------------------------

// Box 1 (the hero's, or the sword's) and box 2 (an enemy's): left X, top Y, width, height.
inline constexpr uint16_t BOX1_X = 0x0000;
inline constexpr uint16_t BOX1_Y = 0x0001;
inline constexpr uint16_t BOX1_W = 0x0002;
inline constexpr uint16_t BOX1_H = 0x0003;
inline constexpr uint16_t BOX2_X = 0x0004;
inline constexpr uint16_t BOX2_Y = 0x0005;
inline constexpr uint16_t BOX2_W = 0x0006;
inline constexpr uint16_t BOX2_H = 0x0007;
// The same cells as the movement routines use them.
inline constexpr uint16_t GRAVITY_ACCEL = 0x0000;   // the fraction added to the vertical sub-pixel
inline constexpr uint16_t GRAVITY_LIMIT = 0x0002;   // the vertical velocity's limit
inline constexpr uint16_t GRAVITY_SIGN = 0x0007;    // $FF when the vertical velocity is negative
inline constexpr uint16_t STEP_WHOLE = 0x0000;      // horizontal velocity >> 4, sign kept
inline constexpr uint16_t STEP_FRACTION = 0x0001;   // horizontal velocity << 4
inline constexpr uint16_t STEP_SIGN = 0x0002;       // $FF when the horizontal velocity is negative
inline constexpr uint16_t RECOIL_STRONG = 0x0000;   // nonzero: the stronger recoil velocities
inline constexpr uint16_t BLOCK_FLAG = 0x000B;      // 0: the shield reaction sets the hero's recoil
inline constexpr uint16_t DAMAGE = 0x000C;          // damage class, then the damage taken
inline constexpr uint16_t RECOIL_BLOCKED = 0x000D;  // hero flags & 3: a side the recoil skips
inline constexpr uint16_t FACING_HI = 0x000E;       // the facing computation's page difference
inline constexpr uint16_t FACING_LO = 0x000F;       // its low difference
inline constexpr uint16_t OVERLAP_SCRATCH = 0x000F; // the overlap test's distance
inline constexpr uint16_t CURRENT_OBJECT = 0x0010;  // the object slot the overlap test reloads into X
inline constexpr uint16_t FRAME_COUNTER = 0x0012;
inline constexpr uint16_t HERO_POSE_INDEX = 0x0017; // index of the hero's pose in the box tables

// Object tables indexed by X: the hero is object 0, enemies are 1 + slot.
inline constexpr uint16_t OBJ_Y_HI = 0x0019;
inline constexpr uint16_t OBJ_Y = HERO_Y;
inline constexpr uint16_t OBJ_X_PAGE = HERO_X_PAGE;
inline constexpr uint16_t OBJ_X = HERO_X;
inline constexpr uint16_t OBJ_X_SPEED = HERO_X_SPEED;  // signed, 4.4 fixed point
inline constexpr uint16_t OBJ_X_FRACTION = 0x03D6;
inline constexpr uint16_t OBJ_Y_FRACTION = 0x03E6;
inline constexpr uint16_t OBJ_Y_SPEED = HERO_Y_SPEED;  // signed

inline constexpr uint16_t HERO_STATE = HERO_POSE_0080;  // 8 and 9 are sword stances
inline constexpr uint16_t FAIRY_GATE = HERO_POSE_00C8;  // bits 1-2: no fairy sprite
inline constexpr uint16_t HERO_FLAGS = 0x00A7;          // bit 2 cleared by a hit, bits 0-1 a blocked side
inline constexpr uint16_t FAIRY_SPRITE = 0x0208;        // sprite 2 of the OAM buffer: Y, tile, attributes, X
inline constexpr uint16_t SWORD_X = 0x047E;
inline constexpr uint16_t SWORD_Y = 0x0480;             // $F8: no sword out
inline constexpr uint16_t DEATH_REQUEST = 0x0494;       // counts hits that took the last HP
inline constexpr uint16_t HIT_TIMER = 0x050C;           // $20 after a hit; the death check waits for 0
inline constexpr uint16_t BLOCK_TIMER = 0x0502;         // $18 after a blocked touch
inline constexpr uint16_t INVULNERABLE = 0x0518;        // the hero's flashing after a hit
inline constexpr uint16_t HIT_CLEAR_0400 = 0x0400;      // cleared by a hit
inline constexpr uint16_t HIT_EFFECT = 0x05E8;          // set by a hit from the hit routine's operand bytes
inline constexpr uint16_t HALF_DAMAGE = 0x070F;         // nonzero: damage taken is halved
inline constexpr uint16_t FRONT_TEST_ALL = 0x0710;      // nonzero: every enemy type gets the front test
inline constexpr uint16_t HIT_FLAGS_074F = 0x074F;      // bit 6 set by a hit
inline constexpr uint16_t ATTACK_LEVEL = 0x0777;
inline constexpr uint16_t LIFE_LEVEL = 0x0779;
inline constexpr uint16_t HIT_SOUND = 0x00E9;          // 1 when the hero is hit
inline constexpr uint16_t HIT_MARKER_EC = 0x00EC;       // 1 at death, 2 on a shield block
inline constexpr uint16_t HIT_MARKER_ED = 0x00ED;       // $10 when the sword hits

// Enemy tables indexed by the enemy slot X (0-5).
inline constexpr uint16_t ENEMY_Y = 0x002A;
inline constexpr uint16_t ENEMY_X_PAGE = 0x003C;
inline constexpr uint16_t ENEMY_X = 0x004E;
inline constexpr uint16_t ENEMY_FACING = 0x0060;        // 1 or 2
inline constexpr uint16_t ENEMY_OAM_OFFSET = 0x0091;    // the enemy's first sprite in the OAM buffer
inline constexpr uint16_t ENEMY_TYPE = 0x00A1;
inline constexpr uint16_t ENEMY_FLAGS = 0x00A8;         // bit 5 while the sword overlaps the enemy
inline constexpr uint16_t ENEMY_CODE = 0x00AF;          // bits 0-6: what a defeated enemy leaves
inline constexpr uint16_t ENEMY_SLOT_STATE = 0x00B6;    // 1: active
inline constexpr uint16_t ENEMY_HP = 0x00C2;
inline constexpr uint16_t ENEMY_SCREEN_X = 0x00CD;      // the current enemy's
inline constexpr uint16_t ENEMY_STUN = 0x040E;
inline constexpr uint16_t ENEMY_PUSH = 0x043E;          // horizontal push
inline constexpr uint16_t ENEMY_KNOCKBACK = 0x0444;     // below 2: none
// Per slot, as the actor model reads them to pick a clip.
inline constexpr uint16_t ENEMY_ATTACK = 0x0081;         // nonzero while attacking; its value the attack's height
inline constexpr uint16_t ENEMY_TALK_05C3 = 0x05C3;     // a townsperson's state; low 7 bits nonzero: not walking (cleared at death)
// The hero's terrain probe: the base index and step into the probe tables.
inline constexpr uint16_t PROBE_BASE = HERO_POSE_0013;
inline constexpr uint16_t PROBE_STEP = 0x005F;

// --- enemy routines ------------------------------------------------------------------------

// More enemy tables by slot X: the enemy is object X + 1 of the object tables above.
inline constexpr uint16_t ENEMY_Y_HI = 0x001A;
inline constexpr uint16_t ENEMY_X_SPEED = 0x0071;       // signed, 4.4 fixed point
inline constexpr uint16_t ENEMY_Y_SPEED = 0x057E;       // signed
inline constexpr uint16_t ENEMY_TABLE_INDEX = 0x00BC;   // its entry in the area's table; $80 and above: none
inline constexpr uint16_t ENEMY_CLASS = 0x0414;         // experience class; bit 7 once the drop is decided
inline constexpr uint16_t ENEMY_DROP = 0x048E;          // what the defeated enemy turns into
inline constexpr uint16_t ENEMY_TIMER = 0x0504;         // $25 on defeat, $20 when a flyer dives
inline constexpr uint16_t ENEMY_CHANCE = 0x051B;        // per-enemy random byte
// The area's enemy table (low, high): an entry loses bit 7 when its enemy is removed.
inline constexpr uint16_t AREA_TABLE_PTR = 0x00D6;
inline constexpr uint16_t FLYER_RANDOM = 0x00C9;        // ORed into the flyer's random test
inline constexpr uint16_t FLYER_LEVELS = 0x05DC;        // the heights a flyer turns at, by level
inline constexpr uint16_t DEFEAT_COUNTERS = 0x05DE;     // by counter class 1-3 (the cell before the first)
inline constexpr uint16_t ENEMY_SOUND = 0x00EF;            // 2 drop, 4 defeat, $20 elevator
inline constexpr uint16_t EXPERIENCE_GAIN_HI = 0x0755;  // experience to be added, high byte first
inline constexpr uint16_t EXPERIENCE_GAIN_LO = 0x0756;
inline constexpr uint16_t ELEVATOR_CONTROL = 0x0743;
inline constexpr uint16_t ELEVATOR_MARK_0754 = 0x0754;  // $10 while the hero rides
inline constexpr uint16_t ELEVATOR_CLEAR_0479 = 0x0479;
inline constexpr uint16_t ELEVATOR_EXIT_0734 = 0x0734;  // $0B and $06 when the elevator leaves the area
inline constexpr uint16_t ELEVATOR_EXIT_0735 = 0x0735;

// Projectile slot Y (0-5).
inline constexpr uint16_t PROJ_FLAG = 0x0020;
inline constexpr uint16_t PROJ_Y = 0x0030;
inline constexpr uint16_t PROJ_X_PAGE = 0x0042;
inline constexpr uint16_t PROJ_X = 0x0054;
inline constexpr uint16_t PROJ_FACING = 0x0066;
inline constexpr uint16_t PROJ_SPEED = 0x0077;
inline constexpr uint16_t PROJ_CLEAR_007D = 0x007D;
inline constexpr uint16_t PROJ_SHAPE = 0x008D;          // $F2 when the projectile falls apart
inline constexpr uint16_t PROJ_STATE = 0x0087;          // 0: free
inline constexpr uint16_t PROJ_0584 = 0x0584;           // 0 from the slot search, $E4 for a bubble

// --- pads ----------------------------------------------------------------------------------

// Buttons newly pressed this frame and held, per pad; bits in the order eight reads of $4016
// deliver them (first read in bit 7).
inline constexpr uint16_t PAD1_PRESSED = 0x00F5;
inline constexpr uint16_t PAD2_PRESSED = 0x00F6;
inline constexpr uint16_t PAD1_HELD = 0x00F7;
inline constexpr uint16_t PAD2_HELD = 0x00F8;
inline constexpr uint8_t BUTTON_A = 0x80;
inline constexpr uint8_t BUTTON_B = 0x40;
inline constexpr uint8_t BUTTON_SELECT = 0x20;
inline constexpr uint8_t BUTTON_START = 0x10;
inline constexpr uint8_t BUTTON_UP = 0x08;
inline constexpr uint8_t BUTTON_DOWN = 0x04;
inline constexpr uint8_t BUTTON_LEFT = 0x02;
inline constexpr uint8_t BUTTON_RIGHT = 0x01;

// --- PPU shadows and buffers ---------------------------------------------------------------

inline constexpr uint16_t PPU_CTRL_SHADOW = 0x00FF;  // the game's copy of PPUCTRL
// Cleared with both nametables, before the scroll register is written with 0 twice.
inline constexpr uint16_t SCROLL_SHADOW_FC = 0x00FC;
inline constexpr uint16_t SCROLL_SHADOW_FD = 0x00FD;
inline constexpr uint16_t OAM_BUFFER = 0x0200;  // first of 256: 64 sprites of 4 bytes, Y first
// The game's PPU update buffer: $FF (the end of the queue) after the memory clear, filled from
// templates by the lives screen and the game-over menu.
inline constexpr uint16_t PPU_BUFFER = 0x0302;
inline constexpr uint16_t PPU_BUFFER_2 = 0x0363;  // a second buffer, also ended with $FF
inline constexpr uint16_t LIVES_TEXT = 0x0305;    // the text cells of the buffer's first entry
inline constexpr uint16_t LIVES_DIGIT = 0x0314;   // the lives digit on the ready screen
inline constexpr uint16_t PPU_MACRO = 0x0725;     // the PPU macro selector
inline constexpr uint16_t PPU_BUFFER_FLAG = 0x0746;  // cleared when both nametables are erased

// The side-view attribute column: its inputs, its seven bytes and what it leaves.
inline constexpr uint16_t ATTR_NAMETABLE = 0x071D;  // OR 3: the PPU address's high byte
inline constexpr uint16_t ATTR_SCROLL = 0x071E;     // AND $1F, less the table entry: the column
inline constexpr uint16_t ATTR_TABLE_INDEX = 0x0720;  // >> 1: the index into the table at $FD80
inline constexpr uint16_t ATTR_BYTES = 0x0471;      // first of 7, cleared as they are written
inline constexpr uint16_t ATTR_DONE = 0x07AE;       // cleared by the attribute column
inline constexpr uint16_t ATTR_Y = 0x03A3;          // receives Y

// --- mode, stage and dispatch --------------------------------------------------------------

inline constexpr uint16_t GAME_MODE = 0x0736;
inline constexpr uint16_t GAME_MODE_LAST = 0x0737;  // its value at the last change test
inline constexpr uint8_t MODE_OVERWORLD = 5;
inline constexpr uint8_t MODE_RESPAWN = 7;
inline constexpr uint8_t MODE_SIDE_VIEW = 11;
inline constexpr uint16_t MODE_STATE = 0x076C;       // the state within the mode (the boot stage)
inline constexpr uint16_t MODE_STATE_LAST = 0x076D;  // its value at the last change test
inline constexpr uint16_t DIALOG_ROUTINE = 0x0738;
inline constexpr uint16_t DIALOG_ROUTINE_LAST = 0x0739;
inline constexpr uint16_t ROUTINE_INDEX = 0x073D;  // index of the routine the jump at $D382 runs
// Sub-state indices cleared when the mode or the boot stage changes.
inline constexpr uint16_t SUB_INDEX_073B = 0x073B;
inline constexpr uint16_t SUB_INDEX_073C = 0x073C;
// Cleared by the boot stage dispatcher before it dispatches.
inline constexpr uint16_t BOOT_CLEAR_0727 = 0x0727;
inline constexpr uint16_t BOOT_CLEAR_0729 = 0x0729;
inline constexpr uint16_t SAVED_PRG_BANK = 0x0769;

// --- world position ------------------------------------------------------------------------

inline constexpr uint16_t SCENE = 0x0561;
inline constexpr uint16_t REGION = 0x0706;  // the overworld number
inline constexpr uint16_t WORLD = 0x0707;
inline constexpr uint16_t CAMERA_X_PAGE = 0x072A;
inline constexpr uint16_t CAMERA_X = 0x072C;
inline constexpr uint16_t RESPAWN_SCENE_KIND = 0x056B;  // read by the respawn in worlds 1 and 2
inline constexpr uint16_t PALACE_INDEX = 0x056C;        // which palace of the region the side view is in

// --- title, lives, death and game over -----------------------------------------------------

inline constexpr uint16_t STACK_PAGE = 0x0100;  // its first byte is $80 after the title routine
// The ready screen's timer: $70 from the lives screen, $F0 when the last life is lost; the
// ready screen, the respawn and the game-over wait act on whether it is 0.
inline constexpr uint16_t SCREEN_TIMER = 0x0501;
inline constexpr uint16_t READY_FLAG = 0x0726;  // set by the ready setup and the last life
inline constexpr uint16_t LIVES_SCREEN_SHOWN = 0x0760;  // cleared by the ready setup
inline constexpr uint16_t LIVES_SCREEN_CHR = 0x076E;    // CHR bank of the lives screen
inline constexpr uint16_t PLAYER_NAME = 0x07A1;         // first of 8, shown on the lives screen
inline constexpr uint16_t RESPAWN_KIND = 0x075F;        // 2 or 4 after a respawn, 1 or 2 after a continue
// Cleared at death.
inline constexpr uint16_t DEATH_CLEAR_00DE = 0x00DE;
inline constexpr uint16_t DEATH_CLEAR_048D = 0x048D;
inline constexpr uint16_t FACTS_MENU = 0x0524;  // the menu byte of the game facts
inline constexpr uint16_t DEATH_CLEAR_0525 = 0x0525;
inline constexpr uint16_t DEATH_CLEAR_074C = 0x074C;
inline constexpr uint16_t DEATH_CLEAR_05C3 = 0x05C3;  // first of 6
// Cleared with the experience on the last life and at a continue.
inline constexpr uint16_t EXPERIENCE_CLEAR_0755 = 0x0755;
inline constexpr uint16_t EXPERIENCE_CLEAR_0756 = 0x0756;
// Cleared when a continue restores the starting lives.
inline constexpr uint16_t CONTINUE_CLEAR_0701 = 0x0701;
inline constexpr uint16_t CONTINUE_CLEAR_075C = 0x075C;
inline constexpr uint16_t SOUND_BLOCK = 0x00E0;   // first of 16, cleared when the menu is confirmed
inline constexpr uint16_t SOUND_LAST_LIFE = 0x00E9;   // 2 when the last life is lost
inline constexpr uint16_t SOUND_CURSOR = 0x00EF;  // $10 when the game-over cursor moves
inline constexpr uint16_t MENU_BUTTONS = 0x0744;  // its bits 4-5 compared with Start and Select held
inline constexpr uint16_t MENU_CURSOR = 0x0488;   // the game-over menu's cursor, 0 or 1
inline constexpr uint16_t CONTINUES = 0x079F;     // counts confirmations, up to $FF
inline constexpr uint16_t MENU_SECOND_ITEM = 0x07B0;  // $40 when the second item is confirmed
inline constexpr uint16_t MENU_CLEAR = 0x07C0;    // first of 64, cleared when the menu is confirmed

// --- overworld encounter objects -----------------------------------------------------------

// Eight wandering objects, slot k (0-7); the zero-page tables wrap in page 0.
inline constexpr uint16_t OW_OBJ_Y = 0x002A;
inline constexpr uint16_t OW_OBJ_X = 0x004E;        // low byte of the world X
inline constexpr uint16_t OW_OBJ_TYPE = 0x0082;     // 0: empty
inline constexpr uint16_t OW_OBJ_LIFE = 0x050E;     // frames left; 0 ends the object
inline constexpr uint16_t OW_OBJ_WANDER = 0x051B;   // bit 7: the negative way, bit 2: across
inline constexpr uint16_t OW_OBJ_STEP_Y = 0x056D;   // this frame's step down (signed)
inline constexpr uint16_t OW_OBJ_STEP_X = 0x0575;   // this frame's step across (signed)
inline constexpr uint16_t OW_OBJ_SPRITES = 0x0280;  // two OAM entries per slot, 16 bytes apart
inline constexpr uint16_t OW_ANIM_FRAME = 0x0007;   // 0 or 2, by the frame counter
inline constexpr uint16_t OW_CAMERA_Y = 0x007F;
inline constexpr uint16_t OW_CAMERA_X = SCROLL_SHADOW_FD;  // low byte, against OW_OBJ_X
inline constexpr uint16_t OW_SLOT = 0x0080;         // the draw pass's slot, kept across calls
inline constexpr uint16_t OW_HERO_SPRITE_X = 0x0203;
// What the hero touching an object starts.
inline constexpr uint16_t OW_TERRAIN = 0x0563;      // below 4 and 13: no encounter
inline constexpr uint16_t ENCOUNTER_FLAG = 0x0748;  // $FF
inline constexpr uint16_t ENCOUNTER_KIND = 0x0759;  // 1 for type 3, else 0
inline constexpr uint16_t ENCOUNTER_TYPE = 0x075A;  // the object's type, 0 for type 3
inline constexpr uint16_t ENCOUNTER_COUNT = 0x07AC;
inline constexpr uint16_t ENCOUNTER_STAGE = 0x00EE;  // 2

// --- side view: terrain, hazards, spawning ------------------------------------------------

// The terrain probe loop: the next probe index and the probes left after this one.
inline constexpr uint16_t PROBE_NEXT = SCRATCH_0;
inline constexpr uint16_t PROBE_LEFT = SCRATCH_1;
// What the terrain test leaves: the row offset (tile row x 16), the tile ($40 outside the
// area), the probe index it was given and the probed column's address (low, high).
inline constexpr uint16_t TERRAIN_ROW = 0x0002;
inline constexpr uint16_t TERRAIN_TILE = 0x0003;
inline constexpr uint16_t TERRAIN_PROBE = 0x000C;
inline constexpr uint16_t TERRAIN_COLUMN_LO = 0x000E;
inline constexpr uint16_t TERRAIN_COLUMN_HI = 0x000F;
inline constexpr uint16_t HAZARD_TILE = 0x000D;          // the first hazard probe's tile
inline constexpr uint16_t HERO_CROUCH = HERO_POSE_INDEX;  // nonzero while the hero crouches
inline constexpr uint16_t HERO_VSTATE = PROBE_BASE;       // 0 on the ground
inline constexpr uint16_t HERO_Y_HI = OBJ_Y_HI;
inline constexpr uint16_t HERO_INPUT = HERO_POSE_00C8;    // bits 1-2 left/right; 0 and 3 for the side probes
inline constexpr uint16_t HAZARD_HITS = 0x00B5;
inline constexpr uint16_t OUTSIDE_FLAGS = 0x06B1;         // bits 6-7 become V and N outside the area
inline constexpr uint16_t SIDE_PROBE_0503 = 0x0503;
inline constexpr uint16_t SIDE_PROBE_0728 = 0x0728;
inline constexpr uint16_t HAZARD_COUNT_070E = 0x070E;
inline constexpr uint16_t HAZARD_COUNT_075B = 0x075B;
inline constexpr uint16_t EXIT_COUNTER = READY_FLAG;      // counted up on every exit from an area
inline constexpr uint16_t HIGH_HAZARD = 0x0752;           // $20 when a hazard tile is met above Y $A5
inline constexpr uint16_t NO_FALL_THROUGH = ELEVATOR_CLEAR_0479;
inline constexpr uint16_t SPAWN_BLOCK = ENCOUNTER_KIND;   // nonzero: no spawning; cleared by the scroll exit
inline constexpr uint16_t SCROLL_EXIT_075A = ENCOUNTER_TYPE;
inline constexpr uint16_t EVENT_MARKER_E9 = HIT_SOUND;
inline constexpr uint16_t EVENT_MARKER_ED = HIT_MARKER_ED;
// Five breaking-block slots: state ($81 when started), page, X, Y, row offset, address.
inline constexpr uint16_t BLOCK_STATE = 0x041A;
inline constexpr uint16_t BLOCK_PAGE = 0x041F;
inline constexpr uint16_t BLOCK_X = 0x0424;
inline constexpr uint16_t BLOCK_Y = 0x0429;
inline constexpr uint16_t BLOCK_ROW = 0x042E;
inline constexpr uint16_t BLOCK_ADDR_LO = 0x0433;
inline constexpr uint16_t BLOCK_ADDR_HI = 0x0438;
// Spawning: the spawn column pair per edge (page, 16-pixel column), the edge bits, the second
// scroll position of the keep window, the item table and the item being placed.
inline constexpr uint16_t SPAWN_PAGE = 0x0732;            // + edge (0 left, 1 right)
inline constexpr uint16_t SPAWN_PAGE_LIMIT = 0x0733;
inline constexpr uint16_t SPAWN_COLUMN = ELEVATOR_EXIT_0734;  // + edge
inline constexpr uint16_t SPAWN_EDGE_BITS = 0x071F;
inline constexpr uint16_t SCROLL_B_PAGE = 0x072B;
inline constexpr uint16_t SCROLL_B_X = 0x072D;
inline constexpr uint16_t ITEM_TABLE_PTR = 0x00D4;
inline constexpr uint16_t ITEM_PAGE = 0x0717;
inline constexpr uint16_t ITEM_INDEX = 0x072F;
inline constexpr uint16_t ITEM_POSITION = 0x0730;         // high nibble row, low nibble column
inline constexpr uint16_t ENEMY_04A0 = 0x04A0;            // cleared at spawn
inline constexpr uint16_t SPAWN_INDEX = TERRAIN_ROW;      // the spawned entry's table index
inline constexpr uint16_t SPAWN_SEARCH_PAGE = SCRATCH_0;  // the column pair the spawn searches for
inline constexpr uint16_t SPAWN_SEARCH_COLUMN = SCRATCH_1;
// The removal's keep window: left bound (page, X), right bound (page, X), and a 1 it leaves.
inline constexpr uint16_t KEEP_LEFT_PAGE = SCRATCH_0;
inline constexpr uint16_t KEEP_LEFT_X = SCRATCH_1;
inline constexpr uint16_t KEEP_RIGHT_PAGE = 0x0002;
inline constexpr uint16_t KEEP_RIGHT_X = 0x0003;
inline constexpr uint16_t KEEP_ONE_0F = 0x000F;
// The locked door.
inline constexpr uint16_t DOOR_05E7 = 0x05E7;
inline constexpr uint16_t DOOR_KEY_FREE = 0x078C;         // nonzero: the door opens without a key
inline constexpr uint16_t KEYS = 0x0793;
inline constexpr uint16_t DOOR_CLEAR_05 = 0x0005;

}  // namespace qn_core::ram_map
