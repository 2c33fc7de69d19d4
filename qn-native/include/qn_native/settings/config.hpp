#pragma once
// The settings record behind qn-native.json and the data directory it lives in.
//
// Reading is strict and all-or-nothing: any fault in the file (syntax, a wrong type, a
// number out of range, a key twice at any level, trailing text) gives every default, never
// a half-merged record, and the reader says which key and where, never what it holds; the
// program tells the player and leaves such a file alone. Writing replaces the file whole (it holds the TURN
// credential, so only its owner may read it).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_native/settings/bindings.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/env.hpp"
#include "qn_util/result.hpp"

namespace qn_native::config {

inline constexpr std::string_view SETTINGS_FILE_NAME = "qn-native.json";

enum class NetMode : uint8_t { Rollback, Lockstep };

// "rollback" or "lockstep", exactly.
std::optional<NetMode> parse_net_mode(std::string_view text);
const char* net_mode_name(NetMode mode);

std::string default_signal_url();  // ws:// on the loopback address, port 3536
std::string default_scale_mode();  // "fit"
std::string default_widescreen();  // "off"
std::string default_gpu_backend();  // "auto"

struct NetplayConfig {
  NetMode mode = NetMode::Rollback;
  std::string signal_url = default_signal_url();
  uint8_t input_delay = 2;
  uint64_t stall_timeout_ms = 60000;
  std::optional<std::string> ice_url;
  std::optional<std::string> ice_username;
  std::optional<std::string> ice_credential;  // a secret: never printed or logged

  // The settings file's keys in file order (qn_util/fields.hpp); config.cpp reads and writes them.
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("mode", r.mode...);
    v.value("signal_url", r.signal_url...);
    v.value("input_delay", r.input_delay...);
    v.value("stall_timeout_ms", r.stall_timeout_ms...);
    v.optional("ice_url", r.ice_url...);
    v.optional("ice_username", r.ice_username...);
    v.optional("ice_credential", r.ice_credential...);
  }

  friend bool operator==(const NetplayConfig&, const NetplayConfig&) = default;
};

struct NativeConfig {
  std::optional<std::string> rom_path;
  std::optional<std::string> data_dir_override;
  uint32_t audio_rate = 44100;
  bool integer_scaling = true;
  bool aspect_correction = true;
  bool pause_on_focus_loss = true;
  uint32_t fast_forward_multiplier = 4;
  uint32_t audio_buffer_frames = 2;
  KeyBindings keys = KeyBindings::defaults();
  GamepadBindings gamepad = GamepadBindings::defaults();
  std::string widescreen = default_widescreen();
  bool widescreen_fill_left_clip = true;
  bool widescreen_fill_right_clip = true;
  bool widescreen_margin_sprites = true;
  bool widescreen_gameplay = true;
  std::optional<std::string> hd_pack;
  uint32_t hd_scale = 1;
  std::optional<std::string> hd_record;
  bool coop_local = false;
  std::optional<uint64_t> gamepad_p2_index;
  KeyBindings keys_p2 = KeyBindings::defaults_p2();
  GamepadBindings gamepad_p2 = GamepadBindings::defaults();
  NetplayConfig netplay;
  std::optional<uint32_t> window_scale;
  bool fullscreen = false;
  std::string scale_mode = default_scale_mode();
  bool discord_presence = true;
  qn_core::enh::Enhancements enhancements;
  qn_core::enh::display::DisplayEnh display_enh;
  std::string gpu_backend = default_gpu_backend();
  bool gamepads_enabled = true;
  bool allow_opposing_directions = false;

