// The option groups in a headless GUI: every widget is bound to the one option it names,
// the enable rules grey out what they should in the same frame, and the presets and the
// texts with logic in them.
#include "qn_enh_ui/groups.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "gui_rig.hpp"
#include "options_fields.hpp"

namespace qn_enh_ui {
namespace {

using testing::GuiRig;
using testing::Opts;

void all_groups(Area& area, Opts& o, GroupFlags flags) {
  for (uint8_t kind = 0; kind < GROUP_COUNT; ++kind) group_ui(area, kind, o.e, o.d, flags);
}

bool edits_an_option(const TracedItem& t) { return t.field != nullptr && t.kind != ItemKind::Choice; }

TEST(Groups, EveryWidgetEditsExactlyTheOptionItIsBoundToAndTogetherTheyCoverEveryOption) {
  // The rows behind the two master switches take input only while the switches are on.
  Opts base;
  base.e.content.virtual_rooms = true;
  base.d.effects_enabled = true;
  Opts o = base;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, false}); });
  rig.frame();
  const std::vector<TracedItem> widgets = rig.items;

  std::set<std::string> covered;
  size_t n = 0;
  for (const TracedItem& w : widgets) {
    if (!edits_an_option(w)) continue;
    ++n;
    const std::string name(testing::field_at(o, w.field));
    ASSERT_NE(name, "") << w.label << " edits something that is not an option";
    covered.insert(name);
    o = base;
    rig.frame();
    switch (w.kind) {
      case ItemKind::Check:
        rig.click(w);
        break;
      case ItemKind::Slider:
        rig.click_at(w.x0 + (w.x1 - w.x0) * 0.8f, w.cy());
        break;
      case ItemKind::Drag:
        rig.drag(w, 60);
        break;
      case ItemKind::Combo: {
        rig.click(w);
        rig.frame();  // a new popup is laid out, unseen, in its first frame
        rig.frame();
        const TracedItem* last = nullptr;
        for (const TracedItem& t : rig.items)
          if (t.kind == ItemKind::Choice && t.field == w.field) last = &t;
        ASSERT_NE(last, nullptr) << w.label << " opened no list";
        const TracedItem choice = *last;
        rig.click(choice);
        break;
      }
      default:
        FAIL() << w.label;
    }
    EXPECT_EQ(testing::changed_fields(base, o), std::set<std::string>{name}) << w.label;
  }
  std::set<std::string> every;
  for (const auto& f : testing::all_fields()) every.insert(std::string(f.name));
  EXPECT_EQ(covered, every);
  EXPECT_GT(n, every.size());  // the bit boxes share their options
}

TEST(Groups, ReadOnlyGreysEveryGameplayRowButTheQuestTimerAndTheDisplayGroups) {
  Opts o;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, false, false}); });
  rig.frame();
  size_t gameplay = 0, display = 0;
  for (const TracedItem& t : rig.items) {
    if (t.field == nullptr) continue;
    const std::string_view name = testing::field_at(o, t.field);
    if (name.starts_with("display_enh.")) {
      ++display;
      // Rows under "Post effects" follow it; everything else of the display takes input.
      const bool effect = name == "display_enh.brightness" || name == "display_enh.saturation" ||
                          name == "display_enh.scanlines" || name == "display_enh.bloom" || name == "display_enh.blur";
      EXPECT_EQ(t.enabled, !effect) << t.label;
    } else {
      ++gameplay;
      EXPECT_FALSE(t.enabled) << t.label;
    }
  }
  EXPECT_GT(gameplay, 60u);
  EXPECT_GT(display, 15u);
  // The text group's own rows, the labels beside its slider included, are greyed too.
  EXPECT_FALSE(rig.get("Dialogue speed", ItemKind::Label).enabled);
  EXPECT_TRUE(rig.get("Show the quest timer", ItemKind::Check).enabled);

  // A click on a greyed box changes nothing; the quest timer still ticks.
  const Opts before = o;
  rig.click(rig.get("Double jump", ItemKind::Check));
  rig.click(rig.get("Call the SHIELD spell PROTECT", ItemKind::Check));
  EXPECT_TRUE(testing::changed_fields(before, o).empty());
  rig.click(rig.get("Show the quest timer", ItemKind::Check));
  EXPECT_TRUE(o.d.quest_timer);
}

