/*
 * Tests the windowed command-line parser and its number readers through small helpers that prepend
 * a program name and reduce a result to its error text or "accepted". Cases cover each option
 * landing in its NativeArgs field, exact error texts with and without the trailing usage text,
 * combinations the cross-checks allow or refuse, help handling, and JSON values read from "@file".
 * One test parses the usage text itself and checks that its synopsis and option list name exactly
 * the options in the parser's table.
 */
#include "qn_native/command_line/windowed_args.hpp"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/base/num.hpp"
#include "qn_util_testkit/temp_dir.hpp"

using qn_native::app::CoopKind;
using qn_native::app::NativeArgs;
using qn_native::app::parse_native_args;
using qn_native::app::USAGE;

namespace {

// Puts a program name ahead of the given words, as argv would have it, and parses them.
qn_util::Result<NativeArgs, qn_native::app::ArgError> parse(std::initializer_list<const char*> list) {
  std::vector<std::string> args{"qn-native"};
  for (const char* a : list) args.emplace_back(a);
  return parse_native_args(args);
}

std::string error_of(std::initializer_list<const char*> list) {
  auto r = parse(list);
  // A success collapses to "accepted", so one string comparison covers both outcomes.
  return r.ok() ? "accepted" : r.error().text;
}

// Most parse errors are the message, a newline, then the full usage text.
std::string with_usage(const std::string& message) { return message + "\n" + std::string(USAGE); }

}  // namespace

