/*
 * Turns the windowed command line into a `NativeArgs` record using the `OPTIONS` table of names,
 * readers and value flags. `parse_native_args` skips the first argument and walks the rest with an
 * `ArgCursor`. `parse_option` finds each name in the table, takes its value through
 * `native_arg_value` when one is needed, and lets the reader check it and write it into a shared
 * `ParseState`. `end_checks` then applies rules that span several options, so their order on the
 * line does not matter. The JSON and present-size helpers at the end are shared with the headless
 * parser. A help flag comes back as an error whose text is the usage.
 */
#include "qn_native/command_line/windowed_args.hpp"

#include <array>

#include "qn_native/base/num.hpp"
#include "qn_native/settings/bindings.hpp"
#include "qn_net/ice.hpp"
#include "qn_net/room.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_rando/flags.hpp"
#include "qn_rando/request.hpp"
#include "qn_util/fs.hpp"
#include "qn_util/text.hpp"

namespace qn_native::app {

namespace {

using Status = qn_util::Result<qn_util::Status, ArgError>;

// JSON given as @PATH is a few kilobytes; the ceiling only keeps a wrong path harmless.
constexpr size_t MAX_JSON_ARG_BYTES = 4u << 20;

// Shared ceiling of `--hd-scale` and `--scale`, both read by `scale_1_8`.
constexpr uint32_t MAX_SCALE = 8;
// Lockstep ceiling for `--net-delay`, and the only bound that `net_delay` itself checks.
constexpr uint8_t MAX_NET_DELAY = 8;
// Rollback ceiling, applied in `end_checks` only when `--net-mode` is also given.
constexpr uint8_t MAX_ROLLBACK_DELAY = 3;
// Ceiling for `--p2-follow`: 600 frames.
constexpr uint64_t MAX_P2_FOLLOW = 600;
// Smallest side `parse_present_size` accepts, in pixels.
constexpr uint32_t MIN_PRESENT_SIDE = 64;
constexpr uint32_t MAX_PRESENT_SIDE = 8192;

// Wraps the text as an `ArgError` with no usage text appended.
qn_util::Err<ArgError> fail(std::string text) { return qn_util::err(ArgError{{std::move(text)}}); }

// "{message}\n{usage}": most command-line errors end with the usage text.
qn_util::Err<ArgError> fail_usage(std::string message) {
  message += '\n';
  message += USAGE;
  return fail(std::move(message));
}

// Everything one run of the parser has seen besides the record itself.
struct ParseState {
  NativeArgs args;
  unsigned coop_options = 0;
};

// One option's reader: checks its value (the next argument, whatever it looks like; none for
// an option that takes none) and stores it. `option` is the name as typed.
using Reader = Status (*)(const std::string& option, std::string value, ParseState& st);

Status ok() { return qn_util::Status{}; }

// Options whose value is stored without a check.
template <std::optional<std::string> NativeArgs::*Field>
Status plain(const std::string&, std::string v, ParseState& st) {
  st.args.*Field = std::move(v);
  return ok();
}

// Stores the parsed boolean for an on|off option named by the template field, refusing anything
// `parse_on_off` rejects.
template <std::optional<bool> NativeArgs::*Field>
Status on_off(const std::string& option, std::string v, ParseState& st) {
  const auto on = num::parse_on_off(v);
  if (!on) return fail_usage(option + " expects on|off, got " + shown(v));
  st.args.*Field = *on;
  return ok();
}

// Accepts 1..8. For example "--scale 0" and "--scale 9" are both refused with the option's own
// name.
template <std::optional<uint32_t> NativeArgs::*Field>
Status scale_1_8(const std::string& option, std::string v, ParseState& st) {
  const auto n = num::parse_unsigned<uint32_t>(v);
  if (!n || *n < 1 || *n > MAX_SCALE)
    return fail_usage(option + " expects 1-" + std::to_string(MAX_SCALE) + ", got " + shown(v));
  st.args.*Field = *n;
  return ok();
}

// Sets a boolean field for an option that takes no value.
template <bool NativeArgs::*Field>
Status flag(const std::string&, std::string, ParseState& st) {
  st.args.*Field = true;
  return ok();
}

// Each co-op option overwrites `coop`, so only the counter shows that an earlier one was given.
template <CoopKind Kind>
Status room(const std::string& option, std::string v, ParseState& st) {
  if (!qn_net::room_name_valid(v))
    return fail_usage(option + ": room name must be 1-32 characters of A-Z a-z 0-9 _ -, got " + shown(v));
  st.args.coop = CoopMode{Kind, std::move(v)};
  ++st.coop_options;
  return ok();
}

// Returns the usage as an error, which stops parsing at the help flag. It is recognised only where
// an option name is expected, so "--rom --help" takes "--help" as the ROM path.
Status help(const std::string&, std::string, ParseState&) { return fail(std::string(USAGE)); }

Status widescreen(const std::string&, std::string v, ParseState& st) {
  if (!qn_ppu::wide::preset_tiles(v))
    return fail_usage("--widescreen: expected off | 16:10 | 16:9 | 21:9 | a number 0-20, got " + shown(v));
  st.args.widescreen = std::move(v);
  return ok();
}

Status scale_mode(const std::string&, std::string v, ParseState& st) {
  st.args.scale_mode = display::parse_scale_mode(v);
  if (!st.args.scale_mode) return fail_usage("--scale-mode expects fit | integer, got " + shown(v));
  return ok();
}

Status coop_local(const std::string&, std::string, ParseState& st) {
  st.args.coop = CoopMode{CoopKind::Local, {}};
  ++st.coop_options;
  return ok();
}

// Validity is tested by building a URL for a throwaway room name; only whether that succeeds
// matters.
Status signal(const std::string&, std::string v, ParseState& st) {
  if (!qn_net::room_url(v, "probe"))
    return fail_usage("--signal: expected ws://host[:port] or wss://host[:port], got " + shown(v));
  st.args.signal = std::move(v);
  return ok();
}

Status net_mode(const std::string&, std::string v, ParseState& st) {
  st.args.net_mode = config::parse_net_mode(v);
  if (!st.args.net_mode) return fail_usage("--net-mode expects rollback or lockstep, got " + shown(v));
  return ok();
}

// Two refusals. Text that does not parse as a `uint8_t` gets the first; a parsed number above 8,
// such as 9, gets the second, which shows the number.
Status net_delay(const std::string&, std::string v, ParseState& st) {
  const auto n = num::parse_unsigned<uint8_t>(v);
  if (!n) return fail_usage("--net-delay expects a number 0-" + std::to_string(MAX_NET_DELAY) + ", got " + shown(v));
  if (*n > MAX_NET_DELAY)
    return fail_usage("--net-delay expects 0-" + std::to_string(MAX_NET_DELAY) + ", got " + std::to_string(*n));
  st.args.net_delay = *n;
  return ok();
}

// The ICE spec is parsed only to validate it; the raw text is stored.
Status ice(const std::string&, std::string v, ParseState& st) {
  auto parsed = qn_net::ice::IceConfig::parse(v);
  if (!parsed) return fail_usage("--ice: " + parsed.error().message());
  st.args.ice = std::move(v);
  return ok();
}

// Any unsigned index is stored; the field is written before the check.
Status p2_pad(const std::string&, std::string v, ParseState& st) {
  st.args.p2_pad = num::parse_unsigned<uint64_t>(v);
  if (!st.args.p2_pad) return fail_usage("--p2-pad expects a gamepad index (0-based), got " + shown(v));
  return ok();
}

// The spec is applied to a throwaway copy of the default bindings as a probe. Only the spec text
// is kept.
Status pad_map(const std::string&, std::string v, ParseState& st) {
  config::GamepadBindings probe = config::GamepadBindings::defaults();
  if (auto applied = probe.apply_spec(v); !applied) return fail_usage(applied.error().text);
  st.args.pad_map = std::move(v);
  return ok();
}

Status p2_follow(const std::string&, std::string v, ParseState& st) {
  const auto n = num::parse_unsigned<uint64_t>(v);
  if (!n) return fail_usage("--p2-follow expects a frame delay, got " + shown(v));
  if (*n > MAX_P2_FOLLOW)
    return fail_usage("--p2-follow " + std::to_string(*n) + " is out of range (0-" + std::to_string(MAX_P2_FOLLOW) + ")");
  st.args.p2_follow = *n;
  return ok();
}

Status rando_flags(const std::string&, std::string v, ParseState& st) {
  auto flags = qn_rando::flags::Flags::from_flag_string(v);
  if (!flags) return fail_usage("--rando-flags: " + flags.error().message());
  st.args.rando_flags = std::move(v);
  return ok();
}

Status enh_json(const std::string&, std::string v, ParseState& st) {
  auto enh = parse_enh_arg(v);
  // Every refusal, including an unreadable @PATH, gets the usage text appended here.
  if (!enh) return fail_usage(enh.error().text);
  st.args.enh = std::move(*enh);
  return ok();
}

Status display_enh_json(const std::string&, std::string v, ParseState& st) {
  auto d = parse_display_enh_arg(v);
  if (!d) return fail_usage(d.error().text);
  // Stores the clamped value returned by `parse_display_enh_arg`.
  st.args.display_enh = *d;
  return ok();
}

Status camera_zoom(const std::string&, std::string v, ParseState& st) {
  // NaN fails both comparisons, so it is refused with everything else outside 1..4.
  const auto z = num::parse_float(v);
  if (!z || !(*z >= 1.0f && *z <= 4.0f)) return fail("--camera-zoom: expected a number from 1 to 4, got " + shown(v));
  st.args.camera_zoom = *z;
  return ok();
}

Status present_size(const std::string&, std::string v, ParseState& st) {
  auto size = parse_present_size(v);
  // Passed on unchanged, without the usage text.
  if (!size) return qn_util::err(std::move(size.error()));
  st.args.present_size = *size;
  return ok();
}

// With `takes_value` false, the reader gets an empty value and no argument is consumed.
struct Option {
  std::string_view name;
  Reader read;
  bool takes_value = true;
};

// Every option the parser reads, with its reader, in the order of the usage text; the
// usage's synopsis and option list are checked against it.
constexpr std::array<Option, 37> OPTIONS{{
    {"--rom", plain<&NativeArgs::rom>},
    {"--movie", plain<&NativeArgs::movie>},
    {"--config", plain<&NativeArgs::config>},
    {"--widescreen", widescreen},
    {"--fill-left-clip", on_off<&NativeArgs::fill_left_clip>},
    {"--fill-right-clip", on_off<&NativeArgs::fill_right_clip>},
    {"--margin-sprites", on_off<&NativeArgs::margin_sprites>},
    {"--wide-gameplay", on_off<&NativeArgs::wide_gameplay>},
    {"--hd-pack", plain<&NativeArgs::hd_pack>},
    {"--hd-scale", scale_1_8<&NativeArgs::hd_scale>},
    {"--hd-record", plain<&NativeArgs::hd_record>},
    {"--scale", scale_1_8<&NativeArgs::scale>},
    {"--fullscreen", flag<&NativeArgs::fullscreen>, false},
    {"--scale-mode", scale_mode},
    {"--coop-local", coop_local, false},
    {"--coop-host", room<CoopKind::Host>},
    {"--coop-join", room<CoopKind::Join>},
    {"--signal", signal},
    {"--net-mode", net_mode},
    {"--net-delay", net_delay},
    {"--ice", ice},
    {"--p2-pad", p2_pad},
    {"--pad-map", pad_map},
    {"--p2-follow", p2_follow},
    {"--load-state", plain<&NativeArgs::load_state>},
    {"--seed", plain<&NativeArgs::seed>},
    {"--rando-flags", rando_flags},
    {"--rando-spoiler", plain<&NativeArgs::rando_spoiler>},
    {"--sprite-ips", plain<&NativeArgs::sprite_ips>},
    {"--no-traps", flag<&NativeArgs::no_traps>, false},
    {"--no-discord", flag<&NativeArgs::no_discord>, false},
    {"--enh-json", enh_json},
    {"--display-enh-json", display_enh_json},
    {"--camera-zoom", camera_zoom},
    {"--present-size", present_size},
    // The help text is the answer, handed back as the error text the entry prints.
    {"-h", help, false},
    {"--help", help, false},
}};

// A linear scan of the table; the first entry with the exact name handles the option.
Status parse_option(const std::string& option, ArgCursor& cur, ParseState& st) {
  for (const Option& o : OPTIONS) {
    if (o.name != option) continue;
    if (!o.takes_value) return o.read(option, {}, st);
    auto v = cur.native_arg_value(option);
    if (!v) return qn_util::err(std::move(v.error()));
    return o.read(option, std::move(*v), st);
  }
  return fail_usage("unknown flag " + shown(option));
}

Status end_checks(const ParseState& st) {
  const NativeArgs& a = st.args;
  // Two co-op options of any kind, or the same one twice, are refused.
  if (st.coop_options >= 2) return fail_usage("pick one of --coop-local / --coop-host / --coop-join");
  if (a.net_mode && a.net_delay) {
    const bool rollback = *a.net_mode == config::NetMode::Rollback;
    // For example, "--net-mode rollback --net-delay 5" is refused against 3, while lockstep with 5
    // passes under 8.
    const uint8_t max = rollback ? MAX_ROLLBACK_DELAY : MAX_NET_DELAY;
    if (*a.net_delay > max)
      return fail_usage("--net-delay " + std::to_string(*a.net_delay) + " is above the " +
                        config::net_mode_name(*a.net_mode) + " maximum of " + std::to_string(max));
  }
  // Netplay means hosting or joining; local co-op may still play a movie.
  const bool online = a.coop.kind == CoopKind::Host || a.coop.kind == CoopKind::Join;
  if (online && a.movie)
    return fail_usage(
        "netplay and movie playback are mutually exclusive: a movie would override the pads the session confirms");
  // The randomizer request owns the rule of which of its options need which; without a
  // sprite patch to read, forming it here touches no file.
  if (a.rando_spoiler && !a.sprite_ips) {
    auto request = qn_rando::request::RandoSpec::from_cli(a.seed, a.rando_flags, a.rando_spoiler, std::nullopt);
    if (!request) return fail_usage(request.error().text);
  }
  return qn_util::Status{};
}

}  // namespace

// Lists the names in table order, -h and --help included.
std::vector<std::string_view> windowed_option_names() {
  std::vector<std::string_view> names;
  for (const Option& o : OPTIONS) names.push_back(o.name);
  return names;
}

// Takes the next argument whatever it looks like; only an exhausted cursor is refused.
qn_util::Result<std::string, ArgError> ArgCursor::native_arg_value(std::string_view option) {
  if (done()) return fail_usage(std::string(option) + " expects a value");
  return next();
}

qn_util::Result<NativeArgs, ArgError> parse_native_args(std::span<const std::string> args) {
  ParseState st;
  // An empty list gives a cursor over nothing, so `end_checks` runs on the defaults.
  ArgCursor cur(args.empty() ? args : args.subspan(1));
  while (!cur.done()) {
    const std::string& option = cur.next();
    if (auto r = parse_option(option, cur, st); !r) return qn_util::err(std::move(r.error()));
  }
  // Runs only after every option is read, so cross-option rules see the final values.
  if (auto r = end_checks(st); !r) return qn_util::err(std::move(r.error()));
  return std::move(st.args);
}

// A leading @ means a file path; anything else is the JSON text itself.
qn_util::Result<std::string, ArgError> json_arg_text(std::string_view option, const std::string& argument) {
  if (!argument.starts_with('@')) return argument;
  const std::string path = argument.substr(1);
  // The read is capped at 4 << 20 bytes, which is 4194304. Its error is prefixed with the option
  // and the path.
  auto text = qn_util::read_file(path, MAX_JSON_ARG_BYTES);
  if (!text) return qn_util::err(ArgError{qn_util::with_context(std::string(option) + " " + shown(path) + ": ", text.error())});
  std::string json(text->begin(), text->end());
  // Refuses a file whose bytes are not valid UTF-8, before the JSON reader sees them.
  if (!qn_util::text::is_utf8(json))
    return fail(std::string(option) + " " + shown(path) + ": stream did not contain valid UTF-8");
  return json;
}

qn_util::Result<qn_core::enh::Enhancements, ArgError> parse_enh_arg(const std::string& argument) {
  auto text = json_arg_text("--enh-json", argument);
  if (!text) return qn_util::err(std::move(text.error()));
  // The reader's excerpts of the argument come masked.
  auto enh = qn_core::enh::Enhancements::from_json(*text);
  if (!enh) return fail("--enh-json: " + enh.error().message());
  return std::move(*enh);
}

qn_util::Result<qn_core::enh::display::DisplayEnh, ArgError> parse_display_enh_arg(const std::string& argument) {
  auto text = json_arg_text("--display-enh-json", argument);
  if (!text) return qn_util::err(std::move(text.error()));
  auto d = qn_core::enh::display::DisplayEnh::from_json(*text);
  if (!d) return fail("--display-enh-json: " + d.error().message());
  return d->clamped();
}

// Surrounding whitespace is trimmed first. For example " 2560x1440 " gives 2560x1440. Each side
// must be 64..8192, so "32x32" is refused.
qn_util::Result<PresentSize, ArgError> parse_present_size(std::string_view argument) {
  const std::string_view text = qn_util::text::trim(argument);
  const size_t x = text.find_first_of("xX");
  if (x != std::string_view::npos) {
    const auto w = num::parse_unsigned<uint32_t>(text.substr(0, x));
    const auto h = num::parse_unsigned<uint32_t>(text.substr(x + 1));
    auto in_range = [](std::optional<uint32_t> v) { return v && *v >= MIN_PRESENT_SIDE && *v <= MAX_PRESENT_SIDE; };
    if (in_range(w) && in_range(h)) return PresentSize{*w, *h};
  }
  // Every refusal, whether no x was found or a side was out of range, gets this one message
  // quoting the untrimmed argument.
  return fail("--present-size: expected WxH (e.g. 2560x1440), got " + shown(argument));
}

}  // namespace qn_native::app
