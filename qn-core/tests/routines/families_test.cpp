// Registration of the native-routine families: entries, labels, costs and order, and later
// registrations replacing earlier ones.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::routines::fixed_bank {
namespace {

using qn_testkit::SyntheticCart;
using traps::TrapInfo;

// One row of a family's expected table: the trapped address, the label the trap log shows, and the
// cycle cost the entry carries.
struct Expected {
  uint16_t addr;
  std::string_view name;
  uint64_t cycles;
};

// The ASSERT stops the test when the sizes differ, so the loop never indexes past the shorter
// list. Rows are then compared by position, so a reordered family fails even when it holds the
// same entries. Every entry must sit in bank 7 and have a handler.
void expect_family(std::span<const TrapInfo> entries, const std::vector<Expected>& want) {
  ASSERT_EQ(entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(std::string(want[i].name));
    EXPECT_EQ(entries[i].addr, want[i].addr);
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].cycles, want[i].cycles);
    EXPECT_EQ(entries[i].bank, 7);
    EXPECT_NE(entries[i].handler, nullptr);
  }
}

// Fixed-bank entries are listed in registration order, which is not address order: $D346 comes
// after $FFCC, and $D281 after $D367.
TEST(Registration, FamiliesHoldTheirEntriesInOrder) {
  expect_family(entries(), {{0xFF9D, "ConfigureMMC1", 34},
                                  {0xFFB1, "SwapCHR", 34},
                                  {0xFFC5, "SwapToPRG0", 39},
                                  {0xFFC9, "SwapToSavedPRG", 38},
                                  {0xFFCC, "SwapPRG", 34},
                                  {0xD346, "Controllers_Input", 557},
                                  {0xD367, "Controllers_Input_Capture", 235},
                                  {0xD281, "Reset_Memory_Ranges", 15294},
                                  {0xD29C, "Set_Memory_300_4FF_and_00_DF_to_Zero", 7605},
                                  {0xD24C, "Remove_All_Sprites", 1036},
                                  {0xD250, "Remove_All_Sprites_except_Sprite0", 1017},
                                  {0xD261, "Erase_Name_Table_1", 9646},
                                  {0xD263, "Erase_Name_Table_0", 9644},
                                  {0xD266, "Erase_Name_Tables_0and1", 19336},
                                  {0xD2BE, "Fill_Screen_F4", 9641},
                                  {0xD2EC, "LD2EC_PPU_Queue_Drain", 18},
                                  {0xFD82, "code52_Sideview_Palette", 386},
                                  {0xD382, "JmpToRoutine_073D", 47},
                                  {0xD385, "PullAddr_JMP", 43},
                                  {0xD168, "LD168_Mode_Change", 20},
                                  {0xD174, "LD174_Stage_Change", 21},
                                  {0xD158, "LD158_Macro_Select", 10},
                                  {0xD15C, "LD15C_Dialog_Change", 20}});
  // The boot family has three entries, all with a nonzero cost.
  expect_family(routines::boot::entries(),
                {{0xC2CA, "LC2CA", 86}, {0xC2E6, "bank7_code5", 75}, {0xC31E, "bank7_code6", 75}});
  // Every title entry has a cost of 0 except LCF05, at 12.
  expect_family(routines::title::entries(),
                {{0xC33C, "bank7_code7", 0},
                 {0xC358, "bank7_Reset_Number_of_Lives__to_3_", 0},
                 {0xC360, "LC360", 0},
                 {0xC3A5, "bank7_code10", 0},
                 {0xC3B5, "bank7_Load_Lives_Remaining_Screen", 0},
                 {0xC3E6, "LC3E6", 0},
                 {0xC3ED, "LC3ED", 0},
                 {0xC41E, "bank7_code11", 0},
                 {0xCA1B, "LCA1B", 0},
                 {0xCA24, "bank7_code16", 0},
                 {0xCA6C, "LCA6C", 0},
                 {0xCA72, "LCA72", 0},
                 {0xCA85, "LCA85", 0},
                 {0xCB18, "LCB18_fill_hp_or_mp_to_full__provide_x_register__maybe", 0},
                 {0xCF05, "LCF05", 12},
                 {0xCF21, "LCF21_SaveGameWhenChooseSAVEwhenDead__maybe", 0}});
}

// A handler that does nothing, used by entries inserted by hand so that they differ from the
// families' entries only by name and handler.
void marker(game::Game&) {}

TEST(Registration, InsertsEveryEntryAndALaterRegistrationReplaces) {
  auto g = SyntheticCart().game();
  // The marker takes $D346 before registration, so Controllers_Input must overwrite it rather than
  // be skipped.
  g->traps.insert({"earlier", marker, 1, 0xD346, 7});
  register_traps(*g);
  routines::title::register_traps(*g);
  routines::boot::register_traps(*g);
  // The total is 23 fixed-bank, 16 title and 3 boot entries. The hand-inserted $D346 entry adds
  // none, since its address is reused.
  EXPECT_EQ(g->traps.size(), 23u + 16 + 3);
  for (auto family : {entries(), routines::title::entries(), routines::boot::entries()})
    for (const TrapInfo& e : family) EXPECT_EQ(*g->traps.get(e.addr), e) << e.name;

  // Registering again inserts the same entries again; a later entry at an address replaces.
  g->traps.insert({"later", marker, 1, 0xFFCC, 7});
  // Registering the fixed bank again replaces the "later" entry at $FFCC. It also re-inserts every
  // other fixed-bank address.
  register_traps(*g);
  EXPECT_EQ(g->traps.get(0xFFCC)->name, "SwapPRG");
  // The count stays at 42, because insertion at an address already held replaces that entry
  // instead of adding one.
  EXPECT_EQ(g->traps.size(), 42u);
}

}  // namespace
}  // namespace qn_core::routines::fixed_bank
