// The continent generators over many seeds and options, each result checked by rules
// written apart from the generators: the map fits, every place stands on its own tile with a
// walkable tile beside it, a walk over the map (with every item, through each cave passage)
// joins all places, the maze is a spanning tree, and a short list of results keeps its
// recorded digest.

#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "qn_rando/overworld/connect.hpp"
#include "qn_rando/overworld/gen.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/sha1.hpp"

namespace qn_rando::overworld::gen {
namespace {

using continent::Continent;
using map::Cont;
using map::Terrain;

// The sanitizer tree runs many times slower: it checks every 40th configuration.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 40;
#else
constexpr int kStride = 1;
#endif
constexpr int kLandSeeds = 2000;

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

// Every continent generated, so that the connector slots are those of the vanilla set.
std::array<Continent, 4> prepared(const Plan& plan) {
  std::array<Continent, 4> cs = vanilla();
  connect::apply(cs, connect::vanilla_set(), plan);
  return cs;
}

uint32_t tile_row(const Continent& c, uint8_t s) { return uint32_t{c.locs[s].y} - FIRST_MAP_ROW; }

// With every item: 11 and 12 stop a walk, everything else is crossed.
bool passable(Terrain t) { return t != Terrain::Mountain && t != Terrain::Water; }

std::vector<std::string> check(const Continent& c, const Plan& plan) {
  std::vector<std::string> problems;
  std::vector<std::pair<uint32_t, uint32_t>> singles;
  for (const auto& [s, r, col] : c.single_tiles()) singles.emplace_back(r, col);
  const size_t bytes = map::encode(c.grid, singles).bytes.size();
  if (bytes > map::MAX_MAP_BYTES) problems.push_back("map of " + std::to_string(bytes) + " bytes");

  const std::vector<uint8_t> placed = c.placed();
  for (uint8_t s : placed) {
    const Terrain want = c.reveal[s] ? c.cover[s] : c.icon[s];
    const Terrain tile = c.grid[tile_row(c, s) * 64 + c.locs[s].x];
    // Pellam's house stands in its woods.
    const bool house = c.cont == Cont::West && s == 50 && plan.pellam_woods && tile == Terrain::Forest;
    if (tile != want && !house)
      problems.push_back("slot " + std::to_string(s) + " stands on " + std::to_string(int(tile)) + ", not " +
                         std::to_string(int(want)));
  }

  // Components of the passable tiles, joined through the mouths of each cave passage and
  // the halves of a split town.
  std::vector<int> comp(map::TILES, -1);
  std::vector<int> parent;
  for (size_t start = 0; start < map::TILES; ++start) {
    if (comp[start] >= 0 || !passable(c.grid[start])) continue;
    const int id = static_cast<int>(parent.size());
    parent.push_back(id);
    std::vector<size_t> todo = {start};
    comp[start] = id;
    while (!todo.empty()) {
      const size_t t = todo.back();
      todo.pop_back();
      const int r = static_cast<int>(t / 64), col = static_cast<int>(t % 64);
      for (const auto& [dr, dc] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
        const int rr = r + dr, cc = col + dc;
        if (rr < 0 || cc < 0 || rr >= 75 || cc >= 64) continue;
        const size_t n = size_t(rr) * 64 + size_t(cc);
        if (comp[n] < 0 && passable(c.grid[n])) {
          comp[n] = id;
          todo.push_back(n);
        }
      }
    }
  }
  const auto find = [&](int x) {
    while (parent[size_t(x)] != x) x = parent[size_t(x)];
    return x;
  };
  const auto comp_of = [&](uint8_t s) { return comp[tile_row(c, s) * 64 + c.locs[s].x]; };
  const auto is_placed = [&](uint8_t s) { return std::find(placed.begin(), placed.end(), s) != placed.end(); };
  for (const loc::LocInfo* row : loc::catalogue_of(c.cont)) {
    std::vector<uint8_t> mouths;
    for (uint8_t s : row->joined)
      if (is_placed(s)) mouths.push_back(s);
    for (size_t i = 1; i < mouths.size(); ++i)
      if (comp_of(mouths[0]) >= 0 && comp_of(mouths[i]) >= 0) parent[size_t(find(comp_of(mouths[i])))] = find(comp_of(mouths[0]));
  }
  // On the land continents two kinds are not promised a way in: minor places blended onto
  // the grown map after the join, and traps, which the join puts on any crossing it cuts,
  // also on one between two masses where no other place stands.
  std::optional<int> root;
  for (uint8_t s : placed) {
    const loc::LocInfo* row = loc::catalogue_row(c.cont, s);
    const bool land = c.cont == Cont::West || c.cont == Cont::East;
    if (land && row && ((plan.less_important == 0 && row->kind == loc::LocKind::Minor) || row->kind == loc::LocKind::Trap))
      continue;
    if (comp_of(s) < 0) {
      problems.push_back("slot " + std::to_string(s) + " stands on a tile no walk reaches");
      continue;
    }
    const int r = static_cast<int>(tile_row(c, s)), col = c.locs[s].x;
    bool walkable = false;
    for (const auto& [dr, dc] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}})
      walkable = walkable || (r + dr >= 0 && r + dr < 75 && col + dc >= 0 && col + dc < 64 &&
                              passable(c.grid[size_t(r + dr) * 64 + size_t(col + dc)]));
    if (!walkable) problems.push_back("slot " + std::to_string(s) + " has no walkable tile beside it");
    if (!root) root = find(comp_of(s));
    if (find(comp_of(s)) != *root) problems.push_back("slot " + std::to_string(s) + " is cut off");
  }
  return problems;
}

