#include "qn_native/command_line/windowed_args.hpp"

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

constexpr uint32_t MAX_SCALE = 8;
constexpr uint8_t MAX_NET_DELAY = 8;
constexpr uint8_t MAX_ROLLBACK_DELAY = 3;
constexpr uint64_t MAX_P2_FOLLOW = 600;
constexpr uint32_t MIN_PRESENT_SIDE = 64;
constexpr uint32_t MAX_PRESENT_SIDE = 8192;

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

Status parse_option(const std::string& option, ArgCursor& cur, ParseState& st) {
  NativeArgs& a = st.args;
  auto value = [&]() { return cur.native_arg_value(option); };

  // Options whose value is stored without a check.
  auto plain = [&](std::optional<std::string>& field) -> Status {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    field = std::move(*v);
    return qn_util::Status{};
  };
  auto on_off = [&](std::optional<bool>& field) -> Status {
    auto v = cur.native_on_off(option);
    if (!v) return qn_util::err(std::move(v.error()));
    field = *v;
    return qn_util::Status{};
  };
  auto scale_1_8 = [&](std::optional<uint32_t>& field) -> Status {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    const auto n = num::parse_unsigned<uint32_t>(*v);
    if (!n || *n < 1 || *n > MAX_SCALE)
      return fail_usage(option + " expects 1-" + std::to_string(MAX_SCALE) + ", got " + shown(*v));
    field = *n;
    return qn_util::Status{};
  };
  auto room = [&](CoopKind kind) -> Status {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    if (!qn_net::room_name_valid(*v))
      return fail_usage(option + ": room name must be 1-32 characters of A-Z a-z 0-9 _ -, got " + shown(*v));
    a.coop = CoopMode{kind, std::move(*v)};
    ++st.coop_options;
    return qn_util::Status{};
  };

  if (option == "--rom") return plain(a.rom);
  if (option == "--movie") return plain(a.movie);
  if (option == "--config") return plain(a.config);
  if (option == "--widescreen") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    if (!qn_ppu::wide::preset_tiles(*v))
      return fail_usage("--widescreen: expected off | 16:10 | 16:9 | 21:9 | a number 0-20, got " + shown(*v));
    a.widescreen = std::move(*v);
    return qn_util::Status{};
  }
  if (option == "--fill-left-clip") return on_off(a.fill_left_clip);
  if (option == "--fill-right-clip") return on_off(a.fill_right_clip);
  if (option == "--margin-sprites") return on_off(a.margin_sprites);
  if (option == "--wide-gameplay") return on_off(a.wide_gameplay);
  if (option == "--hd-pack") return plain(a.hd_pack);
  if (option == "--hd-scale") return scale_1_8(a.hd_scale);
  if (option == "--hd-record") return plain(a.hd_record);
  if (option == "--scale") return scale_1_8(a.scale);
  if (option == "--fullscreen") {
    a.fullscreen = true;
    return qn_util::Status{};
  }
  if (option == "--scale-mode") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    a.scale_mode = display::parse_scale_mode(*v);
    if (!a.scale_mode) return fail_usage("--scale-mode expects fit | integer, got " + shown(*v));
    return qn_util::Status{};
  }
  if (option == "--coop-local") {
    a.coop = CoopMode{CoopKind::Local, {}};
    ++st.coop_options;
    return qn_util::Status{};
  }
  if (option == "--coop-host") return room(CoopKind::Host);
  if (option == "--coop-join") return room(CoopKind::Join);
  if (option == "--signal") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    if (!qn_net::room_url(*v, "probe"))
      return fail_usage("--signal: expected ws://host[:port] or wss://host[:port], got " + shown(*v));
    a.signal = std::move(*v);
    return qn_util::Status{};
  }
  if (option == "--net-mode") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    a.net_mode = config::parse_net_mode(*v);
    if (!a.net_mode) return fail_usage("--net-mode expects rollback or lockstep, got " + shown(*v));
    return qn_util::Status{};
  }
  if (option == "--net-delay") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    const auto n = num::parse_unsigned<uint8_t>(*v);
    if (!n)
      return fail_usage("--net-delay expects a number 0-" + std::to_string(MAX_NET_DELAY) + ", got " + shown(*v));
    if (*n > MAX_NET_DELAY)
      return fail_usage("--net-delay expects 0-" + std::to_string(MAX_NET_DELAY) + ", got " + std::to_string(*n));
    a.net_delay = *n;
    return qn_util::Status{};
  }
  if (option == "--ice") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    auto ice = qn_net::ice::IceConfig::parse(*v);
    if (!ice) return fail_usage("--ice: " + ice.error().message());
    a.ice = std::move(*v);
    return qn_util::Status{};
  }
  if (option == "--p2-pad") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    a.p2_pad = num::parse_unsigned<uint64_t>(*v);
    if (!a.p2_pad) return fail_usage("--p2-pad expects a gamepad index (0-based), got " + shown(*v));
    return qn_util::Status{};
  }
  if (option == "--pad-map") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    config::GamepadBindings probe = config::GamepadBindings::defaults();
    if (auto applied = probe.apply_spec(*v); !applied) return fail_usage(applied.error().text);
    a.pad_map = std::move(*v);
    return qn_util::Status{};
  }
  if (option == "--p2-follow") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    const auto n = num::parse_unsigned<uint64_t>(*v);
    if (!n) return fail_usage("--p2-follow expects a frame delay, got " + shown(*v));
    if (*n > MAX_P2_FOLLOW)
      return fail_usage("--p2-follow " + std::to_string(*n) + " is out of range (0-" + std::to_string(MAX_P2_FOLLOW) +
                        ")");
    a.p2_follow = *n;
    return qn_util::Status{};
  }
  if (option == "--load-state") return plain(a.load_state);
  if (option == "--seed") return plain(a.seed);
  if (option == "--rando-flags") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    auto flags = qn_rando::flags::Flags::from_flag_string(*v);
    if (!flags) return fail_usage("--rando-flags: " + flags.error().message());
    a.rando_flags = std::move(*v);
    return qn_util::Status{};
  }
  if (option == "--rando-spoiler") return plain(a.rando_spoiler);
  if (option == "--sprite-ips") return plain(a.sprite_ips);
  if (option == "--no-traps") {
    a.no_traps = true;
    return qn_util::Status{};
  }
  if (option == "--no-discord") {
    a.no_discord = true;
    return qn_util::Status{};
  }
  if (option == "--enh-json") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    auto enh = parse_enh_arg(*v);
    if (!enh) return fail_usage(enh.error().text);
    a.enh = std::move(*enh);
    return qn_util::Status{};
  }
  if (option == "--display-enh-json") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    auto d = parse_display_enh_arg(*v);
    if (!d) return fail_usage(d.error().text);
    a.display_enh = *d;
    return qn_util::Status{};
  }
  if (option == "--camera-zoom") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    // NaN fails both comparisons, so it is refused with everything else outside 1..4.
    const auto z = num::parse_float(*v);
    if (!z || !(*z >= 1.0f && *z <= 4.0f))
      return fail("--camera-zoom: expected a number from 1 to 4, got " + shown(*v));
    a.camera_zoom = *z;
    return qn_util::Status{};
  }
  if (option == "--present-size") {
    auto v = value();
    if (!v) return qn_util::err(std::move(v.error()));
    auto size = parse_present_size(*v);
    if (!size) return qn_util::err(std::move(size.error()));
    a.present_size = *size;
    return qn_util::Status{};
  }
  return fail_usage("unknown flag " + shown(option));
}

