#pragma once
// The options menu's changes reaching the running program: the gameplay options to the
// game, a new widescreen choice to a new display, the display options to the current one,
// and every change to the settings record, which the shell writes when the menu closes.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "qn_native/options/overlay.hpp"

namespace qn_native::config {
struct NativeConfig;
}
namespace qn_native::app {
struct Display;
struct Emu;
struct EmuFeatures;
}  // namespace qn_native::app

namespace qn_native::overlay {

struct ApplyTargets {
  config::NativeConfig& settings;
  app::Emu& emu;
  app::EmuFeatures& features;
  app::Display* display;  // null where no real display exists: display changes are skipped
  bool& integer_scaling;
  std::ostream& err;  // "options: widescreen change failed: {}" and the display's warnings
};

struct ApplyResult {
  bool changed = false;            // the settings record changed
  std::optional<bool> fullscreen;  // asked for by the menu
  friend bool operator==(const ApplyResult&, const ApplyResult&) = default;
};

// Compares every field of the two records and pushes each difference, in record order;
// while gameplay is read-only, the gameplay options and the widescreen choice are ignored.
ApplyResult apply(const OverlayOptions& before, const OverlayOptions& after, ApplyTargets& targets);

// The settings name of a widescreen margin: the first of "off", "16:10", "16:9", "21:9"
// worth that many tiles, else the count itself.
std::string widescreen_setting(uint8_t tiles);

}  // namespace qn_native::overlay
