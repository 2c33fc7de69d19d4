// The panels' building blocks: the status line, the presets and the bit boxes.
#include "qn_enh_ui/panels.hpp"

#include <gtest/gtest.h>

#include <array>

#include "gui_rig.hpp"
#include "options_fields.hpp"

namespace qn_enh_ui {
namespace {

using testing::GuiRig;
using testing::Opts;

TEST(Panels, TheStatusLineFollowsTheGameplayOptions) {
  Enhancements e;
  // The body captures e by reference, so each change below shows up in the next frame's trace.
  GuiRig rig([&](Area& a) { intro(a, e); });
  rig.frame();
  // intro traces exactly two items: the intro text first, then the status line.
  ASSERT_EQ(rig.items.size(), 2u);
  EXPECT_EQ(rig.items[0].label, INTRO_TEXT);
  EXPECT_EQ(rig.items[1].label, STATUS_ORIGINAL);
  e.rando.seed = 99;  // the seed alone changes nothing
  rig.frame();
  EXPECT_EQ(rig.items[1].label, STATUS_ORIGINAL);
  e.cheats.infinite_lives = true;
  rig.frame();
  EXPECT_EQ(rig.items[1].label, STATUS_ACTIVE);
}

TEST(Panels, PresetsWriteTheDisplayAlwaysAndTheGameplayOnlyWhenEditable) {
  Opts o;
  o.e.abilities.double_jump = true;
  o.d.dev_hp = true;
  o.d.music_volume = 3;
  bool editable = false;
  GuiRig rig([&](Area& a) { preset_buttons(a, o.e, o.d, editable); });
  rig.frame();
  // Copies, not references: every frame clears rig.items, so the positions from this first frame
  // are kept for the later clicks.
  const TracedItem reset = rig.get("Reset to original", ItemKind::Button);
  const TracedItem ostrel = rig.get("Ostrel preset", ItemKind::Button);

  // With editable false, Reset restores the display defaults but leaves the gameplay's double_jump
  // set.
  rig.click(reset);
  EXPECT_TRUE(o.e.abilities.double_jump);
  EXPECT_EQ(o.d, DisplayEnh{});

  editable = true;
  rig.click(ostrel);
  EXPECT_EQ(o.e, ostrel_gameplay());
  EXPECT_EQ(o.d, ostrel_display());
  // A second click of the same preset must leave every listed field as the first click left it.
  const Opts once = o;
  rig.click(ostrel);
  EXPECT_TRUE(testing::changed_fields(once, o).empty());

  rig.click(reset);
  EXPECT_EQ(o.e, Enhancements{});
}

TEST(Panels, TheOstrelPresetHasItsOwnValues) {
  const Enhancements e = ostrel_gameplay();
  EXPECT_EQ(e.text.dialogue_speed, 2);
  EXPECT_EQ(e.qol.continue_from, qn_core::enh::qol::ContinueFrom::Both);
  EXPECT_EQ(e.qol.gameover_keep_xp_pct, 25);
  EXPECT_TRUE(e.enemies.p5_colthorn && e.fixes.xp_drain_fix && e.content.hidden_caves);
  EXPECT_FALSE(e.content.dark_isle || e.content.test_room || e.abilities.double_jump || e.cheats.invincible);
  EXPECT_EQ(e.rando, qn_core::enh::rando::RandoOpts{});
  const DisplayEnh d = ostrel_display();
  EXPECT_EQ(d.bloom, 0.16f);
  EXPECT_EQ(d.saturation, -0.075f);
  EXPECT_FALSE(d.effects_enabled);
  EXPECT_EQ(d.flash_color, qn_core::enh::display::FlashColor::Red);
  EXPECT_EQ(d, d.clamped());
}

TEST(Panels, BitBoxesKeepTheBitsAboveTheirLastLabelAndWrap) {
  const std::array<std::string_view, 12> labels{"Alpha", "Bravo", "Charlie", "Delta",   "Echo", "Foxtrot",
                                                "Golf",  "Hotel", "India",   "Juliett", "Kilo", "Lima"};
  // 0xF002: bits 12 to 15 lie above the twelve labels' bits 0 to 11, and bit 1 is Bravo's.
  // Clicking Alpha sets bit 0 (0xF003), clicking Bravo clears bit 1 (0xF001), and the top four
  // bits survive both.
  uint16_t value = 0xF000 | 0x0002;
  GuiRig rig([&](Area& a) { bit_boxes(a, labels, value, "hover"); }, 300, 600);
  rig.frame();
  rig.click(rig.get("Alpha", ItemKind::Check));
  EXPECT_EQ(value, 0xF003);
  rig.click(rig.get("Bravo", ItemKind::Check));
  EXPECT_EQ(value, 0xF001);
  // A narrow area puts the boxes on several rows, none past its right edge.
  float top = rig.items.front().y0, bottom = top;
  // bottom ends at the largest top edge among the items; exceeding the first item's top shows that
  // a later box sits lower, on another row.
  for (const TracedItem& t : rig.items) {
    EXPECT_LE(t.x1, 300.0f) << t.label;
    bottom = std::max(bottom, t.y0);
  }
  EXPECT_GT(bottom, top);
}

}  // namespace
}  // namespace qn_enh_ui