  // The settings file's keys in file order (qn_util/fields.hpp); config.cpp reads and writes
  // them. A record is an object of its own keys, or the form its type has (the bindings'
  // {"map": ...}, the enhancement groups').
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.optional("rom_path", r.rom_path...);
    v.optional("data_dir_override", r.data_dir_override...);
    v.value("audio_rate", r.audio_rate...);
    v.value("integer_scaling", r.integer_scaling...);
    v.value("aspect_correction", r.aspect_correction...);
    v.value("pause_on_focus_loss", r.pause_on_focus_loss...);
    v.value("fast_forward_multiplier", r.fast_forward_multiplier...);
    v.value("audio_buffer_frames", r.audio_buffer_frames...);
    v.record("keys", r.keys...);
    v.record("gamepad", r.gamepad...);
    v.value("widescreen", r.widescreen...);
    v.value("widescreen_fill_left_clip", r.widescreen_fill_left_clip...);
    v.value("widescreen_fill_right_clip", r.widescreen_fill_right_clip...);
    v.value("widescreen_margin_sprites", r.widescreen_margin_sprites...);
    v.value("widescreen_gameplay", r.widescreen_gameplay...);
    v.optional("hd_pack", r.hd_pack...);
    v.value("hd_scale", r.hd_scale...);
    v.optional("hd_record", r.hd_record...);
    v.value("coop_local", r.coop_local...);
    v.optional("gamepad_p2_index", r.gamepad_p2_index...);
    v.record("keys_p2", r.keys_p2...);
    v.record("gamepad_p2", r.gamepad_p2...);
    v.record("netplay", r.netplay...);
    v.optional("window_scale", r.window_scale...);
    v.value("fullscreen", r.fullscreen...);
    v.value("scale_mode", r.scale_mode...);
    v.value("discord_presence", r.discord_presence...);
    v.record("enhancements", r.enhancements...);
    v.record("display_enh", r.display_enh...);
    v.value("gpu_backend", r.gpu_backend...);
    v.value("gamepads_enabled", r.gamepads_enabled...);
    v.value("allow_opposing_directions", r.allow_opposing_directions...);
  }

  // The file's bytes as a record, or the first fault: one sentence that names the key, what
  // it expects and the place (" at line L column C"), never the value found there.
  static qn_util::Result<NativeConfig, qn_util::Error> parse(qn_util::ByteView bytes);
  // This record (the file as it is now) with the changes that lead from `from` to `to` put on
  // top, key by key at every level of the file's form (one binding, one enhancement option):
  // whatever this record holds that those changes do not touch stays.
  qn_util::Result<NativeConfig, qn_util::Error> with_changes(const NativeConfig& from, const NativeConfig& to) const;
  // The same, none for any fault.
  static std::optional<NativeConfig> from_json(qn_util::ByteView bytes);
  // Pretty-printed, every key in file order; no newline after the last brace.
  qn_util::Result<std::string, qn_util::Error> to_json() const;

  // data_dir()/qn-native.json; never fails (a missing or bad file gives the defaults).
  static NativeConfig load();
  static NativeConfig load_from(const std::filesystem::path& path);
  // Errors: "create {dir}: {}", "encode config: {}", "write {path}: {}".
  qn_util::Result<qn_util::Status, qn_util::Error> save() const;
  qn_util::Result<qn_util::Status, qn_util::Error> save_to(const std::filesystem::path& path) const;

  friend bool operator==(const NativeConfig&, const NativeConfig&) = default;
};

struct LoadedConfig {
  enum class Outcome : uint8_t {
    Read,        // the file's settings
    Missing,     // no file there: the defaults, and the file may be created
    Unreadable,  // not a regular file, too large, or the system refused the read
    Malformed,   // read, but not a settings file
  };
  NativeConfig config;
  Outcome outcome = Outcome::Missing;
  // Unreadable: the system's or the reader's text; Malformed: the parser's sentence with
  // its line and column.
  std::string reason;

  bool refused() const { return outcome == Outcome::Unreadable || outcome == Outcome::Malformed; }
};
// The file at `path` and what became of it; the record is the defaults unless it was read.
LoadedConfig read_config_file(const std::filesystem::path& path);

// How data_dir reads the environment: the variable's value, or none when unset.
using EnvGetter = qn_util::EnvGetter;

// $XDG_DATA_HOME/qnrs, else $HOME/.local/share/qnrs, else ".qnrs-data" (relative to the
// working directory); a variable counts when set, valid UTF-8 and not empty. Creates nothing.
std::filesystem::path data_dir(const EnvGetter& env = qn_util::process_env);

}  // namespace qn_native::config
