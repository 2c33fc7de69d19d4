/*
 * Applies the difference between two sets of overlay options to the running session. Each option
 * that differs is written into the saved settings and, where it has a live effect, into the
 * features record, the display or the emulator. Enhancements and widescreen change only while the
 * options were editable. A widescreen change rebuilds the display and keeps the old one if
 * building fails. The result says whether anything changed, and a fullscreen change returns at
 * once carrying the new fullscreen value.
 */
#include "qn_native/options/overlay_apply.hpp"

#include <array>
#include <ostream>
#include <string_view>

#include "qn_native/base/diag.hpp"
#include "qn_native/display/display.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_ppu/wide.hpp"

namespace qn_native::overlay {

namespace {

// The names widescreen_setting tries, in this order; a tile count that none of them yields is
// written as its number.
constexpr std::array<std::string_view, 4> WIDESCREEN_NAMES{"off", "16:10", "16:9", "21:9"};

// A new display for the new margin, with everything else of the current one; on success the
// feature record follows it and the game is told.
bool change_widescreen(uint8_t tiles, ApplyTargets& t) {
  app::DisplaySettings settings = t.display->settings;
  settings.wide_tiles = tiles;
  auto built = app::Display::create(std::move(settings), t.err);
  if (!built) {
    diag::notice(t.err, "options: widescreen change failed: " + built.error().text);
    return false;
  }
  *t.display = std::move(*built);
  const app::DisplaySettings& now = t.display->settings;
  app::EmuFeatures& f = t.features;
  // The record flag stays on while any of a wide margin, a presenter pack or an HD record is
  // active, so dropping the margin alone leaves it on when the others remain.
  f.record = now.wide_tiles > 0 || t.display->presenter.pack() != nullptr || now.hd_record.has_value();
  // At 0 tiles, margin sprites and wide gameplay are forced off whatever the settings say.
  f.margin_sprites = tiles > 0 && now.margin_sprites;
  f.wide_gameplay = tiles > 0 && t.settings.widescreen_gameplay;
  f.wide_tiles = tiles;
  app::apply_features(t.emu, f, t.err);
  t.settings.widescreen = widescreen_setting(tiles);
  return true;
}

}  // namespace

// The first name whose preset tile count equals `tiles` wins; a count that no name maps to comes
// back as its decimal digits.
std::string widescreen_setting(uint8_t tiles) {
  for (std::string_view name : WIDESCREEN_NAMES)
    if (qn_ppu::wide::preset_tiles(name) == tiles) return std::string(name);
  return std::to_string(tiles);
}

ApplyResult apply(const OverlayOptions& before, const OverlayOptions& after, ApplyTargets& t) {
  ApplyResult r;
  // Enhancements and widescreen are only touched when the options were editable beforehand; the
  // options below apply either way.
  if (before.read_only == ReadOnlyReason::Editable) {
    if (!(after.enhancements == before.enhancements)) {
      t.features.enhancements = after.enhancements;
      app::apply_features(t.emu, t.features, t.err);
      t.settings.enhancements = after.enhancements;
      r.changed = true;
    }
    // Without a display the widescreen change is skipped, and a failed rebuild leaves r.changed as
    // it was.
    if (after.widescreen_tiles != before.widescreen_tiles && t.display != nullptr &&
        change_widescreen(after.widescreen_tiles, t))
      r.changed = true;
  }
  if (!(after.display_enh == before.display_enh)) {
    // The clamped value goes to both the live display and the settings, so what is saved is never
    // out of range.
    const auto clamped = after.display_enh.clamped();
    if (t.display != nullptr) t.display->settings.display_enh = clamped;
    t.settings.display_enh = clamped;
    r.changed = true;
  }
  if (after.integer_scaling != before.integer_scaling) {
    t.integer_scaling = after.integer_scaling;
    t.settings.scale_mode = after.integer_scaling ? "integer" : "fit";
    r.changed = true;
  }
  if (after.fast_forward_multiplier != before.fast_forward_multiplier) {
    const uint32_t m = after.fast_forward_multiplier;
    // Clamped to 1..16: 0 becomes 1, 40 becomes 16, and 5 stays 5.
    t.settings.fast_forward_multiplier = m == 0 ? 1 : m > 16 ? 16 : m;
    r.changed = true;
  }
  if (after.pause_on_focus_loss != before.pause_on_focus_loss) {
    t.settings.pause_on_focus_loss = after.pause_on_focus_loss;
    r.changed = true;
  }
  if (after.fullscreen != before.fullscreen) {
    t.settings.fullscreen = after.fullscreen;
    // Checked last, so every earlier change has already been applied before this result replaces
    // r.
    return ApplyResult{true, after.fullscreen};
  }
  return r;
}

}  // namespace qn_native::overlay
