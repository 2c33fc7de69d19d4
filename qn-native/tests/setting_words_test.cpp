// Every word each setting takes, in every place it is read: the windowed command line, the
// headless one and the readers the settings file's values go through. Each table is written
// from what the player may type, so a word dropped from one reader fails here.
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/command_line/headless_args.hpp"
#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/settings/scale_mode.hpp"

namespace {

using qn_native::display::ScaleMode;

std::optional<qn_native::app::NativeArgs> windowed(std::initializer_list<std::string> rest) {
  std::vector<std::string> args{"qn-native"};
  args.insert(args.end(), rest);
  auto r = qn_native::app::parse_native_args(args);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<qn_native::headless::HeadlessArgs> headless(std::initializer_list<std::string> rest) {
  std::vector<std::string> args{"qn-native", "--headless"};
  args.insert(args.end(), rest);
  auto o = qn_native::headless::parse_headless_args(args);
  if (auto* a = std::get_if<qn_native::headless::HeadlessArgs>(&o)) return std::move(*a);
  return std::nullopt;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
  return s;
}

// The scale mode is read trimmed and in any letter case, from the settings key `scale_mode`
// and from --scale-mode on both command lines: "fit" and "fill" fit, "int" and "integer"
// give whole multiples.
TEST(SettingWords, TheScaleModeTakesEachOfItsWordsInAnyCaseAndEveryPlace) {
  struct Word {
    std::string text;
    ScaleMode mode;
  };
  const std::vector<Word> words{
      {"fit", ScaleMode::Fit}, {"fill", ScaleMode::Fit}, {"int", ScaleMode::Integer}, {"integer", ScaleMode::Integer}};
  for (const Word& w : words)
    for (const std::string& typed : {w.text, upper(w.text), capitalised(w.text), " " + w.text + "\t"}) {
      SCOPED_TRACE("'" + typed + "'");
      EXPECT_EQ(qn_native::display::parse_scale_mode(typed), w.mode);
      const auto a = windowed({"--scale-mode", typed});
      ASSERT_TRUE(a);
      EXPECT_EQ(a->scale_mode, w.mode);
      const auto h = headless({"--scale-mode", typed});
      ASSERT_TRUE(h);
      EXPECT_EQ(h->scale_mode, w.mode);
    }
  for (const std::string typed : {"", "fi", "fills", "integers", "whole", "in t"}) {
    SCOPED_TRACE("'" + typed + "'");
    EXPECT_FALSE(qn_native::display::parse_scale_mode(typed));
    EXPECT_FALSE(windowed({"--scale-mode", typed}));
    EXPECT_FALSE(headless({"--scale-mode", typed}));
  }
}

// The windowed on/off options take "1", "on" and "true" or "0", "off" and "false", exactly
// as written; so does the headless --wide-gameplay, while the headless --margin-sprites
// takes only "on" and "off".
TEST(SettingWords, OnOffOptionsTakeEachOfTheirWordsExactly) {
  struct Word {
    std::string text;
    bool on;
  };
  const std::vector<Word> words{{"1", true}, {"on", true}, {"true", true}, {"0", false}, {"off", false}, {"false", false}};
  const std::vector<std::string> refused{"On", "TRUE", "False", " on", "off ", "yes", "2", ""};

  using Field = std::optional<bool> qn_native::app::NativeArgs::*;
  const std::vector<std::pair<std::string, Field>> options{
      {"--fill-left-clip", &qn_native::app::NativeArgs::fill_left_clip},
      {"--fill-right-clip", &qn_native::app::NativeArgs::fill_right_clip},
      {"--margin-sprites", &qn_native::app::NativeArgs::margin_sprites},
      {"--wide-gameplay", &qn_native::app::NativeArgs::wide_gameplay},
  };
  for (const auto& [option, field] : options) {
    for (const Word& w : words) {
      SCOPED_TRACE(option + " '" + w.text + "'");
      const auto a = windowed({option, w.text});
      ASSERT_TRUE(a);
      EXPECT_EQ((*a).*field, w.on);
    }
    for (const std::string& typed : refused) EXPECT_FALSE(windowed({option, typed})) << option << " '" << typed << "'";
  }

  for (const Word& w : words) {
    SCOPED_TRACE("--wide-gameplay '" + w.text + "'");
    // Each word against the opposite value given first, so that a word taken for the
    // default shows.
    const auto h = headless({"--wide-gameplay", w.on ? "off" : "on", "--wide-gameplay", w.text});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->wide_gameplay, w.on);
    const bool margin_word = w.text == "on" || w.text == "off";
    const auto m = headless({"--margin-sprites", w.on ? "off" : "on", "--margin-sprites", w.text});
    ASSERT_EQ(m.has_value(), margin_word);
    if (m) {
      EXPECT_EQ(m->margin_sprites, w.on);
    }
  }
  for (const std::string& typed : refused) {
    EXPECT_FALSE(headless({"--wide-gameplay", typed})) << typed;
    EXPECT_FALSE(headless({"--margin-sprites", typed})) << typed;
  }
}

// The widescreen presets: "off" and "none" in any case, the three aspect names and a tile
// count, blanks around them ignored; both command lines keep the text as typed.
TEST(SettingWords, WidescreenTakesEachPresetOnBothCommandLines) {
  struct Word {
    std::string text;
    uint8_t tiles;
  };
  const std::vector<Word> words{{"off", 0},  {"OFF", 0},   {"Off", 0},   {"none", 0}, {"NONE", 0},   {"None", 0},
                                {"16:10", 8}, {"16:9", 11}, {"21:9", 19}, {" 16:9 ", 11}, {"0", 0}, {"20", 20}};
  for (const Word& w : words) {
    SCOPED_TRACE("'" + w.text + "'");
    const auto a = windowed({"--widescreen", w.text});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->widescreen, w.text);
    const auto h = headless({"--dump-wide", "w.png", "--widescreen", w.text});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->widescreen, w.text);
    EXPECT_EQ(h->wide_tiles(), w.tiles);  // the wide dump alone would give 11
  }
  for (const std::string typed : {"of", "nothing", "4:3", "16:9x", "21", ""}) {
    EXPECT_FALSE(windowed({"--widescreen", typed})) << typed;
    EXPECT_FALSE(headless({"--widescreen", typed})) << typed;
  }
}

// The online mode is one of two exact words, on the command line and in the settings file.
TEST(SettingWords, TheNetModeTakesItsTwoWordsExactlyInBothPlaces) {
  using qn_native::config::NetMode;
  for (const auto& [typed, mode] : {std::pair{"rollback", NetMode::Rollback}, {"lockstep", NetMode::Lockstep}}) {
    SCOPED_TRACE(typed);
    const auto a = windowed({"--net-mode", typed});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->net_mode, mode);
    const auto c = qn_native::config::NativeConfig::from_json(
        qn_util::as_bytes(std::string(R"({"netplay": {"mode": ")") + typed + R"("}})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->netplay.mode, mode);
  }
  for (const std::string typed : {"Rollback", "LOCKSTEP", " rollback", "roll back", ""}) {
    EXPECT_FALSE(windowed({"--net-mode", typed})) << typed;
    EXPECT_FALSE(qn_native::config::parse_net_mode(typed)) << typed;
  }
}

}  // namespace
