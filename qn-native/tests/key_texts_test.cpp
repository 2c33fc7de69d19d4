// What the player reads about the keys, in the README's Keys section and in --help, is what
// the keys do: every key of both players' default bindings and every hotkey is named there
// with what it does, and no other key is named for anything.
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/settings/bindings.hpp"
#include "qn_native/windowed/hotkeys.hpp"

namespace qn_native {
namespace {

using hotkeys::Action;
using window::KeyCode;
using window::Modifiers;

enum class Doc { Readme, Usage };

// (a key as the text names it, what it does as the text says it)
using Statement = std::pair<std::string, std::string>;
using Statements = std::set<Statement>;

// How each text says what a hotkey does, by action.
struct Words {
  Action action;
  std::string_view readme;
  std::string_view usage;
};
constexpr std::array<Words, hotkeys::ACTION_COUNT> WORDS{{
    {Action::Fullscreen, "fullscreen on or off", "fullscreen"},
    {Action::PickSlot, "pick that save slot", "slot"},
    {Action::NextSlot, "pick the next save slot", "next slot"},
    {Action::SaveState, "save a state in the slot", "save"},
    {Action::LoadState, "load the state in the slot", "load"},
    {Action::Pause, "pause or resume", "pause"},
    {Action::StepFrame, "one frame, while paused", "step"},
    {Action::FastForward, "run fast while held", "fast-forward"},
    {Action::MuteMusic, "mute or unmute the music", "mute music"},
    {Action::MuteEffects, "mute or unmute the sound effects", "mute sound"},
    {Action::OptionsMenu, "open or close the options window", "options menu"},
    {Action::Back, "close the options window, else leave fullscreen, else quit", "close the menu, leave fullscreen, or quit"},
}};

std::string words_of(Action action, Doc doc) {
  for (const Words& w : WORDS)
    if (w.action == action) return std::string(doc == Doc::Readme ? w.readme : w.usage);
  ADD_FAILURE() << "no words for action " << int(action);
  return "?";
}

// The pad bits as the README's first column names them; --help names the four directions
// together as the "dpad".
constexpr std::array<std::string_view, 8> BUTTONS{"A", "B", "Select", "Start", "Up", "Down", "Left", "Right"};
constexpr uint8_t UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7;

std::string key_name(KeyCode key, Doc doc) {
  switch (key) {
    case KeyCode::Period: return doc == Doc::Readme ? "Period" : ".";
    case KeyCode::Escape: return doc == Doc::Readme ? "Escape" : "Esc";
    case KeyCode::ArrowUp: return "Up arrow";
    case KeyCode::ArrowDown: return "Down arrow";
    case KeyCode::ArrowLeft: return "Left arrow";
    case KeyCode::ArrowRight: return "Right arrow";
    case KeyCode::ShiftLeft: return "Left Shift";
    case KeyCode::ShiftRight: return "Right Shift";
    case KeyCode::NumpadEnter: return "keypad Enter";
    default: break;
  }
  std::string name(window::key_code_name(key));
  for (std::string_view prefix : {"Key", "Digit"})
    if (name.starts_with(prefix)) name.erase(0, prefix.size());
  return name;
}

std::string modifiers_name(uint8_t bits) {
  std::string name;
  if (bits & Modifiers::CONTROL) name += "Ctrl+";
  if (bits & Modifiers::SUPER) name += "Super+";
  if (bits & Modifiers::ALT) name += "Alt+";
  if (bits & Modifiers::SHIFT) name += "Shift+";
  return name;
}

// One key with what it does, before the texts' groupings.
struct Entry {
  KeyCode key;
  uint8_t modifiers;
  std::string does;
};

// The texts' names for a list of entries: a key on both sides of the keyboard (the Shift
// keys, the two Enter keys) doing the same is named once, for either; the ten digits doing
// the same are "0-9".
Statements name_entries(const std::vector<Entry>& entries, Doc doc) {
  const auto same = [&](KeyCode key, const Entry& like) {
    for (const Entry& e : entries)
      if (e.key == key && e.modifiers == like.modifiers && e.does == like.does) return true;
    return false;
  };
  struct Twins {
    KeyCode a, b;
    const char* name;
  };
  constexpr Twins twins[] = {{KeyCode::ShiftLeft, KeyCode::ShiftRight, "Shift"},
                             {KeyCode::Enter, KeyCode::NumpadEnter, "Enter"}};
  Statements out;
  for (const Entry& e : entries) {
    std::string name = key_name(e.key, doc);
    for (const Twins& t : twins)
      if ((e.key == t.a && same(t.b, e)) || (e.key == t.b && same(t.a, e))) name = t.name;
    if (hotkeys::digit_of(e.key)) {
      bool all = true;
      for (int d = 0; d < 10; ++d) all = all && same(static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + d), e);
      if (all) name = "0-9";
    }
    out.emplace(modifiers_name(e.modifiers) + name, e.does);
  }
  return out;
}

// What the bindings say, as `doc` would put it.
Statements bindings_statements(const config::KeyBindings& bindings, Doc doc) {
  std::vector<Entry> entries;
  std::map<uint8_t, KeyCode> direction;  // a direction's key, when one key holds it
  std::map<uint8_t, int> keys_of;
  for (const auto& [name, bit] : bindings.map) {
    const auto key = window::key_code_from_name(name);
    if (bit >= BUTTONS.size()) continue;  // presses nothing
    EXPECT_TRUE(key && hotkeys::is_pad_key(*key)) << name << " is bound, but never enters the held-key set";
    if (!key) continue;
    if (doc == Doc::Usage && bit >= UP) {
      direction[bit] = *key;
      ++keys_of[bit];
      continue;
    }
    entries.push_back({*key, 0, std::string(BUTTONS[bit])});
  }
  Statements out = name_entries(entries, doc);
  if (doc == Doc::Usage && !direction.empty()) {
    // --help names the four directions together: "arrows" for the arrow keys each on its own
    // direction, else the keys of up, left, down and right in that order, as in W/A/S/D.
    for (uint8_t bit : {UP, DOWN, LEFT, RIGHT})
      EXPECT_EQ(keys_of[bit], 1) << "--help names one key for each direction, and " << BUTTONS[bit] << " has "
                                 << keys_of[bit];
    const bool arrows = direction[UP] == KeyCode::ArrowUp && direction[DOWN] == KeyCode::ArrowDown &&
                        direction[LEFT] == KeyCode::ArrowLeft && direction[RIGHT] == KeyCode::ArrowRight;
    const std::string name = arrows ? "arrows"
                                    : key_name(direction[UP], doc) + "/" + key_name(direction[LEFT], doc) + "/" +
                                          key_name(direction[DOWN], doc) + "/" + key_name(direction[RIGHT], doc);
    out.emplace(name, "dpad");
  }
  return out;
}

Statements hotkey_statements(Doc doc) {
  std::vector<Entry> entries;
  for (const hotkeys::Hotkey& h : hotkeys::HOTKEYS) entries.push_back({h.key, h.modifiers, words_of(h.action, doc)});
  return name_entries(entries, doc);
}

// --- reading the texts ---

std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

// The text without its remarks in parentheses, blanks collapsed.
std::string without_remarks(std::string_view s) {
  std::string out;
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0 && !(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
  }
  return trim(out);
}

std::vector<std::string> split(std::string_view s, std::string_view by) {
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t next = s.find(by, at);
    parts.push_back(trim(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at)));
    if (next == std::string_view::npos) return parts;
    at = next + by.size();
  }
}

