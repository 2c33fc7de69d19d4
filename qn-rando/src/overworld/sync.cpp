/*
 * Keeps the overworld continents and the logic world in step after the overworld is shuffled.
 * swap_palaces moves palace contents (map bytes, the world byte above its low two bits, palace
 * number) among fixed palace sites. dock_clash, impossible and start_check each return a message
 * describing a problem, or nullopt when there is none. sync copies each continent's tile grid into
 * the world maps, moves spots to their slots' coordinates, and rebuilds the reveal and
 * Jump-or-Fairy requirements. It then swaps spot kinds and item-location owners so that each
 * palace's locations follow it to its new site. impossible, start_check and sync do nothing when
 * the world's check_logic is off.
 */
#include "qn_rando/overworld/sync.hpp"

#include <algorithm>

#include "qn_rando/overworld/connect.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando::overworld {

using continent::Continent;
using map::Cont;
using world::ItemId;
using world::Requirement;

namespace {

// Names one overworld location by its continent and its slot index into that continent's locs.
struct Site {
  Cont cont;
  uint8_t slot;
};
// Candidate sites for swap_palaces. East slot 54 is dropped unless plan.swap_gilded_palace is set,
// so six or seven sites take part.
constexpr std::array<Site, 7> kPalaceSites = {{
    {Cont::West, 52}, {Cont::West, 53}, {Cont::West, 54}, {Cont::Maze, 52}, {Cont::East, 52}, {Cont::East, 53}, {Cont::East, 54},
}};

// Without the reveal items; an alternative left empty makes the requirement hold always.
Requirement without(const Requirement& r, std::initializer_list<ItemId> items) {
  Requirement out = r.without(std::vector<ItemId>(items));
  if (out.trivially_true()) return Requirement::always();
  return out;
}

}  // namespace

void swap_palaces(std::array<Continent, 4>& continents, const Plan& plan, rng::Rng& rng) {
  if (!plan.swap_palaces) return;
  std::vector<Site> sites;
  for (const Site& s : kPalaceSites)
    if (!(s.cont == Cont::East && s.slot == 54) || plan.swap_gilded_palace) sites.push_back(s);
  // What moves with a palace: its map bytes, the world byte with its low two bits cleared, and the
  // palace number if there is one. The low two bits stay with the site.
  struct Content {
    uint8_t map, map_high, world;
    std::optional<uint8_t> palace;
  };
  // All contents are read before any site is written, so a permutation cycle never reads a slot
  // that has already been overwritten.
  std::vector<Content> contents;
  for (const Site& s : sites) {
    const Continent& c = continents[static_cast<size_t>(s.cont)];
    const loc::Loc& l = c.locs[s.slot];
    contents.push_back({l.map, l.map_high, static_cast<uint8_t>(l.world & ~3u), c.palace[s.slot]});
  }
  // perm[i] is the index of the site whose content moves to site i. For example, with perm = {2,
  // 0, 1}, site 0 takes site 2's palace.
  std::vector<size_t> perm(sites.size());
  for (size_t i = 0; i < perm.size(); ++i) perm[i] = i;
  rng.shuffle(perm);
  for (size_t i = 0; i < sites.size(); ++i) {
    Continent& c = continents[static_cast<size_t>(sites[i].cont)];
    loc::Loc& l = c.locs[sites[i].slot];
    const Content& from = contents[perm[i]];
    // Compared before overwriting. Only a real difference in map bytes or upper world bits marks
    // the table dirty, so a site that keeps its own content, or changes only its palace number,
    // causes no table rewrite.
    const bool changed = l.map != from.map || l.map_high != from.map_high || (l.world & ~3u) != from.world;
    l.map = from.map;
    l.map_high = from.map_high;
    // The low two bits come from the destination continent's code, so a palace moved from West to
    // East carries East's code.
    l.world = static_cast<uint8_t>(from.world | connect::world_code(sites[i].cont));
    c.palace[sites[i].slot] = from.palace;
    if (changed) c.table_dirty = true;
  }
}

