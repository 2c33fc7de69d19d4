// The RAM map's shared cells. The game uses some cells for two things: a table and a cell
// inside it, two tables that run into each other. Each such cell has one first name and every
// other name of it is spelled through that one, so that reading either declaration leads to
// the other. The cells a name covers come from the extents the map declares, so an overlap
// that no one has noticed is found as well as the known ones.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routines/ram_map_text.hpp"

namespace {

using ram_map_text::Map;
using Use = std::pair<std::string, unsigned>;  // a name and the index of a cell of it

// Every cell address a name covers, with the names that cover it.
std::map<unsigned, std::vector<Use>> uses_by_cell(const Map& map) {
  std::map<unsigned, std::vector<Use>> uses;
  for (const auto& [name, d] : map)
    if (d.cell)
      for (unsigned i = 0; i < d.count; ++i) uses[d.value + i].emplace_back(name, i);
  return uses;
}

std::string listed(const auto& uses) {
  std::ostringstream out;
  for (const auto& [name, i] : uses) out << " " << name << "[" << i << "]";
  return out.str();
}

// Each cell two names share that does not come to one first name, and each name spelled
// through another that lands on a cell other than its own.
std::vector<std::string> first_name_faults(const Map& map) {
  std::vector<std::string> out;
  for (const auto& [address, uses] : uses_by_cell(map)) {
    std::set<Use> firsts;
    for (const auto& [name, i] : uses) {
      const Use first = ram_map_text::first_name(map, name, i);
      if (map.find(first.first)->second.value + first.second != address)
        out.push_back(name + "[" + std::to_string(i) + "] is spelled through " + first.first + "[" + std::to_string(first.second) +
                      "], another cell");
      firsts.insert(first);
    }
    if (firsts.size() > 1) {
      std::ostringstream fault;
      fault << "$" << std::hex << address << " is" << listed(uses) << ", with more than one first name:" << listed(firsts)
            << "; spell the second through the first";
      out.push_back(fault.str());
    }
  }
  return out;
}

TEST(RamMap, EveryCellTwoNamesShareHasOneFirstName) {
  const Map map = ram_map_text::read();
  ASSERT_FALSE(map.empty());
  for (const std::string& fault : first_name_faults(map)) ADD_FAILURE() << fault;
}

// The overlaps the game's routines are known to make: a first name and names that share
// cells with it. An extent that shrinks, or a table declared as a lone cell, shows here.
TEST(RamMap, TheKnownSharedCellsAreDeclaredShared) {
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> known = {
      {"ENEMY_X_SPEED", {"OW_ROW", "OW_COLUMN", "OW_CELL", "OW_CELL_INPUT"}},
      {"PROJ_SPEED", {"OW_CELL_KEPT", "OW_CELL_PPU_HI", "OW_CELL_PPU_LO"}},
      {"PROJ_BREAK_CLEARED", {"OW_SCROLL_STEP", "OW_SCROLL_START_CLEARED", "OW_CAMERA_Y", "HERO_STATE", "ENEMY_ATTACK"}},
      {"OW_OBJ_TYPE", {"ENEMY_ATTACK", "PROJ_STATE"}},
      {"PROJ_SHAPE", {"HERO_OAM_OFFSET", "ENEMY_OAM_OFFSET"}},
      {"OW_OBJ_Y", {"ENEMY_Y", "PROJ_Y"}},
      {"OW_OBJ_X", {"ENEMY_X", "PROJ_X"}},
      {"OW_OBJ_WANDER", {"ENEMY_CHANCE"}},
      {"ITEMS", {"DOOR_KEY_FREE"}},
      {"ITEMS_TAKEN", {"OUTSIDE_FLAGS"}},
      {"SOUND_REQUESTS", {"SOUND_HERO_HURT", "MUSIC", "SOUND_EVENT"}},
      {"MENU_CLEAR", {"ENTRY_CLEARED", "SFX_NOISE", "SFX_PULSE1"}},
      {"DEFEAT_COUNTERS", {"KILLS_EASY", "KILLS_HARD"}},
      {"SPAWN_PAGE", {"SPAWN_PAGE_LIMIT"}},
      {"SPAWN_COLUMN", {"SPAWN_COLUMN_RIGHT"}},
      {"STACK_PAGE", {"SV_FILL_METATILE"}},
      {"OAM_BUFFER", {"OW_HERO_SPRITE_X", "HERO_SPRITES", "ENEMY_SPRITES", "OW_OBJ_SPRITES"}},
      {"HERO_SPRITES", {"ENEMY_SPRITES"}},
      {"PPU_BUFFER", {"LIVES_TEXT", "LIVES_DIGIT"}},
  };
  const Map map = ram_map_text::read();
  const auto cells = [&](std::string_view name) {
    std::set<unsigned> out;
    if (const auto found = map.find(name); found != map.end())
      for (unsigned i = 0; i < found->second.count; ++i) out.insert(found->second.value + i);
    return out;
  };
  for (const auto& [first, others] : known) {
    const std::set<unsigned> mine = cells(first);
    for (const std::string_view other : others) {
      bool shared = false;
      for (const unsigned a : cells(other)) shared = shared || mine.contains(a);
      EXPECT_TRUE(shared) << first << " and " << other << " share no cell";
    }
  }
}

// A cell declared over another's address is caught in whatever form it is written: either the
// reader reads no such form and reports the line, or it reads the name as the cell it is and
// the first-name rule finds the overlap. A form read as a value would pass every test that
// reads the map; only the values written apart are read so.
TEST(RamMap, ACellOverAnotherFailsTheReadingInAnyForm) {
  std::ifstream in(std::string(QN_TEST_SOURCE_DIR) + "/../include/qn_core/routines/ram_map.hpp");
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  {
    std::istringstream as_is(text);
    const ram_map_text::Reading reading = ram_map_text::read_text(as_is);
    EXPECT_EQ(reading.unread, std::vector<std::string>{});
    EXPECT_EQ(first_name_faults(reading.map), std::vector<std::string>{});
    ASSERT_TRUE(reading.map.contains("SPELLS"));
    ASSERT_TRUE(reading.map.contains("BUTTON_A"));
    EXPECT_FALSE(reading.map.at("BUTTON_A").cell);
  }
  // Where a line is put: before the namespace, among the helpers, among the cells, among the
  // values, at its end.
  const std::string_view places[] = {"namespace qn_core::routines::ram_map {", "// A part of a table declared over others", "// --- page 7",
                                     "inline constexpr uint8_t BUTTON_A", "}  // namespace qn_core::routines::ram_map"};
  // Each a cell over ENEMY_Y[1] with a plain address, the overlap the map's tests look for.
  const std::string_view forms[] = {
      "inline constexpr uint16_t NEW_CELL = 0x002B;",
      "inline constexpr uint8_t NEW_CELL = 0x2B;",
      "inline constexpr uint8_t NEW_CELL = 43;",
      "inline constexpr uint8_t NEW_CELL = 0x2B;  // a value",
      "inline constexpr Table NEW_CELL{0x002B, 2};",
      "inline constexpr Table NEW_CELL{\n    0x002B, 2};",
      "inline constexpr Table NEW_CELL = over({\n    ENEMY_Y.from(1), PROJ_Y}, 2);",
      "constexpr uint16_t NEW_CELL = 0x002B;",
      "constexpr uint8_t NEW_CELL = 0x2B;",
      "static constexpr uint16_t NEW_CELL = 0x002B;",
      "const uint16_t NEW_CELL = 0x002B;",
      "inline const uint8_t NEW_CELL = 0x2B;",
      "inline constexpr auto NEW_CELL = 0x002B;",
      "inline constexpr std::uint8_t NEW_CELL = 0x2B;",
      "inline constexpr unsigned char NEW_CELL = 0x2B;",
      "inline constexpr int NEW_CELL = 0x2B;",
      "inline constexpr unsigned NEW_CELL = 0x2B;",
      "inline constexpr uint8_t NEW_CELL{0x2B};",
      "inline constexpr uint16_t NEW_CELL(0x002B);",
      "inline constexpr uint8_t NEW_CELL = 0x2Bu;",
      "inline constexpr uint8_t NEW_CELL [[maybe_unused]] = 0x2B;",
      "inline constexpr uint8_t NEW_CELL[] = {0x2B};",
      "inline constexpr std::array<uint8_t, 1> NEW_CELL{0x2B};",
      "inline constexpr uint16_t NEW_CELL = ENEMY_Y + 1;",
      "inline constexpr uint8_t NEW_CELL = HERO_Y + 2;",
      "inline constexpr uint16_t NEW_CELL = 0x002B, OTHER_CELL = 0x002C;",
      "inline constexpr uint16_t OTHER_CELL = 0x0700; inline constexpr uint16_t NEW_CELL = 0x002B;",
      "#define NEW_CELL 0x002B",
      "enum : uint8_t { NEW_CELL = 0x2B };",
      "namespace more { inline constexpr uint8_t NEW_CELL = 0x2B; }",
      "struct More {\n  static constexpr uint16_t NEW_CELL = 0x002B;\n};",
      "inline constexpr uint16_t NEW_CELL = /* ENEMY_Y[1] */ 0x002B;",
  };
  for (const std::string_view place : places) {
    for (const std::string_view form : forms) {
      SCOPED_TRACE(std::string(place) + " | " + std::string(form));
      std::string planted = text;
      const size_t at = planted.find(place);
      ASSERT_NE(at, std::string::npos);
      planted.insert(at, std::string(form) + "\n");
      std::istringstream in_planted(planted);
      const ram_map_text::Reading reading = ram_map_text::read_text(in_planted);
      if (!reading.unread.empty()) continue;
      // Read: as a cell, and one the first-name rule finds.
      const auto found = reading.map.find("NEW_CELL");
      ASSERT_NE(found, reading.map.end());
      EXPECT_TRUE(found->second.cell);
      EXPECT_NE(first_name_faults(reading.map), std::vector<std::string>{});
    }
  }
}

}  // namespace
