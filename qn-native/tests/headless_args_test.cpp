// The headless command line: every option's check and message, help and mode detection,
// and the usage text with its layout.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/command_line/headless_args.hpp"
#include "qn_native/headless/dumps.hpp"

namespace qn_native::headless {
namespace {

// Runs parse_headless_args through three helpers that add the program name and --headless before
// the given arguments. One helper returns the parsed record and fails the test on an error;
// another returns only the error text. The tests pin exact messages, accepted spellings and
// derived fields. parse_dump_at is checked directly. The last test splits the usage text into
// lines and feeds each option it lists back to the parser. USAGE is copied once into a std::string
// so expected messages can be built with + and the text searched with find and substr.
const std::string USAGE_TEXT(USAGE);

ParseOutcome parse(std::initializer_list<std::string> rest) {
  // Both leading entries are always present, so every call reaches the parser in headless mode. An
  // empty rest therefore means a bare headless run.
  std::vector<std::string> args{"qn-native", "--headless"};
  args.insert(args.end(), rest);
  return parse_headless_args(args);
}

HeadlessArgs parsed(std::initializer_list<std::string> rest) {
  ParseOutcome o = parse(rest);
  // A parse error fails the current test here with the parser's own text. Any other outcome, such
  // as HelpWanted, falls through without a failure.
  if (const auto* e = std::get_if<ArgsError>(&o)) ADD_FAILURE() << e->text;
  const auto* a = std::get_if<HeadlessArgs>(&o);
  // Returning a default record lets the caller's field check run and report the mismatch, instead
  // of dereferencing null.
  return a ? *a : HeadlessArgs{};
}

std::string error_of(std::initializer_list<std::string> rest) {
  ParseOutcome o = parse(rest);
  const auto* e = std::get_if<ArgsError>(&o);
  // The sentinel never matches a real message, so a case that wrongly parses fails the comparison
  // and shows this text.
  return e ? e->text : "(no error)";
}

TEST(HeadlessArgs, ModeAndHelpComeBeforeEverythingElse) {
  // A one-element vector shows that index 0 is searched like any other argument.
  EXPECT_TRUE(is_headless(std::vector<std::string>{"--headless"}));  // the program name counts too
  // Matching is exact and case-sensitive: neither a capitalised flag nor one with a glued value
  // turns headless mode on.
  EXPECT_FALSE(is_headless(std::vector<std::string>{"qn-native", "--Headless", "--headless=1"}));
  EXPECT_EQ(parse_headless_args(std::vector<std::string>{"qn-native", "--help"}), ParseOutcome{NotHeadless{}});
  // Help wins even when it follows a bad value. In the next line it wins when it would itself be
  // consumed as the value of --rom, so help is looked for before values are read.
  EXPECT_EQ(parse({"--frames", "abc", "--help"}), ParseOutcome{HelpWanted{}});
  EXPECT_EQ(parse({"--rom", "-h"}), ParseOutcome{HelpWanted{}});
  EXPECT_EQ(parse({"--bogus", "-h"}), ParseOutcome{HelpWanted{}});
  EXPECT_EQ(parse({}), ParseOutcome{HeadlessArgs{}});
}

TEST(HeadlessArgs, ValuesAreTakenWhateverTheyLookLike) {
  EXPECT_EQ(parsed({"--rom", "--frames"}).rom, "--frames");
  // A repeated --headless is accepted, and a leading plus sign is allowed: "+25" gives 25.
  EXPECT_EQ(parsed({"--frames", "3", "--headless", "--frames", "+25"}).frames, 25u);  // the later value wins
  EXPECT_EQ(error_of({"--rom"}), "--rom expects a value\n" + USAGE_TEXT);
  EXPECT_EQ(error_of({"--frames", "5", "--dump-at"}), "--dump-at expects a value\n" + USAGE_TEXT);
  EXPECT_EQ(error_of({"game.nes"}), "unknown flag \"game.nes\"\n" + USAGE_TEXT);
  // An option glued to its value shows the option only: the value may be anything, a secret too.
  EXPECT_EQ(error_of({"--frames=5"}), "unknown flag \"--frames=***\"\n" + USAGE_TEXT);
  // Option names are case-sensitive, so "--Frames" is unknown even though "--frames" is known.
  EXPECT_EQ(error_of({"--Frames", "5"}), "unknown flag \"--Frames\"\n" + USAGE_TEXT);
}

TEST(HeadlessArgs, EveryCheckAndItsMessage) {
  const std::string u = "\n" + USAGE_TEXT;
  struct Case {
    std::initializer_list<std::string> args;
    std::string error;
  };
  // Only rows that append u expect the usage text after the message; the --frames, --actors-every,
  // --camera-zoom and --present-size rows expect the bare message.
  const Case cases[] = {
      {{"--frames", "-1"}, "--frames expects a non-negative integer, got \"-1\""},
      {{"--frames", "1e3"}, "--frames expects a non-negative integer, got \"1e3\""},
      {{"--frames", ""}, "--frames expects a non-negative integer, got \"\""},
      {{"--frames", "18446744073709551616"}, "--frames expects a non-negative integer, got \"18446744073709551616\""},
      {{"--actors-every", "0"}, "--actors-every expects a positive frame count, got \"0\""},
      {{"--p2-hold", "0x"}, "--p2-hold expects a byte 0-255 (decimal or 0x..), got \"0x\"" + u},
      {{"--p2-hold", "256"}, "--p2-hold expects a byte 0-255 (decimal or 0x..), got \"256\"" + u},
      {{"--p2-hold", "0x100"}, "--p2-hold expects a byte 0-255 (decimal or 0x..), got \"0x100\"" + u},
      {{"--p2-hold", "0x-1"}, "--p2-hold expects a byte 0-255 (decimal or 0x..), got \"0x-1\"" + u},
      {{"--p2-follow", "soon"}, "--p2-follow expects a frame delay, got \"soon\"" + u},
      {{"--hd-scale", "0"}, "--hd-scale expects 1-8, got \"0\"" + u},
      {{"--hd-scale", "9"}, "--hd-scale expects 1-8, got \"9\"" + u},
      {{"--surface", "0x600"}, "--surface expects WxH (1-8192 each), got \"0x600\"" + u},
      {{"--surface", "8193x10"}, "--surface expects WxH (1-8192 each), got \"8193x10\"" + u},
      {{"--surface", "800x"}, "--surface expects WxH (1-8192 each), got \"800x\"" + u},
      {{"--surface", " 800x600"}, "--surface expects WxH (1-8192 each), got \" 800x600\"" + u},
      {{"--wide-gameplay", "On"}, "--wide-gameplay expects on|off, got \"On\"" + u},
      {{"--margin-sprites", "1"}, "--margin-sprites expects on | off, got \"1\"" + u},
      {{"--widescreen", "21"}, "--widescreen expects off | 16:10 | 16:9 | 21:9 | a number 0-20, got \"21\"" + u},
      {{"--scale-mode", "stretch"}, "--scale-mode expects fit | integer, got \"stretch\"" + u},
      {{"--camera-zoom", "0.5"}, "--camera-zoom: expected a number from 1 to 4, got \"0.5\""},
      {{"--camera-zoom", "NaN"}, "--camera-zoom: expected a number from 1 to 4, got \"NaN\""},
      {{"--camera-zoom", " 5 "}, "--camera-zoom: expected a number from 1 to 4, got \" 5 \""},
      {{"--present-size", "10x10"}, "--present-size: expected WxH (e.g. 2560x1440), got \"10x10\""},
  };
  // The streamed text names the option and its value, so a failing row can be identified from the
  // output.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.args), c.error) << *c.args.begin() << " " << *(c.args.begin() + 1);

  // Errors of the shared readers keep their own text and gain the usage.
  EXPECT_TRUE(error_of({"--enh-json", "{"}).starts_with("--enh-json: "));
  // This check, like the one on --rando-flags, confirms that the usage text is appended after the
  // reader's own message.
  EXPECT_TRUE(error_of({"--enh-json", "{"}).ends_with(u));
  EXPECT_TRUE(error_of({"--display-enh-json", "{"}).starts_with("--display-enh-json: "));
  EXPECT_TRUE(error_of({"--rando-flags", "!!"}).starts_with("--rando-flags: "));
  EXPECT_TRUE(error_of({"--rando-flags", "!!"}).ends_with(u));
}

TEST(HeadlessArgs, AcceptedValuesAndTheirFields) {
  EXPECT_EQ(parsed({"--p2-hold", "0XfF"}).p2_hold, 255);
  EXPECT_EQ(parsed({"--p2-hold", "255"}).p2_hold, 255);
  // A sign after the hex prefix is accepted, as is an uppercase "0X" with mixed-case digits.
  EXPECT_EQ(parsed({"--p2-hold", "0x+0a"}).p2_hold, 10);
  EXPECT_EQ(parsed({"--actors-every", "1"}).actors_every, 1u);
  EXPECT_EQ(parsed({"--surface", "2560X1600"}).surface, (app::PresentSize{2560, 1600}));
  EXPECT_TRUE(parsed({"--wide-gameplay", "true"}).wide_gameplay);
  // The later value wins, and "0" counts as off, so true/on/0 are accepted alongside on/off.
  EXPECT_FALSE(parsed({"--wide-gameplay", "on", "--wide-gameplay", "0"}).wide_gameplay);
  EXPECT_EQ(parsed({"--margin-sprites", "off"}).margin_sprites, false);
  EXPECT_EQ(parsed({"--widescreen", "OFF"}).widescreen, "OFF");
  EXPECT_EQ(parsed({"--widescreen", " 16:9 "}).widescreen, " 16:9 ");  // kept as typed
  // Surrounding spaces are trimmed for the zoom, yet " 5 " is still rejected above because 5 is
  // out of range.
  EXPECT_EQ(parsed({"--camera-zoom", " 2.5 "}).camera_zoom, 2.5f);
  EXPECT_EQ(parsed({"--scale-mode", " INT "}).scale_mode, display::ScaleMode::Integer);
  EXPECT_EQ(parsed({"--hd-scale", "+8"}).hd_scale, 8u);
  EXPECT_EQ(parsed({"--present-size", "1280x720"}).present_size, (app::PresentSize{1280, 720}));
  EXPECT_EQ(parsed({"--rando-flags", "1"}).rando_flags, "1");
  EXPECT_EQ(parsed({"--enh-json", R"({"cheats":{"invincible":true}})"}).enh_json->cheats.invincible, true);
  // The display record is kept as the compact JSON of its clamped value.
  const HeadlessArgs d = parsed({"--display-enh-json", R"({"brightness": 7})"});
  ASSERT_TRUE(d.display_enh_json);
  auto back = qn_core::enh::display::DisplayEnh::from_json(*d.display_enh_json);
  ASSERT_TRUE(back);
  // A brightness of 7 comes back as 1.0, so the stored JSON holds the clamped value rather than
  // the typed one.
  EXPECT_EQ(back->brightness, 1.0f);
  const HeadlessArgs flags = parsed({"--coop", "--p2-mirror", "--no-traps"});
  EXPECT_TRUE(flags.coop && flags.p2_mirror && flags.no_traps);
}

TEST(HeadlessArgs, WideTilesFollowThePresetOrTheWideDump) {
  EXPECT_EQ(parsed({}).wide_tiles(), 0);
  // With no widescreen preset, asking for a wide dump gives 11 tiles. An explicit "off" overrides
  // that and gives 0.
  EXPECT_EQ(parsed({"--dump-wide", "w.png"}).wide_tiles(), 11);
  EXPECT_EQ(parsed({"--dump-wide", "w.png", "--widescreen", "off"}).wide_tiles(), 0);
  EXPECT_EQ(parsed({"--widescreen", "16:10"}).wide_tiles(), 8);
  // A plain number within 0-20 is used as the tile count as it stands, while "16:10" maps to 8.
  EXPECT_EQ(parsed({"--widescreen", "20"}).wide_tiles(), 20);
}

TEST(HeadlessArgs, DumpAtListAndPrefix) {
  struct Case {
    std::string value;
    // The expected frames, prefix and error are used only when error is empty; otherwise only the
    // error text is compared.
    std::vector<uint64_t> frames;
    std::string prefix;
    std::string error;
  };
  const Case cases[] = {
      {"450,472,palace", {450, 472}, "palace", ""},
      {"+7,x", {7}, "x", ""},
      {"3,3,out/p", {3, 3}, "out/p", ""},
      {"palace", {}, "", "--dump-at expects FRAMES,PREFIX (e.g. 450,472,palace), got \"palace\""},
      {"450,", {}, "", "--dump-at expects FRAMES,PREFIX (e.g. 450,472,palace), got \"450,\""},
      {",palace", {}, "", "--dump-at expects FRAMES,PREFIX (e.g. 450,472,palace), got \",palace\""},
      {"0,5,x", {}, "", "--dump-at: frame numbers are 1-based, got \"0\" in \"0,5,x\""},
      {"5,,7,x", {}, "", "--dump-at: bad frame \"\" in \"5,,7,x\""},
      {"1e3,x", {}, "", "--dump-at: bad frame \"1e3\" in \"1e3,x\""},
      {"-5,x", {}, "", "--dump-at: bad frame \"-5\" in \"-5,x\""},
      {" 5,x", {}, "", "--dump-at: bad frame \" 5\" in \" 5,x\""},
  };
  for (const Case& c : cases) {
    auto r = parse_dump_at(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.value << ": " << r.error();
      EXPECT_EQ(r->first, c.frames) << c.value;
      EXPECT_EQ(r->second, c.prefix) << c.value;
    } else {
      // A case that should fail but parses compares "(parsed)" against the expected message, so
      // the test fails visibly.
      EXPECT_EQ(r ? std::string("(parsed)") : r.error(), c.error);
    }
  }
}

// The usage text names only options the parser knows, between its usage line and the exit
// codes that close it, in its layout: an option and its placeholder in a 16-column field after
// two spaces; a description starts at column 18 or, when the field is full, on the next line.
TEST(HeadlessArgs, UsageTextNamesKnownOptionsInItsLayout) {
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    const size_t nl = USAGE_TEXT.find('\n', at);
    // When no newline remains, nl is npos and substr takes the rest, so the final line is kept. A
    // trailing newline would add an empty last line, and that line would then fail the 12-space
    // check below.
    lines.push_back(USAGE_TEXT.substr(at, nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  ASSERT_TRUE(lines.front().starts_with("usage: qn-native --headless ")) << lines.front();
  const auto exit_codes = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("exit codes: "); });
  ASSERT_NE(exit_codes, lines.end());
  const size_t options_end = static_cast<size_t>(exit_codes - lines.begin());
  // Every line after "exit codes: " must be indented 12 spaces.
  for (size_t i = options_end + 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(std::string(12, ' '))) << lines[i];
  size_t options = 0;
  for (size_t i = 1; i < options_end; ++i) {
    const std::string& l = lines[i];
    if (l.starts_with(std::string(18, ' '))) continue;  // a continued description
    ASSERT_TRUE(l.starts_with("  --")) << l;
    ++options;
    // The option is the text from column 2 up to the first space. For "  --rom PATH ..." that is
    // "--rom".
    const std::string option = l.substr(2, l.find(' ', 2) - 2);
    if (option != "--help") {
      // Passing "1" as a value means a flag that takes no value makes the parser report "1" as the
      // unknown flag, not the option. So only an option the parser does not know fails here.
      EXPECT_FALSE(error_of({option, "1"}).starts_with("unknown flag \"" + option + "\"")) << option;
    }
    // Columns are 0-based: the 16-column field after two spaces ends at index 17, so a description
    // begins at index 18.
    if (l.size() > 18 && l[17] == ' ' && l[18] != ' ') continue;  // description at column 18
    EXPECT_GE(l.size(), 18u) << l;  // else the option fills its column and stands alone
    // A full field carries no description on its line, which shows as no double space after the
    // indent. The next line must hold the description at column 18, and it always exists because
    // option lines end before the exit-codes line.
    EXPECT_EQ(l.find("  ", 2), std::string::npos) << l;
    EXPECT_TRUE(lines[i + 1].starts_with(std::string(18, ' '))) << l;
  }
  // The count includes --help, which is listed but skipped in the parser check above.
  EXPECT_EQ(options, 35u);
}

}  // namespace
}  // namespace qn_native::headless