// The carved walls of the maze join all its cells without a loop, apart from the four
// walls the palace block opens.
std::vector<std::string> check_maze(const Continent& c, uint32_t size) {
  const int m = 10 - 2 * int(size);
  const int pr = int(tile_row(c, 52)), pc = int(c.locs[52].x);
  std::vector<int> parent(size_t(m * m));
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](int x) {
    while (parent[size_t(x)] != x) x = parent[size_t(x)];
    return x;
  };
  std::vector<std::string> problems;
  std::vector<std::pair<int, int>> block;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b)
      for (const auto& [da, db] : {std::pair{0, 1}, {1, 0}}) {
        if (a + da >= m || b + db >= m) continue;
        const int wr = 2 * a + 5 + da, wc = 2 * b + 5 + db;
        if (c.grid[size_t(wr) * 64 + size_t(wc)] == Terrain::Mountain) continue;
        const int x = a * m + b, y = (a + da) * m + b + db;
        if (std::abs(wr - pr) <= 1 && std::abs(wc - pc) <= 1) {
          block.emplace_back(x, y);
          continue;
        }
        if (find(x) == find(y)) problems.push_back("the maze has a loop");
        parent[size_t(find(x))] = find(y);
      }
  for (const auto& [x, y] : block) parent[size_t(find(x))] = find(y);
  for (int i = 0; i < m * m; ++i)
    if (find(i) != find(0)) problems.push_back("maze cell " + std::to_string(i) + " is walled off");
  return problems;
}

// One land continent in one style over many seeds: enough that a fault once in a few
// thousand generations (the Gilded Palace's lava road once ran back over the palace in 9 of
// 10,800 East generations) is met. The other options turn with the seed.
class LandStyles : public ::testing::TestWithParam<std::pair<Cont, uint8_t>> {};