struct Said {
  Statements p1, p2, hotkeys;
};

// The README's Keys section: the players' table (button, player 1's keys, player 2's keys)
// and the window's table (keys, what they do); keys are listed with commas.
Said read_readme(const std::string& readme) {
  Said said;
  const size_t start = readme.find("\n### Keys\n");
  EXPECT_NE(start, std::string::npos) << "the README has no Keys section";
  if (start == std::string::npos) return said;
  const size_t end = readme.find("\n#", start + 1);
  std::istringstream section(readme.substr(start + 1, end == std::string::npos ? std::string::npos : end - start));
  enum class Table { None, Players, Window } table = Table::None;
  for (std::string line; std::getline(section, line);) {
    if (!line.starts_with("|")) {
      table = Table::None;
      continue;
    }
    std::vector<std::string> cells = split(std::string_view(line).substr(1, line.rfind('|') - 1), "|");
    if (cells[0] == "button") table = Table::Players;
    if (cells[0] == "key") table = Table::Window;
    if (cells[0] == "button" || cells[0] == "key" || cells[0].starts_with("---")) continue;
    if (table == Table::Players && cells.size() == 3) {
      for (size_t player = 1; player <= 2; ++player)
        for (const std::string& key : split(without_remarks(cells[player]), ","))
          (player == 1 ? said.p1 : said.p2).emplace(key, cells[0]);
    } else if (table == Table::Window && cells.size() == 2) {
      for (const std::string& key : split(without_remarks(cells[0]), ",")) said.hotkeys.emplace(key, without_remarks(cells[1]));
    } else {
      ADD_FAILURE() << "a row of the README's Keys section that is no key: " << line;
    }
  }
  return said;
}

// "KEYS=WHAT KEYS=WHAT ..." after the remarks are gone: KEYS are split at "/" (but the keys of
// the "dpad" are one name, in the order up/left/down/right), WHAT runs to the next KEYS=.
void read_usage_pairs(std::string_view text, Statements& into) {
  std::istringstream words(without_remarks(text));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::string word; words >> word;) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) {
      pairs.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    } else if (!pairs.empty()) {
      pairs.back().second += " " + word;
    } else {
      ADD_FAILURE() << "--help's key lines: \"" << word << "\" before any key";
    }
  }
  for (const auto& [keys, what] : pairs) {
    if (what == "dpad") into.emplace(keys, what);
    else
      for (const std::string& key : split(keys, "/")) into.emplace(key, what);
  }
}

