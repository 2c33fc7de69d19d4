// The continent generators: the shared toolkit (climates, growth, seeds, lines), Dark
// Massif, Mist Isle, and the land builder's operations and output.

#include <gtest/gtest.h>

#include <cmath>

#include "qn_rando/overworld/connect.hpp"
#include "qn_rando/overworld/gen.hpp"
#include "qn_rando/overworld/gen/dm.hpp"
#include "qn_rando/overworld/gen/land.hpp"
#include "qn_rando/overworld/gen/maze.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::overworld::gen {
namespace {

using continent::Continent;
using core::Cell;
using core::Work;
using map::Cont;
using map::Terrain;

const std::array<Continent, 4>& vanilla() {
  static const std::array<Continent, 4> v = [] {
    const qn_rando_testkit::SyntheticVanilla image;
    const rom::Rom rom = *rom::Rom::from_body(image.body());
    std::array<Continent, 4> out;
    for (size_t i = 0; i < 4; ++i) out[i] = *Continent::vanilla(rom, map::ALL[i]);
    return out;
  }();
  return v;
}

size_t count(const map::Grid& g, Terrain t) { return static_cast<size_t>(std::count(g.begin(), g.end(), t)); }
Terrain at(const Work& w, int32_t r, int32_t c) { return static_cast<Terrain>(w.get(r, c)); }

TEST(GenCore, ClimateWeightsByCode) {
  std::array<uint32_t, 16> water{};
  water[core::code(Terrain::Water)] = 4800;
  const core::ClimateDef weighted = core::climate(1, water, Terrain::Water, true);
  for (const auto& [t, w] : weighted.weights) {
    const uint32_t want = t == Terrain::Water ? 240 : t == Terrain::Mountain ? 12 : 1;
    EXPECT_EQ(w, want) << int(t);
  }
  EXPECT_EQ(weighted.weights.back().first, Terrain::Lava);
  const core::ClimateDef chaos = core::climate(2, water, Terrain::WalkableWater, false);
  EXPECT_EQ(chaos.weights.size(), 8u);
  EXPECT_EQ(chaos.weights[7], std::pair(Terrain::WalkableWater, 3u));
  EXPECT_EQ(chaos.seeds, 200u);
  EXPECT_EQ(chaos.factor[core::code(Terrain::Road)], 0.2);
  const core::ClimateDef lakes = core::climate(4, water, Terrain::WalkableWater, false);
  EXPECT_EQ(lakes.factor[core::code(Terrain::WalkableWater)], 2.5);
  EXPECT_EQ(lakes.weights[0], std::pair(Terrain::Desert, 0u));
  EXPECT_EQ(core::climate(9, water, Terrain::Water, false).weights, core::climate(0, water, Terrain::Water, false).weights);

  // Picks skip weight 0 and keep to the allowed or ground terrains.
  rng::Rng rng = rng::Rng::from_seed(1);
  for (int i = 0; i < 50; ++i) {
    EXPECT_NE(lakes.pick_ground(rng, {}), Terrain::Desert);
    const Terrain t = *lakes.pick_ground(rng, std::array{Terrain::Grass});
    EXPECT_TRUE(t >= Terrain::Forest && t <= Terrain::Road) << int(t);
    EXPECT_EQ(chaos.pick(rng, std::array{Terrain::Mountain}), Terrain::Mountain);
  }
  EXPECT_EQ(lakes.pick(rng, std::array{Terrain::Desert}), std::nullopt);
}

TEST(GenCore, GrowFillsFromTheWeightedNearestBorder) {
  core::ClimateDef climate = core::climate(0, {}, Terrain::Water, false);
  // Nothing set: grass everywhere, no draw.
  Work empty(3, 4);
  rng::Rng rng = rng::Rng::from_seed(7);
  const rng::Rng before = rng;
  core::grow(empty, climate, rng);
  EXPECT_EQ(rng.state(), before.state());
  EXPECT_TRUE(std::all_of(empty.cells.begin(), empty.cells.end(), [](uint8_t v) { return v == core::code(Terrain::Grass); }));

  // A preset grass cell and a forest cell one step either side of the middle: a tie draws
  // index(2), also when the weighted distances differ by less than 1e-9; more does not.
  for (const auto& [forest_weight, tie] : {std::pair{1.0, true}, {1.0 + 5e-10, true}, {1.0 + 1e-6, false}}) {
    Work w(1, 3);
    w.cells[0] = core::code(Terrain::Grass);
    w.pre[0] = 1;
    w.cells[2] = core::code(Terrain::Forest);
    climate.factor[core::code(Terrain::Forest)] = 1.0 / std::sqrt(forest_weight);
    rng::Rng r = rng::Rng::from_seed(3);
    rng::Rng replay = r;
    core::grow(w, climate, r);
    if (tie) {
      const Terrain want = replay.index(2) == 0 ? Terrain::Grass : Terrain::Forest;
      EXPECT_EQ(at(w, 0, 1), want);
    } else {
      EXPECT_EQ(at(w, 0, 1), Terrain::Grass);
    }
    EXPECT_EQ(r.state(), replay.state());
  }
  // A spreading terrain wins a farther cell; a fixed unset cell is decided but not written.
  Work w(1, 6);
  w.cells[0] = core::code(Terrain::Swamp);
  w.cells[5] = core::code(Terrain::Forest);
  w.fixed[4] = 1;
  climate.factor[core::code(Terrain::Forest)] = 1.0;
  climate.factor[core::code(Terrain::Swamp)] = 2.0;
  core::grow(w, climate, rng);
  EXPECT_EQ(at(w, 0, 3), Terrain::Swamp);
  EXPECT_EQ(w.get(0, 4), core::UNSET);
}

TEST(GenCore, SeedsLinesGridsAndSets) {
  const core::ClimateDef climate = core::climate(0, {}, Terrain::Water, false);
  Work full(4, 5);
  std::fill(full.cells.begin(), full.cells.end(), core::code(Terrain::Road));
  rng::Rng rng = rng::Rng::from_seed(2);
  rng::Rng replay = rng;
  core::place_seeds(full, climate, rng, 30, {});
  for (int i = 0; i < 300; ++i) {
    (void)replay.index(4);
    (void)replay.index(5);
  }
  EXPECT_EQ(rng.state(), replay.state());
  Work open(4, 5);
  core::place_seeds(open, climate, rng, 3, std::array{Terrain::Mountain});
  EXPECT_EQ(std::count(open.cells.begin(), open.cells.end(), core::code(Terrain::Mountain)), 3);

  EXPECT_EQ(core::thick_line(0, 0, 2, 2), (std::vector<Cell>{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}));
  EXPECT_EQ(core::line(0, 3, 0, 0), (std::vector<Cell>{{0, 3}, {0, 2}, {0, 1}, {0, 0}}));
  EXPECT_EQ(core::line(0, 0, -3, 1), (std::vector<Cell>{{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}}));

  Work w(45, 64);
  w.cells[w.at(44, 63)] = core::code(Terrain::Town);
  w.cells[w.at(0, 0)] = core::code(Terrain::Cave);
  const map::Grid g = w.to_grid(Terrain::Mountain);
  EXPECT_EQ(g[44 * 64 + 63], Terrain::Town);
  EXPECT_EQ(g[0], Terrain::Cave);
  EXPECT_EQ(count(g, Terrain::Mountain), map::TILES - 2);
  EXPECT_EQ(Work(2, 3).dump(), "   \n   \n");
  Work one(1, 2);
  one.set_pre(0, 1);
  one.set_pre(0, 2);  // outside: ignored
  EXPECT_EQ(one.dump(), " L\n");

  core::Dsu sets(4);
  EXPECT_TRUE(sets.unite(0, 1));
  EXPECT_TRUE(sets.unite(2, 1));
  EXPECT_FALSE(sets.unite(0, 2));
  EXPECT_EQ(sets.find(0), sets.find(2));
  EXPECT_NE(sets.find(3), sets.find(0));
}

// Dark Massif: the size table, its bank-7 row and the special slots' tiles.
TEST(GenDm, SizesGroupsAndSpecialTiles) {
  Continent in = vanilla()[1];
  for (uint8_t s : {40, 41}) in.used[s] = true;
  const core::ClimateDef climate = core::climate(0, {}, Terrain::Water, false);
  struct Row {
    uint8_t size;
    uint32_t rows, cols;
    size_t mouths;
    uint8_t bank7_row;
  };
  for (const Row& row : {Row{0, 45, 64, 36, 52}, {1, 45, 45, 26, 52}, {2, 34, 34, 16, 47}, {3, 26, 26, 8, 43}}) {
    for (uint8_t style : {2, 3, 4}) {
      SCOPED_TRACE(std::to_string(row.size) + " style " + std::to_string(style));
      Plan plan;
      plan.dm_size = row.size;
      plan.style_dm = style;
      rng::Rng rng = rng::Rng::from_seed(row.size * 10u + style);
      auto out = dm::generate(in, plan, climate, rng);
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(std::tuple(out->rows, out->cols, out->bank7_row), std::tuple(row.rows, row.cols, std::optional(row.bank7_row)));
      size_t mouths = 0;
      for (uint8_t s = 0; s < SLOTS; ++s) {
        const loc::LocInfo* info = loc::catalogue_row(Cont::DarkMassif, s);
        if (info && info->kind == loc::LocKind::CaveMouth && out->shown[s]) ++mouths;
      }
      EXPECT_EQ(mouths, row.mouths);
      const auto tile = [&](uint8_t s) { return out->grid[size_t{out->locs[s].y - 30u} * 64 + out->locs[s].x]; };
      for (uint8_t s : {28, 56, 40, 41, 42, 43}) EXPECT_TRUE(out->shown[s]) << int(s);
      EXPECT_EQ(tile(56), Terrain::Rock);
      EXPECT_EQ(out->icon[56], Terrain::Rock);
      EXPECT_EQ(tile(40), Terrain::Bridge);
      EXPECT_EQ(tile(41), Terrain::Bridge);
      EXPECT_EQ(tile(28), Terrain::Cave);
      // Water only on Islands, and never within two cells of open ground.
      const size_t water = count(out->grid, Terrain::Water);
      if (style != 3) {
        EXPECT_EQ(water, 0u);
      }
      for (int32_t r = 0; r < static_cast<int32_t>(row.rows); ++r)
        for (int32_t c = 0; c < static_cast<int32_t>(row.cols); ++c) {
          if (out->grid[size_t(r) * 64 + size_t(c)] != Terrain::Water) continue;
          for (int32_t i = -2; i <= 2; ++i)
            for (int32_t j = -2; j <= 2; ++j) {
              const int32_t rr = r + i, cc = c + j;
              if (rr < 0 || cc < 0 || rr >= int32_t(row.rows) || cc >= int32_t(row.cols)) continue;
              const Terrain t = out->grid[size_t(rr) * 64 + size_t(cc)];
              EXPECT_TRUE(t == Terrain::Water || t == Terrain::Mountain) << r << "," << c;
            }
        }
      if (style == 2)
        for (uint8_t s : out->placed())
          for (const Cell& d : core::DIRS) {
            const Terrain t = out->grid[size_t(out->locs[s].y - 30 + d.first) * 64 + size_t(out->locs[s].x + d.second)];
            EXPECT_TRUE(t == Terrain::Road || t == Terrain::Mountain || t <= Terrain::Bridge || t == Terrain::Rock);
          }
    }
  }
}

TEST(GenMaze, SizesTrapsAndLandings) {
  Continent in = vanilla()[3];
  in.used[41] = true;
  size_t traps_used = 0;
  for (uint8_t s : {37, 38, 57, 58, 59, 60, 61}) traps_used += in.used[s];
  for (uint8_t size : {0, 1, 2}) {
    for (uint8_t dock : {0, 1}) {
      SCOPED_TRACE(std::to_string(size) + " dock " + std::to_string(dock));
      in.raft_dock = dock;
      Plan plan;
      plan.maze_size = size;
      rng::Rng rng = rng::Rng::from_seed(size * 2u + dock);
      auto out = maze::generate(in, plan, rng);
      ASSERT_TRUE(out) << out.error().message();
      const uint32_t n = 29u - 4u * size;
      EXPECT_EQ(std::tuple(out->rows, out->cols, out->bank7_row), std::tuple(n, n, std::optional<uint8_t>()));
      size_t traps = 0;
      for (uint8_t s : {37, 38, 57, 58, 59, 60, 61}) {
        if (!out->shown[s]) continue;
        ++traps;
        EXPECT_EQ(out->locs[s].bit6, 1);
      }
      EXPECT_EQ(traps, traps_used - size);
      EXPECT_EQ(out->locs[41].x, dock == 0 ? n - 4 : 3u);
      EXPECT_EQ(out->grid[size_t(out->locs[52].y - 30u) * 64 + out->locs[52].x], Terrain::Palace);
      // Palace draws on the maze's outer rows and columns are drawn again.
      const uint32_t last = 2u * (9u - 2u * size) + 4u;
      EXPECT_TRUE(out->locs[52].y - 30u >= 6 && out->locs[52].y - 30u <= last && out->locs[52].x >= 6 && out->locs[52].x <= last);
      EXPECT_EQ(out->grid[size_t(3) * 64 + 3], Terrain::WalkableWater);
      EXPECT_EQ(out->grid[size_t(n) * 64 + n], Terrain::Water);
      EXPECT_FALSE(out->reveal[52].has_value());
    }
  }
}

// A builder over a hand-made grid, to try its operations one at a time.
struct Bench {
  Plan plan;
  rng::Rng rng = rng::Rng::from_seed(11);
  Continent c = vanilla()[0];
  core::ClimateDef climate = core::climate(0, {}, Terrain::Water, false);
  land::Builder b{c, plan, rng, climate, 20, 20};
};

TEST(GenLand, PadsAndFreeSpots) {
  Bench t;
  land::Builder& b = t.b;
  b.pad_cave(10, {5, 5}, {0, 1});
  EXPECT_EQ(b.doors.back(), (std::pair<uint8_t, Cell>{10, {5, 6}}));
  for (int32_t r = 4; r <= 6; ++r) {
    EXPECT_EQ(at(b.work, r, 4), Terrain::Mountain);
    EXPECT_TRUE(at(b.work, r, 6) >= Terrain::Desert && at(b.work, r, 6) <= Terrain::Road);
    EXPECT_TRUE(b.work.pre[b.work.at(r, 7)] && !b.work.is_fixed(r, 7));
    EXPECT_EQ(b.work.get(r, 7), b.work.get(5, 6));
  }
  EXPECT_EQ(at(b.work, 4, 5), Terrain::Mountain);
  EXPECT_EQ(at(b.work, 5, 5), Terrain::Cave);
  EXPECT_NE(t.c.locs[10].y, 35);  // the input is a copy
  EXPECT_EQ(b.continent.locs[10].y, 35);
  EXPECT_TRUE(b.placed[10]);

  for (int i = 0; i < 20; ++i) {
    b.pad_open(45, {12, 12}, Terrain::Forest);
    for (int32_t r = 11; r <= 13; ++r)
      for (int32_t c = 11; c <= 13; ++c) {
        EXPECT_TRUE(b.work.is_fixed(r, c));
        if (r != 12 || c != 12) {
          EXPECT_NE(at(b.work, r, c), Terrain::Forest);
        }
      }
    b.work.fixed.assign(b.work.fixed.size(), 0);
  }
  for (int i = 0; i < 50; ++i) {
    const std::optional<Cell> s = b.free_spot(4, 10);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->first >= 4 && s->first < 16 && s->second >= 4 && s->second < 16);
  }
  // On a Vanilla-like continent cave mouths open onto road.
  Bench v;
  v.plan.style_west = 2;
  land::Builder like(v.c, v.plan, v.rng, v.climate, 20, 20);
  like.pad_cave(10, {5, 5}, {1, 0});
  for (int32_t c = 4; c <= 6; ++c) EXPECT_EQ(at(like.work, 6, c), Terrain::Road);
}

