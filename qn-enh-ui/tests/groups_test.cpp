// The option groups in a headless GUI: every widget is bound to the one option it names,
// the enable rules grey out what they should in the same frame, and the presets and the
// texts with logic in them.
#include "qn_enh_ui/groups.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui_rig.hpp"
#include "options_fields.hpp"

namespace qn_enh_ui {
namespace {

using testing::GuiRig;
using testing::Opts;

// Draws every group kind from 0 to GROUP_COUNT - 1 in one frame, all with the same options and
// flags. The traced items therefore come group by group in kind order, which later tests rely on
// to find where one group ends.
void all_groups(Area& area, Opts& o, GroupFlags flags) {
  for (uint8_t kind = 0; kind < GROUP_COUNT; ++kind) group_ui(area, kind, o.e, o.d, flags);
}

// Counts widgets that carry an option pointer. Choice entries are left out because they carry
// their combo's pointer and exist only while its list is open. Labels, hints and headers carry no
// pointer at all.
bool edits_an_option(const TracedItem& t) { return t.field != nullptr && t.kind != ItemKind::Choice; }

TEST(Groups, EveryWidgetEditsExactlyTheOptionItIsBoundToAndTogetherTheyCoverEveryOption) {
  // The rows behind the two master switches take input only while the switches are on.
  Opts base;
  base.e.content.virtual_rooms = true;
  base.d.effects_enabled = true;
  Opts o = base;
  // As these tests use the flags, a true first flag opens every header, a false second flag makes
  // gameplay rows read-only, and a true third flag means the ROM randomizer is on.
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, false}); });
  rig.frame();
  // A copy taken from the first frame, because the frames drawn below while editing each widget
  // replace rig.items.
  const std::vector<TracedItem> widgets = rig.items;

  std::set<std::string> covered;
  size_t n = 0;
  for (const TracedItem& w : widgets) {
    if (!edits_an_option(w)) continue;
    ++n;
    // field_at maps the widget's pointer back to an option name by its address inside `o`. An
    // empty name means the pointer lies in no option of the table.
    const std::string name(testing::field_at(o, w.field));
    ASSERT_NE(name, "") << w.label << " edits something that is not an option";
    covered.insert(name);
    // Each widget is edited alone, starting from the base values, after a fresh frame so its
    // position and state come from those values.
    o = base;
    rig.frame();
    switch (w.kind) {
      case ItemKind::Check:
        rig.click(w);
        break;
      case ItemKind::Slider:
        // A click 80% of the way along the track moves the value toward the top of its range; the
        // check below needs the value to differ from the base.
        rig.click_at(w.x0 + (w.x1 - w.x0) * 0.8f, w.cy());
        break;
      case ItemKind::Drag:
        rig.drag(w, 60);
        break;
      case ItemKind::Combo: {
        rig.click(w);
        rig.frame();  // a new popup is laid out, unseen, in its first frame
        rig.frame();
        // The last entry is picked; in each list checked further down, the first entry is the
        // original or off setting.
        const TracedItem* last = nullptr;
        for (const TracedItem& t : rig.items)
          if (t.kind == ItemKind::Choice && t.field == w.field) last = &t;
        ASSERT_NE(last, nullptr) << w.label << " opened no list";
        const TracedItem choice = *last;
        rig.click(choice);
        break;
      }
      default:
        // Any other kind bound to an option has no edit path here, so the test stops instead of
        // passing without an edit.
        FAIL() << w.label;
    }
    // Exactly one option, the bound one, must differ from the base: an edit that also touches a
    // neighbour, or that changes nothing, fails.
    EXPECT_EQ(testing::changed_fields(base, o), std::set<std::string>{name}) << w.label;
  }
  std::set<std::string> every;
  for (const auto& f : testing::all_fields()) every.insert(std::string(f.name));
  EXPECT_EQ(covered, every);
  // The 8 spell boxes and the 10 item boxes each count once but name only two options between
  // them, so n exceeds the option count.
  EXPECT_GT(n, every.size());  // the bit boxes share their options
}

