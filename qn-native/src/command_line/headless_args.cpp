/*
 * Turns the `--headless` command line into a `HeadlessArgs` record, or into a help request or an
 * `ArgsError`. `parse_headless_args` first checks that `--headless` appears anywhere and that no
 * help flag appears anywhere. It then walks every argument after the first with an `ArgCursor`.
 * Each option goes to `parse_option`, which takes its value through `value_of`, checks it and
 * writes it into the record. The first refused option ends the parse. After parsing, `wide_tiles`
 * derives the margin width from what was stored.
 */
#include "qn_native/command_line/headless_args.hpp"

#include <algorithm>
#include <charconv>

#include "qn_native/base/num.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_rando/flags.hpp"

namespace qn_native::headless {

// The help text for headless runs. `fail_usage` also appends it to most refusals; the ones made
// with plain `fail` (`--frames`, `--actors-every`, `--camera-zoom`, `--present-size`) come without
// it.
const std::string_view USAGE =
    "usage: qn-native --headless [--snapshot S] [--movie M] [--frames N] [--dump facts.json] [--dump-frame out.png]\n"
    "  --snapshot S    raw 2048-byte CPU-RAM image as initial state (WRAM starts zeroed)\n"
    "  --sram F        8192-byte battery-RAM image (the app's sram.sav) loaded into WRAM before stepping\n"
    "  --rom PATH      cartridge ROM (else $QN_ROM, else an empty cartridge slot)\n"
    "  --movie M       .fm2/.bk2 input track to play back (played as recorded; nothing is verified)\n"
    "  --frames N      frames to emulate (default 0: smoke when no --movie, whole track with --movie)\n"
    "  --dump PATH     write GameFacts JSON of the final state here\n"
    "  --dump-frame P  write the final frame here as a PNG (display palette)\n"
    "  --dump-at L,P   after each 1-based frame in LIST write PREFIX N .png\n"
    "                  (`450,472,palace` writes palace450.png + palace472.png)\n"
    "  --dump-actors P write JSON Lines of player/enemy actor anchors, clips, OAM\n"
    "                  boxes and collision boxes: each --dump-at frame, every\n"
    "                  --actors-every N frames, and the final frame\n"
    "  --actors-every N\n"
    "                  also record --dump-actors every N stepped frames\n"
    "  --widescreen P  widescreen margins: off | 16:10 | 16:9 | 21:9 | N tiles per side (0-20)\n"
    "  --dump-wide P   write the composed widescreen PNG here (needs a ROM for CHR;\n"
    "                  implies --widescreen 16:9 when that flag is absent)\n"
    "  --margin-sprites on|off\n"
    "                  side-view enemies, NPCs and items outside the window in the\n"
    "                  widescreen margins (display only; default on)\n"
    "  --wide-gameplay on|off\n"
    "                  enemies spawn and live in the widescreen margins (default off\n"
    "                  here: it changes gameplay, so movies desync; needs a margin)\n"
    "  --coop          enable two-Tovan co-op (pad 2 drives a second Tovan in side-view)\n"
    "  --p2-hold MASK  hold this pad-2 byte every frame (decimal or 0x..; with --coop)\n"
    "  --p2-mirror     pad 2 copies pad 1 every frame (with --coop)\n"
    "  --p2-follow N   pad 2 replays the movie's pad 1 N frames late, minus Start and\n"
    "                  Select (with --coop and --movie)\n"
    "  --load-state P  load this .qnsnap save state before the first frame (as F7)\n"
    "  --dump-coop P   write the co-op status JSON here\n"
    "  --hd-pack DIR   HD graphics pack directory (the one holding pack.json); read\n"
    "                  whenever given, so alone it checks the pack\n"
    "  --hd-scale N    output multiplier 1-8 for --dump-present (default 1)\n"
    "  --dump-present P\n"
    "                  write the fully composed RGBA PNG here (widescreen + HD pack +\n"
    "                  scale: exactly what the windowed frontend presents)\n"
    "  --surface WxH   draw --dump-present into a WxH screen exactly as the window /\n"
    "                  fullscreen scales it (e.g. 2560x1600; black borders included)\n"
    "  --scale-mode M  fit (default) | integer, for --surface\n"
    "  --seed TEXT     randomizer seed (needs a ROM; see README.md)\n"
    "  --rando-flags S randomizer flag string ('1' = no changes)\n"
    "  --rando-spoiler P\n"
    "                  write the randomizer spoiler log to P\n"
    "  --sprite-ips P  your own player-sprite IPS patch, applied by the randomizer\n"
    "  --no-traps      (every routine runs as interpreted ROM code, without the native routines: slow)\n"
    "  --enh-json J    gameplay enhancements as JSON (inline or @PATH; off by default,\n"
    "                  applies with --movie too). See README.md\n"
    "  --display-enh-json J\n"
    "                  display-only enhancements as JSON (inline or @PATH)\n"
    "  --camera-zoom Z magnify the gameplay view around Tovan, 1 (off) to 4; with\n"
    "                  it (or --present-size) --dump-at writes the presented RGBA\n"
    "                  frame (--hd-pack, --hd-scale, --widescreen, camera) instead\n"
    "                  of the 256x240 indexed one\n"
    "  --present-size WxH\n"
    "                  present at exactly W x H (H/240 px per NES line)\n"
    "  --help          print this text\n"
    "exit codes: 0 ran, or printed this help\n"
    "            2 refused: a bad command line, a request that lacks what it needs (a ROM, a margin),\n"
    "              or an input whose content or size is wrong (ROM, movie, snapshot, battery RAM,\n"
    "              save state, HD pack, sprite patch, @PATH): a file larger than any such input is\n"
    "              refused for its size\n"
    "            3 is not used\n"
    "            4 a file could not be read (missing, no regular file, no permission) or written";

namespace {

// Upper bound for `--hd-scale`, kept equal to the 1-8 that the usage text promises.
constexpr uint32_t MAX_HD_SCALE = 8;
// Per-side bound for `--surface` width and height; the lower bound is 1.
constexpr uint32_t MAX_SURFACE_SIDE = 8192;

using Check = qn_util::Result<qn_util::Status, ArgsError>;

// Wraps the text as an `ArgsError` with no usage text appended.
qn_util::Err<ArgsError> fail(std::string text) { return qn_util::err(ArgsError{{std::move(text)}}); }

// "{message}\n{usage}".
qn_util::Err<ArgsError> fail_usage(std::string message) {
  message += '\n';
  message += USAGE;
  return fail(std::move(message));
}

// "0x" or "0X" and at least one more character: a hexadecimal byte (an optional "+" before
// the digits); anything else: a decimal byte.
std::optional<uint8_t> parse_byte(std::string_view text) {
  // Only a text of at least two characters starting with 0x or 0X takes the hex branch. A lone "0"
  // or "12" is read as decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::string_view digits = text.substr(2);
    // One optional plus sign is dropped, so "0x+1F" reads as 1F, which is 31.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // Every remaining character must be a hex digit. "0x" alone leaves no digits and is refused
    // here, as is "0x1G".
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
      return std::nullopt;
    uint8_t value = 0;
    // `from_chars` into a `uint8_t` reports out-of-range for values above 0xFF. For example
    // "0x100" fails here even though all its characters are hex digits.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The end check refuses a number that `from_chars` stopped short of.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }
  // Decimal text is accepted or refused exactly as `num::parse_unsigned<uint8_t>` decides.
  return num::parse_unsigned<uint8_t>(text);
}

// A JSON option's error: a file it names that could not be read is no usage error, and
// comes without the usage text.
qn_util::Err<ArgsError> refused_file(const app::ArgError& e) {
  // An unreadable file keeps its error whole, with no usage text appended.
  if (e.unreadable()) return qn_util::err(ArgsError{e});
  // Any other JSON refusal becomes a usage error carrying the reader's message.
  return fail_usage(e.text);
}

// "WxH" split at the first x or X, each side a plain decimal 1..8192.
std::optional<app::PresentSize> parse_surface(std::string_view text) {
  // Splits at the first x or X. For "2560x1600", w is 2560 and h is 1600; text with no x is
  // refused.
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = num::parse_unsigned<uint32_t>(text.substr(0, x));
  const auto h = num::parse_unsigned<uint32_t>(text.substr(x + 1));
  // Each side must parse and lie in 1..8192. "0x600" fails on its width and "100x9000" on its
  // height.
  auto in_range = [](std::optional<uint32_t> v) { return v && *v >= 1 && *v <= MAX_SURFACE_SIDE; };
  if (!in_range(w) || !in_range(h)) return std::nullopt;
  return app::PresentSize{*w, *h};
}

// A chain of name comparisons, each returning at once. A name matched by none of them falls
// through to the unknown-flag refusal at the end.
Check parse_option(const std::string& option, app::ArgCursor& it, HeadlessArgs& a) {
  // The option's value handed to `check`, or the missing-value error.
  auto with_value = [&](auto check) -> Check {
    auto v = value_of(it, option);
    if (!v) return qn_util::err(std::move(v.error()));
    return check(static_cast<const std::string&>(*v));
  };
  // Stores the value unchecked. Repeating such an option overwrites the field, so the last
  // occurrence wins.
  auto plain = [&](std::optional<std::string>& field) -> Check {
    auto v = value_of(it, option);
    if (!v) return qn_util::err(std::move(v.error()));
    field = std::move(*v);
    return qn_util::Status{};
  };
  // Setting a flag twice has the same effect as once.
  auto flag = [](bool& field) -> Check {
    field = true;
    return qn_util::Status{};
  };

  // Already detected by `is_headless`, so here it is accepted as a no-op wherever it stands.
  if (option == "--headless") return qn_util::Status{};
  if (option == "--snapshot") return plain(a.snapshot);
  if (option == "--sram") return plain(a.sram);
  if (option == "--rom") return plain(a.rom);
  if (option == "--movie") return plain(a.movie);
  // Any non-negative decimal count is accepted, 0 included, which the usage text gives its own
  // meaning.
  if (option == "--frames") {
    return with_value([&](const std::string& v) -> Check {
      const auto n = num::parse_unsigned<uint64_t>(v);
      if (!n) return fail("--frames expects a non-negative integer, got " + app::shown(v));
      a.frames = *n;
      return qn_util::Status{};
    });
  }
  if (option == "--dump") return plain(a.dump);
  if (option == "--dump-frame") return plain(a.dump_frame);
  if (option == "--dump-at") return plain(a.dump_at);
  if (option == "--dump-actors") return plain(a.dump_actors);
  // Zero is refused: a period of 0 frames would never advance.
  if (option == "--actors-every") {
    return with_value([&](const std::string& v) -> Check {
      const auto n = num::parse_unsigned<uint64_t>(v);
      if (!n || *n == 0) return fail("--actors-every expects a positive frame count, got " + app::shown(v));
      a.actors_every = *n;
      return qn_util::Status{};
    });
  }
  if (option == "--widescreen") {
    return with_value([&](const std::string& v) -> Check {
      // Only validated here; the preset text itself is stored, and `wide_tiles` resolves it again
      // later.
      if (!qn_ppu::wide::preset_tiles(v))
        return fail_usage("--widescreen expects off | 16:10 | 16:9 | 21:9 | a number 0-20, got " + app::shown(v));
      a.widescreen = v;
      return qn_util::Status{};
    });
  }
  if (option == "--dump-wide") return plain(a.dump_wide);
  if (option == "--margin-sprites") {
    return with_value([&](const std::string& v) -> Check {
      // Only the exact lowercase words "on" and "off" are accepted here.
      if (v != "on" && v != "off") return fail_usage("--margin-sprites expects on | off, got " + app::shown(v));
      a.margin_sprites = v == "on";
      return qn_util::Status{};
    });
  }
  if (option == "--wide-gameplay") {
    return with_value([&](const std::string& v) -> Check {
      const auto on = num::parse_on_off(v);
      if (!on) return fail_usage("--wide-gameplay expects on|off, got " + app::shown(v));
      a.wide_gameplay = *on;
      return qn_util::Status{};
    });
  }
  if (option == "--coop") return flag(a.coop);
  if (option == "--p2-hold") {
    return with_value([&](const std::string& v) -> Check {
      // Accepts decimal or 0x-prefixed hex through `parse_byte`. For example "0x08" and "8" both
      // store 8.
      const auto b = parse_byte(v);
      if (!b) return fail_usage("--p2-hold expects a byte 0-255 (decimal or 0x..), got " + app::shown(v));
      a.p2_hold = *b;
      return qn_util::Status{};
    });
  }
  if (option == "--p2-mirror") return flag(a.p2_mirror);
  if (option == "--p2-follow") {
    return with_value([&](const std::string& v) -> Check {
      // No upper bound is checked here; any unsigned 64-bit delay is stored.
      const auto n = num::parse_unsigned<uint64_t>(v);
      if (!n) return fail_usage("--p2-follow expects a frame delay, got " + app::shown(v));
      a.p2_follow = *n;
      return qn_util::Status{};
    });
  }
  if (option == "--load-state") return plain(a.load_state);
  if (option == "--dump-coop") return plain(a.dump_coop);
  if (option == "--hd-pack") return plain(a.hd_pack);
  if (option == "--hd-scale") {
    return with_value([&](const std::string& v) -> Check {
      const auto n = num::parse_unsigned<uint32_t>(v);
      // "0" and "9" are both refused; 1 through 8 are stored.
      if (!n || *n < 1 || *n > MAX_HD_SCALE)
        return fail_usage("--hd-scale expects 1-" + std::to_string(MAX_HD_SCALE) + ", got " + app::shown(v));
      a.hd_scale = *n;
      return qn_util::Status{};
    });
  }
  if (option == "--dump-present") return plain(a.dump_present);
  if (option == "--surface") {
    return with_value([&](const std::string& v) -> Check {
      // The field is written before the check. On failure the whole parse fails anyway, so the
      // partial value is never used.
      a.surface = parse_surface(v);
      if (!a.surface) return fail_usage("--surface expects WxH (1-8192 each), got " + app::shown(v));
      return qn_util::Status{};
    });
  }
  if (option == "--scale-mode") {
    return with_value([&](const std::string& v) -> Check {
      a.scale_mode = display::parse_scale_mode(v);
      if (!a.scale_mode) return fail_usage("--scale-mode expects fit | integer, got " + app::shown(v));
      return qn_util::Status{};
    });
  }
  if (option == "--seed") return plain(a.seed);
  if (option == "--rando-flags") {
    return with_value([&](const std::string& v) -> Check {
      // The flag string is parsed only to validate it. The raw text is what gets stored.
      if (auto flags = qn_rando::flags::Flags::from_flag_string(v); !flags)
        return fail_usage("--rando-flags: " + flags.error().message());
      a.rando_flags = v;
      return qn_util::Status{};
    });
  }
  if (option == "--rando-spoiler") return plain(a.rando_spoiler);
  if (option == "--sprite-ips") return plain(a.sprite_ips);
  if (option == "--no-traps") return flag(a.no_traps);
  if (option == "--enh-json") {
    return with_value([&](const std::string& v) -> Check {
      // An @PATH is read now, during argument parsing, so a missing file fails the command line.
      auto enh = app::parse_enh_arg(v);
      if (!enh) return refused_file(enh.error());
      a.enh_json = std::move(*enh);
      return qn_util::Status{};
    });
  }
  if (option == "--display-enh-json") {
    return with_value([&](const std::string& v) -> Check {
      auto d = app::parse_display_enh_arg(v);
      if (!d) return refused_file(d.error());
      // `parse_display_enh_arg` returns a clamped value, so the JSON stored here holds the clamped
      // settings, not the text as given.
      a.display_enh_json = d->to_json();
      return qn_util::Status{};
    });
  }
  if (option == "--camera-zoom") {
    return with_value([&](const std::string& v) -> Check {
      // NaN fails both comparisons, so it is refused with everything else outside 1..4.
      const auto z = num::parse_float(v);
      if (!z || !(*z >= 1.0f && *z <= 4.0f))
        return fail("--camera-zoom: expected a number from 1 to 4, got " + app::shown(v));
      a.camera_zoom = *z;
      return qn_util::Status{};
    });
  }
  if (option == "--present-size") {
    return with_value([&](const std::string& v) -> Check {
      auto size = app::parse_present_size(v);
      // The error text already names the option, so it is passed on without the usage text.
      if (!size) return fail(std::move(size.error().text));
      a.present_size = *size;
      return qn_util::Status{};
    });
  }
  return fail_usage("unknown flag " + app::shown(option));
}

}  // namespace

// A given `--widescreen` resolves through its preset; it was checked at parse time, so the
// `value_or(0)` fallback only covers an unresolvable text. With no `--widescreen`, `--dump-wide`
// alone yields 11 tiles per side, the figure the windowed usage gives for 16:9; otherwise 0.
uint8_t HeadlessArgs::wide_tiles() const {
  if (widescreen) return qn_ppu::wide::preset_tiles(*widescreen).value_or(0);
  return dump_wide ? 11 : 0;
}

// Scans every argument, values included, so "--rom --headless" also counts as headless.
bool is_headless(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& a) { return a == "--headless"; });
}

// Takes the next argument whatever it looks like. Only an exhausted cursor is refused, with the
// usage text.
qn_util::Result<std::string, ArgsError> value_of(app::ArgCursor& it, std::string_view flag) {
  if (it.done()) return fail_usage(std::string(flag) + " expects a value");
  return it.next();
}

ParseOutcome parse_headless_args(std::span<const std::string> args) {
  if (!is_headless(args)) return NotHeadless{};
  // Help wins wherever it stands, even as another option's value.
  if (std::ranges::any_of(args, [](const std::string& a) { return a == "-h" || a == "--help"; })) return HelpWanted{};
  HeadlessArgs parsed;
  // Skips the first argument. This is valid because `is_headless` has already found at least one
  // element.
  app::ArgCursor it(args.subspan(1));
  while (!it.done()) {
    const std::string& option = it.next();
    // The first refused option ends the parse; later options are never looked at.
    if (auto r = parse_option(option, it, parsed); !r) return std::move(r.error());
  }
  return parsed;
}

}  // namespace qn_native::headless