TEST(GenLand, CoastConnectorsTunnelsAndBlockers) {
  // Water 13 cells deep never takes a dock; a ridge of mountain is tunnelled as road.
  Bench t;
  land::Builder& b = t.b;
  std::fill(b.work.cells.begin(), b.work.cells.end(), core::code(Terrain::Grass));
  for (int32_t r = 0; r < 20; ++r)
    for (int32_t c = 0; c < 13; ++c) b.work.cells[b.work.at(r, c)] = core::code(Terrain::Water);
  EXPECT_EQ(b.coast_connector(41, -1, false).error().text, "no coast for a connector");
  for (int32_t r = 0; r < 20; ++r) {
    b.work.cells[b.work.at(r, 12)] = core::code(Terrain::Mountain);
    b.work.cells[b.work.at(r, 13)] = core::code(Terrain::Mountain);
  }
  ASSERT_TRUE(b.coast_connector(40, -1, true));
  const int32_t row = b.continent.locs[40].y - 30;
  EXPECT_EQ(b.continent.locs[40].x, 11);
  EXPECT_EQ(at(b.work, row, 12), Terrain::Road);
  EXPECT_EQ(at(b.work, row, 13), Terrain::Road);
  for (int32_t c = 0; c < 12; ++c) EXPECT_EQ(at(b.work, row, c), Terrain::Bridge);
  EXPECT_EQ(b.continent.icon[40], Terrain::Bridge);

  // block_cave: a filter no door passes draws nothing, one candidate draws nothing, and a
  // blocked cave's every door entry goes.
  b.doors = {{42, {3, 3}}, {12, {5, 5}}, {42, {7, 7}}};
  rng::Rng before = b.rng;
  EXPECT_FALSE(b.block_cave(Terrain::Rock, [](uint8_t) { return false; }));
  EXPECT_TRUE(b.block_cave(Terrain::Rock, [](uint8_t s) { return s == 12; }));
  EXPECT_EQ(b.rng.state(), before.state());
  EXPECT_EQ(at(b.work, 5, 5), Terrain::Rock);
  EXPECT_TRUE(b.block_cave(Terrain::Rock, [](uint8_t) { return true; }));
  EXPECT_TRUE(b.doors.empty());

  // siege skips a hidden town and a town with mountain beside it.
  for (uint8_t s : {45, 47, 51}) b.placed[s] = true;
  b.place(45, {2, 2});
  b.continent.reveal[45] = continent::Reveal::Hammer;
  b.place(47, {16, 16});
  b.work.cells[b.work.at(16, 17)] = core::code(Terrain::Mountain);
  b.place(51, {10, 17});
  ASSERT_TRUE(b.siege());
  for (const Cell& d : core::DIRS) {
    EXPECT_EQ(at(b.work, 10 + d.first, 17 + d.second), Terrain::RiverDevil);
    EXPECT_NE(at(b.work, 16 + d.first, 16 + d.second), Terrain::RiverDevil);
  }
  EXPECT_NE(at(b.work, 1, 2), Terrain::RiverDevil);
}