TEST_P(LandStyles, EveryPlaceOnItsTileAndJoined) {
  const auto [cont, style] = GetParam();
  std::map<std::string, int> failures;
  int runs = 0;
  for (int i = 0; i < kLandSeeds; i += kStride) {
    Plan plan;
    plan.style_west = plan.style_east = style;
    plan.style_dm = plan.style_maze = 2;
    plan.west_size = plan.east_size = static_cast<uint8_t>(i / 7 % 3);
    plan.climate_west = plan.climate_east = static_cast<uint8_t>(i % 6);
    plan.good_boots = static_cast<uint8_t>(i / 2 % 2);
    plan.coin_west = plan.coin_east = static_cast<uint8_t>(i / 3 % 2);
    plan.hide_palace = static_cast<uint8_t>(i % 4 != 3);
    plan.hide_orvane = static_cast<uint8_t>(i % 5 != 4);
    plan.shuffle_hidden = static_cast<uint8_t>(i / 4 % 2);
    plan.pellam_woods = static_cast<uint8_t>(i % 3 != 0);
    plan.restrict_cave_shuffle = static_cast<uint8_t>(i / 5 % 2);
    plan.less_important = static_cast<uint8_t>(i % 3);
    plan.river_devil = static_cast<uint8_t>(i / 6 % 3);
    plan.east_rocks = static_cast<uint8_t>(i % 2);
    plan.coin_extra = static_cast<uint8_t>(i / 7 % 2);
    plan.caves_may_block = static_cast<uint8_t>(i / 8 % 2);
    std::array<Continent, 4> cs = prepared(plan);
    Continent& c = cs[static_cast<size_t>(cont)];
    const Continent before = c;
    rng::Rng rng = rng::Rng::from_seed(static_cast<uint64_t>(i) * 16 + style);
    SCOPED_TRACE(std::string(map::info(cont).name) + " style " + std::to_string(style) + " run " + std::to_string(i));
    ++runs;
    const RandoStatus r = generate(c, plan, rng);
    if (!r) {
      EXPECT_TRUE(r.error().is_retry());
      EXPECT_EQ(c, before);
      ++failures[r.error().text];
      continue;
    }
    ASSERT_EQ(check(c, plan), std::vector<std::string>{});
    EXPECT_EQ(c.bank7_row, gen::land_size(cont == Cont::West ? plan.west_size : plan.east_size).first / 2 + 30);
  }
  // Generation may give up on a continent now and then; never on most.
  int failed = 0;
  for (const auto& [text, n] : failures) failed += n;
  EXPECT_LE(failed * 10, runs) << ::testing::PrintToString(failures);
}

// The West is never a volcano, the East never a caldera.
INSTANTIATE_TEST_SUITE_P(GenProperty, LandStyles,
                         ::testing::Values(std::pair{Cont::West, 2}, std::pair{Cont::West, 3}, std::pair{Cont::West, 4},
                                           std::pair{Cont::West, 5}, std::pair{Cont::West, 6}, std::pair{Cont::West, 8},
                                           std::pair{Cont::East, 2}, std::pair{Cont::East, 3}, std::pair{Cont::East, 4},
                                           std::pair{Cont::East, 5}, std::pair{Cont::East, 6}, std::pair{Cont::East, 7}),
                         [](const auto& info) {
                           return std::string(info.param.first == Cont::West ? "West" : "East") + "Style" +
                                  std::to_string(info.param.second);
                         });

// The Dark Massif in one style over as many seeds, and the Mist Isle (one maze style) beside
// the first of them.
class DarkMassifStyles : public ::testing::TestWithParam<uint8_t> {};

