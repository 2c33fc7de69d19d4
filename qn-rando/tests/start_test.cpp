// The start step: its draws against a replay of the documented ones, what it writes, and
// the world it leaves.

#include "qn_rando/start.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "qn_rando/pipeline.hpp"
#include "step_ctx.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::start {
namespace {

using world::ItemId;

// One synthetic image built on first use and shared by every test here.
const qn_rando_testkit::SyntheticVanilla& vanilla() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

Ctx make_ctx(const flags::Flags& f, uint64_t seed = 7) { return testing::step_ctx(vanilla().body(), f, seed, "start"); }

// What pick_start draws: the shuffled order, then one raw output per look while there is room.
std::vector<ItemId> replay_pick(rng::Rng& r, uint8_t first, const std::array<bool, 8>& forced, bool shuffle,
                                uint32_t limit) {
  // The first draw is one shuffle of indices 0..7. That order decides which forced items win when
  // there is less room than forced items.
  std::array<size_t, 8> order{};
  std::iota(order.begin(), order.end(), size_t{0});
  r.shuffle(order);
  std::array<bool, 8> chosen{};
  uint32_t count = 0;
  for (size_t k : order)
    if (forced[k] && count < limit) chosen[k] = true, ++count;
  // Non-forced items each get a 1 in 4 chance: the top two bits of a raw output must both be zero.
  // Because of short-circuiting, a draw is made only while shuffling is on, the item is not yet
  // chosen and there is room, so nothing is drawn once the limit is reached.
  for (size_t k : order)
    if (shuffle && !chosen[k] && count < limit && r.next_u64() >> 62 == 0) chosen[k] = true, ++count;
  // The result is listed in index order, first + k, whatever order the items were picked in.
  std::vector<ItemId> out;
  for (uint8_t k = 0; k < 8; ++k)
    if (chosen[k]) out.push_back(ItemId{static_cast<uint8_t>(first + k)});
  return out;
}

TEST(StartPick, ForcedFirstThenQuarterChancesWithinTheLimit) {
  struct Case {
    std::array<bool, 8> forced;
    bool shuffle;
    uint8_t limit;
  };
  const Case cases[] = {
      {{false, false, true, false, false, false, false, false}, true, 1},  // the Raft, nothing added
      {{false, true, true, false, false, false, false, false}, false, 1},  // two forced, one place
      {{}, true, 8},
      {{true, false, false, false, false, false, false, true}, true, 4},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 0; seed < 40; ++seed) {
      Ctx ctx = make_ctx({}, seed);
      rng::Rng replay = ctx.rng;
      // The result must match the replay and leave the generator in the same state. It must fit
      // the limit and be sorted.
      const std::vector<ItemId> got = pick_start(ctx, {ItemId{0}, ItemId{1}, ItemId{2}, ItemId{3}, ItemId{4}, ItemId{5},
                                                       ItemId{6}, ItemId{7}},
                                                 c.forced, c.shuffle, c.limit);
      EXPECT_EQ(got, replay_pick(replay, 0, c.forced, c.shuffle, c.limit));
      EXPECT_EQ(ctx.rng.state(), replay.state());
      EXPECT_LE(got.size(), c.limit);
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
  }
  // The Raft alone: always chosen, never joined by another with limit 1.
  Ctx ctx = make_ctx({}, 3);
  EXPECT_EQ(pick_start(ctx, {ItemId{0}, ItemId{1}, ItemId{2}, ItemId{3}, ItemId{4}, ItemId{5}, ItemId{6}, ItemId{7}},
                       {false, false, true, false, false, false, false, false}, true, 1),
            std::vector<ItemId>{ItemId::Raft});
  // Two forced with room for one: the shuffled order decides, so both outcomes occur.
  std::set<uint8_t> winners;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    Ctx c = make_ctx({}, seed);
    winners.insert(pick_start(c, {ItemId{0}, ItemId{1}, ItemId{2}, ItemId{3}, ItemId{4}, ItemId{5}, ItemId{6}, ItemId{7}},
                              {false, true, true, false, false, false, false, false}, false, 1)[0].value);
  }
  // Over 40 seeds the shuffled order lets each of the two forced items win at least once.
  EXPECT_EQ(winners, (std::set<uint8_t>{1, 2}));
}