TEST(GenLand, CrossingsJoinTheMassesInCostOrder) {
  // Four land strips: two 2-cell mountain ridges, one 3-cell strip of water. Every strip
  // holds a location, so all three crossings are needed; the third applied is a boots
  // crossing when the boots are not good, and a trap goes only onto a crossing of 3 or more.
  for (bool good_boots : {false, true}) {
    Bench t;
    t.plan.good_boots = good_boots;
    land::Builder b(t.c, t.plan, t.rng, t.climate, 9, 16);
    std::fill(b.work.cells.begin(), b.work.cells.end(), core::code(Terrain::Grass));
    const auto strip = [&](int32_t from, int32_t to, Terrain t) {
      for (int32_t r = 0; r < 9; ++r)
        for (int32_t c = from; c <= to; ++c) b.work.cells[b.work.at(r, c)] = core::code(t);
    };
    strip(3, 4, Terrain::Mountain);
    strip(7, 9, Terrain::Water);
    strip(12, 13, Terrain::Mountain);
    b.place(0, {4, 1});
    b.place(1, {4, 6});
    b.place(2, {4, 11});
    b.place(3, {4, 15});
    b.trap_pool = {30};
    b.continent.icon[30] = Terrain::Desert;
    ASSERT_TRUE(b.connect());
    size_t roads = 0, bridges = 0, shallows = 0;
    for (int32_t r = 0; r < 9; ++r)
      for (int32_t c = 0; c < 16; ++c) {
        roads += at(b.work, r, c) == Terrain::Road;
        bridges += at(b.work, r, c) == Terrain::Bridge;
        shallows += at(b.work, r, c) == Terrain::WalkableWater;
      }
    EXPECT_EQ(roads, 4u + (shallows ? 2 : 0));
    if (shallows) {
      EXPECT_EQ(shallows, 1u);
      EXPECT_FALSE(b.placed[30]);
    } else {
      EXPECT_EQ(bridges + (b.placed[30] ? 1 : 0), 3u);
      ASSERT_TRUE(b.placed[30]);
      EXPECT_EQ(b.continent.locs[30].x, 8);  // the middle of the water crossing
      EXPECT_EQ(at(b.work, b.continent.locs[30].y - 30, 8), Terrain::Desert);
      EXPECT_EQ(b.continent.locs[30].bit6, 1);
    }
    if (good_boots) {
      EXPECT_EQ(shallows, 0u);
    }
  }
}

