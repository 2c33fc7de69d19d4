/*
 * Decides which pair of continents each of the four overworld connectors joins, then carries that
 * choice into the continents' location tables and into the logic world. A Set holds four pairs;
 * index i is connector i, which sits at slot 40 + i and is labelled by connection_name. assign
 * builds the Set from a mode, and apply and sync both consume that same Set. apply rewrites the
 * connector slots of continents with style 2 or more, and sync rebuilds the world's connector
 * spots and links.
 */
#include "qn_rando/overworld/connect.hpp"

#include <algorithm>
#include <string>

#include "qn_rando/overworld/sync.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando::overworld::connect {

using map::Cont;

namespace {

// The three continent pairs a connector may join; joins_all demands that each appears at least
// once.
constexpr std::array<Pair, 3> kCandidates = {{{Cont::West, Cont::DarkMassif}, {Cont::West, Cont::East}, {Cont::Maze, Cont::East}}};
constexpr uint8_t kFirstConnector = 40;

// Order-insensitive, so {West, East} matches {East, West}.
bool same(const Pair& a, const Pair& b) {
  return (a.first == b.first && a.second == b.second) || (a.first == b.second && a.second == b.first);
}

}  // namespace

// Index 0 joins Maze and East, index 1 West and East, and indices 2 and 3 both West and Dark
// Massif, so every candidate is present.
Set vanilla_set() {
  return {{{Cont::Maze, Cont::East}, {Cont::West, Cont::East}, {Cont::West, Cont::DarkMassif}, {Cont::West, Cont::DarkMassif}}};
}

std::string_view connection_name(size_t i) {
  constexpr std::array<std::string_view, 4> kNames = {"Bridge", "Raft", "Cave 1", "Cave 2"};
  return i < 4 ? kNames[i] : "?";
}

// Code stored in a connector's world field for its far end: West 0, East 2, every other continent
// 1.
uint8_t world_code(Cont c) {
  switch (c) {
    case Cont::West:
      return 0;
    case Cont::East:
      return 2;
    default:
      return 1;
  }
}

bool joins_all(const Set& s) {
  for (const Pair& want : kCandidates)
    if (std::none_of(s.begin(), s.end(), [&](const Pair& p) { return same(p, want); })) return false;
  return true;
}

// Mode 1 permutes only the connectors whose two ends both have style 2 or more. For example, if
// indices 1 to 3 qualify, their pairs trade places while index 0 stays vanilla. Mode 2 redraws
// each eligible connector from the qualifying candidates, retrying up to 200 times until joins_all
// holds, and otherwise falls back to vanilla. Any other mode returns vanilla.
Set assign(uint8_t mode, rng::Rng& rng, const Plan& plan) {
  const auto generated = [&](Cont c) { return plan.style(static_cast<uint8_t>(c)) >= 2; };
  const Set base = vanilla_set();
  if (mode == 1) {
    std::vector<size_t> list;
    for (size_t i = 0; i < 4; ++i)
      if (generated(base[i].first) && generated(base[i].second)) list.push_back(i);
    std::vector<size_t> shuffled = list;
    rng.shuffle(shuffled);
    Set out = base;
    for (size_t i = 0; i < list.size(); ++i) out[shuffled[i]] = base[list[i]];
    return out;
  }
  if (mode != 2) return base;
  const auto pick = [&]() {
    std::vector<Pair> ok;
    for (const Pair& p : kCandidates)
      if (generated(p.first) && generated(p.second)) ok.push_back(p);
    // ok is never empty here, because each caller's guard makes the candidate matching that
    // connector's vanilla pair eligible.
    return *rng.pick(ok);
  };
  for (int attempt = 0; attempt < 200; ++attempt) {
    Set s = base;
    if (generated(Cont::Maze) && generated(Cont::East)) s[0] = pick();
    if (generated(Cont::West)) {
      if (generated(Cont::East)) s[1] = pick();
      if (generated(Cont::DarkMassif)) {
        s[2] = pick();
        s[3] = pick();
      }
    }
    if (joins_all(s)) return s;
  }
  return base;
}

