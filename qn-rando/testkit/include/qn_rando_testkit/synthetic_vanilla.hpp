#pragma once
// A stand-in for the game's ROM body that the randomizer's tests and benchmarks run on. Its
// content is invented: only the formats and places the randomizer reads are the game's (the
// free-space rows, the feature patch sites, the dialog table, the bank-switch helpers).
// Every range it plants is recorded by name, overlaps are refused, and any one of them can
// be broken to show what a step does with a ROM that is not the expected one.
//
// Each randomizer step adds the tables it reads here and to `self_test`.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

inline constexpr size_t BODY_8_BANKS = 262144;
inline constexpr size_t BODY_16_BANKS = 393216;

// One continent's terrain as painted, 64 columns x 75 rows, row by row.
using TerrainGrid = std::array<uint8_t, 64 * 75>;

struct Region {
  std::string name;
  uint32_t offset = 0;  // into the body
  qn_util::Bytes bytes;
};

class SyntheticVanilla {
 public:
  // 262,144 or 393,216 bytes; any other size stops the program.
  explicit SyntheticVanilla(size_t body_size = BODY_8_BANKS);

  const qn_util::Bytes& body() const { return body_; }
  std::span<const Region> regions() const { return regions_; }
  const Region& region(std::string_view name) const;

  // The body with every byte of the named region changed (complemented); other regions
  // keep their bytes.
  qn_util::Bytes broken(std::string_view name) const;

  // Body offset of a CPU address: $8000-$BFFF in `bank`, $C000-$FFFF in the last bank.
  uint32_t offset(uint8_t bank, uint16_t addr) const;

  // The four continents' terrain as painted before run-length coding (west, Dark Massif,
  // east, Mist Isle).
  const std::array<TerrainGrid, 4>& maps() const { return maps_; }

  // The body with a dialog block of 98 messages that pack to exactly `bytes` bytes (294 to
  // 3,134), each a valid dialog text, to show what happens when the block fills up.
  qn_util::Bytes with_dialog_packed_to(size_t bytes) const;

  // Problems found in the body (empty when it is as planted): regions still hold their
  // bytes, free space is $FF, the dialog table reads back.
  std::vector<std::string> self_test() const;

 private:
  void plant(std::string name, uint8_t bank, uint16_t addr, qn_util::Bytes bytes);
  void plant_at(std::string name, uint32_t body_offset, qn_util::Bytes bytes);
  // A side-view area holding one item object per byte given, then one plain command
  // (synthetic_world.cpp); the palaces' item rooms are such areas too.
  static qn_util::Bytes item_area(const std::vector<uint8_t>& items);
  // The overworld the world logic reads (synthetic_world.cpp): maps, location tables, item
  // areas, town and palace item bytes, item tiles and the new-game template.
  void plant_world();
  // The seven palaces' room tables, side views and enemy lists (synthetic_palaces.cpp).
  void plant_palaces();
  // What the palace step changes besides the room tables: the crystal count and the
  // palaces' palette rows (synthetic_palace_sites.cpp).
  void plant_palace_sites();
  // The palace tiles, jar sites, drawing routines and file-select heading of the hints
  // step (synthetic_hints.cpp).
  void plant_hints();
  // The tables and patch sites of the small steps (synthetic_small.cpp): towns, spells,
  // stats, enemies, drops, quality-of-life patches and cosmetics.
  void plant_small();
  void plant_small_enemies();

  qn_util::Bytes body_;
  std::array<TerrainGrid, 4> maps_{};
  std::vector<Region> regions_;
};

}  // namespace qn_rando_testkit