TEST(GenLand, EveryThirdCrossingOverWaterIsABootsCrossing) {
  // n two-cell mountain ridges, then six cells of water, each between strips of land that
  // hold a location. Every ridge costs less than the water (at most 5,999 against at least
  // 6,000), so the water crossing is applied after all n ridges: as crossing k = n.
  for (uint32_t ridges = 0; ridges <= 5; ++ridges)
    for (bool good_boots : {false, true})
      for (uint64_t seed : {1, 2}) {
        SCOPED_TRACE(std::to_string(ridges) + " ridges, good boots " + std::to_string(good_boots) + ", seed " +
                     std::to_string(seed));
        Bench t;
        t.plan.good_boots = good_boots;
        t.rng = rng::Rng::from_seed(seed);
        std::vector<Terrain> columns(3, Terrain::Grass);
        for (uint32_t i = 0; i < ridges; ++i)
          columns.insert(columns.end(), {Terrain::Mountain, Terrain::Mountain, Terrain::Grass, Terrain::Grass});
        const auto water = static_cast<int32_t>(columns.size());
        columns.insert(columns.end(), 6, Terrain::Water);
        columns.insert(columns.end(), 3, Terrain::Grass);
        land::Builder b(t.c, t.plan, t.rng, t.climate, 7, static_cast<int32_t>(columns.size()));
        uint8_t slot = 0;
        for (int32_t c = 0; c < b.cols(); ++c) {
          for (int32_t r = 0; r < 7; ++r) b.work.cells[b.work.at(r, c)] = core::code(columns[static_cast<size_t>(c)]);
          if (columns[static_cast<size_t>(c)] == Terrain::Grass && (c == 0 || columns[static_cast<size_t>(c - 1)] != Terrain::Grass))
            b.place(slot++, {0, c + 1});
        }
        b.trap_pool = {30};
        b.continent.icon[30] = Terrain::Desert;
        ASSERT_TRUE(b.connect());

        int32_t row = -1;
        for (int32_t r = 0; r < 7; ++r)
          if (at(b.work, r, water) != Terrain::Water) row = r;
        ASSERT_GE(row, 0) << "the water was crossed";
        std::vector<Terrain> crossing;
        for (int32_t c = water; c < water + 6; ++c) crossing.push_back(at(b.work, row, c));
        const bool boots = !good_boots && ridges % 3 == 2;
        if (boots) {
          EXPECT_EQ(crossing, (std::vector<Terrain>{Terrain::Road, Terrain::WalkableWater, Terrain::WalkableWater,
                                                    Terrain::WalkableWater, Terrain::WalkableWater, Terrain::Road}));
        } else {
          EXPECT_EQ(crossing[0], Terrain::Bridge);
          EXPECT_EQ(crossing[5], Terrain::Bridge);
          EXPECT_EQ(std::count(crossing.begin(), crossing.end(), Terrain::WalkableWater), 0);
        }
        // The trap goes to the middle of the water crossing unless it needs the boots; the
        // two-cell ridges never take it.
        EXPECT_EQ(b.placed[30], !boots);
        if (!boots) {
          EXPECT_EQ(std::pair(b.continent.locs[30].y - 30, int(b.continent.locs[30].x)), std::pair(row, water + 3));
        }
      }
}

