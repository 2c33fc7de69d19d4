#pragma once
// The windowed command line: every option, its check and its error text, and the usage
// text. Parsing only checks and stores; what an option does belongs to the part of the
// program that reads its field.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/settings/scale_mode.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {

// The usage text, no newline after the last line. It is also the error text of
// "-h"/"--help", which the entry prints to standard output.
extern const std::string_view USAGE;

enum class CoopKind : uint8_t { None, Local, Host, Join };

struct CoopMode {
  CoopKind kind = CoopKind::None;
  std::string room;  // Host and Join
  friend bool operator==(const CoopMode&, const CoopMode&) = default;
};

struct PresentSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PresentSize&, const PresentSize&) = default;
};

// One field per option, in the order of the usage text; every field starts absent.
struct NativeArgs {
  std::optional<std::string> rom;
  std::optional<std::string> movie;
  std::optional<std::string> config;
  std::optional<std::string> widescreen;  // as typed
  std::optional<bool> fill_left_clip;
  std::optional<bool> fill_right_clip;
  std::optional<bool> margin_sprites;
  std::optional<bool> wide_gameplay;
  std::optional<std::string> hd_pack;  // may be empty: no pack
  std::optional<uint32_t> hd_scale;    // 1..8
  std::optional<std::string> hd_record;
  std::optional<uint32_t> scale;  // 1..8
  bool fullscreen = false;
  std::optional<display::ScaleMode> scale_mode;
  CoopMode coop;
  std::optional<std::string> signal;
  std::optional<config::NetMode> net_mode;
  std::optional<uint8_t> net_delay;  // 0..8
  std::optional<std::string> ice;
  std::optional<uint64_t> p2_pad;
  std::optional<std::string> pad_map;  // as typed
  std::optional<uint64_t> p2_follow;   // 0..600
  std::optional<std::string> load_state;
  std::optional<std::string> seed;
  std::optional<std::string> rando_flags;  // as typed
  std::optional<std::string> rando_spoiler;
  std::optional<std::string> sprite_ips;
  bool no_traps = false;
  bool no_discord = false;
  std::optional<qn_core::enh::Enhancements> enh;
  std::optional<qn_core::enh::display::DisplayEnh> display_enh;  // already clamped
  std::optional<float> camera_zoom;                              // 1..4
  std::optional<PresentSize> present_size;                       // each side 64..8192

  friend bool operator==(const NativeArgs&, const NativeArgs&) = default;
};

// Every option name the parser reads ("-h" and "--help" included), from its own table, in
// the order of the usage text.
std::vector<std::string_view> windowed_option_names();

// A command-line error; Unreadable when a file the option names (an "@PATH" argument) could
// not be read, as against a value or a content that is refused.
struct ArgError : qn_util::Error {};

// The arguments with the program name first (it is skipped). An error text that begins
// with "usage:" is the help text; every other one is a command-line error.
qn_util::Result<NativeArgs, ArgError> parse_native_args(std::span<const std::string> args);

// Walks the arguments for option readers that take a value.
class ArgCursor {
 public:
  explicit ArgCursor(std::span<const std::string> args) : args_(args) {}
  bool done() const { return pos_ >= args_.size(); }
  const std::string& next() { return args_[pos_++]; }

  // The next argument, or "{option} expects a value\n{usage}".
  qn_util::Result<std::string, ArgError> native_arg_value(std::string_view option);

 private:
  std::span<const std::string> args_;
  size_t pos_ = 0;
};

// "@PATH": the file's whole (UTF-8) content, or "{option} {path}: {reason}"; any other
// argument, the empty one included, unchanged.
qn_util::Result<std::string, ArgError> json_arg_text(std::string_view option, const std::string& argument);
qn_util::Result<qn_core::enh::Enhancements, ArgError> parse_enh_arg(const std::string& argument);
// Read, then clamped to the record's ranges.
qn_util::Result<qn_core::enh::display::DisplayEnh, ArgError> parse_display_enh_arg(const std::string& argument);
// "WxH" (or "WXH") after trimming, each side a plain number 64..8192.
qn_util::Result<PresentSize, ArgError> parse_present_size(std::string_view argument);

}  // namespace qn_native::app
