/*
 * Tests the control binding tables: the default key and pad maps, how apply_spec reads a
 * comma-separated PAD=BUTTON text into a pad map, what its errors quote, and which "keys" JSON
 * forms NativeConfig accepts and writes back. apply_spec changes the map in place one piece at a
 * time, so a failed piece leaves the earlier pieces applied.
 */
#include "qn_native/settings/bindings.hpp"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/settings/config.hpp"

using qn_native::config::BindingMap;
using qn_native::config::GamepadBindings;
using qn_native::config::KeyBindings;

TEST(Bindings, DefaultTables) {
  EXPECT_EQ(KeyBindings::defaults().map.size(), 9u);
  EXPECT_EQ(KeyBindings::defaults().map.at("ShiftRight"), 2);
  EXPECT_EQ(KeyBindings::defaults_p2().map.size(), 8u);
  EXPECT_EQ(KeyBindings::defaults_p2().map.at("KeyA"), 6);
  EXPECT_EQ(GamepadBindings::defaults().map.size(), 8u);
  EXPECT_EQ(GamepadBindings::defaults().map.at("East"), 0);
}

TEST(Bindings, ApplySpec) {
  struct Case {
    const char* spec;
    BindingMap changes;  // against the default pad table; bit 255 means "removed"
  };
  // Pad names and button words match in any case and with spaces around them, and empty pieces are
  // skipped. "none" on a name with no binding, like Mode in the default table, changes nothing.
  const Case cases[] = {
      {"South=A,East=B,Start=none", {{"South", 0}, {"East", 1}, {"Start", 255}}},
      {" south = a ", {{"South", 0}}},
      {"dpadup=up,,  ,DPadDown=Down,", {{"DPadUp", 4}, {"DPadDown", 5}}},
      {"Mode=none", {}},
      {"LEFTTRIGGER2=select,mode=START", {{"LeftTrigger2", 2}, {"Mode", 3}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    GamepadBindings pad = GamepadBindings::defaults();
    ASSERT_TRUE(pad.apply_spec(c.spec).ok()) << c.spec;
    BindingMap want = GamepadBindings::defaults().map;
    for (const auto& [name, bit] : c.changes) {
      // 255 is this test's own marker for a removed name; it is not a value the map holds.
      if (bit == 255) {
        want.erase(name);
      } else {
        want[name] = bit;
      }
    }
    EXPECT_EQ(pad.map, want) << c.spec;
  }
}

// Every pad name of the controller facility's vocabulary and every button word, each in
// several letter cases: the binding lands under the name's own spelling, and "none" removes
// the binding that name has, whatever case either side was typed in.
TEST(Bindings, ApplySpecTakesEveryNameAndWordInAnyLetterCase) {
  const std::vector<std::string> pads{"South",         "East",      "West",       "North",    "LeftTrigger",
                                      "RightTrigger",  "LeftTrigger2", "RightTrigger2", "Start", "Select",
                                      "DPadUp",        "DPadDown",  "DPadLeft",   "DPadRight", "LeftThumb",
                                      "RightThumb",    "C",         "Z",          "Mode"};
  // The button words in pad-bit order, then "none".
  const std::vector<std::string> words{"a", "b", "select", "start", "up", "down", "left", "right", "none"};
  // Each name is tried as written, in lower case, in upper case and in alternating case;
  // single-letter names give repeats, which are harmless.
  const auto casings = [](const std::string& s) {
    std::string lower = s, upper = s, alternating = s;
    for (size_t i = 0; i < s.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
      alternating[i] = i % 2 == 0 ? upper[i] : lower[i];
    }
    return std::vector<std::string>{s, lower, upper, alternating};
  };
  for (const std::string& pad : pads)
    for (size_t w = 0; w < words.size(); ++w)
      for (const std::string& pad_typed : casings(pad))
        for (const std::string& word_typed : casings(words[w])) {
          const std::string spec = pad_typed + "=" + word_typed;
          // Bound first, so that "none" has a binding to remove.
          GamepadBindings bindings = GamepadBindings::defaults();
          // The pad is bound to 7 first, so every word must replace a binding and "none" has one
          // to remove.
          bindings.map[pad] = 7;
          ASSERT_TRUE(bindings.apply_spec(spec).ok()) << spec;
          BindingMap want = GamepadBindings::defaults().map;
          if (w + 1 == words.size()) {
            want.erase(pad);
          } else {
            // The word's index in the list is the bit it binds, so "a" gives 0 and "right" gives
            // 7.
            want[pad] = static_cast<uint8_t>(w);
          }
          ASSERT_EQ(bindings.map, want) << spec;
        }
}

TEST(Bindings, ApplySpecErrorsQuoteWhatWasTyped) {
  struct Case {
    const char* spec;
    const char* error;
  };
  const Case cases[] = {
      {"South", R"(bad --pad-map entry "South": want PAD=BUTTON)"},
      {"  South  ,x", R"(bad --pad-map entry "South": want PAD=BUTTON)"},
      {"Triangle=A", R"(unknown pad button "Triangle" in --pad-map)"},
      {" Tri \"1\"  =A", R"(unknown pad button "Tri \"1\"  " in --pad-map)"},
      {"South=Y", R"(unknown NES button "Y" in --pad-map)"},
      {"South=A=B", R"(unknown NES button "A=B" in --pad-map)"},
      {"South=  Y\t", R"(unknown NES button "  Y" in --pad-map)"},
      {"South=\x01", R"(unknown NES button "\u{1}" in --pad-map)"},
  };
  for (const Case& c : cases) {
    GamepadBindings pad = GamepadBindings::defaults();
    auto r = pad.apply_spec(c.spec);
    ASSERT_FALSE(r.ok()) << c.spec;
    EXPECT_EQ(r.error().text, c.error);
  }
  // Pieces before the error stay applied; pieces after it are not looked at.
  GamepadBindings pad = GamepadBindings::defaults();
  // South=A takes effect, North=x stops the parse, and West=B is never applied, so West, absent by
  // default, stays absent.
  ASSERT_FALSE(pad.apply_spec("South=A,North=x,West=B").ok());
  EXPECT_EQ(pad.map.at("South"), 0);
  EXPECT_FALSE(pad.map.contains("West"));
}

TEST(Bindings, JsonForms) {
  using qn_native::config::NativeConfig;
  auto with_keys = [](const std::string& keys) {
    return NativeConfig::from_json(qn_util::as_bytes("{\"keys\": " + keys + "}"));
  };
  struct Case {
    const char* keys;
    bool accepted;
  };
  // "map" must appear once and be an object whose values are whole numbers from 0 to 255 with no
  // repeated names; other fields are skipped whatever their shape.
  const Case cases[] = {
      {R"({"map": {}})", true},
      {R"({"other": [1, {"x": 2}], "map": {"KeyQ": 9, "keyz": 0}})", true},
      {R"({})", false},
      {R"({"map": {}, "map": {}})", false},
      {R"({"map": {"KeyQ": 256}})", false},
      {R"({"map": {"KeyQ": -1}})", false},
      {R"({"map": {"KeyQ": 1.0}})", false},
      {R"({"map": {"KeyQ": 1, "KeyQ": 2}})", false},
      {R"({"map": [0]})", false},
      {R"([{}])", false},
  };
  for (const Case& c : cases) EXPECT_EQ(with_keys(c.keys).has_value(), c.accepted) << c.keys;

  EXPECT_TRUE(with_keys(R"({"map": {}})")->keys.map.empty());
  // A value of 9 and a name in the wrong case are kept and written back.
  const auto kept = with_keys(R"({"map": {"KeyQ": 9, "keyz": 0}})");
  EXPECT_EQ(kept->keys.map, (BindingMap{{"KeyQ", 9}, {"keyz", 0}}));
  // Writing the kept config to JSON and reading it back must give the same key map.
  const auto again = NativeConfig::from_json(qn_util::as_bytes(*kept->to_json()));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->keys, kept->keys);
}
