/*
 * Binds routines of fixed bank 7 to native handlers. Each TrapInfo pairs a name, a handler, a
 * number, the ROM entry address and the bank. register_traps inserts all 23 entries into the
 * game's trap set, and entries() exposes the same array. Several entries are separate entry points
 * into one ROM routine, such as the name-table erasers at $D261, $D263 and $D266 and the sprite
 * removers at $D24C and $D250.
 */
#include "qn_core/routines/fixed_bank.hpp"

#include <array>

#include "qn_core/routines/controllers.hpp"
#include "qn_core/routines/dispatch.hpp"
#include "qn_core/routines/mapper_writes.hpp"
#include "qn_core/routines/memory_clear.hpp"
#include "qn_core/routines/ppu_queue.hpp"

namespace qn_core::routines::fixed_bank {

using traps::TrapInfo;

namespace {

// The bank field of every entry below.
constexpr uint8_t FIXED_BANK = 7;

// PullAddr_JMP at $D385 is the table jump that the dispatchers JSR to. JmpToRoutine_073D starts
// three bytes earlier and loads the routine index before that same jump, which is what
// jump_by_routine_index mirrors.
const std::array<TrapInfo, 23> ENTRIES = {{
    {"ConfigureMMC1", mapper_writes::configure_mmc1, 34, 0xFF9D, FIXED_BANK},
    {"SwapCHR", mapper_writes::swap_chr, 34, 0xFFB1, FIXED_BANK},
    {"SwapToPRG0", mapper_writes::swap_to_prg0, 39, 0xFFC5, FIXED_BANK},
    {"SwapToSavedPRG", mapper_writes::swap_to_saved_prg, 38, 0xFFC9, FIXED_BANK},
    {"SwapPRG", mapper_writes::swap_prg, 34, 0xFFCC, FIXED_BANK},
    {"Controllers_Input", controllers::read_controllers, 557, 0xD346, FIXED_BANK},
    {"Controllers_Input_Capture", controllers::capture_controller, 235, 0xD367, FIXED_BANK},
    {"Reset_Memory_Ranges", memory_clear::reset_memory_ranges, 15294, 0xD281, FIXED_BANK},
    {"Set_Memory_300_4FF_and_00_DF_to_Zero", memory_clear::clear_0300_04ff_and_zeropage, 7605, 0xD29C, FIXED_BANK},
    {"Remove_All_Sprites", memory_clear::remove_all_sprites, 1036, 0xD24C, FIXED_BANK},
    {"Remove_All_Sprites_except_Sprite0", memory_clear::remove_sprites_keep_sprite0, 1017, 0xD250, FIXED_BANK},
    {"Erase_Name_Table_1", ppu_queue::erase_name_table_1, 9646, 0xD261, FIXED_BANK},
    {"Erase_Name_Table_0", ppu_queue::erase_name_table_0, 9644, 0xD263, FIXED_BANK},
    {"Erase_Name_Tables_0and1", ppu_queue::erase_both_name_tables, 19336, 0xD266, FIXED_BANK},
    {"Fill_Screen_F4", ppu_queue::fill_screen, 9641, 0xD2BE, FIXED_BANK},
    {"LD2EC_PPU_Queue_Drain", ppu_queue::drain_update_queue, 18, 0xD2EC, FIXED_BANK},
    {"code52_Sideview_Palette", ppu_queue::load_sideview_palette, 386, 0xFD82, FIXED_BANK},
    {"JmpToRoutine_073D", dispatch::jump_by_routine_index, 47, 0xD382, FIXED_BANK},
    {"PullAddr_JMP", dispatch::jump_indexed_table, 43, 0xD385, FIXED_BANK},
    {"LD168_Mode_Change", dispatch::detect_game_mode_change, 20, 0xD168, FIXED_BANK},
    {"LD174_Stage_Change", dispatch::detect_boot_stage_change, 21, 0xD174, FIXED_BANK},
    {"LD158_Macro_Select", dispatch::store_ppu_macro_selector, 10, 0xD158, FIXED_BANK},
    {"LD15C_Dialog_Change", dispatch::detect_dialog_change, 20, 0xD15C, FIXED_BANK},
}};

}  // namespace

// A read-only view of the array that register_traps inserts.
std::span<const TrapInfo> entries() { return ENTRIES; }

void register_traps(game::Game& g) {
  for (const TrapInfo& entry : ENTRIES) g.traps.insert(entry);
}

}  // namespace qn_core::routines::fixed_bank