TEST_P(DarkMassifStyles, EveryPlaceOnItsTileAndJoined) {
  const uint8_t style = GetParam();
  const bool maze = style == 2;
  for (int i = 0; i < kLandSeeds; i += kStride) {
    Plan plan;
    plan.style_west = plan.style_east = plan.style_maze = 2;
    plan.style_dm = style;
    plan.dm_size = static_cast<uint8_t>(i / 2 % 4);
    plan.maze_size = static_cast<uint8_t>(i % 3);
    plan.climate_dm = static_cast<uint8_t>(i % 6);
    std::array<Continent, 4> cs = prepared(plan);
    cs[1].used[40] = cs[1].used[41] = i % 2 == 0;  // connections may end in the Dark Massif
    cs[3].raft_dock = i % 3 == 0 ? std::nullopt : std::optional<uint8_t>(i % 3 - 1);
    cs[3].used[41] = cs[3].raft_dock.has_value();
    rng::Rng rng = rng::Rng::from_seed(static_cast<uint64_t>(i) * 16 + style);
    SCOPED_TRACE("style " + std::to_string(style) + " run " + std::to_string(i));
    for (size_t k : {size_t{1}, size_t{3}}) {
      if (k == 3 && !maze) continue;
      ASSERT_TRUE(generate(cs[k], plan, rng));
      ASSERT_EQ(check(cs[k], plan), std::vector<std::string>{}) << map::info(cs[k].cont).name;
    }
    if (maze) {
      EXPECT_EQ(check_maze(cs[3], plan.maze_size), std::vector<std::string>{});
    }
    // Every Dark Massif mouth opens onto open ground.
    for (uint8_t s : cs[1].placed()) {
      bool open = false;
      for (const auto& [dr, dc] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
        const Terrain t = cs[1].grid[size_t(int(tile_row(cs[1], s)) + dr) * 64 + size_t(cs[1].locs[s].x + dc)];
        open = open || (t != Terrain::Mountain && t != Terrain::Water && t > Terrain::Bridge && t != Terrain::Rock);
      }
      EXPECT_TRUE(open) << int(s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GenProperty, DarkMassifStyles, ::testing::Range(uint8_t{2}, uint8_t{9}),
                         [](const auto& info) { return "Style" + std::to_string(info.param); });

// Digests of a few generated continents (grid, slot bytes and flags), recorded once: a
// change here changes the maps players get from a seed, and must be explained.
TEST(GenProperty, RecordedDigestsOfGeneratedContinents) {
  struct Case {
    Cont cont;
    uint8_t style, size, climate;
    uint64_t seed;
    const char* digest;
  };
  const Case cases[] = {
      {Cont::West, 2, 0, 1, 1, "709ee14960c96c23424a9c952756b9f4ea916898"},
      {Cont::West, 8, 1, 0, 2, "ec5986b94569440a16a8c7d2e28aa6c5f611828d"},
      {Cont::East, 7, 0, 5, 3, "22a235096eef3557d940a327074317b7822d79e1"},
      {Cont::East, 4, 2, 2, 4, "f1ca4254fb6bd73718c62342e1480bd3c6803030"},
      {Cont::West, 6, 2, 4, 5, "cb540582c31f8f3a466b3e7091bb4513498f1450"},
      {Cont::DarkMassif, 3, 0, 0, 6, "0be58a70157e0fb46ff4b062f7fc6a8310a149fb"},
      {Cont::DarkMassif, 5, 3, 2, 7, "9addd497f52ac8bc3bec2d30f5fab21d12bbe096"},
      {Cont::Maze, 2, 0, 0, 8, "6f626eef26438b60ba493efc79e12c8710c7000d"},
      {Cont::Maze, 2, 2, 0, 9, "c89a4deaa5b1aa72ce918543c3d58ebdc0f63208"},
  };
  for (const Case& k : cases) {
    Plan plan;
    plan.style_west = plan.style_dm = plan.style_east = plan.style_maze = k.style;
    plan.west_size = plan.east_size = plan.dm_size = plan.maze_size = k.size;
    plan.climate_west = plan.climate_east = plan.climate_dm = k.climate;
    plan.hide_palace = plan.hide_orvane = plan.pellam_woods = plan.east_rocks = 1;
    std::array<Continent, 4> cs = prepared(plan);
    Continent& c = cs[static_cast<size_t>(k.cont)];
    rng::Rng rng = rng::Rng::from_seed(k.seed);
    ASSERT_TRUE(generate(c, plan, rng));
    qn_util::Bytes bytes;
    for (Terrain t : c.grid) bytes.push_back(static_cast<uint8_t>(t));
    for (uint8_t s = 0; s < SLOTS; ++s) {
      for (uint8_t b : c.slot_bytes(s)) bytes.push_back(b);
      bytes.push_back(static_cast<uint8_t>(c.shown[s] | c.reveal[s].has_value() << 1 | static_cast<uint8_t>(c.icon[s]) << 2));
    }
    EXPECT_EQ(qn_util::hex_lower(qn_util::sha1(bytes)), k.digest)
        << map::info(k.cont).name << " style " << int(k.style) << " size " << int(k.size);
  }
}

}  // namespace
}  // namespace qn_rando::overworld::gen
