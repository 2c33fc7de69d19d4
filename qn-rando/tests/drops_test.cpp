// The drops step: pools, tables and frequency against a replay of the draws, the shared
// counter stub (run and compared with ca65), and the skips.

#include "qn_rando/drops.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "qn_rando/asm.hpp"
#include "small_kit.hpp"

namespace qn_rando::drops {
namespace {

using qn_util::Bytes;
using testing::cpu_byte;
using testing::cpu_bytes;
using testing::small_ctx;
using testing::small_vanilla;

TEST(Drops, NothingAskedLeavesTheTables) {
  // With nothing asked, the step must not even draw from the generator, so later steps see the
  // same stream.
  Ctx ctx = small_ctx({}, 1, "drops");
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.ordered().empty());
  EXPECT_EQ(ctx.rng.state(), before.state());
}

TEST(Drops, DrawOrderIsSmallPoolLargePoolSmallTableLargeTableFrequency) {
  flags::Flags f;
  f.drops.randomize_drops = true;
  f.drops.shuffle_drop_frequency = true;
  f.drops.small_pool.key = true;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    Ctx ctx = small_ctx(f, seed, "drops");
    rng::Rng r = ctx.rng;
    Pool small{}, large{};
    small[7] = true;
    // The small pool is drawn before the large one. The order matters because both use the same
    // stream.
    for (Pool* p : {&small, &large}) {
      const Pool chosen = *p;
      do {
        // Slots chosen by the options stay set. Thanks to the short-circuit, only unchosen slots
        // cost a draw, each set by the top bit of one next_u64. A pool that ends up empty is drawn
        // again.
        for (size_t i = 0; i < 8; ++i) (*p)[i] = chosen[i] || (!chosen[i] && (r.next_u64() >> 63) != 0);
      } while (std::ranges::none_of(*p, [](bool b) { return b; }));
    }
    std::array<Bytes, 2> want;
    // A one-item pool fills all eight slots without drawing. Otherwise the shuffled items fill the
    // first slots and the rest draw at random. For three items, slots 0-2 are a permutation and
    // slots 3-7 each draw index(3).
    for (size_t t = 0; t < 2; ++t) {
      Bytes items = pool_items(t == 0 ? small : large);
      want[t] = Bytes(8, items[0]);
      if (items.size() > 1) {
        r.shuffle(items);
        for (size_t s = 0; s < 8; ++s) want[t][s] = s < items.size() ? items[s] : items[r.index(items.size())];
      }
    }
    // The kill count is drawn last and ranges over 4..8.
    const uint64_t kills = r.index(5) + 4;
    ASSERT_TRUE(apply(ctx));
    // Equal stream states prove the step made exactly the replayed draws, in the replayed order.
    EXPECT_EQ(ctx.rng.state(), r.state()) << seed;
    EXPECT_EQ(cpu_bytes(ctx.rom, 7, SMALL_TABLE, 8), want[0]);
    EXPECT_EQ(cpu_bytes(ctx.rom, 7, LARGE_TABLE, 8), want[1]);
    EXPECT_EQ(cpu_byte(ctx.rom, 7, FREQUENCY_CMP + 1), kills);
    // Slot 7 of the small pool was forced on by the key option, so its code 0x88 must appear in
    // the small table.
    EXPECT_TRUE(std::ranges::count(want[0], 0x88) > 0) << "an item chosen by the options stays in its pool";
    EXPECT_EQ(ctx.spoiler.section("Drops").back(), "An item drops every " + std::to_string(kills) + " kills");
  }
}