TEST(Groups, MasterSwitchesGreyTheirRowsInTheSameFrameAndKeepTheirValues) {
  Opts o;
  o.e.content = {true, true, true, true, true, true, true};
  o.d.effects_enabled = true;
  o.d.bloom = 0.25f;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, false}); });
  rig.frame();
  const TracedItem master = rig.get("New areas", ItemKind::Check);
  const TracedItem effects = rig.get("Post effects", ItemKind::Check);
  rig.move(master.cx(), master.cy());
  rig.frame();
  rig.button(true);
  rig.frame();
  rig.button(false);
  rig.frame();  // the box toggles in this frame; the rows below it are drawn greyed in it
  ASSERT_FALSE(o.e.content.virtual_rooms);
  for (std::string_view row :
       {"Vossin annex", "Challenge rooms", "Minigames", "Hidden caves", "Dark Isle", "Test room"})
    EXPECT_FALSE(rig.get(row, ItemKind::Check).enabled) << row;
  EXPECT_FALSE(rig.get("Developer", ItemKind::Header).enabled);
  EXPECT_TRUE(o.e.content.test_room && o.e.content.dark_isle && o.e.content.vossin_annex);

  rig.move(effects.cx(), effects.cy());
  rig.frame();
  rig.button(true);
  rig.frame();
  rig.button(false);
  rig.frame();
  ASSERT_FALSE(o.d.effects_enabled);
  for (std::string_view row : {"Brightness", "Saturation", "Scanlines", "Bloom", "Blur"})
    EXPECT_FALSE(rig.get(row, ItemKind::Slider).enabled) << row;
  EXPECT_EQ(o.d.bloom, 0.25f);
}

TEST(Groups, TheRomRandomizerGreysItemShuffleAndShowsBothHints) {
  Opts o;
  o.e.rando.item_shuffle = true;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, true}); });
  rig.frame();
  const TracedItem shuffle = rig.get("Shuffle item locations", ItemKind::Check);
  EXPECT_FALSE(shuffle.enabled);
  rig.click(shuffle);
  EXPECT_TRUE(o.e.rando.item_shuffle);

  std::vector<std::string> hints;
  size_t content_header = 0, index = 0;
  for (const TracedItem& t : rig.items) {
    if (t.kind == ItemKind::Hint) hints.push_back(t.label);
    if (t.kind == ItemKind::Header && t.label == "New areas (Ostrel-inspired)") content_header = index;
    ++index;
  }
  EXPECT_NE(std::find_if(hints.begin(), hints.end(),
                         [](const std::string& h) { return h.starts_with("Item shuffle is off"); }),
            hints.end());
  // Group 7's randomizer hint is its last item.
  size_t last_content = 0;
  for (size_t i = content_header; i < rig.items.size() && rig.items[i].label != "Graphics effects"; ++i)
    last_content = i;
  EXPECT_TRUE(rig.items[last_content].label.starts_with("With the ROM randomizer on")) << rig.items[last_content].label;

  // Without it, neither hint shows.
  GuiRig plain([&](Area& a) { all_groups(a, o, GroupFlags{true, true, false}); });
  plain.frame();
  for (const TracedItem& t : plain.items) {
    EXPECT_FALSE(t.label.starts_with("Item shuffle is off"));
    EXPECT_FALSE(t.label.starts_with("With the ROM randomizer on"));
  }
}

TEST(Groups, HoverTextShowsOnlyOnEnabledWidgets) {
  Opts o;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, false, false}); });
  rig.frame();
  const TracedItem greyed = rig.get("Double jump", ItemKind::Check);
  const TracedItem live = rig.get("Show enemy HP", ItemKind::Check);
  rig.move(greyed.cx(), greyed.cy());
  rig.frame();
  rig.frame();
  EXPECT_FALSE(rig.get("Double jump", ItemKind::Check).hover_shown);
  rig.move(live.cx(), live.cy());
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.get("Show enemy HP", ItemKind::Check).hover_shown);
}

TEST(Groups, HeadersStartShutAndAnyOtherKindDrawsTextAndHud) {
  Opts o;
  uint8_t kind = 11;
  GuiRig rig([&](Area& a) { group_ui(a, kind, o.e, o.d, GroupFlags{false, true, false}); });
  rig.frame();
  ASSERT_EQ(rig.items.size(), 1u);
  EXPECT_EQ(rig.items[0].label, "Text & HUD");
  rig.click(rig.items[0]);
  rig.frame();
  EXPECT_NE(rig.find("Dialogue speed", ItemKind::Slider), nullptr);
  kind = 200;
  rig.frame();
  EXPECT_EQ(rig.items[0].label, "Text & HUD");
}