// The documented draw order is: items (index 6 forced, up to two), spells from item 28 (index 3
// forced, no random additions), hearts with `range(2, 6)`, then the maximum as hearts + `index(9 -
// hearts)`. After that come magic with `range(3, 5)`, a technique with `index(7)` (4 gives
// downstab, 5 upstab, 6 both, anything else none) and lives as `index(4) + 2`. Attack level 3 is
// taken without a draw. For example, 4 hearts gives a maximum of 4..8.
TEST(StartDecide, DrawsExactlyTheDocumentedValues) {
  flags::Flags f;
  f.start.shuffle_starting_items = true;
  f.start.start_with_hammer = true;
  f.start.start_items_limit = flags::StartLimit::Two;
  f.start.start_with_fairy = true;
  f.start.heart_containers_min = 2;
  f.start.heart_containers_max = 6;
  f.start.max_heart_containers = 12;
  f.start.magic_containers_min = 3;
  f.start.magic_containers_max = 5;
  f.start.starting_techs = 4;
  f.start.starting_lives = 7;
  f.start.attack_level = 3;
  for (uint64_t seed = 0; seed < 50; ++seed) {
    Ctx ctx = make_ctx(f, seed);
    rng::Rng r = ctx.rng;
    const StartingValues v = decide(ctx);
    StartingValues want;
    want.items = replay_pick(r, 0, {false, false, false, false, false, false, true, false}, true, 2);
    want.spells = replay_pick(r, 28, {false, false, false, true, false, false, false, false}, false, 8);
    want.hearts = static_cast<uint8_t>(r.range(2, 6));
    want.max_hearts = static_cast<uint8_t>(want.hearts + r.index(9u - want.hearts));
    want.magic = static_cast<uint8_t>(r.range(3, 5));
    const uint64_t tech = r.index(7);
    want.downstab = tech == 4 || tech == 6;
    want.upstab = tech == 5 || tech == 6;
    want.lives = static_cast<uint8_t>(r.index(4) + 2);
    want.attack = 3;
    EXPECT_EQ(v, want) << seed;
    EXPECT_EQ(ctx.rng.state(), r.state()) << seed;
  }
}

// Fixing min equal to max leaves the hearts with one value. Each code then maps those hearts to an
// expected maximum with no draw at all, code 12 included, since with 8 hearts `index(1)` has only
// one outcome.
TEST(StartDecide, MaxHeartsCodes) {
  struct Case {
    uint8_t hearts, code, want;
  };
  const Case cases[] = {{6, 3, 6}, {4, 0, 4}, {4, 7, 8}, {7, 8, 8}, {3, 9, 5}, {8, 10, 8}, {2, 11, 6}, {8, 12, 8}};
  for (const Case& c : cases) {
    flags::Flags f;
    f.start.heart_containers_min = f.start.heart_containers_max = c.hearts;
    f.start.max_heart_containers = c.code;
    Ctx ctx = make_ctx(f);
    const rng::Rng before = ctx.rng;
    EXPECT_EQ(decide(ctx).max_hearts, c.want) << int(c.code);
    EXPECT_EQ(ctx.rng.state(), before.state()) << "no draw for code " << int(c.code);
  }
}

// With default flags the step draws, writes and logs nothing, yet it still sets up the World.
// Logic checking is on, the start inventory equals the expected literal, and the game keeps 8
// heart and 8 magic containers.
TEST(StartApply, DefaultsDrawAndWriteNothingButSetTheStartInventory) {
  Ctx ctx = make_ctx({});
  const rng::Rng before = ctx.rng;
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.rng.state(), before.state());
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.sections.empty());
  EXPECT_TRUE(ctx.log_lines.empty());
  const world::World& w = ctx.state.world;
  EXPECT_TRUE(w.check_logic);
  EXPECT_EQ(w.start_inventory, (world::Inventory{0, 4, 4, {}}));
  EXPECT_EQ(w.max_heart_containers, 8);
  EXPECT_EQ(w.max_magic_containers, 8);
}