TEST(Drops, TablesFromFixedPools) {
  rng::Rng r = rng::Rng::from_seed(3);
  Pool all;
  all.fill(true);
  // drop_table returns an optional table: filled from a non-empty pool, and empty for an empty
  // pool, as checked at the end.
  auto t = drop_table(r, all);  // a permutation of the eight codes
  Bytes sorted(t->begin(), t->end());
  std::ranges::sort(sorted);
  Bytes codes(POOL_CODES.begin(), POOL_CODES.end());
  std::ranges::sort(codes);
  EXPECT_EQ(sorted, codes);
  Pool two{};
  two[0] = two[6] = true;
  rng::Rng replay = r;
  auto t2 = drop_table(r, two);
  Bytes items = {0x90, 0x92};
  replay.shuffle(items);
  EXPECT_EQ((*t2)[0], items[0]);
  EXPECT_EQ((*t2)[1], items[1]);
  // Past the two shuffled slots, each remaining slot is one index(2) draw, replayed in slot order.
  for (size_t s = 2; s < 8; ++s) EXPECT_EQ((*t2)[s], items[replay.index(2)]);
  Pool one{};
  one[3] = true;
  const rng::Rng before = r;
  EXPECT_EQ(*drop_table(r, one), (std::array<uint8_t, 8>{0x8B, 0x8B, 0x8B, 0x8B, 0x8B, 0x8B, 0x8B, 0x8B}));
  // A one-item pool leaves the generator untouched.
  EXPECT_EQ(r.state(), before.state());
  EXPECT_FALSE(drop_table(r, Pool{}));
  EXPECT_EQ(item_name(0x8D), "500 bag");
  EXPECT_EQ(item_name(0x77), "?");
}

TEST(Drops, SkippedPatchesAreLoggedNotReported) {
  flags::Flags f;
  f.drops.shuffle_drop_frequency = true;
  f.drops.standardize_drops = true;
  Bytes body = small_vanilla().body();
  // offset maps a bank and CPU address to the body, so these lines plant bytes that differ from
  // the expected patch sites.
  body[small_vanilla().offset(7, FREQUENCY_CMP)] = 0xC5;
  body[small_vanilla().offset(7, COUNTER_READ)] = 0xB9;
  Ctx ctx = small_ctx(f, 2, "drops", &body);
  // Mismatched sites do not fail the step. Each one logs what it found against what it expected,
  // then writes nothing and adds no spoiler line.
  ASSERT_TRUE(apply(ctx));
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.section("Drops").empty());
  EXPECT_EQ(ctx.log_lines, (std::vector<std::string>{
                               "drops: drop frequency skipped: bank 7 $E89F holds [C5], expected [C9]",
                               "drops: standardized drops skipped: bank 7 $E8AD holds [B9, 1B, 05], expected [BD, 1B, 05]"}));
}

TEST(Drops, SharedCountersCountByEnemySize) {
  flags::Flags f;
  f.drops.standardize_drops = true;
  Ctx ctx = small_ctx(f, 2, "drops");
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.spoiler.section("Drops"), std::vector<std::string>{"Drops are standardized"});
  ASSERT_EQ(cpu_byte(ctx.rom, 7, COUNTER_READ), 0x20);
  // The patched site holds 0x20 followed by the stub's address, low byte first.
  const uint16_t stub = static_cast<uint16_t>(cpu_byte(ctx.rom, 7, COUNTER_READ + 1) | cpu_byte(ctx.rom, 7, COUNTER_READ + 2) << 8);
  testing::BankMachine m(ctx.rom, 0);
  m.bus.mem[SMALL_COUNTER] = 5, m.bus.mem[LARGE_COUNTER] = 9;
  // Y selects the counter: 2 uses the large counter, anything else the small one. The stub returns
  // the old value in A and increments only that counter, so 5 and 9 go to 8 and 11 over these five
  // calls.
  for (uint8_t y : {0, 1, 2, 2, 0}) {
    const uint8_t small = m.bus.mem[SMALL_COUNTER], large = m.bus.mem[LARGE_COUNTER];
    m.bus.cpu.y = y;
    ASSERT_TRUE(m.call(stub));
    EXPECT_EQ(m.bus.cpu.a, y == 2 ? large : small);
    EXPECT_EQ(m.bus.mem[SMALL_COUNTER], y == 2 ? small : small + 1);
    EXPECT_EQ(m.bus.mem[LARGE_COUNTER], y == 2 ? large + 1 : large);
  }
  const std::string src = counter_source(stub);
  // Only the source from the .org line on goes to ca65. The 18 bytes it assembles must match the
  // stub in the image. Without the tools the test is skipped, after the behaviour checks have run.
  auto ca65 = testing::ca65_bytes(src.substr(src.find("\n.org") + 1), stub);
  if (!ca65) GTEST_SKIP() << "ca65/ld65 not found";
  EXPECT_EQ(*ca65, cpu_bytes(ctx.rom, 7, stub, 18));
}

}  // namespace
}  // namespace qn_rando::drops
