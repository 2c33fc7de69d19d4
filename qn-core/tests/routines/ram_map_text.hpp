#pragma once
// The RAM map as qn_core/routines/ram_map.hpp spells it, read from its text: each name with its
// address, its count of cells and the names it is spelled through. The tests hold the map to
// addresses written apart from it and its shared cells to one first name each; reading the
// header's own text lets them see how a name is spelled, not only where it lands. Every line
// of code in the namespace is read as one of the forms below, or is the head of one of the
// map's helpers (whose bodies are skipped); any other line fails the test that reads it, so a
// name declared in another form (without `inline`, over two lines, as a macro) is never
// passed over. A name is a cell whatever its type, unless map_values.hpp writes it apart as a
// value: a cell declared as a uint8_t is read as the cell it is, not as a number.
//
//   inline constexpr uint16_t NAME = 0x0073;                  a cell (uint8_t alike)
//   inline constexpr uint16_t NAME = FIRST;   ... = FIRST[k];  a cell spelled through another
//   inline constexpr uint8_t NAME = 5;                         a value, when map_values.hpp names it
//   inline constexpr Table NAME{0x0071, 6};  Table NAME{FIRST[k], 6};
//   inline constexpr Table NAME = over({A, B[k], C.from(k)}, 8);

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routines/map_values.hpp"

namespace ram_map_text {

// Cells `count` from cell `offset` of the name `name`.
struct Span {
  std::string name;
  unsigned offset = 0;
  unsigned count = 1;
};

struct Decl {
  unsigned value = 0;  // the first cell's address, or a value's
  unsigned count = 1;  // its cells
  bool cell = true;    // false for a value
  // Spelled through another name (`through->count` unused), or over the parts in order; a
  // plain address has neither.
  std::optional<Span> through;
  std::vector<Span> parts;
};

using Map = std::map<std::string, Decl, std::less<>>;

inline std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

inline std::optional<unsigned> number(std::string_view s) {
  const std::string text = trimmed(s);
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || !(text[0] >= '0' && text[0] <= '9')) return std::nullopt;
  return static_cast<unsigned>(v);
}