TEST(Groups, ReadOnlyGreysEveryGameplayRowButTheQuestTimerAndTheDisplayGroups) {
  Opts o;
  // With the second flag false, gameplay is read-only while the display options stay live.
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, false, false}); });
  rig.frame();
  size_t gameplay = 0, display = 0;
  for (const TracedItem& t : rig.items) {
    // Labels, hints and headers carry no option and are skipped; one label is checked separately
    // below.
    if (t.field == nullptr) continue;
    const std::string_view name = testing::field_at(o, t.field);
    if (name.starts_with("display_enh.")) {
      ++display;
      // Rows under "Post effects" follow it; everything else of the display takes input.
      const bool effect = name == "display_enh.brightness" || name == "display_enh.saturation" ||
                          name == "display_enh.scanlines" || name == "display_enh.bloom" || name == "display_enh.blur";
      // The default Opts leaves effects_enabled off, so the five effect sliders are greyed even
      // though the other display rows take input.
      EXPECT_EQ(t.enabled, !effect) << t.label;
    } else {
      ++gameplay;
      // The quest timer's name starts with "display_enh.", so it falls in the branch above and
      // stays live although it is drawn in the text group.
      EXPECT_FALSE(t.enabled) << t.label;
    }
  }
  // Floors that keep the loop from passing on a trace with few or no bound rows.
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
  // The timer starts off in a default Opts, so one click turns it on.
  EXPECT_TRUE(o.d.quest_timer);
}

TEST(Groups, MasterSwitchesGreyTheirRowsInTheSameFrameAndKeepTheirValues) {
  Opts o;
  // Every content flag, the master switch among them, starts on, so the test can show that greying
  // leaves their values alone.
  o.e.content = {true, true, true, true, true, true, true};
  o.d.effects_enabled = true;
  o.d.bloom = 0.25f;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, false}); });
  rig.frame();
  const TracedItem master = rig.get("New areas", ItemKind::Check);
  const TracedItem effects = rig.get("Post effects", ItemKind::Check);
  // The pointer is moved over the box and drawn over for one frame; the press and the release each
  // get a frame of their own.
  rig.move(master.cx(), master.cy());
  rig.frame();
  rig.button(true);
  rig.frame();
  rig.button(false);
  rig.frame();  // the box toggles in this frame; the rows below it are drawn greyed in it
  // The rows below are greyed in the same frame the switch changed, so the groups must read the
  // switch after its checkbox has written it.
  ASSERT_FALSE(o.e.content.virtual_rooms);
  for (std::string_view row :
       {"Vossin annex", "Challenge rooms", "Minigames", "Hidden caves", "Dark Isle", "Test room"})
    EXPECT_FALSE(rig.get(row, ItemKind::Check).enabled) << row;
  // The nested Developer header follows the master switch as well as its rows do.
  EXPECT_FALSE(rig.get("Developer", ItemKind::Header).enabled);
  // Rows greyed by the master switch keep their stored values.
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
  // Exact equality holds because greying never writes the bloom value.
  EXPECT_EQ(o.d.bloom, 0.25f);
}

TEST(Groups, TheRomRandomizerGreysItemShuffleAndShowsBothHints) {
  Opts o;
  o.e.rando.item_shuffle = true;
  // All three flags on: headers open, gameplay editable, ROM randomizer on.
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, true}); });
  rig.frame();
  const TracedItem shuffle = rig.get("Shuffle item locations", ItemKind::Check);
  EXPECT_FALSE(shuffle.enabled);
  // A click on the greyed box leaves the option as it was.
  rig.click(shuffle);
  EXPECT_TRUE(o.e.rando.item_shuffle);

  std::vector<std::string> hints;
  // content_header stays 0 if the header is missing, and then the scan below starts at the first
  // item.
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
  // The Graphics effects header of group 8 marks where group 7 ends, because all_groups draws the
  // kinds in order; last_content stops on the item just before it.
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
  // Read-only gameplay greys Double jump, while Show enemy HP in the dev tools group stays live.
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, false, false}); });
  rig.frame();
  const TracedItem greyed = rig.get("Double jump", ItemKind::Check);
  const TracedItem live = rig.get("Show enemy HP", ItemKind::Check);
  // Two frames pass after each move before hover_shown is read.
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
  // `kind` is captured by reference, so changing it changes what the next frame draws.
  uint8_t kind = 11;
  // With the first flag false the header is not forced open, so it starts shut.
  GuiRig rig([&](Area& a) { group_ui(a, kind, o.e, o.d, GroupFlags{false, true, false}); });
  rig.frame();
  // While shut, the group traces nothing but its header.
  ASSERT_EQ(rig.items.size(), 1u);
  EXPECT_EQ(rig.items[0].label, "Text & HUD");
  rig.click(rig.items[0]);
  rig.frame();
  EXPECT_NE(rig.find("Dialogue speed", ItemKind::Slider), nullptr);
  // Out-of-range kinds, 11 above and 200 here, both draw the text group.
  kind = 200;
  rig.frame();
  EXPECT_EQ(rig.items[0].label, "Text & HUD");
}

