#pragma once
// The headless runner's command line: every option, its check and its message, and the usage
// text. Parsing reads no file but the @PATH of the JSON options and starts nothing; paths,
// the --dump-at list and the randomizer seed are looked at when the run starts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "qn_core/enh/enhancements.hpp"
#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/settings/scale_mode.hpp"
#include "qn_util/result.hpp"

namespace qn_native::headless {

// The usage text: 57 lines, no line feed after the last.
extern const std::string_view USAGE;

// The parsed command line. Paths and free texts are absent unless given; counts are 64-bit.
struct HeadlessArgs {
  std::optional<std::string> snapshot;
  std::optional<std::string> sram;
  std::optional<std::string> rom;
  std::optional<std::string> movie;
  uint64_t frames = 0;
  std::optional<std::string> dump;
  std::optional<std::string> dump_frame;
  std::optional<std::string> dump_at;  // parsed when the run starts
  std::optional<std::string> dump_actors;
  std::optional<uint64_t> actors_every;  // at least 1
  std::optional<std::string> widescreen;  // an accepted preset, as typed
  std::optional<std::string> dump_wide;
  std::optional<bool> margin_sprites;  // absent: on
  bool wide_gameplay = false;
  bool coop = false;
  std::optional<uint8_t> p2_hold;
  bool p2_mirror = false;
  std::optional<uint64_t> p2_follow;
  std::optional<std::string> load_state;
  std::optional<std::string> dump_coop;
  std::optional<std::string> hd_pack;
  std::optional<uint32_t> hd_scale;  // 1..8; absent: 1
  std::optional<std::string> dump_present;
  std::optional<app::PresentSize> surface;  // each side 1..8192
  std::optional<display::ScaleMode> scale_mode;  // absent: fit
  std::optional<std::string> seed;
  std::optional<std::string> rando_flags;  // a flag string that decoded, as typed
  std::optional<std::string> rando_spoiler;
  std::optional<std::string> sprite_ips;
  bool no_traps = false;
  std::optional<qn_core::enh::Enhancements> enh_json;
  std::optional<std::string> display_enh_json;  // compact JSON of the clamped record
  std::optional<float> camera_zoom;             // 1..4
  std::optional<app::PresentSize> present_size;

  // Widescreen margin in tile columns per side: the preset's count, else 11 (16:9) when
  // only --dump-wide asks for a widescreen picture, else 0.
  uint8_t wide_tiles() const;

  friend bool operator==(const HeadlessArgs&, const HeadlessArgs&) = default;
};

// What the command line asks for.
struct HelpWanted {
  friend bool operator==(const HelpWanted&, const HelpWanted&) = default;
};
struct NotHeadless {
  friend bool operator==(const NotHeadless&, const NotHeadless&) = default;
};
// Unreadable when a file named on the command line could not be read (exit code 4).
struct ArgsError : qn_util::Error {};
using ParseOutcome = std::variant<HelpWanted, NotHeadless, ArgsError, HeadlessArgs>;

// True when any argument, the program name included, is exactly "--headless".
bool is_headless(std::span<const std::string> args);

// All process arguments, the program name first.
ParseOutcome parse_headless_args(std::span<const std::string> args);

// The next argument as the flag's value, whatever it looks like, or
// "{flag} expects a value\n{usage}".
qn_util::Result<std::string, ArgsError> value_of(app::ArgCursor& it, std::string_view flag);

}  // namespace qn_native::headless