TEST(GenLand, SimplifyLeavesFixedPresetAndUnsetCells) {
  Bench t;
  land::Builder& b = t.b;
  // A checkerboard of grass and forest estimates far above the target.
  for (int32_t r = 0; r < 20; ++r)
    for (int32_t c = 0; c < 20; ++c) b.work.cells[b.work.at(r, c)] = core::code((r + c) % 2 ? Terrain::Forest : Terrain::Grass);
  b.work.fixed[b.work.at(0, 1)] = 1;
  b.work.pre[b.work.at(1, 2)] = 1;
  b.work.cells[b.work.at(2, 1)] = core::UNSET;
  const Work before = b.work;
  b.simplify();
  EXPECT_EQ(b.work.get(0, 1), before.get(0, 1));
  EXPECT_EQ(b.work.get(1, 2), before.get(1, 2));
  EXPECT_EQ(b.work.get(2, 1), core::UNSET);
  EXPECT_EQ(at(b.work, 3, 2), Terrain::Forest);  // smoothed into its neighbours' terrain
  // A small grid is already under the target and stays as it is.
  Bench u;
  land::Builder small(u.c, u.plan, u.rng, u.climate, 3, 3);
  small.work.cells = {5, 6, 5, 6, 5, 6, 5, 6, 5};
  EXPECT_LE(small.estimate(), 1376u);
  small.simplify();
  EXPECT_EQ(small.work.cells, (std::vector<uint8_t>{5, 6, 5, 6, 5, 6, 5, 6, 5}));
}