// On continents with style 2 or more, a connector slot is used only when the continent is one of
// its ends. Its location then names the slot as map and the far end's world code, with bit6 set
// only for connector 0. Connectors 0 and 1 get a bridge icon and 2 and 3 a cave. raft_dock records
// whether this continent is the first (0) or second (1) end of the raft, and the slot is left
// hidden.
void apply(std::array<continent::Continent, 4>& continents, const Set& s, const Plan& plan) {
  for (continent::Continent& c : continents) {
    if (plan.style(static_cast<uint8_t>(c.cont)) < 2) continue;
    c.raft_dock.reset();
    for (size_t i = 0; i < 4; ++i) {
      const uint8_t slot = static_cast<uint8_t>(kFirstConnector + i);
      const bool first = s[i].first == c.cont, second = s[i].second == c.cont;
      c.used[slot] = first || second;
      c.shown[slot] = false;
      if (!c.used[slot]) continue;
      loc::Loc& l = c.locs[slot];
      l.y_flag = 1;
      l.bit5 = 0;
      l.bit6 = i == 0 ? 1 : 0;
      l.bit7 = 0;
      l.x_high = 0;
      l.map = slot;
      l.map_high = 0;
      l.world = world_code(first ? s[i].second : s[i].first);
      c.icon[slot] = i < 2 ? map::Terrain::Bridge : map::Terrain::Cave;
      if (i == 1) c.raft_dock = first ? 0 : 1;
      c.table_dirty = true;
    }
  }
}

// Does nothing unless logic is checked. Drops every link between two connector spots. Then, for
// each connector, it finds or creates the spot at each end, marks it as leading to the other
// continent, and links the two ends; connector 1 requires the Raft. Finally, connector spots on a
// continent that is not in their pair are taken off the map.
void sync(world::World& w, const std::array<continent::Continent, 4>& continents, const Set& s) {
  if (!w.check_logic) return;
  const auto is_connector = [&](size_t spot) { return spot < w.spots.size() && w.spots[spot].slot >= 40 && w.spots[spot].slot <= 43; };
  // Removing links keeps spot indices valid: only the link list shrinks.
  std::erase_if(w.links, [&](const world::Ziva& z) { return is_connector(z.a) && is_connector(z.b); });
  // Linear search by continent code and slot. A missing spot is appended under the catalogue name,
  // or "connector" without a row, and its new index is returned.
  const auto spot_of = [&](Cont c, uint8_t slot) {
    const uint8_t code = static_cast<uint8_t>(c);
    for (size_t i = 0; i < w.spots.size(); ++i)
      if (w.spots[i].continent == code && w.spots[i].slot == slot) return i;
    const loc::LocInfo* row = loc::catalogue_row(c, slot);
    world::Spot spot;
    spot.name = std::string(map::info(c).name) + " " + std::string(row ? row->name : "connector");
    spot.continent = code;
    spot.slot = slot;
    w.spots.push_back(std::move(spot));
    return w.spots.size() - 1;
  };
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t slot = static_cast<uint8_t>(kFirstConnector + i);
    std::array<size_t, 2> ends{};
    for (int k = 0; k < 2; ++k) {
      const Cont here = k == 0 ? s[i].first : s[i].second;
      const Cont there = k == 0 ? s[i].second : s[i].first;
      const size_t spot = spot_of(here, slot);
      w.spots[spot].kind = world::SpotKind::connector(static_cast<uint8_t>(there));
      sync::place_spot(w.spots[spot], continents[static_cast<size_t>(here)], slot);
      ends[static_cast<size_t>(k)] = spot;
    }
    w.links.push_back(world::Ziva{i == 1 ? world::Requirement::item(world::ItemId::Raft) : world::Requirement::always(),
                                  ends[0], ends[1], false});
  }
  for (world::Spot& spot : w.spots) {
    if (spot.kind.tag != world::SpotKind::Connector || spot.slot < 40 || spot.slot > 43) continue;
    const Pair& p = s[spot.slot - kFirstConnector];
    if (static_cast<uint8_t>(p.first) != spot.continent && static_cast<uint8_t>(p.second) != spot.continent)
      spot.on_map = false;
  }
}

}  // namespace qn_rando::overworld::connect
