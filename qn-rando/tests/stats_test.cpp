// The stats step: experience rows against a replay of their draws, caps and the level-cap
// stub (run and compared with ca65), the effectiveness tables and the World's spell costs.

#include "qn_rando/stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "qn_rando/world.hpp"
#include "small_kit.hpp"

namespace qn_rando::stats {
namespace {

using qn_util::Bytes;
using testing::cpu_byte;
using testing::cpu_bytes;
using testing::small_ctx;

// The experience draws as documented, on rows as read (caps 8, no scaling).
Rows replay_experience(rng::Rng& r, Rows rows, std::array<bool, 3> shuffle, std::array<uint8_t, 3> caps) {
  // Each entry of a shuffled stat is drawn from range(max(3v/4, the already redrawn previous entry
  // or 10), min(v+v/4, 9990) − 1), so a row never falls; e.g. v = 400 after 290 draws range(300,
  // 499).
  for (size_t s = 0; s < 3; ++s) {
    if (shuffle[s])
      for (size_t e = 0; e < 8; ++e) {
        const int64_t v = rows[s][e];
        const int64_t low = std::max<int64_t>(3 * v / 4, e == 0 ? 10 : rows[s][e - 1]);
        const int64_t high = std::min<int64_t>(v + v / 4, 9990);
        // When the bounds meet or cross, the entry takes the low bound and no draw is made, so the
        // replay's generator stays in step with apply.
        rows[s][e] = static_cast<uint16_t>(high > low ? r.range(low, high - 1) : low);
      }
    // Every row, shuffled or not, is cut down to tens: 1237 becomes 1230.
    for (uint16_t& v : rows[s]) v = static_cast<uint16_t>(v / 10 * 10);
  }
  // x is the largest entry just below any cap (index cap − 2) among stats with a cap of at least
  // 2; it stays −1 when every cap is 1.
  int64_t x = -1;
  for (size_t s = 0; s < 3; ++s)
    if (caps[s] >= 2) x = std::max<int64_t>(x, rows[s][caps[s] - 2u]);
  // The shared top value starts 10 above x, with x held to 9980 so the floor never passes 9990, or
  // at 10 when no stat has a lower entry.
  const int64_t floor = x < 0 ? 10 : std::min<int64_t>(x, 9980) + 10;
  // One draw, cut to tens, gives the one value every stat uses from its cap onward.
  const auto y = static_cast<uint16_t>(r.range(floor, 9998) / 10 * 10);
  for (size_t s = 0; s < 3; ++s)
    for (size_t e = caps[s] - 1u; e < 8; ++e) rows[s][e] = y;
  return rows;
}

// With default flags the step writes nothing, reports nothing and leaves the generator untouched.
TEST(Stats, DefaultsTouchNothing) {
  Ctx ctx = small_ctx({}, 1, "stats");
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.ordered().empty());
  EXPECT_EQ(ctx.rng.state(), before.state());
}

// Only the magic row (index 1) is shuffled, so the replay uses {false, true, false} and caps of 8.
TEST(Stats, ExperienceRowsFollowTheReplayAndShareTheTopValue) {
  flags::Flags f;
  f.stats.shuffle_magic_exp = true;
  for (uint64_t seed = 0; seed < 20; ++seed) {
    Ctx ctx = small_ctx(f, seed, "stats");
    const Rows vanilla = *read_experience(ctx);
    // A copy of the generator taken before apply lets the test repeat the draws and check that
    // apply made exactly those.
    rng::Rng replay = ctx.rng;
    const Rows want = replay_experience(replay, vanilla, {false, true, false}, {8, 8, 8});
    ASSERT_TRUE(apply(ctx));
    EXPECT_EQ(ctx.rng.state(), replay.state());
    const Rows got = *read_experience(ctx);
    EXPECT_EQ(got, want);
    for (size_t s = 0; s < 3; ++s) {
      EXPECT_TRUE(std::is_sorted(got[s].begin(), got[s].end()));
      EXPECT_EQ(got[s][7], got[0][7]) << "one 1-up value for every stat";
      // Entry 7 lies at least 10 above the largest entry 6, so each row ends strictly higher.
      EXPECT_GT(got[s][7], got[s][6]);
    }
    // The digits follow the values; the level-cap site is left alone with caps of 8.
    const uint16_t v = got[1][3];
    // Going by the encode test, 0xD0 plus a digit is that digit's glyph; stat 1's entries begin 8
    // bytes into the digit table, so entry 3 is at offset 8 + 3.
    EXPECT_EQ(cpu_byte(ctx.rom, 0, EXP_DIGITS + 8 + 3), 0xD0 + (v / 10) % 10);
    // 48 bytes further on is the thousands digit, or 0xF4, which the encode test shows is the
    // space glyph, when the value is below 1000.
    EXPECT_EQ(cpu_byte(ctx.rom, 0, EXP_DIGITS + 48 + 8 + 3), v > 999 ? 0xD0 + (v / 1000) % 10 : 0xF4);
    // 0xBD is the 6502 LDA absolute,X opcode: with every cap at 8 the site keeps its own
    // instruction.
    EXPECT_EQ(cpu_byte(ctx.rom, 0, LEVEL_CAP_CHECK), 0xBD);
    EXPECT_EQ(ctx.spoiler.section("Stats").size(), 3u);
  }
}

TEST(Stats, CapsOfOneMakeEveryEntryOneValueAndTheStubComparesWithItsTable) {
  flags::Flags f;
  f.stats.attack_level_cap = f.stats.magic_level_cap = f.stats.life_level_cap = 1;
  // The one draw is range(10, 9998): the seeds where an upper bound of 9999 would give
  // another value prove the bound, not only the range.
  size_t bound_shows = 0;
  // With no shuffle, the only draw is the shared top value.
  for (uint64_t seed = 0; seed < 100; ++seed) {
    Ctx ctx = small_ctx(f, seed, "stats");
    rng::Rng replay = ctx.rng, one_more = ctx.rng;
    const int64_t want = replay.range(10, 9998) / 10 * 10;
    // Counts the seeds where an upper bound of 9999 would round to a different value, so a match
    // also proves the bound is 9998.
    bound_shows += one_more.range(10, 9999) / 10 * 10 != want;
    ASSERT_TRUE(apply(ctx));
    const Rows got = *read_experience(ctx);
    const uint16_t y = got[0][0];
    EXPECT_EQ(y, want) << seed;
    EXPECT_GE(y, 10);
    EXPECT_LE(y, 9998);
    EXPECT_EQ(y % 10, 0);
    for (const Row& row : got)
      for (uint16_t v : row) EXPECT_EQ(v, y);
  }
  // At least one of the hundred seeds has to tell the two bounds apart.
  EXPECT_GT(bound_shows, 0u);
  // Caps 3, 8 and 5: the stub loads the stat's level and compares it with its cap.
  f.stats.attack_level_cap = 3, f.stats.magic_level_cap = 8, f.stats.life_level_cap = 5;
  Ctx ctx = small_ctx(f, 2, "stats");
  ASSERT_TRUE(apply(ctx));
  // 0x20 is JSR: the site now calls a stub whose address follows in little-endian order.
  EXPECT_EQ(cpu_byte(ctx.rom, 0, LEVEL_CAP_CHECK), 0x20);
  const uint16_t stub = static_cast<uint16_t>(cpu_byte(ctx.rom, 0, LEVEL_CAP_CHECK + 1) | cpu_byte(ctx.rom, 0, LEVEL_CAP_CHECK + 2) << 8);
  // The stub's three caps sit 7 bytes in, in attack, magic and life order.
  EXPECT_EQ(cpu_bytes(ctx.rom, 0, stub + 7, 3), (Bytes{3, 8, 5}));
  for (uint8_t x = 0; x < 3; ++x)
    for (uint8_t level : {1, 3, 5, 8}) {
      // Each run puts the stat's level at $0777 + X with X as the stat index, then runs the
      // patched site in an emulated bank 0.
      testing::BankMachine m(ctx.rom, 0);
      m.bus.mem[0x0777 + x] = level;
      m.bus.cpu.x = x;
      ASSERT_TRUE(m.run(LEVEL_CAP_CHECK, LEVEL_CAP_CHECK + 5));
      const uint8_t cap = std::array<uint8_t, 3>{3, 8, 5}[x];
      // Z and C come out as a CMP against the cap leaves them: Z on equal, C when the level is at
      // or above the cap.
      EXPECT_EQ((m.bus.cpu.p & qn_core::cpu::FLAG_Z) != 0, level == cap);
      EXPECT_EQ((m.bus.cpu.p & qn_core::cpu::FLAG_C) != 0, level >= cap);
    }
  const std::string src = level_cap_source(stub, 3, 8, 5);
  // Only the source from its .org line on is assembled, and the 10 bytes it gives (7 of code and 3
  // of caps) must match the ROM.
  auto ca65 = testing::ca65_bytes(src.substr(src.find("\n.org") + 1), stub);
  if (!ca65) GTEST_SKIP() << "ca65/ld65 not found";
  EXPECT_EQ(*ca65, cpu_bytes(ctx.rom, 0, stub, 10));
}

// The expected rows match entry k read at position (k+1)·7/(cap−1) − 1 of the old row, with later
// entries at 9990: cap 3 reads position 2.5, halfway between 1000 and 2001.
TEST(Stats, ScaleRowStretchesTheCurve) {
  const Row row = {200, 500, 1000, 2001, 3000, 5000, 8000, 9000};
  EXPECT_EQ(scale_row(row, 8), (Row{200, 500, 1000, 2001, 3000, 5000, 8000, 9990}));
  EXPECT_EQ(scale_row(row, 2), (Row{8000, 9990, 9990, 9990, 9990, 9990, 9990, 9990}));
  EXPECT_EQ(scale_row(row, 3), (Row{1501, 8000, 9990, 9990, 9990, 9990, 9990, 9990}));  // 1500.5 rounds up
  EXPECT_EQ(scale_row(row, 1), (Row{9990, 9990, 9990, 9990, 9990, 9990, 9990, 9990}));
  // A cap of 0 is treated as a cap of 1.
  EXPECT_EQ(scale_row(row, 0), scale_row(row, 1));
  EXPECT_EQ(scale_row({4, 8, 12, 16, 20, 24, 28, 30}, 5)[0], 10);  // small values are raised to 10
}

TEST(Stats, AttackCodes) {
  const Bytes vanilla = {2, 3, 4, 6, 9, 12, 18, 24};
  struct Case {
    uint8_t code;
    Bytes fixed;  // empty: drawn
  };
  // Codes 1, 5 and 6 write fixed tables; code 5 is 3v/2 rounded down (9 gives 13), and codes 2 to
  // 4 draw.
  const Case cases[] = {{1, {1, 2, 3, 4, 5, 6, 9, 12}}, {5, {3, 4, 6, 9, 13, 18, 27, 36}}, {6, Bytes(8, 0xC0)},
                        {2, {}}, {3, {}}, {4, {}}};
  for (const Case& c : cases)
    for (uint64_t seed = 0; seed < 10; ++seed) {
      Ctx ctx = small_ctx({}, seed, "stats");
      rng::Rng replay = ctx.rng;
      ASSERT_TRUE(*randomize_attack(ctx, ctx.rng, c.code));
      const Bytes got = cpu_bytes(ctx.rom, 7, SWORD_DAMAGE, 8);
      if (!c.fixed.empty()) {
        EXPECT_EQ(got, c.fixed);
        // A fixed table makes no draws.
        EXPECT_EQ(ctx.rng.state(), replay.state());
        continue;
      }
      Bytes want(8);
      for (size_t l = 0; l < 8; ++l) {
        const int64_t v = vanilla[l];
        // Code 2 draws from [v/2, v), code 3 from [2v/3, 3v/2) and code 4 from [v, 3v/2); e.g. v =
        // 9 under code 2 is range(4, 8).
        const int64_t lo = c.code == 2 ? v / 2 : c.code == 3 ? 2 * v / 3 : v, hi = c.code == 2 ? v : 3 * v / 2;
        int64_t x = hi > lo ? replay.range(lo, hi - 1) : lo;
        if (l == 0) x = std::max<int64_t>(x, c.code == 3 ? 2 : 1);
        if (l == 1) x = std::max<int64_t>(x, c.code == 2 ? 2 : 1);
        // The floors for the first two levels and the previous level keep the table from falling.
        if (l > 0) x = std::max<int64_t>(x, want[l - 1]);
        want[l] = static_cast<uint8_t>(x);
      }
      EXPECT_EQ(got, want) << int(c.code);
      EXPECT_EQ(ctx.rng.state(), replay.state());
    }
}

TEST(Stats, LifeAndMagicGridsNeverRiseAndFixedFactorsDrawNothing) {
  struct Case {
    bool life;
    uint8_t code;
    bool draws;
  };
  const Case cases[] = {{true, 1, false}, {true, 2, true}, {true, 3, true}, {true, 4, true}, {true, 5, false},
                        {true, 6, false}, {false, 1, false}, {false, 2, true}, {false, 3, true}, {false, 4, true},
                        {false, 5, false}, {false, 6, false}};
  for (const Case& c : cases) {
    Ctx ctx = small_ctx({}, 9, "stats");
    const rng::Rng before = ctx.rng;
    auto r = c.life ? randomize_life(ctx, ctx.rng, c.code) : randomize_magic(ctx, ctx.rng, c.code);
    ASSERT_TRUE(r);
    // Only codes 2 to 4 draw, for both life and magic.
    EXPECT_EQ(ctx.rng.state() != before.state(), c.draws) << c.life << int(c.code);
    const Bytes t = c.life ? cpu_bytes(ctx.rom, 7, DAMAGE_TAKEN, 56) : cpu_bytes(ctx.rom, 0, SPELL_COSTS, 64);
    for (size_t i = 0; i < t.size(); ++i) {
      // Life code 1 fills the whole table with 0xFF, so the other rules are skipped.
      if (c.life && c.code == 1) {
        EXPECT_EQ(t[i], 0xFF);
        continue;
      }
      EXPECT_EQ(t[i] % 2, 0);
      EXPECT_LE(t[i], 240);
      // Rows are 8 bytes wide, and within a row a value never rises from left to right; the first
      // byte of a row has nothing to compare with.
      if (i % 8 != 0) {
        EXPECT_LE(t[i], t[i - 1]);
      }
    }
  }
  // Magic "High cost": every halved cost times 3/2; "Low cost": halved again.
  Ctx ctx = small_ctx({}, 9, "stats");
  const Bytes old = cpu_bytes(ctx.rom, 0, SPELL_COSTS, 64);
  ASSERT_TRUE(randomize_magic(ctx, ctx.rng, 1));
  // For example an old cost of 32 halves to 16, becomes 24 and is stored as 48.
  EXPECT_EQ(cpu_byte(ctx.rom, 0, SPELL_COSTS), std::min(old[0] / 2 * 3 / 2, 120) * 2);
}

TEST(Stats, SpellContainersAndTheWorld) {
  // Slot 0 holds spell 2 (needs 3 containers): old cost at level 3 is 20, new 10 → 2.
  Bytes old(64, 0), now(64, 0);
  old[2] = 20, now[2] = 10;
  old[8 + 7] = 7, now[8 + 7] = 20;  // slot 1, spell 0, needs 9 → level 8 → ceil(20·9/7) capped 8
  const std::array<uint8_t, 8> perm = {2, 0, 1, 3, 4, 5, 6, 7};
  EXPECT_EQ(spell_containers({9, 0, 3, 0, 0, 0, 0, 0}, perm, old, now), (std::array<uint8_t, 8>{8, 0, 2, 0, 0, 0, 0, 0}));

  flags::Flags f;
  f.stats.magic_effectiveness = 5;
  Ctx ctx = small_ctx(f, 1, "stats");
  // A World read from the vanilla ROM makes apply recompute its spell costs.
  ctx.state.world = *world::World::vanilla(ctx.rom);
  const auto costs = ctx.state.world.spell_costs;
  const Bytes before = cpu_bytes(ctx.rom, 0, SPELL_COSTS, 64);
  ASSERT_TRUE(apply(ctx));
  // The World's new costs are spell_containers over its old costs, the state's spell order and the
  // cost tables before and after apply.
  EXPECT_EQ(ctx.state.world.spell_costs,
            spell_containers(costs, ctx.state.spell_order, before, cpu_bytes(ctx.rom, 0, SPELL_COSTS, 64)));
  const auto& lines = ctx.spoiler.section("Stats");
  // A heading and then the spell lines, the first for Shield with its name padded to column 11.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Spell costs (per magic level):");
  EXPECT_EQ(lines[1].substr(0, 11), "  Shield   ");
  // Without the beatability check the World keeps its costs.
  Ctx off = small_ctx(f, 1, "stats");
  // The default World is left unbuilt, so preset costs must come through unchanged.
  off.state.world.spell_costs = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(apply(off));
  EXPECT_EQ(off.state.world.spell_costs, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace qn_rando::stats