TEST(GenLand, SimplifyTurnsLavaMountainAndWaterOnlyWhenTheGroundIsNotEnough) {
  const auto fill = [](land::Builder& b, auto terrain_at) {
    for (int32_t r = 0; r < b.rows(); ++r)
      for (int32_t c = 0; c < b.cols(); ++c) b.work.cells[b.work.at(r, c)] = core::code(terrain_at(r, c));
  };
  // Grass and forest in a checkerboard, far above the target, that the first pass smooths
  // into grass; a single lava, mountain and water cell between grass stay as they are.
  Bench t;
  land::Builder ground(t.c, t.plan, t.rng, t.climate, 75, 64);
  fill(ground, [](int32_t r, int32_t c) { return (r + c) % 2 ? Terrain::Forest : Terrain::Grass; });
  const std::array<std::pair<int32_t, Terrain>, 3> lone = {{{10, Terrain::Lava}, {20, Terrain::Mountain}, {30, Terrain::Water}}};
  for (const auto& [c, terrain] : lone) ground.work.cells[ground.work.at(5, c)] = core::code(terrain);
  ASSERT_GT(ground.estimate(), 1376u);
  ground.simplify();
  EXPECT_LE(ground.estimate(), 1376u);
  EXPECT_EQ(at(ground.work, 6, 11), Terrain::Grass);
  for (const auto& [c, terrain] : lone) EXPECT_EQ(at(ground.work, 5, c), terrain);

  // Rows of grass with lava, mountain or water in every other cell: the ground has nothing to
  // smooth, so the later passes turn the barriers between grass into grass.
  land::Builder barriers(t.c, t.plan, t.rng, t.climate, 75, 64);
  const std::array<Terrain, 3> kinds = {Terrain::Lava, Terrain::Mountain, Terrain::Water};
  fill(barriers, [&](int32_t r, int32_t c) { return c % 2 ? kinds[static_cast<size_t>(r) % 3] : Terrain::Grass; });
  barriers.simplify();
  for (int32_t r = 0; r < 75; ++r)
    for (int32_t c = 0; c < 63; ++c) ASSERT_EQ(at(barriers.work, r, c), Terrain::Grass) << r << "," << c;
}

// The whole land generator: output placement, fills and what a failure leaves.
TEST(GenLand, OutputGridFillsAndSides) {
  std::array<Continent, 4> cs = vanilla();
  Plan plan;
  plan.style_west = plan.style_east = 6;
  plan.style_maze = 2;
  plan.east_size = 2;
  plan.hide_palace = plan.hide_orvane = 1;
  plan.east_rocks = 1;
  connect::apply(cs, connect::vanilla_set(), plan);
  const core::ClimateDef climate = core::climate(0, {}, Terrain::Water, true);
  rng::Rng rng = rng::Rng::from_seed(4);
  Continent east = cs[2];
  RandoStatus r = qn_util::err(RandoError::retry(""));
  for (int i = 0; i < 50 && !r; ++i) r = land::generate(east, plan, rng, climate, 44, 44);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(east.bank7_row, 52);
  EXPECT_TRUE(east.map_dirty && east.table_dirty);
  EXPECT_EQ(std::tuple(east.rows, east.cols, east.used), std::tuple(cs[2].rows, cs[2].cols, cs[2].used));
  for (size_t row = 0; row < 75; ++row)
    for (size_t col = 0; col < 64; ++col)
      if (row >= 44 || col >= 44) {
        ASSERT_EQ(east.grid[row * 64 + col], Terrain::Mountain) << row << "," << col;
      }
  // The raft (dock 1: this continent is the second end) lands on the west edge, the
  // bridge on the east; the palace-6 flute place and New Orvane are hidden in columns apart.
  EXPECT_EQ(cs[2].raft_dock, 1);
  EXPECT_LT(east.locs[41].x, 22);
  EXPECT_GE(east.locs[40].x, 22);
  EXPECT_EQ(east.reveal[53], continent::Reveal::Flute);
  EXPECT_EQ(east.reveal[49], continent::Reveal::Hammer);
  EXPECT_NE(east.locs[53].x, east.locs[49].x);
  // Traps no crossing took stay hidden; a failure leaves the continent alone.
  for (uint8_t s = 0; s < SLOTS; ++s) {
    const loc::LocInfo* info = loc::catalogue_row(Cont::East, s);
    if (info && info->kind == loc::LocKind::Trap && east.shown[s] && !(s >= 30 && s <= 32)) {
      EXPECT_EQ(east.locs[s].bit6, 1) << int(s);
    }
  }
  Plan crowded = plan;
  crowded.style_west = 2;
  crowded.pellam_woods = 1;
  Continent west = cs[0];
  for (uint8_t s : {26, 27, 28, 29}) west.used[s] = false;
  const Continent untouched = west;
  EXPECT_EQ(land::generate(west, crowded, rng, climate, 75, 64).error().text, "Pellam's woods too crowded");
  EXPECT_EQ(west, untouched);

  // Other styles fill with water, also when the boots make the sea walkable.
  plan.style_east = 4;
  plan.good_boots = 1;
  r = qn_util::err(RandoError::retry(""));
  for (int i = 0; i < 50 && !r; ++i) r = land::generate(east = cs[2], plan, rng, climate, 44, 44);
  ASSERT_TRUE(r);
  EXPECT_EQ(east.grid[74 * 64 + 63], Terrain::Water);
}