Status end_checks(const ParseState& st) {
  const NativeArgs& a = st.args;
  if (st.coop_options >= 2) return fail_usage("pick one of --coop-local / --coop-host / --coop-join");
  if (a.net_mode && a.net_delay) {
    const bool rollback = *a.net_mode == config::NetMode::Rollback;
    const uint8_t max = rollback ? MAX_ROLLBACK_DELAY : MAX_NET_DELAY;
    if (*a.net_delay > max)
      return fail_usage("--net-delay " + std::to_string(*a.net_delay) + " is above the " +
                        config::net_mode_name(*a.net_mode) + " maximum of " + std::to_string(max));
  }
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

qn_util::Result<std::string, ArgError> ArgCursor::native_arg_value(std::string_view option) {
  if (done()) return fail_usage(std::string(option) + " expects a value");
  return next();
}

qn_util::Result<bool, ArgError> ArgCursor::native_on_off(std::string_view option) {
  auto v = native_arg_value(option);
  if (!v) return qn_util::err(std::move(v.error()));
  if (*v == "1" || *v == "on" || *v == "true") return true;
  if (*v == "0" || *v == "off" || *v == "false") return false;
  return fail_usage(std::string(option) + " expects on|off, got " + shown(*v));
}

qn_util::Result<NativeArgs, ArgError> parse_native_args(std::span<const std::string> args) {
  ParseState st;
  ArgCursor cur(args.empty() ? args : args.subspan(1));
  while (!cur.done()) {
    const std::string& option = cur.next();
    if (option == "-h" || option == "--help") return fail(std::string(USAGE));
    if (auto r = parse_option(option, cur, st); !r) return qn_util::err(std::move(r.error()));
  }
  if (auto r = end_checks(st); !r) return qn_util::err(std::move(r.error()));
  return std::move(st.args);
}

qn_util::Result<std::string, ArgError> json_arg_text(std::string_view option, const std::string& argument) {
  if (!argument.starts_with('@')) return argument;
  const std::string path = argument.substr(1);
  auto text = qn_util::read_file(path, MAX_JSON_ARG_BYTES);
  if (!text) return qn_util::err(ArgError{qn_util::with_context(std::string(option) + " " + shown(path) + ": ", text.error())});
  std::string json(text->begin(), text->end());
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

qn_util::Result<PresentSize, ArgError> parse_present_size(std::string_view argument) {
  const std::string_view text = qn_util::text::trim(argument);
  const size_t x = text.find_first_of("xX");
  if (x != std::string_view::npos) {
    const auto w = num::parse_unsigned<uint32_t>(text.substr(0, x));
    const auto h = num::parse_unsigned<uint32_t>(text.substr(x + 1));
    auto in_range = [](std::optional<uint32_t> v) { return v && *v >= MIN_PRESENT_SIDE && *v <= MAX_PRESENT_SIDE; };
    if (in_range(w) && in_range(h)) return PresentSize{*w, *h};
  }
  return fail("--present-size: expected WxH (e.g. 2560x1440), got " + shown(argument));
}

}  // namespace qn_native::app
