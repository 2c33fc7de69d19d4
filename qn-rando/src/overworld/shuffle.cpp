/*
 * Shuffles a continent's existing places among themselves, leaving its terrain as shipped. Single
 * places trade positions freely; joined groups trade only with groups of the same size. Start,
 * connector and, unless asked, hidden places stay put. Positions are read with place_of before any
 * move and written with take, which marks the table for writing. Afterwards, two fixed slots are
 * adjusted, bit6 is recomputed and icons are repainted unless legacy is set.
 */
#include "qn_rando/overworld/shuffle.hpp"

#include <algorithm>
#include <map>

#include "qn_rando/rng.hpp"

namespace qn_rando::overworld::shuffle {

using continent::Continent;
using loc::LocKind;
using map::Cont;

namespace {

// Place rows count from the top of the map, and y adds FIRST_MAP_ROW back, so row 5 is stored as
// FIRST_MAP_ROW + 5. Reveal and cover move with the position.
void take(Continent& c, uint8_t slot, const Place& p) {
  c.locs[slot].y = static_cast<uint8_t>(p.row + FIRST_MAP_ROW);
  c.locs[slot].x = static_cast<uint8_t>(p.column);
  c.locs[slot].bit6 = p.bit6;
  c.reveal[slot] = p.reveal;
  c.cover[slot] = p.cover;
  c.table_dirty = true;
}

// Minor and Trap places get 1. An Item place gets 0 only when its icon is a cave. Every other
// kind, and slots without a catalogue row, get 0.
uint8_t recomputed_bit6(const Continent& c, uint8_t slot) {
  const loc::LocInfo* row = loc::catalogue_row(c.cont, slot);
  if (!row) return 0;
  switch (row->kind) {
    case LocKind::Minor:
    case LocKind::Trap:
      return 1;
    case LocKind::Item:
      return c.icon[slot] == map::Terrain::Cave ? 0 : 1;
    default:
      return 0;
  }
}

}  // namespace

std::optional<Place> place_of(const Continent& c, uint8_t slot) {
  // Only a used, shown slot whose y lies on the map has a place; its row is made map-relative.
  if (slot >= SLOTS || !c.used[slot] || !c.shown[slot] || !on_map(c.locs[slot].y)) return std::nullopt;
  return Place{static_cast<uint32_t>(c.locs[slot].y - FIRST_MAP_ROW), c.locs[slot].x, c.cover[slot], c.reveal[slot], c.locs[slot].bit6};
}

RandoStatus shuffle(Continent& c, rng::Rng& rng, bool legacy, bool shuffle_hidden) {
  std::vector<uint8_t> singles;
  std::vector<std::vector<uint8_t>> groups;
  for (uint8_t s : c.placed()) {
    const loc::LocInfo* row = loc::catalogue_row(c.cont, s);
    if (!row || row->kind == LocKind::Start || row->kind == LocKind::Connector) continue;
    if (!shuffle_hidden && c.reveal[s]) continue;
    if (row->joined.empty()) {
      singles.push_back(s);
      continue;
    }
    // Group members share one joined list, so each group is added once, and only if every member
    // currently has a place.
    if (std::find(groups.begin(), groups.end(), row->joined) != groups.end()) continue;
    if (std::all_of(row->joined.begin(), row->joined.end(), [&](uint8_t m) { return place_of(c, m).has_value(); }))
      groups.push_back(row->joined);
  }
  // On West, the groups led by slots 12, 17 and 48 keep their positions.
  if (c.cont == Cont::West)
    std::erase_if(groups, [](const std::vector<uint8_t>& g) { return g[0] == 12 || g[0] == 17 || g[0] == 48; });

  std::vector<Place> places;
  // All places are captured before the first take, since take overwrites positions; slot perm[k]
  // receives the former place of singles[k].
  for (uint8_t s : singles) places.push_back(*place_of(c, s));
  std::vector<uint8_t> perm = singles;
  rng.shuffle(perm);
  for (size_t k = 0; k < perm.size(); ++k) take(c, perm[k], places[k]);

  std::map<size_t, std::vector<size_t>> by_size;  // ascending sizes, group-list order within
  for (size_t g = 0; g < groups.size(); ++g) by_size[groups[g].size()].push_back(g);
  // Groups trade only within a size bucket, and that bucket's places are captured before any of
  // its groups move.
  for (const auto& [size, members] : by_size) {
    std::vector<std::vector<Place>> group_places;
    for (size_t g : members) {
      std::vector<Place> ps;
      for (uint8_t m : groups[g]) ps.push_back(*place_of(c, m));
      group_places.push_back(std::move(ps));
    }
    std::vector<size_t> shuffled = members;
    rng.shuffle(shuffled);
    for (size_t m = 0; m < shuffled.size(); ++m) {
      // Only pairs may land reversed, and the coin is drawn only for size 2, so other sizes use no
      // extra draws.
      const bool reverse = size == 2 && rng.index(2) == 1;
      const std::vector<uint8_t>& moving = groups[shuffled[m]];
      for (size_t j = 0; j < moving.size(); ++j) take(c, moving[j], group_places[m][reverse ? size - 1 - j : j]);
    }
  }

  // Slot 22 takes slot 28's position and shown state, or column 0 of FIRST_MAP_ROW when 28 is off
  // the map.
  if (c.cont == Cont::East && c.used[22] && c.used[28]) {
    const bool placed28 = on_map(c.locs[28].y);
    c.locs[22].y = placed28 ? c.locs[28].y : FIRST_MAP_ROW;
    c.locs[22].x = placed28 ? c.locs[28].x : 0;
    c.shown[22] = c.shown[28];
  }
  for (uint8_t s : c.placed())
    if (c.cont == Cont::Maze || c.locs[s].bit6) c.locs[s].bit6 = recomputed_bit6(c, s);
  if (c.cont == Cont::DarkMassif) c.icon[56] = map::Terrain::Rock;
  // With legacy on, icons keep their pre-shuffle state.
  if (!legacy) c.paint_icons();
  return qn_util::Status{};
}

}  // namespace qn_rando::overworld::shuffle
