// What the palace step tells of the item rooms and room counts it was asked for, once the
// palaces are built: each reason the plan or the build had for another count, on plans and
// layouts made by hand, so that every branch has a row whatever the synthetic image allows.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/pipeline.hpp"
#include "step_ctx.hpp"

namespace qn_rando::palaces {
namespace {

// kNormal is the index of the last palace, so indices below it are palaces 1-6 and kNormal itself
// is the Gilded Palace, which both tests give no item rooms.
constexpr size_t kNormal = PALACES - 1;

// Makes a layout of max(rooms, item_rooms) blank rooms with the first item_rooms marked Item;
// layout_of(3, 20, 2) gives 20 rooms, rooms 0 and 1 Item. Links and maps stay unset, since only
// the counts are compared here.
Layout layout_of(uint8_t palace, uint32_t rooms, uint32_t item_rooms) {
  Layout l;
  l.palace = palace;
  l.rooms.resize(std::max(rooms, item_rooms));
  for (uint32_t i = 0; i < item_rooms; ++i) l.rooms[i].room.role = Role::Item;
  return l;
}

// The all-zero body is static, so it outlives every context made from it, however step_ctx holds
// it.
Ctx blank_ctx(const flags::Flags& f) {
  static const qn_util::Bytes body(0x40000, 0);
  return testing::step_ctx(body, f, 1, "palaces");
}

// Each shortfall points into the log by line number, so this returns the told lines in the order
// the shortfalls were recorded, showing each line's current text.
std::vector<std::string> told(const Ctx& ctx) {
  std::vector<std::string> out;
  for (const Shortfall& s : ctx.shortfalls) out.push_back(ctx.log_lines[s.line]);
  return out;
}

// Palaces 1-6 alike: asked, planned and built item rooms (palace 6 may differ), and the line.
TEST(PalaceTelling, EveryItemRoomCountOtherThanAskedIsToldWithWhatChangedIt) {
  // asked and planned apply to palaces 1-6, built to palaces 1-5 and built_6 to palace 6 alone;
  // claims is whether one six-items claim is left pending for the items step.
  struct Row {
    const char* what;
    uint8_t style;
    uint32_t asked, planned, built, built_6;
    bool shuffled;
    std::vector<std::string> lines;
    bool claims;
  };
  // The shared middle of every row whose palaces were asked 0 item rooms and got 1.
  const std::string six = ": 1 item room instead of 0: ";
  const Row rows[] = {
      {"the style's limit", STYLE_VANILLA, 2, 1, 1, 1, false,
       {"palaces: palaces 1-6: 1 item room instead of 2: a Vanilla palace holds at most 1"}, false},
      {"a grown palace's draws", STYLE_SEQUENTIAL, 2, 2, 1, 1, false,
       {"palaces: palaces 1-6: 1 item room instead of 2: a Sequential palace takes only shipped item rooms with a "
        "single exit, and its draws found no more"},
       false},
      {"the style's limit, then the dead ends", STYLE_VANILLA_SHUFFLE, 3, 2, 1, 1, false,
       {"palaces: palaces 1-6: 1 item room instead of 3: a Vanilla shuffle palace holds at most 2; its layout has no "
        "more side dead ends that an item room fits"},
       false},
      {"an item room no plain room replaces", STYLE_VANILLA, 0, 0, 1, 1, true,
       {"palaces: palaces 1-6: 1 item room instead of 0: no plain room of its item room's shape could take its place"},
       false},
      {"palace items kept", STYLE_VANILLA, 0, 1, 1, 1, false,
       {"palaces: palaces 1-6" + six + "the palace items are not shuffled, so every palace keeps one"}, false},
      {"raised for the six palace items", STYLE_VANILLA, 0, 1, 1, 1, true,
       {"palaces: palaces 1-6" + six + std::string(SIX_ITEMS_CLAIM)}, true},
      {"raised, and built too few for them", STYLE_VANILLA, 0, 1, 1, 0, true,
       {"palaces: palaces 1-5" + six + std::string(SIX_ITEMS_INTENT) + "they have only 5 item rooms"}, false},
      {"as asked", STYLE_SEQUENTIAL, 2, 2, 2, 2, true, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    flags::Flags f;
    // Rows with shuffled false expect the reason "every palace keeps one"; the others leave palace
    // items shuffled.
    f.items.shuffle_palace_items = row.shuffled ? flags::Tri::On : flags::Tri::Off;
    Ctx ctx = blank_ctx(f);
    Plan plan;
    std::vector<Layout> built;
    for (size_t i = 0; i < PALACES; ++i) {
      plan.style[i] = row.style;
      const bool normal = i < kNormal;
      plan.item_rooms_asked[i] = normal ? row.asked : 0;
      plan.item_rooms[i] = normal ? row.planned : 0;
      // Every layout has 20 rooms; the Gilded Palace is built with 0 item rooms, palace 6 with
      // built_6 and the rest with built, so "raised, and built too few" reports palaces 1-5.
      built.push_back(layout_of(static_cast<uint8_t>(i + 1), 20, !normal ? 0 : i == kNormal - 1 ? row.built_6 : row.built));
    }
    tell_changes(ctx, plan, built);
    EXPECT_EQ(told(ctx), row.lines);
    // Every item-room shortfall names the one option palaces.item_rooms_per_palace.
    for (const Shortfall& s : ctx.shortfalls) EXPECT_EQ(s.options, std::vector<std::string>{"palaces.item_rooms_per_palace"});
    EXPECT_EQ(ctx.state.palaces.six_items_claims.size(), row.claims ? 1u : 0u);

    // The items step settles the claim with what the placement did.
    settle_six_items_claim(ctx, "Candle lies outside them");
    // Settling removes the pending claim; in rows without one it must change nothing.
    EXPECT_TRUE(ctx.state.palaces.six_items_claims.empty());
    // The claim's log line is rewritten in place with the intent text and the given reason, so
    // told() shows the new text at the same shortfall.
    const std::vector<std::string> settled = {"palaces: palaces 1-6" + six + std::string(SIX_ITEMS_INTENT) +
                                              "Candle lies outside them"};
    EXPECT_EQ(told(ctx), row.claims ? settled : row.lines);
  }
}

// Palace 4 asked Short (11-14 rooms), the other palaces in their ranges; and the Gilded
// Palace's own length.
TEST(PalaceTelling, EveryRoomCountOutsideTheLengthAskedIsToldWithWhatChangedIt) {
  // palace is an index (3 is palace 4); planned goes into plan.wanted and built is the room count
  // of that palace's layout.
  struct Row {
    const char* what;
    size_t palace;  // index
    uint8_t style;
    uint32_t planned, built;
    std::string line;
    const char* option;
  };
  const Row rows[] = {
      {"a style's floor", 3, STYLE_VANILLA, 19, 19, "palaces: palace 4: 19 rooms instead of 11-14: a Vanilla palace has at least 19",
       "palaces.normal_length"},
      {"a grown layout larger than its target", 3, STYLE_TOWER, 13, 16,
       "palaces: palace 4: 16 rooms instead of 11-14: its layout came out larger than that", "palaces.normal_length"},
      {"the plan's cut", 3, STYLE_TOWER, 10, 10,
       "palaces: palace 4: 10 rooms instead of 11-14: cut so that its group fits its room tables", "palaces.normal_length"},
      {"the build's cut", 3, STYLE_TOWER, 12, 9,
       "palaces: palace 4: 9 rooms instead of 11-14: the build cut it to what its group's room tables had left",
       "palaces.normal_length"},
      {"the Gilded Palace's cut", 6, STYLE_RECONSTRUCTED, 30, 20,
       "palaces: palace 7: 20 rooms instead of 28-36: the build cut it to what its group's room tables had left",
       "palaces.gp_length"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    flags::Flags f;
    // With both lengths Short, the expected lines give 11-14 for palace 4 and 28-36 for the Gilded
    // Palace.
    f.palaces.normal_length = f.palaces.gp_length = flags::PalaceLength::Short;
    Ctx ctx = blank_ctx(f);
    Plan plan;
    std::vector<Layout> built;
    for (size_t i = 0; i < PALACES; ++i) {
      const auto p = static_cast<uint8_t>(i + 1);
      // Every other palace is planned and built at the low end of length_range(p, 0), which each
      // row expects to tell nothing, so only the row's palace gives a line.
      const uint32_t fits = length_range(p, 0).lo;
      plan.style[i] = i == row.palace ? row.style : STYLE_TOWER;
      plan.wanted[i] = i == row.palace ? row.planned : fits;
      // Item rooms asked equal planned equal built for every palace, so no item-room line joins
      // the length line.
      plan.item_rooms[i] = plan.item_rooms_asked[i] = i < kNormal ? 1 : 0;
      built.push_back(layout_of(p, i == row.palace ? row.built : fits, plan.item_rooms[i]));
    }
    tell_changes(ctx, plan, built);
    // The reasons follow planned and built: "the plan's cut" plans and builds 10, below 11-14,
    // while "the build's cut" plans 12, inside the range, and builds 9.
    EXPECT_EQ(told(ctx), std::vector<std::string>{row.line});
    ASSERT_EQ(ctx.shortfalls.size(), 1u);
    EXPECT_EQ(ctx.shortfalls[0].options, std::vector<std::string>{row.option});
  }
}

}  // namespace
}  // namespace qn_rando::palaces
