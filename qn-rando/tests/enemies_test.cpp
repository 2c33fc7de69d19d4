// The enemies step and its list shuffle: draws against a replay, the attribute permutation,
// the dripper stub (run and compared with ca65), the boss repairs, and placements.

#include "qn_rando/enemies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "qn_rando/enemies/shuffle.hpp"
#include "small_kit.hpp"

namespace qn_rando::enemies {
namespace {

using data::Group;
using qn_util::Bytes;
using testing::cpu_byte;
using testing::cpu_bytes;
using testing::small_ctx;
using testing::small_vanilla;

void set_cpu(Bytes& body, uint8_t bank, uint16_t addr, const Bytes& bytes) {
  // The bytes must fit inside the body at the vanilla offset of this bank and address.
  std::copy(bytes.begin(), bytes.end(), body.begin() + small_vanilla().offset(bank, addr));
}

TEST(Enemies, HitPointsFollowTheReplayAndOneHitPointMayBecomeZero) {
  flags::Flags f;
  f.enemies.enemy_hp = flags::EnemyLife::Narrow;
  f.enemies.boss_hp = flags::EnemyLife::Wide;
  for (uint64_t seed = 0; seed < 5; ++seed) {
    Ctx ctx = small_ctx(f, seed, "enemies");
    // The copied stream replays the draws in step order: every group's hit points first, then each
    // boss.
    rng::Rng r = ctx.rng;
    std::vector<std::pair<uint32_t, uint8_t>> want;  // (PRG offset, value)
    for (Group g : data::GROUPS)
      for (uint8_t id : data::hp_ids(g)) {
        const uint32_t at = *ctx.rom.cpu_offset(data::bank_of(g), data::hp_addr(g, id));
        const uint32_t v = ctx.rom.prg[at];
        // Narrow bounds are 3v/4 and 5v/4, rounded down. For v = 7 that is 5 and 8, so the draw is
        // 5 + index(3), giving 5..7. When hi is at most lo + 1, no draw is made and lo is used.
        const uint32_t lo = 3 * v >> 2, hi = 5 * v >> 2;  // Narrow
        want.emplace_back(at, static_cast<uint8_t>(std::min<uint32_t>(hi > lo + 1 ? lo + static_cast<uint32_t>(r.index(hi - lo)) : lo, 255)));
      }
    Bytes bosses;
    for (const data::Boss& b : data::BOSSES) {
      const uint32_t v = cpu_byte(ctx.rom, 4, b.hp);
      // Wide bosses range from v/4 to 3v - 1. The result is clamped to 1..255, so a boss never
      // drops to zero hit points.
      const uint32_t lo = v >> 2, hi = 3 * v;  // Wide
      bosses.push_back(static_cast<uint8_t>(std::clamp<int64_t>(hi > lo ? r.range(lo, hi - 1) : lo, 1, 255)));
    }
    ASSERT_TRUE(apply(ctx));
    for (const auto& [at, v] : want)
      if (ctx.rom.prg_owner[at] != 0 && v != 193) {
        EXPECT_EQ(ctx.rom.prg[at], v);
      }
    // One hit point gives bounds 0 and 1. hi is not above lo + 1, so there is no draw, and the
    // value becomes 0.
    EXPECT_EQ(cpu_byte(ctx.rom, 1, 0x9421 + 4), 0) << "1 hit point under Narrow: bounds 0 and 1";
    const auto& lines = ctx.spoiler.section("Enemies");
    EXPECT_EQ(lines[0], "Enemy hit points: Narrow (x0.75-1.25)");
    // Boss lines follow the hit-point line in BOSSES order. Sollitar's line is not checked.
    for (size_t i = 0; i < 7; ++i)
      if (data::BOSSES[i].hp != data::SOLLITAR_HP) {
        EXPECT_EQ(lines[1 + i], std::string(data::BOSSES[i].name) + " hit points: " + std::to_string(bosses[i]));
      }
  }
  // Code 5 (High) on 10 gives 10 and 20. Code 0 leaves both bounds at the value itself.
  EXPECT_EQ(hp_bounds(5, 10), (std::pair<uint32_t, uint32_t>{10, 20}));
  EXPECT_EQ(hp_bounds(0, 10), (std::pair<uint32_t, uint32_t>{10, 10}));
}

TEST(Enemies, HitPointBoundsOfEveryScale) {
  using Bounds = std::pair<uint32_t, uint32_t>;
  struct Case {
    uint8_t code;
    Bounds at_1, at_7, at_255;
  };
  // Narrow x0.75-1.25, Medium x0.5-1.5, Wide x0.25-3.0, Medium high x0.5-2.0, High x1.0-2.0,
  // each rounded down after the multiplication.
  const Case cases[] = {
      {1, {0, 1}, {5, 8}, {191, 318}},  {2, {0, 1}, {3, 10}, {127, 382}}, {3, {0, 3}, {1, 21}, {63, 765}},
      {4, {0, 2}, {3, 14}, {127, 510}}, {5, {1, 2}, {7, 14}, {255, 510}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(hp_bounds(c.code, 1), c.at_1);
    EXPECT_EQ(hp_bounds(c.code, 7), c.at_7);
    EXPECT_EQ(hp_bounds(c.code, 255), c.at_255);
  }
}

// The attribute bytes of a group's enemies, by bit.
size_t count_bit(const rom::Rom& r, Group g, uint8_t bit) {
  size_t n = 0;
  // Counts a group's enemies whose first attribute byte has the given bit set.
  for (uint8_t id : data::sets(g).all()) n += (cpu_byte(r, data::bank_of(g), data::attr1(g, id)) & bit) != 0;
  return n;
}

TEST(Enemies, ImmunityAndStealersArePermutedWithinEachGroup) {
  flags::Flags f;
  f.enemies.sword_immunity = 1;
  f.enemies.shuffle_xp_stealers = true;
  for (uint64_t seed = 0; seed < 10; ++seed) {
    Ctx ctx = small_ctx(f, seed, "enemies");
    ASSERT_TRUE(apply(ctx));
    for (Group g : data::GROUPS) {
      // Equal counts per group show the immunity bit (0x20) and the stealer bit (0x10) were moved
      // between enemies, never added or lost.
      EXPECT_EQ(count_bit(ctx.rom, g, 0x20), count_bit(ctx.vanilla, g, 0x20));
      EXPECT_EQ(count_bit(ctx.rom, g, 0x10), count_bit(ctx.vanilla, g, 0x10));
    }
    // An enemy that gained immunity loses the bit of its companion byte.
    for (uint8_t id : data::sets(Group::West).all()) {
      const bool gained = (cpu_byte(ctx.rom, 1, data::attr1(Group::West, id)) & 0x20) &&
                          !(cpu_byte(ctx.vanilla, 1, data::attr1(Group::West, id)) & 0x20);
      if (gained) {
        EXPECT_EQ(cpu_byte(ctx.rom, 1, data::immunity_pair(Group::West, id)) & 0x20, 0);
      }
    }
    // Only the number of spoiler lines, five, is pinned here.
    EXPECT_EQ(ctx.spoiler.section("Enemies").size(), 5u);
  }
  // "None if Fire is unusable": Dash clears every immunity; Fire in place shuffles.
  f.enemies.sword_immunity = 2;
  f.enemies.shuffle_xp_stealers = false;
  Ctx dash = small_ctx(f, 3, "enemies");
  // With the fire outcome set to Dash before apply, option 2 removes every immunity. With the
  // default outcome it shuffles, keeping a nonzero count.
  dash.state.fire.kind = FireOutcome::Kind::Dash;
  ASSERT_TRUE(apply(dash));
  EXPECT_EQ(count_bit(dash.rom, Group::West, 0x20), 0u);
  Ctx kept = small_ctx(f, 3, "enemies");
  ASSERT_TRUE(apply(kept));
  EXPECT_EQ(count_bit(kept.rom, Group::West, 0x20), count_bit(kept.vanilla, Group::West, 0x20));
  EXPECT_GT(count_bit(kept.rom, Group::West, 0x20), 0u);
}

TEST(Enemies, ExperienceShiftAndStolenExperience) {
  flags::Flags f;
  f.enemies.xp_drops = 4;  // 0..1
  f.enemies.shuffle_xp_stolen_amount = true;
  Ctx ctx = small_ctx(f, 2, "enemies");
  ASSERT_TRUE(apply(ctx));
  for (uint8_t id : data::sets(Group::West).all()) {
    const int before = cpu_byte(ctx.vanilla, 1, data::attr1(Group::West, id)) & 0x0F;
    const int after = cpu_byte(ctx.rom, 1, data::attr1(Group::West, id)) & 0x0F;
    // The low nibble rises by 0 or 1, and never above 15.
    EXPECT_TRUE(after == before || after == std::min(before + 1, 15)) << int(id);
  }
  // The stolen amounts are read from the operand bytes after STOLEN_SMALL and STOLEN_BIG. Small
  // must lie in 5..15 and big in 15..45.
  const uint8_t small = cpu_byte(ctx.rom, 7, STOLEN_SMALL + 1), big = cpu_byte(ctx.rom, 7, STOLEN_BIG + 1);
  EXPECT_GE(small, 5);
  EXPECT_LE(small, 15);
  EXPECT_GE(big, 15);
  EXPECT_LE(big, 45);
  EXPECT_NE(std::ranges::find(ctx.spoiler.section("Enemies"), "Experience stolen (small, big): " + std::to_string(small) +
                                                                  ", " + std::to_string(big)),
            ctx.spoiler.section("Enemies").end());
  EXPECT_EQ(exp_shift(9), (std::pair<int, int>{-15, -15}));
}

TEST(Enemies, DripperSpawnAndItsFullHitPointStub) {
  flags::Flags f;
  f.enemies.dripper_enemy = 3;
  Bytes body = small_vanilla().body();
  // Plants the six bytes the step expects at the dripper's hit-point load, so the stub patch can
  // be made.
  set_cpu(body, 4, DRIPPER_HP_LOAD, {0xA4, 0x10, 0x16, 0xC2, 0xA9, 0x0C});
  for (uint64_t seed = 0; seed < 6; ++seed) {
    Ctx ctx = small_ctx(f, seed, "enemies", &body);
    rng::Rng r = ctx.rng;
    const std::vector<uint8_t> candidates = dripper_candidates(3);
    // The spawned enemy is one index draw over dripper_candidates(3), taken before any other draw
    // of the step.
    const uint8_t pick = candidates[r.index(candidates.size())];
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(cpu_byte(ctx.rom, 4, DRIPPER_SPAWN + 1), pick);
    EXPECT_EQ(ctx.spoiler.section("Enemies")[0], "Drippers spawn enemy " + qn_util::hex_upper(pick, 2));
    ASSERT_EQ(cpu_byte(ctx.rom, 4, DRIPPER_HP_LOAD), 0x20);
    const uint16_t stub = static_cast<uint16_t>(cpu_byte(ctx.rom, 4, DRIPPER_HP_LOAD + 1) | cpu_byte(ctx.rom, 4, DRIPPER_HP_LOAD + 2) << 8);
    // The stub must load the picked enemy's own hit points from the bank 4 table.
    const uint8_t hp = cpu_byte(ctx.rom, 4, data::hp_addr(Group::Palaces125, pick));
    testing::BankMachine m(ctx.rom, 4);
    m.bus.mem[0x10] = 0x33;
    m.bus.cpu.x = 3;
    // Runs the patched site with X = 3 and zero-page 0x10 = 0x33. The picked hit points must land
    // at 0xC2 + 3, and Y must hold 0x33.
    ASSERT_TRUE(m.run(DRIPPER_HP_LOAD, DRIPPER_HP_LOAD + 4));
    EXPECT_EQ(m.bus.mem[0xC2 + 3], hp);
    EXPECT_EQ(m.bus.cpu.y, 0x33);
    // The ca65 comparison runs for the first seed only and is silently left out when the tools are
    // missing.
    if (seed == 0) {
      const std::string src = dripper_stub_source(stub, hp);
      auto ca65 = testing::ca65_bytes(src.substr(src.find("\n.org") + 1), stub);
      if (ca65) {
        EXPECT_EQ(*ca65, cpu_bytes(ctx.rom, 7, stub, 7));
      }
    }
  }
  // Changing the spawn site's first byte makes the step log and leave the dripper alone, while
  // still succeeding.
  set_cpu(body, 4, DRIPPER_SPAWN, {0xAD});
  Ctx ctx = small_ctx(f, 1, "enemies", &body);
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.log_lines, std::vector<std::string>{"enemies: dripper spawn code not found, dripper left alone"});
}

TEST(Enemies, BossRepairs) {
  // All attack bytes $C0: one-hit-kill floors and Sollitar's fixed value.
  Ctx ctx = small_ctx({}, 1, "enemies");
  // The attack table is written under the "stats" writer, as another step would. The writer is
  // then switched back so the enemies step may run.
  ctx.rom.register_writer("stats");
  ASSERT_TRUE(ctx.rom.write_cpu(7, data::ATTACK_TABLE, Bytes(8, 0xC0)));
  ctx.rom.register_writer("enemies");
  ASSERT_TRUE(apply(ctx));
  EXPECT_GE(cpu_byte(ctx.rom, 1, 0x9422), 193);
  EXPECT_EQ(cpu_byte(ctx.rom, 4, 0xA927), 0xC0);
  EXPECT_EQ(cpu_byte(ctx.rom, 5, 0x9438), 0xC0);
  EXPECT_EQ(cpu_byte(ctx.rom, 4, data::SOLLITAR_HP), 0xE3) << "clear of $C0 and its double already";
  EXPECT_TRUE(ctx.log_lines.empty());

  // Horse fix: Sollitar's value moves off every attack value and its double.
  Bytes body = small_vanilla().body();
  // Sollitar starts at 12. The attack table {2,3,4,6,7,12,18,24} and its doubles
  // {4,6,8,12,14,24,36,48} both hold 12, and 13 is the next value in neither.
  set_cpu(body, 4, data::SOLLITAR_HP, {12});
  set_cpu(body, 4, 0xAFC1, {0xA9, 0x02});  // its health-bar divisor
  Ctx horse = small_ctx({}, 1, "enemies", &body);
  horse.rom.register_writer("stats");
  ASSERT_TRUE(horse.rom.write_cpu(7, data::ATTACK_TABLE, Bytes{2, 3, 4, 6, 7, 12, 18, 24}));
  horse.rom.register_writer("enemies");
  ASSERT_TRUE(apply(horse));
  EXPECT_EQ(cpu_byte(horse.rom, 4, data::SOLLITAR_HP), 13);
  EXPECT_EQ(horse.log_lines, std::vector<std::string>{"enemies: Sollitar HP 12 -> 13 (horse fix)"});
  EXPECT_EQ(cpu_byte(horse.rom, 4, 0xAFC2), 2) << "(13 - 1) / 8 + 1";
  // The vanilla attack table and Sollitar's vanilla value: nothing happens.
  Ctx same = small_ctx({}, 1, "enemies", &body);
  ASSERT_TRUE(apply(same));
  EXPECT_TRUE(same.log_lines.empty());
  EXPECT_EQ(cpu_byte(same.rom, 4, data::SOLLITAR_HP), 12);
}

TEST(Enemies, BigBubbleThreshold) {
  flags::Flags f;
  f.enemies.enemy_hp = flags::EnemyLife::High;
  Bytes body = small_vanilla().body();
  set_cpu(body, 5, data::BIG_BUBBLE_HP, {40});
  set_cpu(body, 5, data::BIG_BUBBLE_CMP, {0xC9, 30});
  Ctx ctx = small_ctx(f, 4, "enemies", &body);
  ASSERT_TRUE(apply(ctx));
  const uint8_t hp = cpu_byte(ctx.rom, 5, data::BIG_BUBBLE_HP);
  // The compare operand must follow the new hit points at three quarters, rounded down: 60 would
  // give 45. A draw that leaves 40 is not checked.
  if (hp != 40) {
    EXPECT_EQ(cpu_byte(ctx.rom, 5, data::BIG_BUBBLE_CMP + 1), hp * 3 / 4);
  }
}

}  // namespace

namespace shuffle {
namespace {

// A grid of one page row set: floor row 12 solid, optional solid cells.
sideview::Grid grid(std::initializer_list<std::pair<int, int>> solid_cells = {}, uint8_t width = 64) {
  sideview::Grid g;
  g.width = width;
  // The floor row is made solid across all 64 columns, whatever the width. Cells are indexed row *
  // 64 + column.
  for (int c = 0; c < 64; ++c) g.cells[12 * 64 + c] = sideview::Grid::SOLID;
  for (auto [r, c] : solid_cells) g.cells[static_cast<size_t>(r * 64 + c)] = sideview::Grid::SOLID;
  return g;
}

TEST(EnemyShuffle, FloorSnapSearchesUpFromTheTargetThenFromTheBottom) {
  // Column 5 stands on the floor (row 11) and on ledges at rows 8 and 4 (solid 9 and 5).
  const sideview::Grid g = grid({{9, 5}, {5, 5}});
  // The pair is the top row and the standing row. Height 2 standing on row 8 gives 7 and 8. Rows
  // are searched by increasing index, so target 2 finds the ledge on row 4.
  EXPECT_EQ(floor_snap(g, 5, 2, 1), (std::pair{4, 4}));
  EXPECT_EQ(floor_snap(g, 5, 6, 1), (std::pair{8, 8}));
  EXPECT_EQ(floor_snap(g, 5, 7, 2), (std::pair{7, 8}));
  // Nothing at or below the target floor: the bottom-most standable row above it.
  const sideview::Grid roof = grid({{9, 6}, {5, 6}, {11, 6}, {10, 6}});
  // In column 6, rows 9, 10 and 11 are solid, so only rows 4 and 8 are standable. Target 10 has
  // nothing at or below it and takes 8.
  EXPECT_EQ(floor_snap(roof, 6, 10, 1), (std::pair{8, 8}));
  // The second search starts at the row just above the target floor.
  EXPECT_EQ(floor_snap(roof, 6, 9, 1), (std::pair{8, 8}));
  EXPECT_EQ(floor_snap(roof, 6, 8, 2), (std::pair{7, 8}));
  // Column 70 lies outside the grid's 64 columns.
  EXPECT_FALSE(floor_snap(g, 70, 3, 1));
  EXPECT_FALSE(floor_snap(grid({}, 16), 20, 3, 1)) << "outside a one-page grid";
  EXPECT_TRUE(open_box(g, 3, 2, 0, 12)) << "an empty range is open";
  // A box with a negative index, or one covering the solid cell at row 9 column 5, is not open.
  EXPECT_FALSE(open_box(g, -1, 0, 0, 0));
  EXPECT_FALSE(open_box(g, 5, 5, 9, 9));
}

TEST(EnemyShuffle, GildedFlyerTests) {
  sideview::Grid g = grid();
  EXPECT_TRUE(place_gp_flyer(g, 0x1E, 20, 3));
  sideview::Grid elevator = g;
  elevator.marker_column = 0x25;  // page $20: columns $24-$29 refused
  EXPECT_FALSE(place_gp_flyer(elevator, 0x1E, 0x26, 3));
  EXPECT_TRUE(place_gp_flyer(elevator, 0x1E, 0x2A, 3));
  sideview::Grid drop = g;
  // Opening floor column 60 breaks page 3. Column 30 is refused while column 50 is accepted.
  drop.cells[12 * 64 + 60] = sideview::Grid::OPEN;  // a hole in page 3
  EXPECT_FALSE(place_gp_flyer(drop, 0x1E, 30, 3));
  EXPECT_TRUE(place_gp_flyer(drop, 0x1E, 50, 3));
  EXPECT_FALSE(place_gp_flyer(g, 0x1E, 20, 8)) << "the box reaches the floor row";
  // A solid cell at row 4 column 11 blocks enemy 0x17 at column 10.
  EXPECT_FALSE(place_gp_flyer(grid({{4, 11}}), 0x17, 10, 3));
  EXPECT_TRUE(place_gp_flyer(g, 0x06, 0, 0));
}

TEST(EnemyShuffle, PlacementGivesOneRowForEveryGridOrNone) {
  // Outside areas: rows below 10 only, so a figure stands on the ledge of row 9.
  sideview::Grid ledge = grid();
  for (int c = 0; c < 64; ++c) ledge.cells[9 * 64 + c] = sideview::Grid::SOLID;
  // Both maps share one list, so a row is accepted only if it is standable in every grid.
  ListSite site{1, 0x8B00, Group::West, false, {ledge, ledge}};
  EXPECT_EQ(place_ground(site, 10, 8, 0x03, 0x04, false), 8);
  EXPECT_EQ(place_ground(site, 10, 8, 0x03, 0x14, true), 7) << "a large enemy stands two rows tall";
  EXPECT_EQ(place_ground(ListSite{1, 0, Group::West, false, {grid()}}, 10, 11, 0x03, 0x04, false), std::nullopt)
      << "row 11 is below the outside areas' rows";
  site.grids[1] = grid({{6, 10}});  // another ledge in the second map only
  // Row 5 stands on the ledge only in the second map, so no row fits both maps.
  EXPECT_EQ(place_ground(site, 10, 5, 0x03, 0x04, false), std::nullopt);
  // $20 in group 0 takes the highest open row up to four above its floor, at least 3.
  EXPECT_EQ(place_ground(ListSite{1, 0, Group::West, false, {ledge}}, 10, 8, 0x03, 0x20, true), 4);
  // Palaces keep rows up to 17; a palace $1D stays only on row 9; rows are never 2.
  EXPECT_EQ(place_ground(ListSite{4, 0, Group::Palaces125, false, {grid()}}, 10, 11, 0x03, 0x04, false), 11);
  EXPECT_EQ(place_ground(ListSite{4, 0, Group::Palaces125, false, {grid()}}, 10, 9, 0x03, 0x1D, true), 9);
  EXPECT_EQ(place_ground(ListSite{4, 0, Group::Palaces125, false, {grid()}}, 10, 8, 0x03, 0x1D, true), std::nullopt);
  // A site with no grids has nothing to stand on and yields no row.
  EXPECT_EQ(place_ground(ListSite{1, 0, Group::West, false, {}}, 10, 8, 0x03, 0x04, false), std::nullopt);
  for (uint8_t row = 0; row < 20; ++row)
    EXPECT_EQ(encode({10, row, 3}).first >> 4, row < 3 ? 0 : std::min(row - 2, 15));
}

TEST(EnemyShuffle, OffDrawsNothingAndOneOnWritesOnlyItsLine) {
  Ctx off = small_ctx({}, 1, "enemies");
  const rng::Rng before = off.rng;
  // With the shuffle off, the step draws nothing and adds no spoiler line.
  ASSERT_TRUE(apply(off));
  EXPECT_EQ(off.rng.state(), before.state());
  EXPECT_TRUE(off.spoiler.ordered().empty());

  flags::Flags f;
  f.enemies.shuffle_overworld_enemies = flags::Tri::On;
  for (uint64_t seed = 0; seed < 20; ++seed) {
    Ctx ctx = small_ctx(f, seed, "enemies");
    ASSERT_TRUE(apply(ctx));
    const auto& lines = ctx.spoiler.section("Enemies");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Overworld enemies shuffled: ", 0), 0u);
    auto sites = collect_lists(ctx.vanilla, overworld_areas());
    ASSERT_TRUE(sites);
    // Each list keeps its length and never uses row 2. Without the mix option, an enemy with a
    // kind keeps that kind. Entries with id 0x21 or no kind are skipped.
    for (const ListSite& s : *sites) {
      auto before_list = read_list(ctx.vanilla, s.bank, s.addr);
      auto after = read_list(ctx.rom, s.bank, s.addr);
      ASSERT_EQ(before_list->size(), after->size());
      for (size_t i = 0; i < after->size(); ++i) {
        const Entry& a = (*after)[i];
        EXPECT_NE(a.row, 2);
        const auto kind = data::kind_of(s.group, (*before_list)[i].id);
        if ((*before_list)[i].id == 0x21 || !kind) continue;
        EXPECT_EQ(data::kind_of(s.group, a.id), kind) << "the kind stays without mixing";
      }
    }
  }
}

TEST(EnemyShuffle, AListOfSeveralMapsGetsOneRowInEveryGrid) {
  Ctx ctx = small_ctx({}, 1, "enemies");
  auto sites = collect_lists(ctx.rom, overworld_areas());
  ASSERT_TRUE(sites);
  // A list read by more than one map is the case where placement must satisfy several grids at
  // once.
  const auto shared = std::ranges::find_if(*sites, [](const ListSite& s) { return s.grids.size() > 1; });
  ASSERT_NE(shared, sites->end()) << "the synthetic image shares one list between two maps";
  std::set<int> slot_ids;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    flags::Flags f;
    f.enemies.shuffle_overworld_enemies = flags::Tri::On;
    f.enemies.mix_large_and_small = flags::Tri::On;
    f.enemies.generators_always_match = false;
    Ctx c = small_ctx(f, seed, "enemies");
    ASSERT_TRUE(shuffle::apply(c));
    auto read = read_list(c.rom, shared->bank, shared->addr);
    ASSERT_TRUE(read);
    const std::vector<Entry> list = *read;
    for (const Entry& e : list) {
      const auto kind = data::kind_of(Group::West, e.id);
      // Ids seen in columns 40 and 41 are collected across all seeds. The generator slot must
      // sometimes stay 0x21 and sometimes hold another id.
      if (e.column == 40 || e.column == 41) slot_ids.insert(e.id);  // the generator slot's column
      if (kind != data::Kind::Small && kind != data::Kind::Large) continue;
      const bool large = kind == data::Kind::Large;
      for (const sideview::Grid& g : shared->grids) {
        // A large enemy's foot is one row below its entry row, so that foot row must be standable
        // in every map. Ids 0x20 and 0x1F are exempt.
        const int foot = e.row + (large ? 1 : 0);
        const auto rows = g.standable_rows(e.column, 0, 13);
        if (e.id != 0x20 && e.id != 0x1F) {
          EXPECT_NE(std::ranges::find(rows, foot), rows.end()) << int(e.id) << " at " << int(e.column) << "," << int(e.row);
        }
      }
    }
  }
  EXPECT_TRUE(slot_ids.contains(0x21)) << "a generator slot may stay empty";
  EXPECT_GT(slot_ids.size(), 1u);
}

}  // namespace
}  // namespace shuffle
}  // namespace qn_rando::enemies

