/*
 * Chooses and runs the map generator for one continent, and rejects any result whose encoded map
 * is larger than map::MAX_MAP_BYTES. West and East go through land::generate on a copy, using a
 * climate built from the current tile counts, with up to LAND_TRIES tries. The Dark Massif and the
 * maze use dm::generate or maze::generate, retried up to SMALL_TRIES times while the result is too
 * big. The continent is replaced only by a result that fits, so a failing call leaves it
 * unchanged.
 */
#include "qn_rando/overworld/gen.hpp"

#include "qn_rando/overworld/gen/core.hpp"
#include "qn_rando/overworld/gen/dm.hpp"
#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/overworld/gen/maze.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::gen {

using continent::Continent;
using map::Cont;
using map::Terrain;

// Measures the map as it would be written, passing every single tile's position to the encoder.
// The slot number does not affect the size, so it is dropped.
size_t encoded_size(const Continent& c) {
  std::vector<std::pair<uint32_t, uint32_t>> singles;
  for (const auto& [slot, row, column] : c.single_tiles()) singles.emplace_back(row, column);
  return map::encode(c.grid, singles).bytes.size();
}

std::optional<std::string> too_big(const Continent& c) {
  const size_t bytes = encoded_size(c);
  if (bytes <= map::MAX_MAP_BYTES) return std::nullopt;
  return "map too big (" + std::to_string(bytes) + " bytes)";
}

// Maps a size code to the dimensions handed to land::generate: 1 gives 52×52, 2 gives 44×44, and
// anything else gives 75×64.
std::pair<int32_t, int32_t> land_size(uint8_t size_code) {
  switch (size_code) {
    case 1:
      return {52, 52};
    case 2:
      return {44, 44};
    default:
      return {75, 64};
  }
}

RandoStatus generate(Continent& c, const Plan& plan, rng::Rng& rng) {
  std::array<uint32_t, 16> counts{};
  // Counts tiles by the low four bits of each code, over the rows actually present (at most
  // map::ROWS). core::climate uses these counts only for climate code 1.
  for (size_t i = 0; i < std::min<size_t>(c.rows, map::ROWS) * map::COLUMNS; ++i) ++counts[core::code(c.grid[i]) & 15];
  const std::string_view name = map::info(c.cont).name;

  if (c.cont == Cont::West || c.cont == Cont::East) {
    const bool east = c.cont == Cont::East;
    // With good_boots, the climate's sea is WalkableWater instead of Water. Only the East climate
    // gets lava.
    const core::ClimateDef climate = core::climate(east ? plan.climate_east : plan.climate_west, counts,
                                                   plan.good_boots ? Terrain::WalkableWater : Terrain::Water, east);
    const auto [rows, cols] = land_size(east ? plan.east_size : plan.west_size);
    std::string last;
    for (uint32_t i = 0; i < LAND_TRIES; ++i) {
      // Each try works on a fresh copy, so a partial or oversized result never reaches c.
      Continent trial = c;
      if (RandoStatus r = land::generate(trial, plan, rng, climate, rows, cols); !r) {
        // Only retry errors are retried; any other error ends generation at once.
        if (!r.error().is_retry()) return r;
        last = r.error().text;
        continue;
      }
      std::optional<std::string> big = too_big(trial);
      if (!big) {
        c = std::move(trial);
        return qn_util::Status{};
      }
      last = std::move(*big);
    }
    // The error carries the last failure reason, whether that was an oversized map or a retry
    // error from land::generate.
    return qn_util::err(RandoError::retry(std::string(name) + ": " + last));
  }

  const core::ClimateDef climate = core::climate(plan.climate_dm, counts, Terrain::Water, false);
  for (uint32_t i = 0; i < SMALL_TRIES; ++i) {
    RandoResult<Continent> r =
        c.cont == Cont::DarkMassif ? dm::generate(c, plan, climate, rng) : maze::generate(c, plan, rng);
    if (!r) return qn_util::err(r.error());
    if (!too_big(*r)) {
      c = std::move(*r);
      return qn_util::Status{};
    }
  }
  return qn_util::err(RandoError::retry(std::string(name) + ": map too big"));
}

}  // namespace qn_rando::overworld::gen