// Reports the first placed location, on any continent, whose row and column equal those of any
// continent's shown raft dock (slot 41). The dock's own slot on its own continent is skipped. Rows
// are compared after subtracting FIRST_MAP_ROW on both sides.
std::optional<std::string> dock_clash(const std::array<Continent, 4>& continents) {
  struct Dock {
    size_t cont;
    uint32_t row, column;
  };
  constexpr uint8_t kRaft = 41;
  std::vector<Dock> docks;
  for (size_t i = 0; i < 4; ++i) {
    const Continent& c = continents[i];
    // A dock counts only if it is used, shown and within the map rows.
    if (c.used[kRaft] && c.shown[kRaft] && on_map(c.locs[kRaft].y))
      docks.push_back({i, static_cast<uint32_t>(c.locs[kRaft].y - FIRST_MAP_ROW), c.locs[kRaft].x});
  }
  for (size_t i = 0; i < 4; ++i) {
    const Continent& c = continents[i];
    for (uint8_t s : c.placed()) {
      for (const Dock& d : docks) {
        if (d.cont == i && s == kRaft) continue;
        if (static_cast<uint32_t>(c.locs[s].y - FIRST_MAP_ROW) == d.row && c.locs[s].x == d.column)
          return std::string(map::info(c.cont).name) + " slot " + std::to_string(s) + " sits on the coordinates of the " +
                 std::string(map::info(continents[d.cont].cont).name) + " raft dock";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> impossible(const world::World& w) {
  if (!w.check_logic) return std::nullopt;
  // All bits below bit 37 set, used as the item mask both for reaching spots and for the full
  // inventory.
  const uint64_t every_item = (uint64_t{1} << 37) - 1;
  const std::vector<bool> reached = w.reach_spots(every_item, 8, nullptr);
  std::string names;
  // Joins names with ", " and puts no separator before the first one.
  const auto add = [&](const std::string& n) { names += (names.empty() ? "" : ", ") + n; };
  for (size_t s = 0; s < w.spots.size(); ++s)
    if (w.spots[s].on_map && w.spots[s].required && !reached[s]) add(w.spots[s].name);
  const world::Inventory all{every_item, 8, 8, {}};
  // Location reach is computed from the spot reach above, combined with the full inventory.
  const std::vector<bool> ok = w.reachable(reached, all);
  for (size_t j = 0; j < w.locs.size(); ++j) {
    const world::ItemLoc& l = w.locs[j];
    // Locations whose spot index is out of range, or whose spot is off the map, are skipped rather
    // than reported.
    if (l.required && l.spot < w.spots.size() && w.spots[l.spot].on_map && !ok[j]) add(l.name);
  }
  if (names.empty()) return std::nullopt;
  return "unreachable with every item: " + names;
}

// Solves from the starting inventory and fails when two or fewer entries of taken are true; for
// example, a start that opens only two checks gets the message.
std::optional<std::string> start_check(const world::World& w) {
  if (!w.check_logic) return std::nullopt;
  const world::Reach r = w.solve_from(w.start_inventory);
  if (std::count(r.taken.begin(), r.taken.end(), true) <= 2) return "almost nothing is reachable from the start";
  return std::nullopt;
}

namespace sync {

// A spot is on the map only when its slot is used, shown and within the map rows. x and y are
// updated only then, so an off-map spot keeps its old coordinates, while raw is always refreshed
// from the packed location.
void place_spot(world::Spot& spot, const Continent& c, uint8_t slot) {
  const loc::Loc& l = c.locs[slot];
  spot.on_map = c.used[slot] && c.shown[slot] && on_map(l.y);
  if (spot.on_map) {
    spot.x = l.x;
    spot.y = static_cast<uint8_t>(l.y - FIRST_MAP_ROW);
  }
  spot.raw = l.pack();
}

void sync(world::World& w, const std::array<Continent, 4>& continents) {
  if (!w.check_logic) return;
  while (w.maps.size() < 4) w.maps.push_back({});
  // Each continent's grid is copied tile by tile, narrowed to bytes, into the world map indexed by
  // its continent code.
  for (const Continent& c : continents) {
    world::OverworldMap& m = w.maps[static_cast<size_t>(c.cont)];
    m.width = map::COLUMNS;
    m.height = map::ROWS;
    m.cells.resize(map::TILES);
    for (size_t t = 0; t < map::TILES; ++t) m.cells[t] = static_cast<uint8_t>(c.grid[t]);
  }
  for (const Continent& c : continents) {
    const uint8_t code = static_cast<uint8_t>(c.cont);
    for (world::Spot& spot : w.spots) {
      // Only spots of this continent with a slot below SLOTS are placed.
      if (spot.continent != code || spot.slot >= SLOTS) continue;
      place_spot(spot, c, spot.slot);
      // A spot still marked hidden has Flute and Hammer stripped before the hidden flag is
      // recomputed, so the reveal requirement added below does not pile up across calls.
      if (spot.hidden) spot.requirement = without(spot.requirement, {ItemId::Flute, ItemId::Hammer});
      spot.hidden = c.reveal[spot.slot].has_value();
      // A Flute reveal adds a hard HAVE Flute token; any other reveal adds HAVE Hammer.
      if (c.reveal[spot.slot])
        spot.requirement = spot.requirement.with_hard(
            world::Token::HAVE, (*c.reveal[spot.slot] == continent::Reveal::Flute ? ItemId::Flute : ItemId::Hammer).value);
    }
    if (c.cont != Cont::East) continue;
    for (world::Spot& spot : w.spots) {
      // East slots 21 and 23 have their Jump-or-Fairy need rebuilt: it is first removed, then
      // added back only when the location's bit6 is set.
      if (spot.continent != code || (spot.slot != 21 && spot.slot != 23)) continue;
      spot.requirement = without(spot.requirement, {ItemId::Jump, ItemId::Fairy});
      if (c.locs[spot.slot].bit6)
        spot.requirement = Requirement::and_(spot.requirement, Requirement::any({ItemId::Jump, ItemId::Fairy}));
    }
  }
  // Each palace's locations follow the palace to its site.
  for (const Continent& c : continents) {
    const uint8_t code = static_cast<uint8_t>(c.cont);
    for (uint8_t slot = 0; slot < SLOTS; ++slot) {
      if (!c.palace[slot]) continue;
      const uint8_t p = *c.palace[slot];
      const auto here = std::find_if(w.spots.begin(), w.spots.end(),
                                     [&](const world::Spot& s) { return s.continent == code && s.slot == slot; });
      // Nothing to do when no spot sits at this slot, or when that spot already has this palace's
      // kind.
      if (here == w.spots.end() || here->kind == world::SpotKind::palace(p)) continue;
      const auto owner = std::find_if(w.spots.begin(), w.spots.end(),
                                      [&](const world::Spot& s) { return s.kind == world::SpotKind::palace(p); });
      if (owner == w.spots.end()) continue;
      // Swapping kinds and then exchanging every location's spot index between a and b moves the
      // palace's items with it. For example, if spot 5 sits at the site and spot 9 held palace 3,
      // spot 5 becomes palace 3, locations on 9 move to 5, and locations on 5 move to 9.
      std::swap(here->kind, owner->kind);
      const size_t a = static_cast<size_t>(here - w.spots.begin()), b = static_cast<size_t>(owner - w.spots.begin());
      for (world::ItemLoc& l : w.locs) {
        if (l.spot == a)
          l.spot = b;
        else if (l.spot == b)
          l.spot = a;
      }
    }
  }
}

}  // namespace sync
}  // namespace qn_rando::overworld