// A name as C++ spells one; anything else beside it (a second name, an attribute, brackets)
// leaves the declaration in no form read here.
inline bool identifier(std::string_view s) {
  return !s.empty() && !(s[0] >= '0' && s[0] <= '9') &&
         std::ranges::all_of(s, [](char c) { return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

inline bool written_as_value(std::string_view name) {
  return std::ranges::find(qn_core::ram_map_test::MAP_VALUES, name) != std::ranges::end(qn_core::ram_map_test::MAP_VALUES);
}

// cpu::NAME: a plain number the interpreter declares in machine/cpu.hpp (the stack's page),
// which the map spells through it rather than stating again.
inline std::optional<unsigned> cpu_constant(std::string_view s) {
  const std::string text = trimmed(s);
  if (!text.starts_with("cpu::")) return std::nullopt;
  std::ifstream in(std::string(QN_TEST_SOURCE_DIR) + "/../include/qn_core/machine/cpu.hpp");
  const std::string head = "inline constexpr uint16_t " + text.substr(5) + " = ";
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(head) && line.ends_with(";")) return number(std::string_view(line).substr(head.size(), line.size() - head.size() - 1));
  return std::nullopt;
}

// NAME, NAME[k] or NAME.from(k), of a name declared above.
inline std::optional<Span> span(const Map& map, std::string_view s) {
  const std::string text = trimmed(s);
  const size_t cut = text.find_first_of("[.");
  const auto found = map.find(text.substr(0, cut));
  if (found == map.end() || !found->second.cell) return std::nullopt;
  const Decl& d = found->second;
  if (cut == std::string::npos) return Span{found->first, 0, d.count};
  const bool index = text[cut] == '[';
  const std::string_view open = index ? "[" : ".from(";
  const std::string_view close = index ? "]" : ")";
  if (text.compare(cut, open.size(), open) != 0 || !text.ends_with(close)) return std::nullopt;
  const auto k = number(std::string_view(text).substr(cut + open.size(), text.size() - cut - open.size() - close.size()));
  if (!k || *k >= d.count) return std::nullopt;
  return Span{found->first, *k, index ? 1 : d.count - *k};
}

// The declaration `rest` holds after its type, or nothing when it is in no form read here.
inline std::optional<std::pair<std::string, Decl>> declaration(const Map& map, std::string_view type, std::string_view rest) {
  const auto address = [&](std::string_view expr, Decl& d) {
    if (const auto n = number(expr) ? number(expr) : cpu_constant(expr)) {
      d.value = *n;
      return true;
    }
    const auto s = span(map, expr);
    if (!s || s->count == 0) return false;
    d.value = map.find(s->name)->second.value + s->offset;
    d.through = s;
    return true;
  };
  Decl d;
  if (type == "uint16_t" || type == "uint8_t") {
    const size_t eq = rest.find(" = ");
    if (eq == std::string_view::npos || !rest.ends_with(";")) return std::nullopt;
    const std::string name = trimmed(rest.substr(0, eq));
    d.cell = !written_as_value(name);
    if (!identifier(name) || !address(rest.substr(eq + 3, rest.size() - eq - 4), d) || (!d.cell && d.through)) return std::nullopt;
    return std::pair{name, d};
  }
  if (type != "Table") return std::nullopt;
  if (const size_t brace = rest.find('{'); brace != std::string_view::npos && rest.ends_with("};") &&
                                            rest.find(" = ") == std::string_view::npos) {
    const std::string_view body = rest.substr(brace + 1, rest.size() - brace - 3);
    const size_t comma = body.rfind(',');
    const auto count = comma == std::string_view::npos ? std::nullopt : number(body.substr(comma + 1));
    const std::string name = trimmed(rest.substr(0, brace));
    if (!count || !identifier(name) || written_as_value(name) || !address(body.substr(0, comma), d)) return std::nullopt;
    d.count = *count;
    return std::pair{name, d};
  }
  const size_t eq = rest.find(" = over({");
  const size_t close = rest.rfind("},");
  if (eq == std::string_view::npos || close == std::string_view::npos || !rest.ends_with(");")) return std::nullopt;
  const auto count = number(rest.substr(close + 2, rest.size() - close - 4));
  const std::string name = trimmed(rest.substr(0, eq));
  if (!count || !identifier(name) || written_as_value(name)) return std::nullopt;
  d.count = *count;
  std::string_view list = rest.substr(eq + 9, close - eq - 9);
  for (size_t at = 0; at <= list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    const auto s = span(map, list.substr(at, comma - at));
    if (!s) return std::nullopt;
    d.parts.push_back(*s);
    at = comma + 1;
  }
  d.value = map.find(d.parts.front().name)->second.value + d.parts.front().offset;
  return std::pair{name, d};
}

// The heads of the map's helpers: the lines that open their bodies, which are not read.
inline constexpr std::string_view HELPER_HEADS[] = {"struct Table {", "struct TablePart {", "consteval Table over("};

// What reading the map's text gives: its names, and each line of code that is in no form read
// here (with its line number).
struct Reading {
  Map map;
  std::vector<std::string> unread;
};

inline Reading read_text(std::istream& in) {
  Reading out;
  constexpr std::string_view DECL = "inline constexpr ";
  int depth = 0;  // of braces, the namespace's own counted
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string code = trimmed(std::string_view(line).substr(0, line.find("//")));
    const int at = depth;
    for (const char ch : code) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    if (code.empty() || at >= 2) continue;  // inside a helper's body
    bool read = false;
    if (at == 0) {
      read = code == "#pragma once" || code.starts_with("#include <") || code == "#include \"qn_core/machine/cpu.hpp\"" || code == "namespace qn_core::routines::ram_map {";
    } else if (code == "}") {
      read = depth == 0;  // the namespace's end
    } else if (std::ranges::any_of(HELPER_HEADS, [&](std::string_view head) { return code.starts_with(head); })) {
      read = depth == 2;
    } else if (code.starts_with(DECL)) {
      const std::string_view text = std::string_view(code).substr(DECL.size());
      const size_t type_end = text.find(' ');
      const auto d = type_end == std::string_view::npos ? std::nullopt
                                                        : declaration(out.map, text.substr(0, type_end), text.substr(type_end + 1));
      read = d && out.map.emplace(d->first, d->second).second;
    }
    if (!read) out.unread.push_back("line " + std::to_string(number) + ": " + line);
  }
  if (depth != 0) out.unread.push_back("the braces do not close");
  for (const std::string_view value : qn_core::ram_map_test::MAP_VALUES)
    if (!out.map.contains(value)) out.unread.push_back(std::string(value) + ", written apart as a value, is declared nowhere");
  return out;
}

// The map's declarations; a line of code in no form read here fails the calling test.
inline Map read() {
  std::ifstream in(std::string(QN_TEST_SOURCE_DIR) + "/../include/qn_core/routines/ram_map.hpp");
  EXPECT_TRUE(in) << "ram_map.hpp not found";
  Reading reading = read_text(in);
  for (const std::string& unread : reading.unread) ADD_FAILURE() << "ram_map.hpp " << unread << " is in no form read here";
  return std::move(reading.map);
}

// The first name of cell `i` of `name`, and the cell's index in it: the name itself unless it
// is spelled through another name that holds the cell.
inline std::pair<std::string, unsigned> first_name(const Map& map, const std::string& name, unsigned i) {
  const Decl& d = map.find(name)->second;
  unsigned at = 0;
  for (const Span& p : d.parts) {
    if (i < at + p.count) return first_name(map, p.name, p.offset + i - at);
    at += p.count;
  }
  if (d.through && d.through->offset + i < map.find(d.through->name)->second.count)
    return first_name(map, d.through->name, d.through->offset + i);
  return {name, i};
}

}  // namespace ram_map_text