// --help's key lines: "keys P1:", "keys P2:" and "hotkeys:", each with the indented lines
// that go on with it.
Said read_usage(std::string_view usage) {
  Said said;
  Statements* into = nullptr;
  std::istringstream lines{std::string(usage)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view rest = line;
    if (rest.starts_with("keys P1:")) into = &said.p1;
    else if (rest.starts_with("keys P2:")) into = &said.p2;
    else if (rest.starts_with("hotkeys:")) into = &said.hotkeys;
    else if (!rest.starts_with(" ")) into = nullptr;
    if (into == nullptr) continue;
    if (const size_t colon = rest.find(':'); !rest.starts_with(" ") && colon != std::string_view::npos)
      rest.remove_prefix(colon + 1);
    read_usage_pairs(rest, *into);
  }
  return said;
}

std::string read_readme_file() {
  std::ifstream file(std::string(QN_TEST_SOURCE_DIR) + "/../../README.md");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(KeyTexts, TheReadmeAndTheUsageNameEveryKeyAsItIsBound) {
  const std::string readme = read_readme_file();
  ASSERT_FALSE(readme.empty());
  struct Text {
    Doc doc;
    const char* name;
    Said said;
  };
  const Text texts[] = {{Doc::Readme, "README", read_readme(readme)}, {Doc::Usage, "--help", read_usage(app::USAGE)}};
  for (const Text& t : texts) {
    const struct {
      const char* what;
      const Statements& said;
      Statements bound;
    } parts[] = {{"player 1's keys", t.said.p1, bindings_statements(config::KeyBindings::defaults(), t.doc)},
                 {"player 2's keys", t.said.p2, bindings_statements(config::KeyBindings::defaults_p2(), t.doc)},
                 {"the hotkeys", t.said.hotkeys, hotkey_statements(t.doc)}};
    for (const auto& part : parts) {
      EXPECT_FALSE(part.bound.empty());
      for (const auto& [key, does] : part.bound)
        EXPECT_TRUE(part.said.contains({key, does})) << t.name << " does not say, of " << part.what << ", that "
                                                     << key << " does \"" << does << "\"";
      for (const auto& [key, does] : part.said)
        EXPECT_TRUE(part.bound.contains({key, does})) << t.name << " says, of " << part.what << ", that " << key
                                                      << " does \"" << does << "\", and it does not";
    }
  }
}

// The --load-state option says which key it does as: the key that loads a state.
TEST(KeyTexts, TheLoadStateHelpNamesTheKeyThatLoads) {
  const std::string_view usage = app::USAGE;
  const size_t option = usage.find("\n  --load-state ");
  ASSERT_NE(option, std::string_view::npos);
  // The option's lines, their blanks and line breaks read as one blank.
  std::istringstream words{std::string(usage.substr(option, usage.find("\n  -", option + 1) - option))};
  std::string text;
  for (std::string word; words >> word;) text += (text.empty() ? "" : " ") + word;
  const size_t as = text.find("(as "), does = text.find(" does)", as);
  ASSERT_NE(does, std::string::npos) << "the --load-state text names no key: " << text;
  const std::string named = text.substr(as + 4, does - as - 4);
  std::vector<Action> actions;
  for (const hotkeys::Hotkey& h : hotkeys::HOTKEYS)
    if (h.modifiers == 0 && key_name(h.key, Doc::Usage) == named) actions.push_back(h.action);
  EXPECT_EQ(actions, std::vector<Action>{Action::LoadState}) << "--load-state says it does as " << named;
}

// The texts' vocabulary covers every action, once, and the readers find each kind of line:
// a statement that is no key, or one the table lacks, shows up as a difference above.
TEST(KeyTexts, TheReadersSeeWhatTheTextsSay) {
  std::set<Action> worded;
  for (const Words& w : WORDS) EXPECT_TRUE(worded.insert(w.action).second) << int(w.action);
  EXPECT_EQ(worded.size(), hotkeys::ACTION_COUNT);

  const Said readme = read_readme("x\n### Keys\n\n| button | player 1 | player 2 |\n| --- | --- | --- |\n"
                                  "| Up | Up arrow, W (also) | I |\n\nwords\n\n| key | does |\n| --- | --- |\n"
                                  "| F11, Alt+Enter | fullscreen (remark) on or off |\n## Next\n| P | pause |\n");
  EXPECT_EQ(readme.p1, (Statements{{"Up arrow", "Up"}, {"W", "Up"}}));
  EXPECT_EQ(readme.p2, (Statements{{"I", "Up"}}));
  EXPECT_EQ(readme.hotkeys, (Statements{{"F11", "fullscreen on or off"}, {"Alt+Enter", "fullscreen on or off"}}));

  const Said usage = read_usage("usage: x\nkeys P1: Z=A W/A/S/D=dpad (co-op)\nhotkeys: P=pause .=step (while paused)\n"
                                "         F11/Alt+Enter=full screen\nexit codes: P=pause\n");
  EXPECT_EQ(usage.p1, (Statements{{"Z", "A"}, {"W/A/S/D", "dpad"}}));
  EXPECT_EQ(usage.hotkeys,
            (Statements{{"P", "pause"}, {".", "step"}, {"F11", "full screen"}, {"Alt+Enter", "full screen"}}));
}

}  // namespace
}  // namespace qn_native
