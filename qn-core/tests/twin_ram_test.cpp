// The port's RAM map against addresses written apart from it: the twins' RAM symbols
// (qn_testkit/twin_ram.hpp), and the cells no twin names (map_only_ram.hpp). A mistyped
// address in either shows as a disagreement here rather than passing into both a port and the
// twin that checks it, or into a routine no twin checks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "map_only_ram.hpp"
#include "qn_testkit/twin_ram.hpp"

namespace {

// The map's names and values, read from its header: every `inline constexpr uint16_t NAME =
// VALUE;` (or uint8_t), VALUE a hexadecimal or decimal literal or an earlier name.
std::map<std::string, unsigned> read_ram_map() {
  std::ifstream in(std::string(QN_TEST_SOURCE_DIR) + "/../include/qn_core/ram_map.hpp");
  EXPECT_TRUE(in) << "ram_map.hpp not found";
  std::map<std::string, unsigned> cells;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t decl = line.find("inline constexpr uint");
    if (decl == std::string::npos) continue;
    const size_t type_end = line.find(' ', decl + 17);
    const size_t eq = line.find(" = ", type_end);
    const size_t semi = line.find(';', eq);
    if (type_end == std::string::npos || eq == std::string::npos || semi == std::string::npos) {
      ADD_FAILURE() << "ram_map.hpp line " << number << " not read: " << line;
      continue;
    }
    const std::string name = line.substr(type_end + 1, eq - type_end - 1);
    const std::string value = line.substr(eq + 3, semi - eq - 3);
    char* end = nullptr;
    const unsigned long literal = std::strtoul(value.c_str(), &end, 0);
    if (!value.empty() && *end == '\0') {
      cells[name] = static_cast<unsigned>(literal);
    } else if (const auto alias = cells.find(value); alias != cells.end()) {
      cells[name] = alias->second;
    } else {
      ADD_FAILURE() << "ram_map.hpp line " << number << " not read: " << line;
    }
  }
  return cells;
}

TEST(TwinRam, EveryNameIsTheMapsAtTheSameAddress) {
  const std::map<std::string, unsigned> map = read_ram_map();
  ASSERT_FALSE(map.empty());
  std::set<std::string_view> seen;
  for (const qn_testkit::TwinSymbol& s : qn_testkit::TWIN_RAM) {
    EXPECT_TRUE(seen.insert(s.name).second) << s.name << " twice";
    const auto found = map.find(std::string(s.name));
    if (found == map.end()) {
      ADD_FAILURE() << s.name << " is no name of the RAM map";
      continue;
    }
    EXPECT_EQ(found->second, s.value) << s.name << ": the RAM map and the twins disagree";
  }
}

// Every name of the map has one second spelling, in the twins' table or the other, and the
// two agree: a name moved anywhere in the map, or added to it without an address written
// apart, fails here.
TEST(RamMap, EveryNameIsSpelledApartAtTheSameAddress) {
  const std::map<std::string, unsigned> map = read_ram_map();
  ASSERT_FALSE(map.empty());
  std::map<std::string, unsigned, std::less<>> apart;
  for (const qn_testkit::TwinSymbol& s : qn_testkit::TWIN_RAM) apart.emplace(s.name, s.value);
  for (const qn_core::ram_map_test::MapOnlyCell& c : qn_core::ram_map_test::MAP_ONLY_RAM) {
    EXPECT_TRUE(apart.emplace(c.name, c.value).second)
        << c.name << " is named twice: the twins spell it, or it is listed twice among the other cells";
    EXPECT_TRUE(map.contains(std::string(c.name))) << c.name << " is no name of the RAM map";
  }
  for (const auto& [name, value] : map) {
    const auto found = apart.find(name);
    if (found == apart.end()) {
      ADD_FAILURE() << name << " has no address written apart from the RAM map";
      continue;
    }
    EXPECT_EQ(value, found->second) << name << ": the RAM map says $" << std::hex << value << ", the routines $"
                                    << found->second;
  }
}

}  // namespace
