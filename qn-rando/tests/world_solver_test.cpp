/*
 * Checks the solver and model helpers on small hand-built worlds. map_of turns strings into
 * terrain and world_of puts that one map together with its spots and links into a World. flags
 * turns result vectors into '0'/'1' strings so an expected reach reads left to right as S0, S1 and
 * so on. The tests first check reach_spots alone, then solve_from's spheres, which build on reach,
 * then reachable, then the two logic checks, unbeatable_reason and relax_to_solvable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qn_rando/world.hpp"

namespace qn_rando::world {
namespace {

// Terrain by character: '.' grass, '#' 11, '=' 12, 'B' 13, 'H' 14, 'F' 15.
OverworldMap map_of(std::vector<std::string> rows) {
  OverworldMap m;
  m.height = static_cast<uint32_t>(rows.size());
  // The width comes from the first row, so rows must be non-empty and of equal length, because
  // cells are pushed row by row.
  m.width = static_cast<uint32_t>(rows[0].size());
  for (const std::string& r : rows)
    for (char ch : r) {
      const std::string codes = ".#=BHF";
      const uint8_t terrain[] = {0, 11, 12, 13, 14, 15};
      // Only the six characters in codes may appear, since find returns npos for any other and
      // terrain would be indexed out of range.
      m.cells.push_back(terrain[codes.find(ch)]);
    }
  return m;
}

// An aggregate, so cases write {x, y, requirement, on_map, continent} and leave trailing members
// at their defaults, e.g. {1, 0, kNever}.
struct SpotDef {
  int x = 0, y = 0;
  Requirement requirement = {};
  bool on_map = true;
  uint8_t continent = 0;
};

Spot spot_of(size_t i, const SpotDef& d) {
  Spot s;
  // The S<i> names are what unbeatable_reason and relax_to_solvable report below.
  s.name = "S" + std::to_string(i);
  s.x = static_cast<uint8_t>(d.x);
  s.y = static_cast<uint8_t>(d.y);
  s.requirement = d.requirement;
  s.on_map = d.on_map;
  s.continent = d.continent;
  return s;
}

// The map becomes index 0, the continent every SpotDef has by default. The start defaults to spot
// 0.
World world_of(std::vector<std::string> rows, std::vector<SpotDef> spots, std::vector<Ziva> links = {}, size_t start = 0) {
  World w;
  w.maps.push_back(map_of(std::move(rows)));
  for (size_t i = 0; i < spots.size(); ++i) w.spots.push_back(spot_of(i, spots[i]));
  w.links = std::move(links);
  w.start = start;
  return w;
}

std::string flags(const std::vector<bool>& v) {
  std::string s;
  for (bool b : v) s += b ? '1' : '0';
  return s;
}

// The single-bit mask of an item, in the form Inventory::items and the reach calls take.
uint64_t bit(ItemId i) { return uint64_t{1} << i.value; }

const Requirement kAlways = Requirement::always();
const Requirement kNever = Requirement::never();

TEST(WorldSolver, ReachSpotsEdgeCases) {
  struct Case {
    const char* what;
    World world;
    uint64_t items;
    std::string reached;
  };
  // Every item bit is set, so any stop in these cases comes from walls, requirements or links.
  const uint64_t all_items = ~0ull;
  // Worked case: in "a town whose requirement fails blocks the tile", S1 on (1,0) never holds and
  // row 1 is wall. The walk from (0,0) cannot pass (1,0), so S2 at (2,0) stays unreached: "100".
  // In the shared-tile case, S2 on the same tile as the failing S1 holds, which opens the tile, so
  // S2 and S3 are reached: "1011".
  const Case cases[] = {
      {"walls stop the walk", world_of({".#."}, {{0, 0}, {2, 0}}), all_items, "10"},
      {"wall code 12 too", world_of({".=."}, {{0, 0}, {2, 0}}), all_items, "10"},
      {"boots tile without boots", world_of({".B."}, {{0, 0}, {2, 0}}), bit(ItemId::Hammer) | bit(ItemId::Flute), "10"},
      {"boots tile with boots", world_of({".B."}, {{0, 0}, {2, 0}}), bit(ItemId::Boots), "11"},
      {"hammer tile", world_of({".H."}, {{0, 0}, {2, 0}}), bit(ItemId::Hammer), "11"},
      {"hammer tile without hammer", world_of({".H."}, {{0, 0}, {2, 0}}), bit(ItemId::Boots), "10"},
      {"flute tile", world_of({".F."}, {{0, 0}, {2, 0}}), bit(ItemId::Flute), "11"},
      {"flute tile without flute", world_of({".F."}, {{0, 0}, {2, 0}}), 0, "10"},
      {"the walk goes round corners", world_of({"..#.", "#...", "...#"}, {{0, 0}, {3, 0}, {0, 2}}), 0, "111"},
      {"the start cell is entered on a wall", world_of({"#..", "###"}, {{0, 0}, {2, 0}}), 0, "11"},
      {"a town whose requirement fails blocks the tile",
       world_of({"...", "###"}, {{0, 0}, {1, 0, kNever}, {2, 0}}), 0, "100"},
      {"one spot holding opens a shared tile",
       world_of({"..."}, {{0, 0}, {1, 0, kNever}, {1, 0}, {2, 0}}), 0, "1011"},
      {"a blocked tile is entered as a seed (reached by a ziva)",
       world_of({"...", "###"}, {{0, 0}, {1, 0, kNever}, {2, 0}, {1, 0, kNever}}, {{kAlways, 0, 1, true}}), 0, "1110"},
      {"a failing requirement on the start spot does not stop the walk", world_of({".."}, {{0, 0, kNever}, {1, 0}}), 0,
       "11"},
      {"one-way ziva never leads back", world_of({".#."}, {{0, 0}, {2, 0}}, {{kAlways, 0, 1, true}}, 1), 0, "01"},
      {"one-way ziva forwards", world_of({".#."}, {{0, 0}, {2, 0}}, {{kAlways, 0, 1, true}}, 0), 0, "11"},
      {"two-way ziva back", world_of({".#."}, {{0, 0}, {2, 0}}, {{kAlways, 0, 1, false}}, 1), 0, "11"},
      {"ziva with a failing requirement", world_of({".#."}, {{0, 0}, {2, 0}}, {{kNever, 0, 1, false}}), all_items, "10"},
      {"a ziva target that fails its requirement passes on no further",
       world_of({".#.#."}, {{0, 0}, {2, 0, kNever}, {4, 0}}, {{kAlways, 0, 1, true}, {kAlways, 1, 2, true}}), 0, "110"},
      {"an enterable ziva target passes on",
       world_of({".#.#."}, {{0, 0}, {2, 0}, {4, 0}}, {{kAlways, 0, 1, true}, {kAlways, 1, 2, true}}), 0, "111"},
      {"the start passes on through zivas whatever its requirement",
       world_of({".#."}, {{0, 0, kNever}, {2, 0}}, {{kAlways, 0, 1, true}}), 0, "11"},
      {"zivas listed against the chain still chain across passes",
       world_of({".#.#."}, {{0, 0}, {2, 0}, {4, 0}}, {{kAlways, 1, 2, true}, {kAlways, 0, 1, true}}), 0, "111"},
      {"a ziva target's walk is explored in the next pass",
       world_of({".#..", "####"}, {{0, 0}, {2, 0}, {3, 0}, {3, 0, Requirement::item(ItemId::Glove)}},
                {{kAlways, 0, 1, true}}),
       0, "1110"},
      {"spots off the map are never walked to", world_of({".."}, {{0, 0}, {1, 0, {}, false}}), 0, "10"},
      {"spots of a missing map or outside their map are never walked to",
       world_of({".."}, {{0, 0}, {1, 0, {}, true, 1}, {2, 0}, {0, 1}}), 0, "1000"},
      {"an off-map start reaches only through zivas",
       world_of({"..", "##", ".."}, {{0, 0, {}, false}, {0, 2}, {1, 2}}, {{kAlways, 0, 1, true}}), 0, "111"},
      {"ziva ends outside the spot list are ignored", world_of({"."}, {{0, 0}}, {{kAlways, 0, 5, false}, {kAlways, 7, 0, false}}),
       0, "1"},
      {"a start past the spot list reaches nothing", world_of({".."}, {{0, 0}, {1, 0}}, {}, 2), 0, "00"},
  };
  // Magic is 0 and there is no seed list, so only the start spot seeds each walk.
  for (const Case& c : cases) EXPECT_EQ(flags(c.world.reach_spots(c.items, 0, nullptr)), c.reached) << c.what;
}

TEST(WorldSolver, ReachSpotsInitialList) {
  // S2 sits off the map on (0,0), and start 9 is past the three spots, so without seeds nothing is
  // reached.
  World w = world_of({".#.", "..."}, {{0, 0}, {2, 0}, {0, 0, {}, false}}, {}, 9);  // start past the list
  EXPECT_EQ(flags(w.reach_spots(0, 0, nullptr)), "000");
  // Initial spots seed the walk; entries past the spot list are carried unchanged.
  const std::vector<bool> initial = {false, true, false, true, false};
  // S1 is seeded at (2,0), and the walk goes down and along row 1 to S0 at (0,0). S2 is off the
  // map, so it stays 0. Entries 3 and 4 are copied as given, so the result takes the longer list's
  // length.
  EXPECT_EQ(flags(w.reach_spots(0, 0, &initial)), "11010");
  const std::vector<bool> shorter = {false, false};
  // With a shorter seed list the result keeps the spot list's length of three.
  EXPECT_EQ(flags(w.reach_spots(0, 0, &shorter)), "000");
}

// The default requirement has no alternatives, so the location is collectable whenever its spot is
// reached.
ItemLoc loc_at(size_t spot, ItemId item, Requirement r = {}, const char* name = "L") {
  ItemLoc l;
  l.name = name;
  l.spot = spot;
  l.item = item;
  l.requirement = std::move(r);
  return l;
}

TEST(WorldSolver, SolveFromSpheres) {
  Inventory start;
  start.magic_containers = 4;
  // The extra bytes are arbitrary and are expected back unchanged after solving.
  start.extra = {1, 2, 3, 4, 5};

  {  // A container found in the first sphere opens a location needing 5 only in the second.
    World w = world_of({"..."}, {{0, 0}});
    // Sphere 0 takes location 0 and raises magic from 4 to 5. Location 1 needs 5, which held only
    // after sphere 0, so it lands in sphere 1.
    w.locs = {loc_at(0, ItemId::MagicContainer), loc_at(0, ItemId::Candle, Requirement::containers(5))};
    const Reach r = w.solve_from(start);
    EXPECT_EQ(r.spheres, (std::vector<std::vector<size_t>>{{0}, {1}}));
    EXPECT_EQ(r.inventory.magic_containers, 5);
    EXPECT_EQ(r.inventory.items, bit(ItemId::Candle));
    EXPECT_EQ(r.inventory.extra, start.extra);
  }
  {  // Both collectable in one sphere are judged with the sphere's starting inventory.
    World w = world_of({".."}, {{0, 0}, {1, 0}});
    // The Raft location's Glove is found in the same sphere, but the sphere is judged on its
    // starting inventory, so the Raft waits for the next sphere.
    w.locs = {loc_at(1, ItemId::Glove), loc_at(0, ItemId::Raft, Requirement::item(ItemId::Glove)),
              loc_at(0, ItemId::PBag50)};
    const Reach r = w.solve_from(start);
    EXPECT_EQ(r.spheres, (std::vector<std::vector<size_t>>{{0, 2}, {1}}));
    EXPECT_EQ(r.taken, (std::vector<bool>{true, true, true}));
  }
  {  // An item opens terrain, which opens the next sphere's places.
    // Trace: only S0 is reachable at first, since B blocks. Sphere 0 takes location 2 (Boots),
    // which opens B and reaches S1. Sphere 1 takes the Hammer, which opens H and reaches S2.
    // Sphere 2 takes the Candle. The Glove location never holds, so it is never taken.
    World w = world_of({".B.H."}, {{0, 0}, {2, 0}, {4, 0}});
    w.locs = {loc_at(2, ItemId::Candle), loc_at(1, ItemId::Hammer), loc_at(0, ItemId::Boots),
              loc_at(0, ItemId::Glove, kNever)};
    const Reach r = w.solve_from(start);
    EXPECT_EQ(r.spheres, (std::vector<std::vector<size_t>>{{2}, {1}, {0}}));
    EXPECT_EQ(flags(r.reached), "111");
    EXPECT_EQ(r.taken, (std::vector<bool>{true, true, true, false}));
  }
  {  // A spot on a tile entered earlier counts once its requirement holds.
    // Both spots share (0,0), and S1 needs Glove. Sphere 0 takes the Glove at S0, and S1's Candle
    // follows in sphere 1 once the requirement holds.
    World w = world_of({".#"}, {{0, 0}, {0, 0, Requirement::item(ItemId::Glove)}});
    w.locs = {loc_at(1, ItemId::Candle), loc_at(0, ItemId::Glove)};
    const Reach r = w.solve_from(start);
    EXPECT_EQ(r.spheres, (std::vector<std::vector<size_t>>{{1}, {0}}));
  }
  {  // Counters saturate; bytes without an item bit and the empty byte add nothing.
    World w = world_of({"."}, {{0, 0}});
    w.locs = {loc_at(0, ItemId::MagicContainer), loc_at(0, ItemId::HeartContainer), loc_at(0, ItemId{200}),
              loc_at(0, ItemId::None), loc_at(7, ItemId::Candle)};  // spot past the reached list
    Inventory full = start;
    full.magic_containers = 255;
    full.heart_containers = 255;
    const Reach r = w.solve_from(full);
    EXPECT_EQ(r.inventory.magic_containers, 255);
    EXPECT_EQ(r.inventory.heart_containers, 255);
    EXPECT_EQ(r.inventory.items, 0u);
    EXPECT_EQ(r.spheres, (std::vector<std::vector<size_t>>{{0, 1, 2, 3}}));
    EXPECT_FALSE(r.taken[4]);
  }
  {  // Without locations the reach is still computed.
    World w = world_of({".."}, {{0, 0}, {1, 0}});
    const Reach r = w.solve_from(start);
    EXPECT_EQ(flags(r.reached), "11");
    EXPECT_TRUE(r.spheres.empty());
    // The inventory is compared whole, extra bytes included.
    EXPECT_EQ(r.inventory, start);
  }
}

TEST(WorldSolver, ReachableIgnoresTaken) {
  World w = world_of({".#."}, {{0, 0}, {2, 0}});
  // Only the magic count changes between the two checks below. The Jump location at index 2 fails
  // at magic 1 and passes at 2, the cost stored here.
  w.spell_costs[1] = 2;
  w.locs = {loc_at(0, ItemId::Candle), loc_at(1, ItemId::Glove), loc_at(0, ItemId::Raft, Requirement::item(ItemId::Jump)),
            loc_at(5, ItemId::Raft)};
  Inventory inv;
  inv.items = bit(ItemId::Jump);
  inv.magic_containers = 1;
  const std::vector<bool> reached = {true, false};
  // Location 1 sits on the unreached S1, and location 3 on spot 5 is past the reached list, so
  // both stay 0 whatever the inventory.
  EXPECT_EQ(flags(w.reachable(reached, inv)), "1000");
  inv.magic_containers = 2;
  EXPECT_EQ(flags(w.reachable(reached, inv)), "1010");
}

TEST(WorldSolver, UnbeatableReasonAndRelax) {
  auto make = [] {
    // S1 and S2 lie past the wall, and S3 is off the map. Every spot except S0 is required, and
    // every location except Optional is required.
    World w = world_of({".#.."}, {{0, 0}, {2, 0}, {3, 0}, {0, 0, {}, false}});
    for (Spot& s : w.spots) s.required = true;
    w.spots[0].required = false;
    w.locs = {loc_at(0, ItemId::Candle, {}, "Near"), loc_at(1, ItemId::Glove, {}, "Far"),
              loc_at(0, ItemId::Raft, kNever, "Sealed"), loc_at(2, ItemId::Raft, {}, "Optional")};
    for (ItemLoc& l : w.locs) l.required = true;
    w.locs[3].required = false;
    w.check_logic = true;
    return w;
  };
  struct Case {
    const char* what;
    World world;
    std::optional<std::string> reason;
  };
  World no_check = make();
  no_check.check_logic = false;
  World spots_only = make();
  for (ItemLoc& l : spots_only.locs) l.required = false;
  World off_map_only = spots_only;
  off_map_only.spots[1].required = off_map_only.spots[2].required = false;
  // Locations are reported before spots, and the spot report skips the off-map S3. When only S3 is
  // required, the world counts as beatable.
  const Case cases[] = {
      {"check off", no_check, std::nullopt},
      {"empty world, check off", World{}, std::nullopt},
      {"locations before spots", make(), "unreachable: Far, Sealed"},
      {"then spots on the map", spots_only, "unreached: S1, S2"},
      {"never a spot off the map", off_map_only, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.world.unbeatable_reason(), c.reason) << c.what;

  World w = make();
  // Requirements are dropped in report order, failing locations first, then unreached spots. This
  // includes the off-map S3, which unbeatable_reason does not report.
  EXPECT_EQ(w.relax_to_solvable(), (std::vector<std::string>{"Far", "Sealed", "S1", "S2", "S3"}));
  EXPECT_TRUE(w.locs[0].required);
  EXPECT_FALSE(w.locs[1].required || w.locs[2].required || w.spots[1].required || w.spots[3].required);
  EXPECT_EQ(w.unbeatable_reason(), std::nullopt);
  // After relaxing, a second call finds nothing left to drop.
  EXPECT_TRUE(w.relax_to_solvable().empty());
}

}  // namespace
}  // namespace qn_rando::world