TEST(Groups, StartSpellsShowTheirBitsAndWriteBackTheLowByte) {
  Opts o;
  // 0xA5 is 1 + 4 + 32 + 128, bits 0, 2, 5 and 7, which are the boxes Shield, Life, Reflect and
  // Thunder.
  o.e.rando.start_spells = 0xA5;
  GuiRig rig([&](Area& a) { group_ui(a, 5, o.e, o.d, GroupFlags{true, true, false}); });
  rig.frame();
  std::vector<std::string> ticked;
  for (const TracedItem& t : rig.items)
    if (t.field == &o.e.rando.start_spells && t.checked) ticked.push_back(t.label);
  EXPECT_EQ(ticked, (std::vector<std::string>{"Shield", "Life", "Reflect", "Thunder"}));
  // Jump is bit 1: 0xA5 | 0x02 gives 0xA7, with every other bit left as it was.
  rig.click(rig.get("Jump", ItemKind::Check));
  EXPECT_EQ(o.e.rando.start_spells, 0xA7);
}

// The value an option holds, as the field table reads it.
double value_of(const Opts& o, std::string_view field) {
  // A linear search over the field table; an unknown name records a failure and yields -1.
  for (const testing::Field& f : testing::all_fields())
    if (f.name == field) return f.get(o).value;
  ADD_FAILURE() << "no option " << field;
  return -1;
}
template <typename T>
double stored(T v) {
  // Converts a value to the double the field table would report for it, so list entries compare
  // with what value_of reads.
  return testing::ref(v).value;
}