TEST(NumberForms, PlainUnsignedDecimalWithExactWidth) {
  using qn_native::num::parse_unsigned;
  // Exact width: 255 fits uint8_t and 256 does not. One leading '+' and leading zeros are allowed,
  // but no '-' (not even "-0"), spaces, hex, exponent or fraction.
  EXPECT_EQ(parse_unsigned<uint8_t>("255"), 255);
  EXPECT_EQ(parse_unsigned<uint8_t>("+007"), 7);
  // The uint64_t limit is accepted and one above it is rejected, so overflow is refused rather
  // than wrapped.
  EXPECT_EQ(parse_unsigned<uint64_t>("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"256", "", "+", "-", "-0", "++1", " 1", "1 ", "0x1", "1e2", "1.0", "+-1"})
    EXPECT_FALSE(parse_unsigned<uint8_t>(bad)) << bad;
  EXPECT_FALSE(parse_unsigned<uint64_t>("18446744073709551616"));
}

TEST(NumberForms, DecimalFloat) {
  using qn_native::num::parse_float;
  // Unlike the unsigned reader, this one trims surrounding spaces. NaN and infinities parse, but
  // hex, commas and trailing junk do not.
  EXPECT_EQ(parse_float(" 2.5 "), 2.5f);
  EXPECT_EQ(parse_float("+1e0"), 1.0f);
  EXPECT_EQ(parse_float(".5"), 0.5f);
  EXPECT_TRUE(std::isnan(*parse_float("NaN")));
  EXPECT_TRUE(std::isinf(*parse_float("-INF")));
  for (const char* bad : {"", " ", "0x2", "2,5", "+-2", "2.5x", "1e"}) EXPECT_FALSE(parse_float(bad)) << bad;
}

TEST(NativeArgs, EveryOptionIsStored) {
  // --rom is given twice. The boolean options use different spellings (off, 1, false, on), and
  // some values carry spaces or a sign that the parser strips.
  auto r = parse({"--rom", "a.nes", "--config", "c.json", "--widescreen", "16:9",
                  "--fill-left-clip", "off", "--fill-right-clip", "1", "--margin-sprites", "false",
                  "--wide-gameplay", "on", "--hd-pack", "", "--hd-scale", "4", "--hd-record", "rec", "--scale", "+3",
                  "--fullscreen", "--scale-mode", " INT ", "--coop-host", "room-1", "--signal", "wss://h:1/",
                  "--net-mode", "lockstep", "--net-delay", "8", "--ice", "none", "--p2-pad", "1", "--pad-map",
                  "south=a", "--p2-follow", "600", "--load-state", "s.qnsnap", "--seed", "any text",
                  "--rando-flags", "1", "--rando-spoiler", "sp.txt", "--sprite-ips", "p.ips", "--no-traps",
                  "--no-discord", "--enh-json", "{}", "--display-enh-json", R"({"brightness":5})", "--camera-zoom",
                  " 2.5 ", "--present-size", "2560X1440", "--rom", "b.nes"});
  ASSERT_TRUE(r.ok()) << r.error().text.substr(0, 200);
  const NativeArgs& a = *r;
  EXPECT_EQ(a.rom, "b.nes");  // given twice: the later one
  EXPECT_EQ(a.config, "c.json");
  EXPECT_EQ(a.widescreen, "16:9");
  EXPECT_EQ(a.fill_left_clip, false);
  EXPECT_EQ(a.fill_right_clip, true);
  EXPECT_EQ(a.margin_sprites, false);
  EXPECT_EQ(a.wide_gameplay, true);
  EXPECT_EQ(a.hd_pack, "");
  EXPECT_EQ(a.hd_scale, 4u);
  EXPECT_EQ(a.hd_record, "rec");
  EXPECT_EQ(a.scale, 3u);
  EXPECT_TRUE(a.fullscreen);
  // " INT " shows that the scale mode is trimmed and read without regard to case.
  EXPECT_EQ(a.scale_mode, qn_native::display::ScaleMode::Integer);
  EXPECT_EQ(a.coop.kind, CoopKind::Host);
  EXPECT_EQ(a.coop.room, "room-1");
  EXPECT_EQ(a.signal, "wss://h:1/");
  EXPECT_EQ(a.net_mode, qn_native::config::NetMode::Lockstep);
  EXPECT_EQ(a.net_delay, 8);
  EXPECT_EQ(a.ice, "none");
  EXPECT_EQ(a.p2_pad, 1u);
  EXPECT_EQ(a.pad_map, "south=a");
  EXPECT_EQ(a.p2_follow, 600u);
  EXPECT_EQ(a.load_state, "s.qnsnap");
  EXPECT_EQ(a.seed, "any text");
  EXPECT_EQ(a.rando_flags, "1");
  EXPECT_EQ(a.rando_spoiler, "sp.txt");
  EXPECT_EQ(a.sprite_ips, "p.ips");
  EXPECT_TRUE(a.no_traps);
  EXPECT_TRUE(a.no_discord);
  // "{}" yields default enhancements.
  EXPECT_EQ(a.enh, qn_core::enh::Enhancements{});
  ASSERT_TRUE(a.display_enh.has_value());
  EXPECT_EQ(a.display_enh->brightness, 1.0f);  // clamped
  EXPECT_EQ(a.camera_zoom, 2.5f);
  EXPECT_EQ(a.present_size, (qn_native::app::PresentSize{2560, 1440}));

  auto movie = parse({"--movie", "m.fm2", "--coop-local"});
  ASSERT_TRUE(movie.ok());
  EXPECT_EQ(movie->movie, "m.fm2");
  EXPECT_EQ(movie->coop.kind, CoopKind::Local);

  // No arguments at all gives a default NativeArgs.
  auto empty = parse({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, NativeArgs{});
}

TEST(NativeArgs, ErrorsEndWithTheUsageText) {
  struct Case {
    std::initializer_list<const char*> args;
    std::string message;
  };
  // The first bad argument decides the message: "--bogus --help" reports the unknown flag, not
  // help. A --net-delay of 9 is refused by the option's own range whichever mode follows, and
  // "256" gets a different text ("a number 0-8") than 9 does.
  const Case cases[] = {
      {{"game.nes"}, "unknown flag \"game.nes\""},
      {{"--ROM", "x"}, "unknown flag \"--ROM\""},
      {{"--headless"}, "unknown flag \"--headless\""},
      {{"--bogus", "--help"}, "unknown flag \"--bogus\""},
      {{"--rom"}, "--rom expects a value"},
      {{"--fill-left-clip"}, "--fill-left-clip expects a value"},
      {{"--wide-gameplay", "ON"}, "--wide-gameplay expects on|off, got \"ON\""},
      {{"--widescreen", "4:3"}, "--widescreen: expected off | 16:10 | 16:9 | 21:9 | a number 0-20, got \"4:3\""},
      {{"--scale", "0"}, "--scale expects 1-8, got \"0\""},
      {{"--scale", "9"}, "--scale expects 1-8, got \"9\""},
      {{"--scale", "-1"}, "--scale expects 1-8, got \"-1\""},
      {{"--scale", " 3"}, "--scale expects 1-8, got \" 3\""},
      {{"--hd-scale", "x"}, "--hd-scale expects 1-8, got \"x\""},
      {{"--scale-mode", "stretch"}, "--scale-mode expects fit | integer, got \"stretch\""},
      {{"--coop-join", "a.b"}, "--coop-join: room name must be 1-32 characters of A-Z a-z 0-9 _ -, got \"a.b\""},
      {{"--signal", "http://h"}, "--signal: expected ws://host[:port] or wss://host[:port], got \"http://h\""},
      {{"--net-mode", "Lockstep"}, "--net-mode expects rollback or lockstep, got \"Lockstep\""},
      {{"--net-delay", "256"}, "--net-delay expects a number 0-8, got \"256\""},
      {{"--net-delay", "9"}, "--net-delay expects 0-8, got 9"},
      {{"--ice", "turn:x"},
       "--ice: ICE servers: a turn: URL needs username=... and credential=... (expected space-separated stun:/turn: "
       "URLs, optional username=... credential=..., or 'none' for same machine / LAN only)"},
      {{"--p2-pad", "-1"}, "--p2-pad expects a gamepad index (0-based), got \"-1\""},
      {{"--pad-map", "Triangle=A"}, "unknown pad button \"Triangle\" in --pad-map"},
      {{"--p2-follow", "1.5"}, "--p2-follow expects a frame delay, got \"1.5\""},
      {{"--p2-follow", "601"}, "--p2-follow 601 is out of range (0-600)"},
      {{"--enh-json", "{\"qol\": 1}"}, ""},  // the reader's own text; checked for its prefix below
      {{"--coop-local", "--coop-local"}, "pick one of --coop-local / --coop-host / --coop-join"},
      {{"--coop-host", "a", "--coop-join", "b"}, "pick one of --coop-local / --coop-host / --coop-join"},
      {{"--net-mode", "rollback", "--net-delay", "4"}, "--net-delay 4 is above the rollback maximum of 3"},
      {{"--net-delay", "9", "--net-mode", "lockstep"}, "--net-delay expects 0-8, got 9"},
      {{"--coop-join", "r", "--movie", "m.fm2"},
       "netplay and movie playback are mutually exclusive: a movie would override the pads the session confirms"},
      {{"--rando-spoiler", "s.txt"}, "--rando-spoiler needs --seed and/or --rando-flags"},
  };
  for (const Case& c : cases) {
    const std::string got = error_of(c.args);
    // An empty message marks the JSON reader's error, whose wording belongs to the reader, so only
    // its prefix and the usage ending are checked.
    if (c.message.empty()) {
      EXPECT_TRUE(got.starts_with("--enh-json: ")) << got;
      EXPECT_TRUE(got.ends_with("\n" + std::string(USAGE)));
    } else {
      EXPECT_EQ(got, with_usage(c.message)) << c.message;
    }
  }
  // Only the prefix is fixed for a bad --rando-flags value.
  EXPECT_TRUE(error_of({"--rando-flags", "~~"}).starts_with("--rando-flags: "));
}

TEST(NativeArgs, AcceptedCombinations) {
  // Without --net-mode rollback, a delay of 4 passes. --coop-local may play a movie, since only
  // netplay excludes one. A value is taken even when it looks like a flag.
  for (auto args : {std::initializer_list<const char*>{"--net-delay", "4"},
                    {"--net-mode", "lockstep", "--net-delay", "8"},
                    {"--rando-spoiler", "s.txt", "--sprite-ips", "p.ips"},
                    {"--coop-local", "--movie", "m.fm2"},
                    {"--rom", "--help"}})  // a value is taken whatever it looks like
    EXPECT_EQ(error_of(args), "accepted");
}

TEST(NativeArgs, HelpAndTheUsageText) {
  // Help yields the bare usage text with no message.
  EXPECT_EQ(error_of({"--help"}), std::string(USAGE));
  // -h wins over an unknown flag that follows it, unlike --bogus placed before --help in the error
  // cases.
  EXPECT_EQ(error_of({"--scale", "2", "-h", "--bogus"}), std::string(USAGE));
  EXPECT_TRUE(USAGE.starts_with("usage: qn-native [--rom PATH]"));
  // USAGE carries no final newline. With 97 newlines it spans 98 lines, so adding or removing a
  // usage line means updating this count.
  EXPECT_FALSE(USAGE.ends_with("\n"));
  EXPECT_EQ(std::count(USAGE.begin(), USAGE.end(), '\n'), 97);
}

namespace {

// The options a part of the usage text names: in the synopsis each word that starts with a
// dash (between brackets, "|" parting alternatives); in the option list the first column of
// each line that starts with two blanks and a dash ("-h, --help" names two).
std::set<std::string> synopsis_options(std::string_view synopsis) {
  // A dash starts a name only after a space, '[' or '|'. The name runs to the next space, '|', ']'
  // or newline, and the scan resumes there. In "[-h|--help]" that yields "-h", then "--help"; a
  // dash at the very start of the text is skipped.
  std::set<std::string> names;
  for (size_t at = synopsis.find('-'); at != std::string_view::npos; at = synopsis.find('-', at)) {
    const size_t end = synopsis.find_first_of(" |]\n", at);
    if (at == 0 || std::string_view(" [|").find(synopsis[at - 1]) == std::string_view::npos) {
      at = end;  // a dash inside a word ("--rom" names it, "M.fm2-x" not)
      continue;
    }
    names.emplace(synopsis.substr(at, end - at));
    at = end;
  }
  return names;
}

std::set<std::string> listed_options(std::string_view list) {
  std::set<std::string> names;
  std::istringstream lines{std::string(list)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -")) continue;
    // The first column runs from the third character up to the first double space, so "  -h,
    // --help  y" gives "-h, --help". That is split at commas, and each piece is trimmed in front
    // and cut at its first space, so an argument such as N falls away.
    const std::string column = line.substr(2, line.find("  ", 2) - 2);
    std::istringstream pieces(column);
    for (std::string piece; std::getline(pieces, piece, ',');) {
      const size_t start = piece.find_first_not_of(' ');
      names.emplace(piece.substr(start, piece.find(' ', start) - start));
    }
  }
  return names;
}

}  // namespace

// The synopsis and the option list of --help each name every option the parser reads, from
// the parser's own table, and none it does not (the headless runner's "--headless" aside,
// which the entry reads before the parser).
TEST(NativeArgs, TheUsageNamesEveryOptionTheParserReads) {
  std::set<std::string> parsed{"--headless"};
  for (std::string_view name : qn_native::app::windowed_option_names()) parsed.emplace(name);
  // A minimum count keeps an empty table from passing the both-ways checks vacuously.
  EXPECT_GT(parsed.size(), 30u);
  const std::string_view usage = USAGE;
  // The option list begins at the first line that starts with two spaces and a dash; everything
  // before it is the synopsis.
  const size_t list_at = usage.find("\n  -");
  ASSERT_NE(list_at, std::string_view::npos);
  const std::set<std::string> synopsis = synopsis_options(usage.substr(0, list_at));
  const std::set<std::string> listed = listed_options(usage.substr(list_at + 1));
  // For each part, every parsed name must appear and every named option must be one the parser
  // reads.
  for (const auto& [what, named] : {std::pair{"synopsis", &synopsis}, std::pair{"option list", &listed}}) {
    for (const std::string& name : parsed) EXPECT_TRUE(named->contains(name)) << "the " << what << " omits " << name;
    for (const std::string& name : *named) EXPECT_TRUE(parsed.contains(name)) << "the " << what << " names " << name;
  }
  // Each option the table names is one the parser takes.
  for (std::string_view name : qn_native::app::windowed_option_names())
    EXPECT_EQ(error_of({std::string(name).c_str()}).find("unknown flag"), std::string::npos) << name;
  // The readers see what a usage text says.
  EXPECT_EQ(synopsis_options("usage: x [--a N] [--b | --c X]\n   [-h|--help] [--m M.fm2|.bk2]"),
            (std::set<std::string>{"--a", "--b", "--c", "-h", "--help", "--m"}));
  // The list reader skips the line indented four spaces and cuts "--a N" down to its name.
  EXPECT_EQ(listed_options("  --a N     x\n  -h, --help  y\n    --not z\n  --b\n"),
            (std::set<std::string>{"--a", "-h", "--help", "--b"}));
}

// These errors carry no usage text. The zoom must lie from 1 to 4, and NaN, infinity and hex are
// refused. The size needs two numbers joined by x: width 63 and height 8193 fail, while 64x8192
// passes.
TEST(NativeArgs, ErrorsWithoutTheUsageText) {
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"--camera-zoom", "NaN", "--camera-zoom: expected a number from 1 to 4, got \"NaN\""},
      {"--camera-zoom", "4.01", "--camera-zoom: expected a number from 1 to 4, got \"4.01\""},
      {"--camera-zoom", "inf", "--camera-zoom: expected a number from 1 to 4, got \"inf\""},
      {"--camera-zoom", "0x2", "--camera-zoom: expected a number from 1 to 4, got \"0x2\""},
      {"--present-size", "63x100", "--present-size: expected WxH (e.g. 2560x1440), got \"63x100\""},
      {"--present-size", "2560*1440", "--present-size: expected WxH (e.g. 2560x1440), got \"2560*1440\""},
      {"--present-size", "64x8193", "--present-size: expected WxH (e.g. 2560x1440), got \"64x8193\""},
      {"--present-size", "64x64x", "--present-size: expected WxH (e.g. 2560x1440), got \"64x64x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of({c.option, c.value}), c.message);
  // Surrounding spaces and a leading '+' are accepted for the size, and 4 is inside the zoom
  // range.
  auto r = parse({"--camera-zoom", "4", "--present-size", " +64x8192 "});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->camera_zoom, 4.0f);
  EXPECT_EQ(r->present_size, (qn_native::app::PresentSize{64, 8192}));
}

TEST(NativeArgs, JsonFromAFile) {
  const qn_util_testkit::TempDir dir("qn-args");
  const std::string missing = (dir.path / "no_such_file.json").string();
  // A leading '@' reads the JSON from a file; a missing file reports the system's error after the
  // shown path.
  const std::string got = error_of({"--enh-json", ("@" + missing).c_str()});
  EXPECT_EQ(got, with_usage("--enh-json " + qn_native::app::shown(missing) + ": No such file or directory"));

  const std::string path = dir.write("display.json", R"({"camera_zoom": 9, "music_volume": 3})").string();
  auto r = parse({"--display-enh-json", ("@" + path).c_str()});
  ASSERT_TRUE(r.ok());
  // JSON from a file goes through the same clamping: camera_zoom 9 becomes 4, while music_volume 3
  // stays.
  EXPECT_EQ(r->display_enh->camera_zoom, 4.0f);
  EXPECT_EQ(r->display_enh->music_volume, 3);

  // A lone 0xFF byte is never valid UTF-8, so reading the file fails.
  std::ofstream(path, std::ios::trunc) << "\xff";
  EXPECT_EQ(qn_native::app::json_arg_text("--x", "@" + path).error().text,
            "--x " + qn_native::app::shown(path) + ": stream did not contain valid UTF-8");
  // An empty value reads as empty text, not as a file.
  EXPECT_EQ(*qn_native::app::json_arg_text("--x", ""), "");
}