TEST(GenDriver, FailuresNameTheContinentAndLeaveItAlone) {
  std::array<Continent, 4> cs = vanilla();
  Plan plan;
  plan.style_west = 2;
  plan.pellam_woods = 1;
  for (uint8_t s : {26, 27, 28, 29}) cs[0].used[s] = false;
  const Continent west = cs[0];
  rng::Rng rng = rng::Rng::from_seed(1);
  const RandoStatus r = generate(cs[0], plan, rng);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_retry());
  EXPECT_EQ(r.error().text, "West Vandria: Pellam's woods too crowded");
  EXPECT_EQ(cs[0], west);
  EXPECT_EQ(land_size(1), std::pair(52, 52));
  EXPECT_EQ(land_size(0), std::pair(75, 64));
}


TEST(GenLand, LavaRoadAndCrater) {
  // The Gilded Palace in its ring; its road's traps stand on fixed lava, at most three. The
  // road leaves by one ring cell and never comes back into the block, however it turns
  // (seed 544 is the first here whose road once turned back over the palace).
  for (uint64_t seed = 0; seed < 2000; ++seed) {
    SCOPED_TRACE(seed);
    Bench t;
    t.rng = rng::Rng::from_seed(seed);
    land::Builder b(vanilla()[2], t.plan, t.rng, t.climate, 30, 30);
    ASSERT_TRUE(b.gilded_palace());
    const int32_t r = b.continent.locs[54].y - 30, c = b.continent.locs[54].x;
    int gaps = 0;
    for (int32_t i = -4; i <= 4; ++i)
      for (int32_t j = -4; j <= 4; ++j) {
        const bool ring = std::abs(i) == 4 || std::abs(j) == 4 || (std::abs(i) == 3 && std::abs(j) == 3);
        const Terrain want = i == 0 && j == 0 ? Terrain::Palace : ring ? Terrain::Mountain : Terrain::Lava;
        const Terrain got = at(b.work, r + i, c + j);
        const bool gap = ring && (i == 0 || j == 0) && got == Terrain::Lava;
        gaps += gap ? 1 : 0;
        if (!gap) {
          ASSERT_EQ(got, want) << i << "," << j;
        }
      }
    EXPECT_EQ(gaps, 1);
    for (uint8_t s : {30, 31, 32}) {
      if (!b.continent.shown[s]) continue;
      const int32_t tr = b.continent.locs[s].y - 30, tc = b.continent.locs[s].x;
      EXPECT_EQ(at(b.work, tr, tc), Terrain::Lava);
      EXPECT_TRUE(b.work.is_fixed(tr, tc));
      EXPECT_EQ(b.continent.locs[s].bit6, 1);
      EXPECT_GE(std::abs(tr - r) + std::abs(tc - c), 5);  // outside the ring
    }
  }
  // The smallest caldera: 44 / 6 = 7 raised to 9, a crater floor of 6, the palace 4 or 5
  // from the centre and a cave pair through the wall.
  for (uint64_t seed = 0; seed < 10; ++seed) {
    Bench t;
    t.plan.style_west = 8;
    t.rng = rng::Rng::from_seed(seed);
    land::Builder b(t.c, t.plan, t.rng, t.climate, 44, 44);
    b.skeleton();
    EXPECT_EQ(b.radii(), std::pair(11, 9));
    ASSERT_TRUE(b.caldera_contents());
    const int32_t dr = b.continent.locs[54].y - 30 - 22, dc = b.continent.locs[54].x - 22;
    EXPECT_TRUE(dr * dr + dc * dc >= 16 && dr * dr + dc * dc <= 25) << dr << "," << dc;
    EXPECT_EQ(b.pairs.size(), 1u);
    EXPECT_EQ(b.doors.size(), 2u);
    EXPECT_EQ(at(b.work, 22, 22), Terrain::Water);
  }
}