// Every slider, choice list and row of bit boxes of the groups, written from what each
// option may hold: a slider pushed to either end stores that end, each entry of a list (in
// order) stores its own value, each box its own bit. The groups draw no slider or list that
// is not here.
TEST(Groups, EverySliderReachesBothEndsAndEveryLabelStoresItsValue) {
  using qn_core::enh::display::FlashColor;
  using qn_core::enh::qol::ContinueFrom;
  // Label, option name, and the values stored at the left and right ends of the track.
  struct Slider {
    std::string_view label, field;
    double min, max;
  };
  // The five percentage sliders use -25 to 25, the fixed range of slider_pct.
  const std::vector<Slider> sliders{
      {"Dialogue speed", "text.dialogue_speed", 0, 5},
      {"XP kept on game over (%)", "qol.gameover_keep_xp_pct", 0, 100},
      {"Extra sword reach (px)", "abilities.sword_reach_px", 0, 3},
      {"Damage reduction (%)", "abilities.damage_reduction_pct", 0, 100},
      {"Start attack level", "rando.start_attack", 0, 8},
      {"Start magic level", "rando.start_magic", 0, 8},
      {"Start life level", "rando.start_life", 0, 8},
      {"Start heart containers", "rando.start_containers_heart", 0, 8},
      {"Start magic containers", "rando.start_containers_magic", 0, 8},
      {"Enemy HP", "rando.enemy_hp_pct", -25, 25},
      {"Enemy damage", "rando.enemy_dmg_pct", -25, 25},
      {"XP gained", "rando.xp_pct", -25, 25},
      {"Level-up cost", "rando.level_cost_pct", -25, 25},
      {"Spell cost", "rando.spell_cost_pct", -25, 25},
      {"Palette randomizer", "rando.palette_rando", 0, 2},
      {"Brightness", "display_enh.brightness", -1, 1},
      {"Saturation", "display_enh.saturation", -1, 1},
      {"Scanlines", "display_enh.scanlines", 0, 1},
      {"Bloom", "display_enh.bloom", 0, 1},
      {"Blur", "display_enh.blur", 0, 1},
      {"Music volume", "display_enh.music_volume", 0, 10},
      {"Sound effects volume", "display_enh.sfx_volume", 0, 10},
  };
  struct Choice {
    std::string_view label;
    double value;
  };
  struct List {
    std::string_view label, field;
    std::vector<Choice> choices;  // in list order
  };
  // Entries appear in the order the combo shows them. Camera zoom's "Off" stores 1.0.
  const std::vector<List> lists{
      {"Continue from",
       "qol.continue_from",
       {{"Original (North Palace)", stored(ContinueFrom::Og)},
        {"Palace entrance", stored(ContinueFrom::DungeonEntrance)},
        {"Last town visited", stored(ContinueFrom::LastTown)},
        {"Palace entrance or last town", stored(ContinueFrom::Both)}}},
      {"Flash colour",
       "display_enh.flash_color",
       {{"Original", stored(FlashColor::Og)},
        {"None (no flashing)", stored(FlashColor::None)},
        {"Gray", stored(FlashColor::Gray)},
        {"Red", stored(FlashColor::Red)},
        {"Violet", stored(FlashColor::Violet)},
        {"Green", stored(FlashColor::Green)}}},
      {"Camera zoom", "display_enh.camera_zoom", {{"Off", 1.0}, {"1.5x", 1.5}, {"2x", 2.0}, {"3x", 3.0}}},
  };
  struct Boxes {
    std::string_view field;
    std::vector<std::string_view> labels;  // bit 0 first
  };
  // Bit 0 comes first, so a label's index in its list is its bit.
  const std::vector<Boxes> boxes{
      {"rando.start_spells", {"Shield", "Jump", "Life", "Fairy", "Fire", "Reflect", "Spell", "Thunder"}},
      {"rando.start_items",
       {"Candle", "Glove", "Raft", "Boots", "Flute", "Cross", "Hammer", "Magic key", "Downward thrust",
        "Upward thrust"}},
  };

  // The rows behind the two master switches take input only while the switches are on.
  Opts o;
  o.e.content.virtual_rooms = true;
  o.d.effects_enabled = true;
  GuiRig rig([&](Area& a) { all_groups(a, o, GroupFlags{true, true, false}); });
  rig.frame();
  const auto field_of = [&](const TracedItem& t) { return testing::field_at(o, t.field); };

  std::set<std::string> drawn, listed;
  // The sets compare by label, so a slider or list that is drawn but not listed here fails, and so
  // does one that is listed but not drawn.
  for (const TracedItem& t : rig.items)
    if (t.kind == ItemKind::Slider || t.kind == ItemKind::Combo) drawn.insert(t.label);
  for (const Slider& s : sliders) listed.insert(std::string(s.label));
  for (const List& l : lists) listed.insert(std::string(l.label));
  EXPECT_EQ(drawn, listed);

  for (const Slider& s : sliders) {
    SCOPED_TRACE(s.label);
    // A fresh frame before each lookup, so the slider's position and value come from the current
    // options.
    rig.frame();
    const TracedItem w = rig.get(s.label, ItemKind::Slider);
    EXPECT_EQ(field_of(w), s.field);
    // Right, left, right again: each end is reached from the other.
    for (const bool right : {true, false, true}) {
      // One pixel inside each end of the track, so the click lands on the widget and maps to that
      // end's value.
      rig.click_at(right ? w.x1 - 1 : w.x0 + 1, w.cy());
      EXPECT_EQ(value_of(o, s.field), right ? s.max : s.min) << (right ? "right end" : "left end");
    }
  }

  // Each entry gets its own open-and-pick cycle, and the whole list order is checked every time,
  // not just the presence of the entry.
  for (const List& l : lists) {
    SCOPED_TRACE(l.label);
    for (const Choice& c : l.choices) {
      rig.frame();
      const TracedItem box = rig.get(l.label, ItemKind::Combo);
      EXPECT_EQ(field_of(box), l.field);
      rig.click(box);
      rig.frame();  // a new popup is laid out, unseen, in its first frame
      rig.frame();
      std::vector<std::string_view> got, want;
      std::optional<TracedItem> entry;
      for (const TracedItem& t : rig.items) {
        if (t.kind != ItemKind::Choice || t.field != box.field) continue;
        got.push_back(t.label);
        if (t.label == c.label) entry = t;
      }
      for (const Choice& w : l.choices) want.push_back(w.label);
      ASSERT_EQ(got, want);
      // `entry` is set here, since `got` has just matched `want`, which contains this label.
      rig.click(*entry);
      EXPECT_EQ(value_of(o, l.field), c.value) << c.label;
    }
  }

  for (const Boxes& b : boxes) {
    SCOPED_TRACE(b.field);
    rig.frame();
    std::vector<std::string_view> got;
    for (const TracedItem& t : rig.items)
      if (t.kind == ItemKind::Check && field_of(t) == b.field) got.push_back(t.label);
    EXPECT_EQ(got, b.labels);
    for (size_t bit = 0; bit < b.labels.size(); ++bit) {
      // Both bit fields are cleared before each click, so exactly one bit ends up on; the fifth
      // item box, Flute, stores 16.
      o.e.rando.start_spells = 0;
      o.e.rando.start_items = 0;
      rig.frame();
      rig.click(rig.get(b.labels[bit], ItemKind::Check));
      EXPECT_EQ(value_of(o, b.field), double(1u << bit)) << b.labels[bit];
    }
  }
}