// Fixed hearts and magic with no shuffle, so the run does not depend on draws. The test checks the
// bank-5 template bytes, the lives byte in bank 7, the seven Start spoiler lines in order, and the
// inventory the World starts with.
TEST(StartApply, WritesTheTemplateAndTheSevenSpoilerLines) {
  flags::Flags f;
  f.start.start_with_raft = true;
  f.start.start_with_jump = true;
  f.start.start_with_thunder = true;
  f.start.heart_containers_min = f.start.heart_containers_max = 6;
  f.start.magic_containers_min = f.start.magic_containers_max = 5;
  f.start.starting_techs = 3;
  f.start.starting_lives = 6;  // 16
  f.start.life_level = 2;
  Ctx ctx = make_ctx(f);
  ASSERT_TRUE(apply(ctx));
  const auto cpu = [&](uint8_t bank, uint16_t addr) { return *ctx.rom.read_cpu(bank, addr); };
  EXPECT_EQ(cpu(5, 0xBAE5), 2);
  EXPECT_EQ(cpu(5, 0xBAE8), 1);  // Jump
  EXPECT_EQ(cpu(5, 0xBAEE), 1);  // Thunder
  EXPECT_EQ(cpu(5, 0xBAE7), 0);
  EXPECT_EQ(cpu(5, 0xBAEF), 5);
  EXPECT_EQ(cpu(5, 0xBAF0), 6);
  EXPECT_EQ(cpu(5, 0xBAF3), 1);  // Raft
  EXPECT_EQ(cpu(5, 0xBB02), 0x14);
  EXPECT_EQ(cpu(7, 0xC359), 16);
  const std::vector<std::string> want = {
      "Items: Raft",
      "Spells: Jump, Thunder",
      "Techniques: Downstab, Upstab",
      "Heart containers: 6 (of 8 in the game)",
      "Magic containers: 5",
      "Lives: 16",
      "Levels: attack 1, magic 1, life 2",
  };
  EXPECT_EQ(ctx.spoiler.section("Start"), want);
  const world::Inventory& inv = ctx.state.world.start_inventory;
  EXPECT_TRUE(inv.has(ItemId::Raft) && inv.has(ItemId::Jump) && inv.has(ItemId::Thunder) && inv.has(ItemId::Upstab) &&
              inv.has(ItemId::Downstab));
  EXPECT_EQ(inv.heart_containers, 6);
  EXPECT_EQ(inv.magic_containers, 5);
  // The template bytes it left alone keep the game's values and were not claimed.
  EXPECT_EQ(ctx.rom.prg_owner[*ctx.rom.cpu_offset(5, 0xBAE3)], 1);
  EXPECT_EQ(ctx.rom.prg_owner[*ctx.rom.cpu_offset(5, 0xBAF9)], 0);
}

// Applying must still succeed. Exactly one log line must start with the given prefix (`rfind` at 0
// tests a prefix), and the World must report no reason to be unbeatable.
TEST(StartApply, ABrokenWorldIsRelaxedAndLogged) {
  // Without its map the start field is walled in: the start step proves little and says so.
  const qn_util::Bytes body = vanilla().broken("West Vandria map");
  Ctx ctx = testing::step_ctx(body, {}, 1, "start");
  ASSERT_TRUE(apply(ctx));
  ASSERT_EQ(ctx.log_lines.size(), 1u);
  EXPECT_EQ(ctx.log_lines[0].rfind("start: the vanilla world does not look like the game; not required: ", 0), 0u)
      << ctx.log_lines[0];
  EXPECT_EQ(ctx.state.world.unbeatable_reason(), std::nullopt);
}

}  // namespace
}  // namespace qn_rando::start