TEST(GenLand, TheLavaRoadsTrapsStandOnItsFifthEighthAndEleventhCells) {
  // The road is read back from the grid: it leaves the ring at the one lava cell of the ring
  // and goes on through fixed lava outside the 9 x 9 block. A road that runs beside itself or
  // comes back to the block cannot be read back unambiguously; those seeds are left out.
  const std::array<uint8_t, 3> traps = {30, 31, 32};
  size_t checked = 0, all_three = 0, fewer = 0;
  for (uint64_t seed = 0; seed < 200; ++seed) {
    Bench t;
    t.rng = rng::Rng::from_seed(seed);
    land::Builder b(vanilla()[2], t.plan, t.rng, t.climate, 30, 30);
    for (uint8_t s : traps) {
      ASSERT_TRUE(b.continent.used[s]);
      b.continent.shown[s] = true;  // a trap the road does not reach is hidden
    }
    ASSERT_TRUE(b.gilded_palace());
    const int32_t pr = b.continent.locs[54].y - 30, pc = b.continent.locs[54].x;
    const auto in_block = [&](Cell x) { return std::abs(x.first - pr) <= 4 && std::abs(x.second - pc) <= 4; };
    const auto road_cell = [&](Cell x) {
      return b.work.inside(x.first, x.second) && !in_block(x) && b.work.is_fixed(x.first, x.second) &&
             at(b.work, x.first, x.second) == Terrain::Lava;
    };
    std::vector<Cell> road;
    for (const Cell& d : core::DIRS)
      if (at(b.work, pr + 4 * d.first, pc + 4 * d.second) == Terrain::Lava) road.push_back({pr + 4 * d.first, pc + 4 * d.second});
    ASSERT_EQ(road.size(), 1u) << "one way out of the ring, seed " << seed;
    bool ambiguous = false;
    for (;;) {
      std::vector<Cell> next;
      for (const Cell& d : core::DIRS) {
        const Cell x = {road.back().first + d.first, road.back().second + d.second};
        if (road_cell(x) && std::find(road.begin(), road.end(), x) == road.end()) next.push_back(x);
      }
      if (next.size() > 1) ambiguous = true;
      if (next.size() != 1) break;
      road.push_back(next[0]);
      for (const Cell& d : core::DIRS)
        ambiguous |= road.size() > 2 && in_block({next[0].first + d.first, next[0].second + d.second});
    }
    if (ambiguous) continue;
    ++checked;
    size_t placed = 0;
    for (size_t k = 0; k < traps.size(); ++k) {
      const size_t cell = 4 + 3 * k;  // the 5th, 8th and 11th cells
      const uint8_t s = traps[k];
      SCOPED_TRACE("seed " + std::to_string(seed) + ", slot " + std::to_string(s));
      EXPECT_EQ(b.continent.shown[s], cell < road.size());
      if (cell < road.size()) {
        ++placed;
        EXPECT_EQ(std::pair(b.continent.locs[s].y - 30, int(b.continent.locs[s].x)), road[cell]);
        EXPECT_EQ(b.continent.locs[s].bit6, 1);
      }
    }
    (placed == 3 ? all_three : fewer) += 1;
  }
  EXPECT_GE(checked, 100u);
  EXPECT_GT(all_three, 0u);
  EXPECT_GT(fewer, 0u);
}

TEST(GenLand, AFailedJoinPrintsItsGroupsWithDebugOn) {
  Bench t;
  land::Builder b(t.c, t.plan, t.rng, t.climate, 5, 30);
  std::fill(b.work.cells.begin(), b.work.cells.end(), core::code(Terrain::Water));
  for (int32_t r = 0; r < 5; ++r) {
    b.work.cells[b.work.at(r, 1)] = core::code(Terrain::Grass);
    b.work.cells[b.work.at(r, 28)] = core::code(Terrain::Grass);
  }
  b.place(3, {2, 1});
  b.place(0, {4, 1});
  b.place(45, {2, 28});
  setenv("OW_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  const RandoStatus r = b.connect();
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("OW_DEBUG");
  EXPECT_EQ(r.error().text, "could not join the land masses");
  EXPECT_EQ(err, "{0: [0, 3], 1: [45]}\n" + b.work.dump() + "\n");
}

TEST(GenDriver, AMapOverTheAreaIsTooBig) {
  // Alternating tiles take a byte each: grow the run until the map is 1,409 bytes.
  Continent c = vanilla()[0];
  for (uint8_t s = 0; s < SLOTS; ++s) c.shown[s] = false;
  c.grid.fill(Terrain::Water);
  size_t t = 0;
  while (encoded_size(c) < 1408 && t < map::TILES) c.grid[t] = t % 2 ? Terrain::Grass : Terrain::Forest, ++t;
  ASSERT_EQ(encoded_size(c), 1408u);
  EXPECT_EQ(too_big(c), std::nullopt);
  while (encoded_size(c) < 1409 && t < map::TILES) c.grid[t] = t % 2 ? Terrain::Grass : Terrain::Forest, ++t;
  ASSERT_EQ(encoded_size(c), 1409u);
  EXPECT_EQ(too_big(c), "map too big (1409 bytes)");
}

}  // namespace
}  // namespace qn_rando::overworld::gen