// Every row that edits an option, in its group and in its place there, each group drawn on its
// own: a row moved to another group, or within one, shows as a difference. The headers are
// rows too, so the group's title and the nested "Developer" header are held in their places.
TEST(Groups, EachRowInItsGroupInOrder) {
  using K = ItemKind;
  struct Row {
    ItemKind kind;
    std::string_view label, field;
  };
  struct Group {
    uint8_t kind;
    std::vector<Row> rows;
  };
  // One Check row per label, all sharing the same option name.
  const auto boxes = [](std::string_view field, std::vector<std::string_view> labels) {
    std::vector<Row> rows;
    for (std::string_view l : labels) rows.push_back({K::Check, l, field});
    return rows;
  };
  // Takes `a` by value, appends `b`, and returns the joined rows.
  const auto join = [](std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Row> spells =
      boxes("rando.start_spells", {"Shield", "Jump", "Life", "Fairy", "Fire", "Reflect", "Spell", "Thunder"});
  const std::vector<Row> items =
      boxes("rando.start_items", {"Candle", "Glove", "Raft", "Boots", "Flute", "Cross", "Hammer", "Magic key",
                                  "Downward thrust", "Upward thrust"});
  // Header rows expect an empty field name. Group 5 runs: header, seed, five start sliders, 8
  // spell boxes, 10 item boxes, six sliders, then the shuffle box.
  const std::vector<Group> groups{
      {0,
       {{K::Header, "Text & HUD", ""},
        {K::Slider, "Dialogue speed", "text.dialogue_speed"},
        {K::Check, "Call the SHIELD spell PROTECT", "text.protect_spell_name"},
        {K::Check, "Show the quest timer", "display_enh.quest_timer"}}},
      {1,
       {{K::Header, "Quality of life", ""},
        {K::Combo, "Continue from", "qol.continue_from"},
        {K::Slider, "XP kept on game over (%)", "qol.gameover_keep_xp_pct"},
        {K::Check, "Lives from Life Dolls", "qol.lives_from_dolls"},
        {K::Check, "Enter towns from the side you came from", "qol.enter_town_from_side"},
        {K::Check, "Wise men restore MP", "qol.wise_men_restore_mp"},
        {K::Check, "No magic requirement to learn spells", "qol.no_mp_requirement_for_spells"},
        {K::Check, "Overworld softlock warp", "qol.overworld_softlock_warp"}}},
      {2,
       {{K::Header, "Engine fixes", ""},
        {K::Check, "Level-up softlock fixes", "fixes.levelup_softlocks"},
        {K::Check, "No skipped updates while invincible", "fixes.iframe_update_skip"},
        {K::Check, "Same jump in both directions", "fixes.jump_direction_balance"},
        {K::Check, "Same shield hitbox both ways", "fixes.shield_hitbox_symmetry"},
        {K::Check, "Crumbling bridges check both feet", "fixes.crumble_both_feet"},
        {K::Check, "XP drain fix", "fixes.xp_drain_fix"}}},
      {3,
       {{K::Header, "Enemies & bosses", ""},
        {K::Check, "Ironguard aggro rules", "enemies.ironguard_aggro"},
        {K::Check, "Orbheads with less HP", "enemies.orbhead_hp_reduced"},
        {K::Check, "Kravesk upthrust fix", "enemies.kravesk_upthrust_fix"},
        {K::Check, "Wizards teleport anywhere", "enemies.wizard_teleport_wide"},
        {K::Check, "Quessel balance", "enemies.quessel_balance"},
        {K::Check, "Bosses wait before attacking", "enemies.boss_first_attack_delay"},
        {K::Check, "Crestmaw head fix", "enemies.crestmaw_fix"},
        {K::Check, "Wendrel vulnerable longer", "enemies.wendrel_longer_vuln"},
        {K::Check, "Omvex aims", "enemies.omvex_aim"},
        {K::Check, "Colthorn in Palace 5's false-wall room", "enemies.p5_colthorn"}}},
      {4,
       {{K::Header, "Abilities", ""},
        {K::Check, "Double jump", "abilities.double_jump"},
        {K::Check, "Stab frenzy", "abilities.stab_frenzy"},
        {K::Slider, "Extra sword reach (px)", "abilities.sword_reach_px"},
        {K::Slider, "Damage reduction (%)", "abilities.damage_reduction_pct"},
        {K::Check, "Slow magic regeneration", "abilities.mp_regen"},
        {K::Check, "Stronger REFLECT", "abilities.reflect_more"},
        {K::Check, "Dash", "abilities.dash_speed"},
        {K::Check, "Rescue fairy", "abilities.rescue_fairy"},
        {K::Check, "Flute warp", "abilities.flute_warp"}}},
      {5, join(join({{K::Header, "Randomizer & start", ""},
                     {K::Drag, "Seed", "rando.seed"},
                     {K::Slider, "Start attack level", "rando.start_attack"},
                     {K::Slider, "Start magic level", "rando.start_magic"},
                     {K::Slider, "Start life level", "rando.start_life"},
                     {K::Slider, "Start heart containers", "rando.start_containers_heart"},
                     {K::Slider, "Start magic containers", "rando.start_containers_magic"}},
                    join(spells, items)),
               {{K::Slider, "Enemy HP", "rando.enemy_hp_pct"},
                {K::Slider, "Enemy damage", "rando.enemy_dmg_pct"},
                {K::Slider, "XP gained", "rando.xp_pct"},
                {K::Slider, "Level-up cost", "rando.level_cost_pct"},
                {K::Slider, "Spell cost", "rando.spell_cost_pct"},
                {K::Slider, "Palette randomizer", "rando.palette_rando"},
                {K::Check, "Shuffle item locations", "rando.item_shuffle"}})},
      {6,
       {{K::Header, "Cheats", ""},
        {K::Check, "Invincible", "cheats.invincible"},
        {K::Check, "Infinite magic", "cheats.infinite_magic"},
        {K::Check, "Infinite lives", "cheats.infinite_lives"},
        {K::Check, "Max stats", "cheats.max_stats"}}},
      {7,
       {{K::Header, "New areas (Ostrel-inspired)", ""},
        {K::Check, "New areas", "content.virtual_rooms"},
        {K::Check, "Vossin annex", "content.vossin_annex"},
        {K::Check, "Challenge rooms", "content.challenge_rooms"},
        {K::Check, "Minigames", "content.minigames"},
        {K::Check, "Hidden caves", "content.hidden_caves"},
        {K::Check, "Dark Isle", "content.dark_isle"},
        {K::Header, "Developer", ""},
        {K::Check, "Test room", "content.test_room"}}},
      {8,
       {{K::Header, "Graphics effects", ""},
        {K::Check, "Screen shake", "display_enh.screen_shake"},
        {K::Combo, "Flash colour", "display_enh.flash_color"},
        {K::Combo, "Camera zoom", "display_enh.camera_zoom"},
        {K::Check, "Post effects", "display_enh.effects_enabled"},
        {K::Slider, "Brightness", "display_enh.brightness"},
        {K::Slider, "Saturation", "display_enh.saturation"},
        {K::Slider, "Scanlines", "display_enh.scanlines"},
        {K::Slider, "Bloom", "display_enh.bloom"},
        {K::Slider, "Blur", "display_enh.blur"}}},
      {9,
       {{K::Header, "Audio", ""},
        {K::Slider, "Music volume", "display_enh.music_volume"},
        {K::Slider, "Sound effects volume", "display_enh.sfx_volume"},
        {K::Check, "Quieter low-health beep", "display_enh.low_hp_beep_reduced"}}},
      {10,
       {{K::Header, "Dev tools", ""},
        {K::Check, "Show collision boxes", "display_enh.dev_hitboxes"},
        {K::Check, "Show XY points", "display_enh.dev_xy"},
        {K::Check, "Show enemy HP", "display_enh.dev_hp"},
        {K::Check, "Show frame count", "display_enh.dev_framecount"}}},
  };
  // One entry per group kind, so a kind added to the groups needs rows here.
  ASSERT_EQ(groups.size(), GROUP_COUNT);

  const auto text = [](ItemKind kind, std::string_view label, std::string_view field) {
    // Indexed by ItemKind's value, so the names must follow the enum's order; at() throws for any
    // kind past the tenth.
    constexpr std::array<std::string_view, 10> NAMES{"check", "slider", "drag",  "combo", "choice",
                                                     "button", "selectable", "label", "hint", "header"};
    return std::string(NAMES.at(static_cast<size_t>(kind))) + " \"" + std::string(label) + "\" " + std::string(field);
  };
  std::set<std::string> seen;
  for (const Group& g : groups) {
    Opts o;
    // All flags on: every header is open and the ROM randomizer is on, so the shuffle box is still
    // drawn, greyed, while the randomizer hints are Hint items and are filtered out.
    GuiRig rig([&](Area& a) { group_ui(a, g.kind, o.e, o.d, GroupFlags{true, true, true}); });
    rig.frame();
    std::vector<std::string> got, want;
    for (const TracedItem& t : rig.items)
      if (t.kind == K::Header || edits_an_option(t))
        got.push_back(text(t.kind, t.label, testing::field_at(o, t.field)));
    for (const Row& r : g.rows) {
      want.push_back(text(r.kind, r.label, r.field));
      if (!r.field.empty()) seen.insert(std::string(r.field));
    }
    EXPECT_EQ(got, want) << "group " << int(g.kind);
  }
  std::set<std::string> every;
  for (const auto& f : testing::all_fields()) every.insert(std::string(f.name));
  // Every option has to appear as a row of some group.
  EXPECT_EQ(seen, every);
}

TEST(Groups, CameraZoomLabelsAndOffStoresOne) {
  // A zoom below 1, such as 0.5, shows "Off"; 4 has no list entry yet still gets the label "4x".
  const std::array<std::pair<float, std::string_view>, 6> cases{
      {{1.0f, "Off"}, {0.5f, "Off"}, {1.5f, "1.5x"}, {2.0f, "2x"}, {3.0f, "3x"}, {4.0f, "4x"}}};
  for (const auto& [zoom, text] : cases) EXPECT_EQ(camera_zoom_label(zoom), text) << zoom;
  EXPECT_EQ(camera_zoom_label(std::nanf("")), "Off");

  Opts o;
  // 4.0 matches no entry, so the opened list shows none ticked.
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
  // Picking "Off" stores exactly 1.0.
  EXPECT_EQ(o.d.camera_zoom, 1.0f);
}

}  // namespace
}  // namespace qn_enh_ui
