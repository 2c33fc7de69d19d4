// The options menu's apply over the shell's own types: a real session, feature record,
// display and settings record.
#include "qn_native/options/overlay_apply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "pack_fixture.hpp"
#include "qn_native/display/display.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_rando/trap_policy.hpp"
#include "window_fakes.hpp"

namespace qn_native::overlay {
namespace {

using testing::TempDir;

// Gathers what an apply writes to (the settings record, the session, the feature record, the
// display, the integer-scaling flag and an error stream), so a test can inspect each of them after
// a call.
struct Shell {
  config::NativeConfig settings;
  app::Emu emu = testing::demo_emu();
  app::EmuFeatures features;
  app::Display display;
  bool integer_scaling = false;
  std::ostringstream err;

  // Creation messages go to a local stream that is then discarded, and a failed create is recorded
  // as a test failure carrying the error's text.
  static app::Display make_display(app::DisplaySettings s) {
    std::ostringstream quiet;
    auto d = app::Display::create(std::move(s), quiet);
    EXPECT_TRUE(d) << (d ? "" : d.error().text);
    return std::move(*d);
  }
  explicit Shell(app::DisplaySettings s = {}) : display(make_display(std::move(s))) {}

  ApplyResult apply(const OverlayOptions& before, const OverlayOptions& after) {
    // The display is passed by pointer and the rest by reference. Each call builds a new target
    // set over the same members, so the effects of earlier calls carry into later ones.
    ApplyTargets t{settings, emu, features, &display, integer_scaling, err};
    return overlay::apply(before, after, t);
  }
};

// Default-built options are the before state; each test copies them and edits one or two fields to
// form the after state.
OverlayOptions editable() { return OverlayOptions{}; }

TEST(OverlayApply, GameplayChangesReachTheGameAndTheSettings) {
  Shell s;
  const uint64_t id = s.emu.session_id;
  const OverlayOptions before = editable();
  OverlayOptions after = before;
  after.enhancements.abilities.double_jump = true;
  // A gameplay edit reports changed with no fullscreen request, and it reaches the feature record,
  // the running game's enhancement state and the stored settings alike.
  EXPECT_EQ(s.apply(before, after), (ApplyResult{true, std::nullopt}));
  EXPECT_TRUE(s.features.enhancements.abilities.double_jump);
  EXPECT_TRUE(s.emu.game->enh->abilities.double_jump);
  EXPECT_TRUE(s.settings.enhancements.abilities.double_jump);
  // The session id differs afterwards, so a gameplay change is applied under a new session id.
  EXPECT_NE(s.emu.session_id, id);

  // Read-only: neither the gameplay options nor the widescreen choice move; the display does.
  for (ReadOnlyReason reason : {ReadOnlyReason::Online, ReadOnlyReason::Movie}) {
    OverlayOptions ro = before;
    ro.read_only = reason;
    OverlayOptions edited = ro;
    edited.enhancements.cheats.invincible = true;
    edited.widescreen_tiles = 19;
    // With only gameplay and widescreen edits, nothing moves under either read-only reason, so
    // apply returns the default result.
    EXPECT_EQ(s.apply(ro, edited), ApplyResult{});
    EXPECT_FALSE(s.emu.game->enh->cheats.invincible);
    EXPECT_FALSE(s.settings.enhancements.cheats.invincible);
    EXPECT_EQ(s.display.settings.wide_tiles, 0);
    // A display enhancement still applies while read-only and reports changed.
    edited.display_enh.dev_hp = true;
    EXPECT_TRUE(s.apply(ro, edited).changed);
    EXPECT_TRUE(s.display.settings.display_enh.dev_hp);
  }
}

// In a randomized game a change of the gameplay options applies the trap policy again over
// the new trap table: every routine whose code the randomizer changed keeps running as the
// ROM's code, a new hook over changed code included, and a hook taken away gives its address
// back.
TEST(OverlayApply, AnOptionsChangeInARandomizedGameKeepsChangedCodeUntrapped) {
  const qn_util::Bytes vanilla = testing::busy_body();
  qn_util::Bytes randomized = vanilla;
  constexpr uint16_t REFLECT = 0xE3B9;  // abilities.reflect_more's hook, where no native routine is
  constexpr uint16_t NATIVE = 0xCA24;   // a native routine's own address
  // Flipping the byte at offset 7 * 16384 + (addr - 0xC000) makes each address differ between the
  // two bodies. For NATIVE that offset is 114688 + 2596 = 117284.
  for (uint16_t addr : {REFLECT, NATIVE}) randomized[7 * 16384 + (addr - 0xC000)] ^= 0xFF;
  Shell s;
  // The randomized body is built with the vanilla body beside it, and the policy check below
  // compares the same two.
  auto built = app::emu_from_trusted_body_with(randomized, vanilla, "ABCDEF", 44100, s.features, s.err);
  ASSERT_TRUE(built) << built.error().text;
  s.emu = std::move(*built);
  const qn_core::traps::TrapTable& traps = s.emu.game->traps;
  // What the policy switches off over the trap table as it now stands, and that it is off.
  const auto policy_holds = [&](const char* when) {
    std::vector<uint16_t> registered;
    for (const auto& [addr, info] : traps.entries()) registered.push_back(addr);
    std::ranges::sort(registered);
    const std::vector<uint16_t> off = qn_rando::trap_policy::untrap_list(registered, vanilla, randomized);
    EXPECT_EQ(s.emu.rom.untrapped, off) << when;
    for (uint16_t addr : off) EXPECT_TRUE(traps.is_untrapped(addr)) << when << ": " << std::hex << addr;
    return off;
  };
  // Before the hook is turned on, only the native routine has a trap. Because its byte was
  // changed, it is already on the off list.
  ASSERT_NE(traps.get(NATIVE), nullptr);
  ASSERT_EQ(traps.get(REFLECT), nullptr);
  EXPECT_TRUE(std::ranges::count(policy_holds("built"), NATIVE));

  const OverlayOptions before = editable();
  OverlayOptions after = before;
  after.enhancements.abilities.reflect_more = true;
  // Turning reflect_more on registers a trap at REFLECT. Since REFLECT's byte was also changed,
  // the policy puts it on the off list next to NATIVE.
  EXPECT_TRUE(s.apply(before, after).changed);
  ASSERT_NE(traps.get(REFLECT), nullptr);
  const std::vector<uint16_t> with_hook = policy_holds("hooked");
  EXPECT_TRUE(std::ranges::count(with_hook, REFLECT) && std::ranges::count(with_hook, NATIVE));

  // Undoing the edit removes the trap at REFLECT, and the address stops reading as untrapped.
  EXPECT_TRUE(s.apply(after, before).changed);
  ASSERT_EQ(traps.get(REFLECT), nullptr);
  EXPECT_FALSE(std::ranges::count(policy_holds("unhooked"), REFLECT));
  EXPECT_FALSE(traps.is_untrapped(REFLECT));
}

TEST(OverlayApply, AWidescreenChangeBuildsANewDisplayAndSetsTheFeatures) {
  Shell s;
  // These are set beforehand so that the features reflect them once the margins exist.
  s.settings.widescreen_gameplay = true;
  s.display.settings.margin_sprites = true;
  const OverlayOptions before = editable();
  OverlayOptions after = before;
  after.widescreen_tiles = 19;
  EXPECT_TRUE(s.apply(before, after).changed);
  EXPECT_EQ(s.display.settings.wide_tiles, 19);
  // The output grows by 16 for each tile: 256 + 16 * 19 = 560.
  EXPECT_EQ(s.display.presenter.output_width(), 256u + 16 * 19);
  EXPECT_TRUE(s.features.record);
  EXPECT_TRUE(s.features.margin_sprites);
  EXPECT_TRUE(s.features.wide_gameplay);
  EXPECT_EQ(s.features.wide_tiles, 19);
  EXPECT_TRUE(s.emu.game->wide->wide_on);
  // A count of 19 is stored as 21:9. The calls below map 8 to 16:10 and 11 to 16:9, and an unnamed
  // count such as 5 to its own digits.
  EXPECT_EQ(s.settings.widescreen, "21:9");

  // Back to off: wide play and margin sprites go with the margins.
  OverlayOptions off = after;
  // At zero tiles, record, margin sprites and wide play all switch off, and the stored setting
  // reads off.
  off.widescreen_tiles = 0;
  EXPECT_TRUE(s.apply(after, off).changed);
  EXPECT_FALSE(s.features.record || s.features.margin_sprites || s.features.wide_gameplay);
  EXPECT_FALSE(s.emu.game->wide->wide_on);
  EXPECT_EQ(s.settings.widescreen, "off");
  EXPECT_EQ(widescreen_setting(8), "16:10");
  EXPECT_EQ(widescreen_setting(11), "16:9");
  EXPECT_EQ(widescreen_setting(5), "5");
}

TEST(OverlayApply, AFailedDisplayRebuildChangesNothingElseOfThatStep) {
  // Writes a one-page HD pack into a temporary directory: a JSON description plus a 128 by 128 PNG
  // whose red and green channels hold each pixel's x and y.
  TempDir dir("overlay_apply_pack");
  {
    std::ofstream(dir.path / "pack.json")
        << R"({"version": 1, "name": "Gone", "scale": 1, "sheets": [{"file": "page.png", "page": 0}]})";
    const qn_util::Bytes png = qn_render::pack_fixture::png(128, 128, [](uint32_t x, uint32_t y) {
      return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255};
    });
    std::ofstream(dir.path / "page.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  app::DisplaySettings with_pack;
  with_pack.hd_pack = dir.path;
  Shell s(with_pack);
  // Once pack.json is gone, the rebuild that a widescreen change needs fails on the pack.
  std::filesystem::remove(dir.path / "pack.json");
  // These snapshots are what the failed step must leave unchanged.
  const app::EmuFeatures features = s.features;
  const config::NativeConfig settings = s.settings;

  const OverlayOptions before = editable();
  OverlayOptions after = before;
  after.widescreen_tiles = 11;
  // The result stays changed because of this edit, even though the widescreen step fails.
  after.pause_on_focus_loss = !before.pause_on_focus_loss;  // later steps of the frame still apply
  EXPECT_TRUE(s.apply(before, after).changed);
  // The display keeps its old settings, and neither the feature record nor the stored setting
  // takes the new width.
  EXPECT_TRUE(s.err.str().starts_with("options: widescreen change failed: HD pack ")) << s.err.str();
  EXPECT_EQ(s.display.settings.wide_tiles, 0);
  EXPECT_EQ(s.features.wide_tiles, features.wide_tiles);
  EXPECT_EQ(s.settings.widescreen, settings.widescreen);
  EXPECT_EQ(s.settings.pause_on_focus_loss, after.pause_on_focus_loss);

  OverlayOptions only_wide = before;
  only_wide.widescreen_tiles = 11;
  // With only the widescreen edit, the failed rebuild leaves nothing changed, so apply returns the
  // default result.
  EXPECT_EQ(s.apply(before, only_wide), ApplyResult{});
}

TEST(OverlayApply, TheWindowAndSpeedSettings) {
  Shell s;
  const OverlayOptions before = editable();
  // Identical before and after options give the default result.
  EXPECT_EQ(s.apply(before, before), ApplyResult{});

  OverlayOptions after = before;
  after.display_enh.brightness = 3.0f;
  after.display_enh.music_volume = 40;
  EXPECT_TRUE(s.apply(before, after).changed);
  // Out-of-range values are limited before they are stored: brightness 3.0 becomes 1.0, and music
  // volume 40 becomes 10.
  EXPECT_EQ(s.display.settings.display_enh.brightness, 1.0f);
  EXPECT_EQ(s.settings.display_enh.music_volume, 10);

  after = before;
  after.integer_scaling = true;
  EXPECT_TRUE(s.apply(before, after).changed);
  // The runtime flag and the stored scale_mode name move together, and scale_mode returns to fit
  // when the edit is undone.
  EXPECT_TRUE(s.integer_scaling);
  EXPECT_EQ(s.settings.scale_mode, "integer");
  EXPECT_TRUE(s.apply(after, before).changed);
  EXPECT_EQ(s.settings.scale_mode, "fit");

  // Each pair is an edited value and the value stored for it. 0 becomes 1, 20 becomes 16, and 16
  // and 7 are kept as they are.
  const std::array<std::pair<uint32_t, uint32_t>, 4> speeds{{{0, 1}, {20, 16}, {16, 16}, {7, 7}}};
  for (const auto& [edited, stored] : speeds) {
    after = before;
    after.fast_forward_multiplier = edited;
    EXPECT_TRUE(s.apply(before, after).changed);
    EXPECT_EQ(s.settings.fast_forward_multiplier, stored) << edited;
  }

  after = before;
  after.fullscreen = true;
  // Turning fullscreen on sets the second field of the result as well as the stored setting.
  EXPECT_EQ(s.apply(before, after), (ApplyResult{true, true}));
  EXPECT_TRUE(s.settings.fullscreen);
}

}  // namespace
}  // namespace qn_native::overlay
