#pragma once
// The RAM cells the 6502 twins name, with their addresses written out here from the routines'
// own descriptions: the twins' assembler predefines them (asm_source.hpp). The twins stand
// for the game's routines independently of the native ports, so they take no address from
// qn_core/routines/ram_map.hpp; each name is the map's name for the same cell, and a test holds every
// name both define to one address. A mistyped address in either shows there, and as a twin
// that disagrees with its port.
//
// A scratch cell ($00-$0F) appears once per routine family that gives it a meaning, under
// the map's name for that meaning. The last few entries are values, not cells.

#include <cstdint>
#include <string_view>

namespace qn_testkit {

struct TwinSymbol {
  std::string_view name;
  uint16_t value;
};

inline constexpr TwinSymbol TWIN_RAM[] = {
    // --- the fixed-bank utilities -------------------------------------------------------
    {"QUEUE_PTR_LO", 0x0000},  // the update queue's pointer, advanced in place by the drain
    {"QUEUE_PTR_HI", 0x0001},
    {"PAD_COMPARE", 0x0000},   // the controller routine's compare byte
    {"ATTR_PPU_HI", 0x0000},   // the attribute column's PPU address
    {"ATTR_PPU_LO", 0x0001},
    {"JUMP_TABLE_LO", 0x000C},  // jump-table routines: the popped return address
    {"JUMP_TABLE_HI", 0x000D},
    {"JUMP_TARGET_LO", 0x000E},  // ... and the target
    {"JUMP_TARGET_HI", 0x000F},
    {"PAD1_PRESSED", 0x00F5},
    {"PAD2_PRESSED", 0x00F6},
    {"PAD1_HELD", 0x00F7},
    {"PAD2_HELD", 0x00F8},
    {"SCROLL_Y_SHADOW", 0x00FC},  // cleared when both nametables are erased
    {"SCROLL_X_SHADOW", 0x00FD},
    {"PPU_CTRL_SHADOW", 0x00FF},
    {"OAM_BUFFER", 0x0200},
    {"PPU_BUFFER", 0x0302},    // $FF after the memory clear
    {"PPU_BUFFER_2", 0x0363},  // $FF after the memory clear
    {"ATTR_Y", 0x03A3},        // receives Y at the end of the attribute column
    {"ATTR_BYTES", 0x0471},    // seven attribute bytes waiting to be written
    {"ATTR_NAMETABLE", 0x071D},  // the attribute column's inputs
    {"ATTR_SCROLL", 0x071E},
    {"ATTR_TABLE_INDEX", 0x0720},
    {"PPU_MACRO", 0x0725},
    {"GAME_MODE", 0x0736},
    {"GAME_MODE_LAST", 0x0737},
    {"DIALOG_ROUTINE", 0x0738},
    {"DIALOG_ROUTINE_LAST", 0x0739},
    {"MODE_SUB_INDEX", 0x073B},  // cleared when the mode or the boot stage changes
    {"STAGE_SUB_INDEX", 0x073C},
    {"ROUTINE_INDEX", 0x073D},  // the routine run by the jump at $D382
    {"PPU_BUFFER_FLAG", 0x0746},
    {"SAVED_PRG_BANK", 0x0769},
    {"MODE_STATE", 0x076C},
    {"MODE_STATE_LAST", 0x076D},
    {"ATTR_DONE", 0x07AE},

    // --- boot, title, lives and game over ------------------------------------------------
    {"MENU_PRESSED", 0x0000},  // the game-over menu's buttons held now
    {"RESPAWN_CLEARED", 0x0011},  // $0011, $0013, $0090, $00C8: cleared by the respawn pose
    {"HERO_VSTATE", 0x0013},
    {"HERO_OAM_OFFSET", 0x0090},
    {"HERO_INPUT", 0x00C8},
    {"HERO_Y", 0x0029},
    {"HERO_STATE", 0x0080},
    {"HERO_FACING", 0x009F},
    {"HERO_SCREEN_X", 0x00CC},
    {"CRYSTAL_PLACED", 0x00DE},  // cleared at death
    {"SOUND_REQUESTS", 0x00E0},     // $00E0-$00EF: cleared when the game-over menu is confirmed
    {"SOUND_HERO_HURT", 0x00E9},
    {"SOUND_EVENT", 0x00EF},
    {"STACK_PAGE", 0x0100},
    {"LIVES_TEXT", 0x0305},   // the lives screen's template in the update buffer
    {"LIVES_DIGIT", 0x0314},
    {"MENU_CURSOR", 0x0488},
    {"DEATH_CLEARED_A", 0x048D},  // $048D, $0524, $0525, $074C, $05C3-$05C8: cleared at death
    {"FACTS_MENU", 0x0524},
    {"DEATH_CLEARED_B", 0x0525},
    {"DIALOG_STATE", 0x074C},
    {"ENEMY_TALK", 0x05C3},
    {"SCREEN_TIMER", 0x0501},
    {"SCENE", 0x0561},  // $0561, $0701, $075C: cleared when a continue restores the lives
    {"ENTRY_FLAG", 0x0701},
    {"ENTRY_PAGE", 0x075C},
    {"SCENE_KIND", 0x056B},  // read by the respawn in worlds 1 and 2
    {"LIVES", 0x0700},
    {"REGION", 0x0706},
    {"WORLD", 0x0707},
    {"READY_FLAG", 0x0726},
    {"BOOT_CLEARED", 0x0727},
    {"BOOT_WARP_CLEARED", 0x0729},
    {"MENU_BUTTONS", 0x0744},
    {"EXPERIENCE_GAIN_HI", 0x0755},
    {"EXPERIENCE_GAIN_LO", 0x0756},
    {"RESPAWN_KIND", 0x075F},
    {"LIVES_SCREEN_SHOWN", 0x0760},
    {"LIVES_SCREEN_CHR", 0x076E},
    {"MP", 0x0773},
    {"HP", 0x0774},
    {"EXPERIENCE_HI", 0x0775},
    {"EXPERIENCE_LO", 0x0776},
    {"MAGIC_CONTAINERS", 0x0783},
    {"HEART_CONTAINERS", 0x0784},
    {"CONTINUES", 0x079F},
    {"PLAYER_NAME", 0x07A1},  // eight bytes
    {"MENU_SECOND_ITEM", 0x07B0},
    {"MENU_CLEAR", 0x07C0},  // $07C0-$07FF

    // --- the hero: movement, boxes and combat ----------------------------------------------
    {"BOX1_X", 0x0000},  // box 1 (the hero's or the sword's): left X, top Y, width, height
    {"BOX1_Y", 0x0001},
    {"BOX1_W", 0x0002},
    {"BOX1_H", 0x0003},
    {"BOX2_X", 0x0004},  // box 2 (an enemy's)
    {"BOX2_Y", 0x0005},
    {"BOX2_W", 0x0006},
    {"BOX2_H", 0x0007},
    {"GRAVITY_ACCEL", 0x0000},
    {"GRAVITY_LIMIT", 0x0002},
    {"GRAVITY_SIGN", 0x0007},
    {"STEP_WHOLE", 0x0000},  // the split horizontal velocity
    {"STEP_FRACTION", 0x0001},
    {"STEP_SIGN", 0x0002},
    {"RECOIL_STRONG", 0x0000},
    {"BLOCK_FLAG", 0x000B},
    {"DAMAGE", 0x000C},
    {"RECOIL_BLOCKED", 0x000D},
    {"FACING_HI", 0x000E},  // the hero-minus-enemy difference
    {"FACING_LO", 0x000F},
    {"OVERLAP_SCRATCH", 0x000F},
    {"CURRENT_OBJECT", 0x0010},
    {"FRAME_COUNTER", 0x0012},
    {"HERO_POSE_INDEX", 0x0017},
    {"HERO_Y_HI", 0x0019},  // object tables by X: the hero is object 0
    {"HERO_X_PAGE", 0x003B},
    {"HERO_X", 0x004D},
    {"HERO_X_SPEED", 0x0070},
    {"HERO_FLAGS", 0x00A7},
    {"SOUND_HERO_EVENT", 0x00EC},
    {"SOUND_STRIKE", 0x00ED},
    {"HERO_SPRITES", 0x0208},  // sprite 2 of the OAM buffer
    {"OBJ_X_FRACTION", 0x03D6},
    {"OBJ_Y_FRACTION", 0x03E6},
    {"ACTION_TIMER", 0x0400},  // cleared by a hit
    {"SWORD_X", 0x047E},
    {"SWORD_Y", 0x0480},
    {"DEATH_REQUEST", 0x0494},
    {"BLOCK_TIMER", 0x0502},
    {"HIT_TIMER", 0x050C},
    {"INVULNERABLE", 0x0518},
    {"HERO_Y_SPEED", 0x057D},
    {"HIT_EFFECT", 0x05E8},
    {"HALF_DAMAGE", 0x070F},
    {"FRONT_TEST_ALL", 0x0710},
    {"HIT_SPELL_FLAGS", 0x074F},
    {"ATTACK_LEVEL", 0x0777},
    {"LIFE_LEVEL", 0x0779},

    // --- enemies and projectiles ---------------------------------------------------------
    {"ENEMY_Y_HI", 0x001A},  // object tables by X: enemy slot k is object k + 1
    {"ENEMY_Y", 0x002A},
    {"ENEMY_X_PAGE", 0x003C},
    {"ENEMY_X", 0x004E},
    {"ENEMY_FACING", 0x0060},
    {"ENEMY_X_SPEED", 0x0071},
    {"ENEMY_ATTACK", 0x0081},
    {"ENEMY_OAM_OFFSET", 0x0091},
    {"ENEMY_TYPE", 0x00A1},
    {"ENEMY_FLAGS", 0x00A8},
    {"ENEMY_CODE", 0x00AF},
    {"ENEMY_SLOT_STATE", 0x00B6},
    {"ENEMY_TABLE_INDEX", 0x00BC},
    {"ENEMY_HP", 0x00C2},
    {"DISPLAY_FLAGS", 0x00C9},  // ORed into the flyer's random test
    {"ENEMY_SCREEN_X", 0x00CD},
    {"AREA_TABLE_PTR", 0x00D6},
    {"ENEMY_SPRITES", 0x0210},
    {"ENEMY_STUN", 0x040E},
    {"ENEMY_CLASS", 0x0414},
    {"ENEMY_PUSH", 0x043E},
    {"ENEMY_KNOCKBACK", 0x0444},
    {"ENEMY_DROP", 0x048E},
    {"ENEMY_SPAWN_CLEARED", 0x04A0},
    {"ENEMY_TIMER", 0x0504},
    {"ENEMY_CHANCE", 0x051B},
    {"ENEMY_Y_SPEED", 0x057E},
    {"FLYER_LEVELS", 0x05DC},
    {"DEFEAT_COUNTERS", 0x05DE},  // indexed by counter class 1-3: $05DF-$05E1
    {"ELEVATOR_CONTROL", 0x0743},
    {"ELEVATOR_RIDE", 0x0754},
    {"AIRBORNE", 0x0479},
    {"PROJ_FLAG", 0x0020},  // projectile slot Y: flag, Y, page, X, facing, speed, state
    {"PROJ_Y", 0x0030},
    {"PROJ_X_PAGE", 0x0042},
    {"PROJ_X", 0x0054},
    {"PROJ_FACING", 0x0066},
    {"PROJ_SPEED", 0x0077},
    {"PROJ_BREAK_CLEARED", 0x007D},  // + slot: cleared when the projectile falls apart
    {"PROJ_SHAPE", 0x008D},
    {"PROJ_STATE", 0x0087},
    {"PROJ_Y_SPEED", 0x0584},
    {"DOOR_SCRATCH", 0x0005},  // the locked door's cells
    {"DOOR_PUSH", 0x05E7},
    {"DOOR_KEY_FREE", 0x078C},
    {"KEYS", 0x0793},

    // --- the side view: probes, hazards, blocks, spawning, removal -------------------------
    {"PROBE_NEXT", 0x0000},
    {"PROBE_LEFT", 0x0001},
    {"TERRAIN_ROW", 0x0002},
    {"TERRAIN_TILE", 0x0003},
    {"TERRAIN_PROBE", 0x000C},
    {"HAZARD_TILE", 0x000D},
    {"TERRAIN_COLUMN_LO", 0x000E},
    {"TERRAIN_COLUMN_HI", 0x000F},
    {"PROBE_STEP", 0x005F},
    {"HERO_CONDITION", 0x00B5},
    {"BLOCK_STATE", 0x041A},  // five breaking-block slots
    {"BLOCK_PAGE", 0x041F},
    {"BLOCK_X", 0x0424},
    {"BLOCK_Y", 0x0429},
    {"BLOCK_ROW", 0x042E},
    {"BLOCK_ADDR_LO", 0x0433},
    {"BLOCK_ADDR_HI", 0x0438},
    {"PLACE_TIMER", 0x0503},
    {"OUTSIDE_FLAGS", 0x06B1},
    {"HAZARD_COUNT", 0x070E},
    {"BOSS_PRESENT", 0x0728},
    {"HIGH_HAZARD", 0x0752},
    {"ENCOUNTER_KIND", 0x0759},
    {"ENCOUNTER_TYPE", 0x075A},
    {"HOUSE", 0x075B},
    {"SPAWN_SEARCH_PAGE", 0x0000},
    {"SPAWN_SEARCH_COLUMN", 0x0001},
    {"SPAWN_INDEX", 0x0002},
    {"KEEP_LEFT_PAGE", 0x0000},  // the removal's keep window
    {"KEEP_LEFT_X", 0x0001},
    {"KEEP_RIGHT_PAGE", 0x0002},
    {"KEEP_RIGHT_X", 0x0003},
    {"KEEP_RESULT", 0x000F},
    {"ITEM_TABLE_PTR", 0x00D4},
    {"ITEM_PAGE", 0x0717},
    {"SPAWN_EDGE_BITS", 0x071F},
    {"CAMERA_X_PAGE", 0x072A},
    {"SCROLL_B_PAGE", 0x072B},
    {"CAMERA_X", 0x072C},
    {"SCROLL_B_X", 0x072D},
    {"ITEM_INDEX", 0x072F},
    {"ITEM_POSITION", 0x0730},
    {"SPAWN_PAGE", 0x0732},
    {"SPAWN_PAGE_LIMIT", 0x0733},
    {"SPAWN_COLUMN", 0x0734},
    {"SPAWN_COLUMN_RIGHT", 0x0735},

    // --- the side view's entries and exits ------------------------------------------------
    {"OW_ROW", 0x0073},  // the outside row and column
    {"OW_COLUMN", 0x0074},
    {"EXIT_KEEP_KIND", 0x0704},
    {"ELEVATOR_EXITS", 0x0705},
    {"EXIT_COUNT", 0x0709},
    {"LOCATION", 0x0748},  // the record number of the current entry

    // --- the overworld map decoder -------------------------------------------------------
    {"MAP_COLUMN", 0x0000},
    {"MAP_ROW_VALUE", 0x0001},
    {"MAP_TERRAIN", 0x0002},
    {"MAP_RUN_END", 0x0003},
    {"MAP_ROW", 0x0004},
    {"MAP_ROW_LO", 0x000E},

    // --- the overworld's wandering objects (widescreen play's twin) ---------------------------
    {"OW_ANIM_FRAME", 0x0007},
    {"OW_OBJ_Y", 0x002A},      // + slot: Y, stepped by the steering
    {"OW_OBJ_X", 0x004E},      // + slot: X in the world, low byte
    {"OW_CAMERA_Y", 0x007F},
    {"OW_DRAW_SLOT", 0x0080},  // the draw pass's slot, kept while the contact routine runs
    {"OW_OBJ_TYPE", 0x0082},   // + slot; 0: empty
    {"SOUND_ENCOUNTER", 0x00EE},
    {"OW_HERO_SPRITE_X", 0x0203},
    {"OW_OBJ_SPRITES", 0x0280},  // two sprites per slot, 16 bytes apart
    {"OW_OBJ_LIFE", 0x050E},
    {"OW_OBJ_WANDER", 0x051B},  // + slot: bit 7 the negative way, bit 2 across
    {"OW_TERRAIN", 0x0563},
    {"OW_OBJ_STEP_Y", 0x056D},
    {"OW_OBJ_STEP_X", 0x0575},
    {"ENCOUNTER_COUNT", 0x07AC},

    // --- values --------------------------------------------------------------------------
    {"BUTTON_SELECT", 0x20},  // as the pad cells hold the buttons
    {"BUTTON_START", 0x10},
    {"MODE_RESPAWN", 7},  // the game mode the respawn sets
};

}  // namespace qn_testkit
