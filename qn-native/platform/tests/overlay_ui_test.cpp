// The options window's frame in a headless GUI: its size and place, the tabs, the Game tab's
// rules and the read-only notices.
#include "qn_native_platform/overlay_ui.hpp"

#include <gtest/gtest.h>

#include "gui_rig.hpp"

namespace qn_native::overlay {
namespace {

using qn_enh_ui::ItemKind;
using qn_enh_ui::TracedItem;
using qn_enh_ui::testing::GuiRig;

// Harness that calls overlay_ui on every rig frame with its own options and tab and keeps the
// returned close flag in `closed`; the constructor runs two frames before any test reads the
// traced items.
struct Menu {
  OverlayOptions options;
  Tab tab = Tab::Game;
  bool closed = false;
  GuiRig rig;
  // The rig's callback captures `this`, so a Menu must stay where it was built; a copied or moved
  // Menu would leave the callback writing into the old object.
  Menu(float w, float h)
      : rig([this](qn_enh_ui::Area& a) { closed = overlay_ui(a, options, tab, "qnrs \u2014 title line"); }, w, h) {
    rig.in_window = false;
    rig.frame();
    rig.frame();
  }
};

TEST(OverlayUi, TheWindowIsCentredAndAsWideAsTheScreenAllows) {
  // Pairs of screen width and expected window width: a 1000-wide screen gives 560, 400 gives 376,
  // 224 gives 200, and a 150-wide screen still gets 200, wider than itself.
  const std::array<std::pair<float, float>, 4> widths{{{150, 200}, {1000, 560}, {400, 376}, {224, 200}}};
  for (const auto& [screen, width] : widths) {
    Menu m(screen, 600);
    const TracedItem& w = m.rig.get("Options", ItemKind::Header);
    EXPECT_FLOAT_EQ(w.x1 - w.x0, width) << screen;
    EXPECT_FLOAT_EQ(w.x0 + w.x1, screen) << screen;  // centred
    // With a 600-high screen, a sum of 600 and a height of 552 put the window at y0 = 24 and y1 =
    // 576.
    EXPECT_FLOAT_EQ(w.y0 + w.y1, 600.0f);
    EXPECT_FLOAT_EQ(w.y1 - w.y0, 552.0f);
  }
  // A 100-high screen still yields a window extent 120 high.
  EXPECT_FLOAT_EQ(window_extent(300, 100).h, 120.0f);
}

TEST(OverlayUi, TitleLineHintsAndTabs) {
  Menu m(800, 1200);
  // Items 1 and 2 are checked by position, so drawing the title or the close hint in another order
  // breaks this test; options start without a read-only reason, so no online hint shows.
  ASSERT_GE(m.rig.items.size(), 3u);
  EXPECT_EQ(m.rig.items[1].label, "qnrs \u2014 title line");
  EXPECT_EQ(m.rig.items[2].label, CLOSE_HINT);
  EXPECT_EQ(m.rig.find(std::string(ONLINE_HINT), ItemKind::Hint), nullptr);
  EXPECT_NE(m.rig.find("Fullscreen", ItemKind::Check), nullptr);
  EXPECT_NE(m.rig.find("Audio", ItemKind::Header), nullptr);

  // The click changes `tab` at once, but the new tab's contents are traced only on the next frame.
  m.rig.click(m.rig.get("Gameplay", ItemKind::Selectable));
  EXPECT_EQ(m.tab, Tab::Gameplay);
  m.rig.frame();
  EXPECT_NE(m.rig.find("Reset to original", ItemKind::Button), nullptr);
  EXPECT_NE(m.rig.find("New areas (Ostrel-inspired)", ItemKind::Header), nullptr);
  EXPECT_EQ(m.rig.find("Graphics effects", ItemKind::Header), nullptr);
  m.rig.click(m.rig.get("Graphics", ItemKind::Selectable));
  EXPECT_EQ(m.tab, Tab::Graphics);
  m.rig.frame();
  EXPECT_NE(m.rig.find("Graphics effects", ItemKind::Header), nullptr);
  EXPECT_NE(m.rig.find("Dev tools", ItemKind::Header), nullptr);
  EXPECT_EQ(m.rig.find("Audio", ItemKind::Header), nullptr);
}

// Only the widescreen combo is disabled: its label still shows its hover text, the combo shows
// none, and clicking it opens no choices, while the window check boxes stay live.
TEST(OverlayUi, ReadOnlyLocksTheWidescreenBoxButNotItsLabelOrTheWindowSettings) {
  Menu m(800, 1200);
  m.options.read_only = ReadOnlyReason::Online;
  m.rig.frame();
  EXPECT_NE(m.rig.find(std::string(ONLINE_HINT), ItemKind::Hint), nullptr);
  const TracedItem label = m.rig.get("Widescreen", ItemKind::Label);
  const TracedItem box = m.rig.get("Widescreen", ItemKind::Combo);
  EXPECT_FALSE(box.enabled);
  m.rig.move(label.cx(), label.cy());
  m.rig.frame();
  m.rig.frame();
  EXPECT_TRUE(m.rig.get("Widescreen", ItemKind::Label).hover_shown);
  m.rig.move(box.cx(), box.cy());
  m.rig.frame();
  m.rig.frame();
  EXPECT_FALSE(m.rig.get("Widescreen", ItemKind::Combo).hover_shown);
  m.rig.click(box);
  m.rig.frame();
  EXPECT_EQ(m.rig.find("21:9", ItemKind::Choice), nullptr);

  for (std::string_view name : {"Fullscreen", "Integer scaling", "Pause while the window is in the background"}) {
    const TracedItem& t = m.rig.get(name, ItemKind::Check);
    EXPECT_TRUE(t.enabled) << name;
  }
  // Snapshot to show that the window settings change under read-only while the widescreen tile
  // count does not.
  const OverlayOptions before = m.options;
  m.rig.click(m.rig.get("Integer scaling", ItemKind::Check));
  m.rig.click(m.rig.get("Fullscreen", ItemKind::Check));
  EXPECT_TRUE(m.options.integer_scaling);
  EXPECT_TRUE(m.options.fullscreen);
  EXPECT_EQ(m.options.widescreen_tiles, before.widescreen_tiles);

  // Switching the reason swaps the notice; the two hints never show together.
  m.options.read_only = ReadOnlyReason::Movie;
  m.rig.frame();
  EXPECT_NE(m.rig.find(std::string(MOVIE_HINT), ItemKind::Hint), nullptr);
  EXPECT_EQ(m.rig.find(std::string(ONLINE_HINT), ItemKind::Hint), nullptr);
}

TEST(OverlayUi, WidescreenChoicesAndFastForward) {
  // Labels by tile count: 0, 8 and 19 have named ratios, and any other count is spelled out as
  // tiles per side.
  EXPECT_EQ(widescreen_label(0), "Off (4:3)");
  EXPECT_EQ(widescreen_label(8), "16:10");
  EXPECT_EQ(widescreen_label(19), "21:9");
  EXPECT_EQ(widescreen_label(5), "5 tiles per side");

  Menu m(800, 1200);
  m.rig.click(m.rig.get("Widescreen", ItemKind::Combo));
  m.rig.frame();
  m.rig.frame();
  // Choosing 16:9 stores 11 tiles per side.
  m.rig.click(m.rig.get("16:9", ItemKind::Choice));
  EXPECT_EQ(m.options.widescreen_tiles, 11);

  const TracedItem slider = m.rig.get("Fast-forward", ItemKind::Slider);
  // Clicks two pixels inside each end of the slider give its range: 16 at the right, 1 at the
  // left.
  m.rig.click_at(slider.x1 - 2, slider.cy());
  EXPECT_EQ(m.options.fast_forward_multiplier, 16u);
  m.rig.click_at(slider.x0 + 2, slider.cy());
  EXPECT_EQ(m.options.fast_forward_multiplier, 1u);
}

TEST(OverlayUi, TheCloseButtonClosesTheWindow) {
  Menu m(800, 600);
  const TracedItem& w = m.rig.get("Options", ItemKind::Header);
  // Title bar height as ImGui lays it out: the font size plus the vertical frame padding above and
  // below.
  const float title_h = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
  // The close button sits at the right end of the title bar.
  m.rig.click_at(w.x1 - title_h / 2 - 1, w.y0 + title_h / 2);
  EXPECT_TRUE(m.closed);
}

}  // namespace
}  // namespace qn_native::overlay
