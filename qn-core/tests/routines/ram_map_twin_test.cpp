// The port's RAM map against addresses written apart from it: the twins' RAM symbols
// (qn_testkit/twin_ram.hpp), and the cells no twin names (map_only_ram.hpp); and against the
// extents of its tables written apart (map_extents.hpp). A mistyped address or count in either
// shows as a disagreement here rather than passing into both a port and the twin that checks
// it, or into a routine no twin checks.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "routines/map_extents.hpp"
#include "routines/map_only_ram.hpp"
#include "qn_testkit/twin_ram.hpp"
#include "routines/ram_map_text.hpp"

namespace {

// The map's names and their addresses (or values).
std::map<std::string, unsigned> read_ram_map() {
  std::map<std::string, unsigned> values;
  for (const auto& [name, d] : ram_map_text::read()) values[name] = d.value;
  return values;
}

TEST(RamMapTwin, EveryNameIsTheMapsAtTheSameAddress) {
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

// Every name of the map covers the cells written apart for it: a table its count, any other
// name one cell. A table shrunk or grown, or declared as a lone cell, fails here.
TEST(RamMap, EveryNameCoversTheCellsWrittenApart) {
  const ram_map_text::Map map = ram_map_text::read();
  ASSERT_FALSE(map.empty());
  std::map<std::string, unsigned, std::less<>> apart;
  for (const qn_core::ram_map_test::MapExtent& e : qn_core::ram_map_test::MAP_EXTENTS) {
    EXPECT_GT(e.count, 1u) << e.name << ": a single cell is left out of the extents";
    EXPECT_TRUE(apart.emplace(e.name, e.count).second) << e.name << " twice";
    const auto found = map.find(e.name);
    EXPECT_TRUE(found != map.end() && found->second.cell) << e.name << " is no cell or table of the RAM map";
  }
  for (const auto& [name, d] : map) {
    if (!d.cell) continue;
    const auto found = apart.find(name);
    const unsigned written = found == apart.end() ? 1u : found->second;
    EXPECT_EQ(d.count, written) << name << " covers " << d.count << " cells in the RAM map, " << written << " written apart";
  }
}

}  // namespace