TEST(Groups, StartSpellsShowTheirBitsAndWriteBackTheLowByte) {
  Opts o;
  o.e.rando.start_spells = 0xA5;
  GuiRig rig([&](Area& a) { group_ui(a, 5, o.e, o.d, GroupFlags{true, true, false}); });
  rig.frame();
  std::vector<std::string> ticked;
  for (const TracedItem& t : rig.items)
    if (t.field == &o.e.rando.start_spells && t.checked) ticked.push_back(t.label);
  EXPECT_EQ(ticked, (std::vector<std::string>{"Shield", "Life", "Reflect", "Thunder"}));
  rig.click(rig.get("Jump", ItemKind::Check));
  EXPECT_EQ(o.e.rando.start_spells, 0xA7);
}

TEST(Groups, EachContinueChoiceStoresItsOwnValue) {
  using qn_core::enh::qol::ContinueFrom;
  const std::array<std::pair<std::string_view, ContinueFrom>, 4> choices{{
      {"Original (North Palace)", ContinueFrom::Og},
      {"Palace entrance", ContinueFrom::DungeonEntrance},
      {"Last town visited", ContinueFrom::LastTown},
      {"Palace entrance or last town", ContinueFrom::Both},
  }};
  Opts o;
  GuiRig rig([&](Area& a) { group_ui(a, 1, o.e, o.d, GroupFlags{true, true, false}); });
  for (const auto& [label, value] : choices) {
    o.e.qol.continue_from = value == ContinueFrom::Og ? ContinueFrom::Both : ContinueFrom::Og;
    rig.frame();
    rig.click(rig.get("Continue from", ItemKind::Combo));
    rig.frame();
    rig.frame();
    const TracedItem choice = rig.get(label, ItemKind::Choice);
    rig.click(choice);
    EXPECT_EQ(o.e.qol.continue_from, value) << label;
  }
}

// The percent sliders run from -25 to +25: a click at either end stores the bound.
TEST(Groups, PercentSlidersRunFromMinus25To25) {
  Opts o;
  GuiRig rig([&](Area& a) { group_ui(a, 5, o.e, o.d, GroupFlags{true, true, false}); });
  rig.frame();
  const std::array<std::pair<std::string_view, const int8_t*>, 5> sliders{{
      {"Enemy HP", &o.e.rando.enemy_hp_pct},
      {"Enemy damage", &o.e.rando.enemy_dmg_pct},
      {"XP gained", &o.e.rando.xp_pct},
      {"Level-up cost", &o.e.rando.level_cost_pct},
      {"Spell cost", &o.e.rando.spell_cost_pct},
  }};
  for (const auto& [label, field] : sliders) {
    const TracedItem s = rig.get(label, ItemKind::Slider);
    EXPECT_EQ(s.field, field) << label;
    rig.click_at(s.x1 - 1, s.cy());
    EXPECT_EQ(*field, 25) << label;
    rig.click_at(s.x0 + 1, s.cy());
    EXPECT_EQ(*field, -25) << label;
  }
}

TEST(Groups, CameraZoomLabelsAndOffStoresOne) {
  const std::array<std::pair<float, std::string_view>, 6> cases{
      {{1.0f, "Off"}, {0.5f, "Off"}, {1.5f, "1.5x"}, {2.0f, "2x"}, {3.0f, "3x"}, {4.0f, "4x"}}};
  for (const auto& [zoom, text] : cases) EXPECT_EQ(camera_zoom_label(zoom), text) << zoom;
  EXPECT_EQ(camera_zoom_label(std::nanf("")), "Off");

  Opts o;
  o.d.camera_zoom = 4.0f;
  GuiRig rig([&](Area& a) { group_ui(a, 8, o.e, o.d, GroupFlags{true, true, false}); });
  rig.frame();
  rig.click(rig.get("Camera zoom", ItemKind::Combo));
  rig.frame();
  rig.frame();
  for (const TracedItem& t : rig.items) {
    if (t.kind == ItemKind::Choice) {
      EXPECT_FALSE(t.checked) << t.label;  // 4 is no entry of the list
    }
  }
  const TracedItem off = rig.get("Off", ItemKind::Choice);
  rig.click(off);
  EXPECT_EQ(o.d.camera_zoom, 1.0f);
}

}  // namespace
}  // namespace qn_enh_ui
