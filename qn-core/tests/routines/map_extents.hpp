#pragma once
// How many cells each table of the RAM map covers, written out here from what the game's
// routines do with the cells (the slots they index, the ranges they clear, copy or fill), never
// taken from qn_core/routines/ram_map.hpp. Every name the map declares over more than one cell
// is here with its count; a name not here is one cell. A test holds the map to it, so a table
// shrunk or grown in the map, or declared there as a lone cell, shows: an extent is checked
// against something written apart, as an address is (twin_ram.hpp, map_only_ram.hpp).

#include <string_view>

namespace qn_core::ram_map_test {

struct MapExtent {
  std::string_view name;
  unsigned count;
};

inline constexpr unsigned ENEMY_SLOTS = 6;       // enemy slots 0-5 (object 1-6)
inline constexpr unsigned PROJECTILE_SLOTS = 6;  // projectile slots 0-5
inline constexpr unsigned OBJECTS = 7;           // the hero (object 0) and the six enemies
inline constexpr unsigned OW_OBJECT_SLOTS = 8;   // the overworld's wandering objects, slots 0-7
inline constexpr unsigned BLOCK_SLOTS = 5;       // breaking blocks, $041A-$041E and the six arrays after
inline constexpr unsigned EXIT_RECORDS = 7;      // the exit bookkeeping's index X, 0-6

inline constexpr MapExtent MAP_EXTENTS[] = {
    // --- page 0: the object tables ----------------------------------------------------------
    {"ENEMY_Y_HI", ENEMY_SLOTS},  // $1A+X, set to 1 at spawn
    {"ENEMY_Y", ENEMY_SLOTS},
    {"ENEMY_X_PAGE", ENEMY_SLOTS},
    {"ENEMY_X", ENEMY_SLOTS},
    {"ENEMY_FACING", ENEMY_SLOTS},
    {"ENEMY_X_SPEED", ENEMY_SLOTS},
    {"ENEMY_ATTACK", ENEMY_SLOTS},  // $81+X, cleared at spawn
    {"ENEMY_OAM_OFFSET", ENEMY_SLOTS},  // $91+s
    {"ENEMY_TYPE", ENEMY_SLOTS},
    {"ENEMY_FLAGS", ENEMY_SLOTS},
    {"ENEMY_CODE", ENEMY_SLOTS},
    {"ENEMY_SLOT_STATE", ENEMY_SLOTS},
    {"ENEMY_TABLE_INDEX", ENEMY_SLOTS},
    {"ENEMY_HP", ENEMY_SLOTS},
    {"PROJ_FLAG", PROJECTILE_SLOTS},  // $20+Y, $30+Y, $42+Y, $54+Y, $66+Y, $77+Y, $87+Y
    {"PROJ_Y", PROJECTILE_SLOTS},
    {"PROJ_X_PAGE", PROJECTILE_SLOTS},
    {"PROJ_X", PROJECTILE_SLOTS},
    {"PROJ_FACING", PROJECTILE_SLOTS},
    {"PROJ_SPEED", PROJECTILE_SLOTS},
    {"PROJ_STATE", PROJECTILE_SLOTS},
    {"PROJ_SHAPE", PROJECTILE_SLOTS},          // $8D+Y, $F2 on disintegration
    {"PROJ_BREAK_CLEARED", PROJECTILE_SLOTS},  // $7D+Y, cleared on disintegration
    {"ITEM_TABLE_PTR", 2},                     // $D4, $D5
    {"AREA_TABLE_PTR", 2},                     // $D6, $D7
    {"SOUND_REQUESTS", 16},                    // $00E0-$00EF, cleared by the game-over menu

    // --- the overworld's objects over the cells of the side view's ---------------------------
    {"OW_OBJ_Y", OW_OBJECT_SLOTS},       // $2A+X
    {"OW_OBJ_X", OW_OBJECT_SLOTS},       // $4E+X
    {"OW_OBJ_TYPE", OW_OBJECT_SLOTS},    // $82+X, 0 empty
    {"OW_OBJ_WANDER", OW_OBJECT_SLOTS},  // $051B+X
    {"OW_OBJ_LIFE", OW_OBJECT_SLOTS},    // $050E+X
    {"OW_OBJ_STEP_Y", OW_OBJECT_SLOTS},  // $056D+X
    {"OW_OBJ_STEP_X", OW_OBJECT_SLOTS},  // $0575+X

    // --- pages 1-3 ---------------------------------------------------------------------------
    {"STACK_PAGE", 0x100},
    {"OAM_BUFFER", 0x100},
    {"HERO_SPRITES", 0x20},     // $0208-$0227, sprites 2-9, swapped for the second hero
    {"ENEMY_SPRITES", 0xF0},    // $0210 + the enemy's OAM offset, up to $EF
    {"OW_OBJ_SPRITES", 0x80},   // $0280 + 16 x slot, two sprites a slot
    {"PPU_BUFFER", 0x61},       // $0302, up to the second buffer at $0363
    {"OBJ_X_FRACTION", OBJECTS},  // $03D6+X
    {"OBJ_Y_FRACTION", OBJECTS},  // $03E6+X

    // --- page 4 ------------------------------------------------------------------------------
    {"ENEMY_STUN", ENEMY_SLOTS},
    {"ENEMY_CLASS", ENEMY_SLOTS},
    {"BLOCK_STATE", BLOCK_SLOTS},
    {"BLOCK_PAGE", BLOCK_SLOTS},
    {"BLOCK_X", BLOCK_SLOTS},
    {"BLOCK_Y", BLOCK_SLOTS},
    {"BLOCK_ROW", BLOCK_SLOTS},
    {"BLOCK_ADDR_LO", BLOCK_SLOTS},
    {"BLOCK_ADDR_HI", BLOCK_SLOTS},
    {"ENEMY_PUSH", ENEMY_SLOTS},
    {"ENEMY_KNOCKBACK", ENEMY_SLOTS},
    {"ATTR_BYTES", 7},  // $0471-$0477, the attribute column's bytes
    {"ENEMY_DROP", ENEMY_SLOTS},
    {"ENEMY_SPAWN_CLEARED", ENEMY_SLOTS},  // $04A0+X

    // --- page 5 ------------------------------------------------------------------------------
    {"ENEMY_TIMER", ENEMY_SLOTS},
    {"ENEMY_CHANCE", ENEMY_SLOTS},
    {"TEXT_POINTER", 2},  // $0569-$056A
    {"ENEMY_Y_SPEED", ENEMY_SLOTS},
    {"PROJ_Y_SPEED", PROJECTILE_SLOTS},
    {"TALK_COUNT", ENEMY_SLOTS},  // $05A5 + slot
    {"ENEMY_TALK", ENEMY_SLOTS},  // $05C3-$05C8, cleared at death
    {"EXIT_HERO_PAGE", EXIT_RECORDS},
    {"EXIT_HERO_X", EXIT_RECORDS},
    {"FLYER_LEVELS", 2},     // $05DC + level, level 0 or 1
    {"DEFEAT_COUNTERS", 4},  // $05DE + class, class 0-3 (the drop's top two bits)

    // --- pages 6-7 ---------------------------------------------------------------------------
    {"ITEMS_TAKEN", 0xE0},  // $20 for each side-view set's base, $0600-$06C0
    {"SPAWN_PAGE", 2},      // $0732 + edge
    {"SPAWN_COLUMN", 2},    // $0734 + edge
    {"SPELLS", 8},          // $077B-$0782
    {"ITEMS", 8},           // $0785-$078C
    {"PLAYER_NAME", 8},     // $07A1-$07A8, copied into the lives screen
    {"MENU_CLEAR", 0x40},   // $07C0-$07FF, cleared when the game-over menu is confirmed
};

}  // namespace qn_core::ram_map_test