namespace qn_rando::enemies {
namespace {

// The Stormwing's aggressive start writes the same bytes either way; the spoiler states it
// only over a Gilded Palace that still has the Stormwing's room, and otherwise it is told as
// not used, beside its option.
TEST(Enemies, AnAggressiveStormwingIsStatedOnlyWhereItsRoomIsLeft) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "kept");
    flags::Flags f;
    f.palaces.aggressive_stormwing = true;
    Ctx ctx = testing::small_ctx(f, 1, "enemies");
    ctx.state.palaces.stormwing_removed = removed;
    // The removed state is set before the call, because it decides between a spoiler line and a
    // shortfall. The patched bytes are the same in both cases.
    ASSERT_TRUE(aggressive_stormwing(ctx));
    for (const uint16_t addr : {0x9443, 0x9EC6, 0xA3CF, 0xA403}) EXPECT_EQ(testing::cpu_byte(ctx.rom, 5, addr), 0xC0);
    EXPECT_EQ(testing::cpu_byte(ctx.rom, 5, 0xA3F6), 0x18);
    const std::vector<std::string>& lines = ctx.spoiler.section("Enemies");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Stormwing starts in its aggressive phase"), removed ? 0 : 1);
    // When the room is gone, one shortfall names the option in place of the spoiler line.
    EXPECT_EQ(ctx.shortfalls.size(), removed ? 1u : 0u);
    if (removed) {
      EXPECT_EQ(ctx.shortfalls[0].options, std::vector<std::string>{"palaces.aggressive_stormwing"});
    }
  }
}

}  // namespace
}  // namespace qn_rando::enemies
