#pragma once
// The RAM map's names that no 6502 twin spells, with addresses written out here from what the
// game's routines, the co-op layer, the enhancements and the game facts do with each cell,
// never taken from qn_core/routines/ram_map.hpp. With the twins' table (qn_testkit/twin_ram.hpp) every
// name of the map has a second spelling, and a test holds the map to it: an address mistyped
// in the map, in a cell no twin reads, shows there rather than as a routine quietly at work on
// the wrong cell.
//
// A name appears here only while no twin names it; a twin that comes to name it takes it over.
// The last entries are values, not cells.

#include <cstdint>
#include <string_view>

namespace qn_core::ram_map_test {

struct MapOnlyCell {
  std::string_view name;
  uint16_t value;
};

inline constexpr MapOnlyCell MAP_ONLY_RAM[] = {
    // --- the sixteen scratch cells, and the meanings no twin gives them ---------------------
    {"SCRATCH_0", 0x0000},
    {"SCRATCH_1", 0x0001},
    {"SCRATCH_2", 0x0002},
    {"SCRATCH_3", 0x0003},
    {"SCRATCH_4", 0x0004},
    {"SCRATCH_5", 0x0005},
    {"SCRATCH_6", 0x0006},
    {"SCRATCH_7", 0x0007},
    {"SCRATCH_8", 0x0008},
    {"SCRATCH_9", 0x0009},
    {"SCRATCH_A", 0x000A},
    {"SCRATCH_B", 0x000B},
    {"SCRATCH_C", 0x000C},
    {"SCRATCH_D", 0x000D},
    {"SCRATCH_E", 0x000E},
    {"SCRATCH_F", 0x000F},
    {"OW_CELL_PACKED", 0x000A},  // the cell routine's quotient and remainder of $75 / 15, also in $77
    {"MAP_ROW_HI", 0x000F},      // the map decoder's row address, high byte ($0E/$0F)

    // --- page 0 ----------------------------------------------------------------------------
    // The co-op layer's 46 cells of the hero's state, those no routine here gives a meaning.
    {"HERO_PLACE_CLEARED", 0x0014},  // 0 when the second hero is placed or respawns
    {"HERO_KEPT_A", 0x0015},
    {"HERO_CODE", 0x00AE},
    {"OW_CELL", 0x0075},      // the overworld cell routine's inputs
    {"OW_CELL_INPUT", 0x0076},
    {"OW_CELL_KEPT", 0x0077},   // the packed cell, kept
    {"OW_CELL_PPU_HI", 0x0079},  // the cell's PPU address, high byte ($20 | ...)
    {"OW_CELL_PPU_LO", 0x007A},
    {"OW_SCROLL_STEP", 0x007D},           // the overworld scroll's pixels to go: $10 from the cell routine
    {"OW_SCROLL_START_CLEARED", 0x007E},  // 0 when the cell routine sets $7D to $10
    {"JUMP_COLUMN", 0x00D0},              // 0 adds 2 to the jump's column index
    {"WIZARD_MAX_PAGE", 0x00D1},          // the upper bound of the Wizard's teleport page
    {"MUSIC", 0x00EB},                    // $10 from the hammer, $80 from the exits and entries

    // --- pages 1-4 -------------------------------------------------------------------------
    {"SV_FILL_METATILE", 0x010C},  // side view: the margins' fill metatile, $40 when non-zero, else $42
    {"HERO_KEPT_B", 0x044A},
    {"ROTATION_HINT", 0x0485},  // the block rotation the hint reads live
    {"TALK_SLOT", 0x048B},      // the enemy slot being talked to
    {"HERO_KEPT_C", 0x0495},
    {"CROUCH_TIMER", 0x0497},  // counted down with the hero's state held at 6; 0 when a double jump starts
    {"ITEM_GET", 0x049C},      // non-zero: the hero holds up an item
    {"HERO_KEPT_D", 0x049D},

    // --- page 5 ----------------------------------------------------------------------------
    {"TIMER_DIVIDER", 0x0500},   // at 20 the invulnerability counter runs too; the facts' stun
    {"HERO_AUX_TIMER", 0x050A},  // counted down with $0501-$0503 and $050C
    {"OW_WAY", 0x0562},          // the overworld scroll's way, 2 or 1
    {"TEXT_POINTER", 0x0569},    // the dialog text pointer, $0569-$056A
    {"PALACE_INDEX", 0x056C},    // the palace index; on a return entry, the location record less $34
    {"TALK_COUNT", 0x05A5},      // + slot: the game's talk count
    {"EXIT_HERO_PAGE", 0x05CC},  // + exit record: the hero's X page when the area was left
    {"EXIT_HERO_X", 0x05D3},     // + exit record: its X AND $F0
    {"KILLS_EASY", 0x05DF},      // the defeat counter of class 1
    {"KILLS_HARD", 0x05E0},      // class 2
    {"SIDE_EXIT_CODE", 0x05E9},  // 4 or 0, set by the side exit

    // --- pages 6-7 -------------------------------------------------------------------------
    {"ITEMS_TAKEN", 0x0600},  // the first side-view set's item-taken bytes
    {"MAP_BYTE", 0x070A},     // restored with the region on a continue
    {"MAGIC_REFILL", 0x070C},  // $FF refills the magic meter
    {"HEALER_DONE", 0x070D},   // $FF after a healer's dialog
    {"WARP_CLEARED", 0x073A},  // the flute warp's bookkeeping: 0
    {"HERO_KEPT_E", 0x0741},
    {"HERO_KEPT_F", 0x0742},
    {"SPELL_FLASH_KIND", 0x074A},  // the flash and shake: the kind
    {"SPELL_FLASH", 0x074B},       // ... and the byte (low 6 bits)
    {"HERO_KEPT_G", 0x0753},
    {"WARP_MARK", 0x0758},   // the flute warp's bookkeeping: 6
    {"CRYSTAL_SET", 0x0767},  // with $DE, a crystal being placed
    {"NEXT_LEVEL_HI", 0x0770},  // experience the next level-up costs, high byte first
    {"NEXT_LEVEL_LO", 0x0771},
    {"DISPLAY_GATE", 0x0772},   // 0: the minigame's contact hook draws the enemy
    {"MAGIC_LEVEL", 0x0778},    // between the attack and life levels
    {"SPELLS", 0x077B},         // eight spell bytes, shield first
    {"ITEMS", 0x0785},          // eight item bytes, candle first
    {"CRYSTALS", 0x0794},       // the game facts' crystals
    {"THRUSTS", 0x0796},        // bit 4 the downward thrust, bit 2 the upward
    {"ABILITY_BITS", 0x079D},   // bit 3: more than six magic containers
    {"FILE_BEGUN", 0x07A0},     // 0 on a file just begun
    {"MUSIC_KEEP_A", 0x07AA},   // the entries OR it with $07AC and $07AD
    {"MUSIC_KEEP_B", 0x07AD},
    {"ENTRY_CLEARED", 0x07DB},  // cleared by the side view's entry
    {"SFX_NOISE", 0x07FD},      // the sound-effect slots: noise, pulse 2, pulse 1
    {"SFX_PULSE2", 0x07FE},
    {"SFX_PULSE1", 0x07FF},

    // --- values ----------------------------------------------------------------------------
    {"MODE_OVERWORLD", 5},  // the game modes
    {"MODE_SIDE_VIEW", 11},
    {"BUTTON_A", 0x80},  // as eight reads of $4016 deliver them, the first in bit 7
    {"BUTTON_B", 0x40},
    {"BUTTON_UP", 0x08},
    {"BUTTON_DOWN", 0x04},
    {"BUTTON_LEFT", 0x02},
    {"BUTTON_RIGHT", 0x01},
};

}  // namespace qn_core::ram_map_test
