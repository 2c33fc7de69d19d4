// The palace plan: every case is run on one stream and replayed draw by draw on a copy, so a
// draw too many, too few or out of order shows as a different stream state.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::palaces {
namespace {

using flags::PalaceLength;
using flags::PalaceStyle;
using flags::Tri;

// The six style codes that a RandomPerPalace replay picks from with index(6) at default flags. The
// order matters, because a drawn index becomes a code by its position in this list.
const std::vector<uint8_t> GROWN_LIST = {2, 3, 4, 5, 6, 7};
const std::vector<uint8_t> WIDE_LIST = {0, 1, 2, 3, 4, 5, 6, 7};

// Size draw ends at length code 3 (Random) and the row of each palace.
constexpr std::array<std::pair<int64_t, int64_t>, PALACES> RANDOM_ENDS = {
    {{16, 7}, {24, 11}, {17, 8}, {24, 11}, {32, 14}, {31, 14}, {63, 28}}};

// The size draws of the first `count` palaces at length code 3, the values raised to the
// grown floor.
std::array<uint32_t, PALACES> replay_random_sizes(rng::Rng& r, size_t count) {
  std::array<uint32_t, PALACES> out{};
  for (size_t i = 0; i < count; ++i) {
    // Each pair's two ends go to range() in table order, and the draw is then raised to at least
    // 8. For example, palace 1 passes 16 and 7, so a draw of 7 comes out as 8.
    out[i] = std::max(static_cast<uint32_t>(r.range(RANDOM_ENDS[i].first, RANDOM_ENDS[i].second)), 8u);
  }
  return out;
}

// Each test builds a fresh default Flags, so changes made in one case never reach the next.
flags::Flags defaults() { return flags::Flags{}; }

// At defaults the plan takes exactly two draws: the shared style index(6), then the coin c0 from
// index(2). Everything else comes out fixed at the vanilla values checked below.
TEST(PalacePlan, DefaultsDrawOnlyTheSharedStyleAndTheBossCoin) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    // replay is a copy made before resolve, so after the expected draws are replayed on it, equal
    // states show that resolve took exactly those draws in that order.
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(defaults(), r);
    replay.index(6);  // shared style
    replay.index(2);  // c0
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(plan.style, (std::array<uint8_t, PALACES>{}));
    EXPECT_EQ(plan.wanted, (std::array<uint32_t, PALACES>{14, 21, 15, 21, 28, 27, 55}));
    EXPECT_EQ(plan.item_rooms, (std::array<uint32_t, PALACES>{1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(plan.boss_continues, (std::array<bool, PALACES>{}));
    EXPECT_EQ(plan.drop_rule, (std::array<uint8_t, PALACES>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(plan.gp_min_boss_distance, 0u);
    EXPECT_TRUE(plan.stormwing_required);
    EXPECT_FALSE(plan.remove_stormwing);
  }
}

// RandomPerPalace with Random length draws the shared style first, then six per-palace style
// draws, then six sizes, then the coin. The shared draw plus the six makes seven.
TEST(PalacePlan, RandomPerPalaceDrawsSevenTimesAndNeverPicksLoopyOrChaos) {
  flags::Flags f = defaults();
  f.palaces.normal_style = PalaceStyle::RandomPerPalace;
  f.palaces.normal_length = PalaceLength::Random;
  std::set<uint8_t> seen;
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    std::array<uint8_t, PALACES> styles{};
    // The shared draw is still taken even though every palace here draws its own style, so
    // skipping it would shift the whole stream.
    replay.index(6);  // the shared draw, unused here
    for (size_t i = 0; i < 6; ++i) styles[i] = GROWN_LIST[replay.index(6)];
    // Sizes come only after all six styles are drawn, and only palaces 1 to 6 draw one.
    const std::array<uint32_t, PALACES> wanted = replay_random_sizes(replay, 6);
    replay.index(2);  // c0
    EXPECT_EQ(r.state(), replay.state()) << seed;
    EXPECT_EQ(plan.style, styles);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_LT(plan.style[i], 8);
      seen.insert(plan.style[i]);
    }
    // Capping only ever lowers a count.
    for (size_t i = 0; i < 6; ++i) EXPECT_LE(plan.wanted[i], wanted[i]);
  }
  // Over 60 seeds every code in GROWN_LIST must appear, and no other code can, since each one seen
  // is also checked against the replayed picks.
  EXPECT_EQ(seen, std::set<uint8_t>(GROWN_LIST.begin(), GROWN_LIST.end()));
}

// Palace 7's style is either fixed, or drawn before the shared draw from `drawn_from`. The fixed
// styles that build something else report the asked style in gp_asked: Mirror builds 7 and asks 6,
// and VanillaWeighted builds 7 and asks 4.
TEST(PalacePlan, GildedPalaceStyle) {
  struct Row {
    PalaceStyle gp;
    bool allow_vanilla;
    std::vector<uint8_t> drawn_from;  // empty: a fixed result without a draw
    uint8_t fixed;
    std::optional<uint8_t> asked;  // the style asked for, when another is built
  };
  const std::vector<Row> rows = {
      {PalaceStyle::Mirror, false, {}, 7, 6},
      {PalaceStyle::VanillaWeighted, false, {}, 7, 4},
      {PalaceStyle::Tower, false, {}, 5, std::nullopt},
      {PalaceStyle::Chaos, false, {}, 9, std::nullopt},
      {PalaceStyle::Reconstructed, false, {}, 7, std::nullopt},
      {PalaceStyle::RandomSameForAll, false, {2, 3, 5, 7}, 0, std::nullopt},
      {PalaceStyle::Random, true, {0, 1, 2, 3, 5, 7}, 0, std::nullopt},
      {PalaceStyle::RandomPerPalace, true, {0, 1, 2, 3, 5, 7}, 0, std::nullopt},
  };
  for (const Row& row : rows) {
    flags::Flags f = defaults();
    f.palaces.gp_style = row.gp;
    f.palaces.random_styles_allow_vanilla = row.allow_vanilla;
    std::set<uint8_t> seen;
    for (uint64_t seed = 1; seed <= 80; ++seed) {
      rng::Rng r = rng::Rng::from_seed(seed), replay = r;
      const Plan plan = Plan::resolve(f, r);
      uint8_t gp = row.fixed;
      // Palace 7's own draw comes first, ahead of the shared style draw.
      if (!row.drawn_from.empty()) gp = row.drawn_from[replay.index(row.drawn_from.size())];
      // With random_styles_allow_vanilla set, the shared draw picks from 8 codes instead of 6.
      replay.index(row.allow_vanilla ? 8 : 6);
      // Only a built style for which is_grown holds draws a size for palace 7, so a fixed Chaos
      // and a fixed Reconstructed palace take different numbers of draws.
      if (is_grown(gp)) replay.range(63, 47);  // palace 7's size at length code 2
      replay.index(2);
      // ASSERT leaves the whole test at the first mismatch, because later seeds would only repeat
      // a stream that is already off.
      ASSERT_EQ(r.state(), replay.state()) << static_cast<int>(row.gp) << " seed " << seed;
      EXPECT_EQ(plan.style[6], gp);
      EXPECT_EQ(plan.gp_asked, row.asked);
      seen.insert(gp);
      // Palaces 1-6 keep their own (Vanilla) style whatever palace 7 drew.
      EXPECT_EQ(plan.style[0], 0);
    }
    // Only the drawn rows check coverage: over 80 seeds each entry of their list must come up.
    if (!row.drawn_from.empty()) {
      EXPECT_EQ(seen, std::set<uint8_t>(row.drawn_from.begin(), row.drawn_from.end()));
    }
  }
}

// Short length draws each of palaces 1 to 6 between the SHORT_ENDS pair and raises the draw to
// that palace's VANILLA_FLOORS entry. Palace 7 keeps 55 without a draw.
TEST(PalacePlan, VanillaSizesAreRaisedToTheirFloor) {
  flags::Flags f = defaults();
  f.palaces.normal_length = PalaceLength::Short;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    replay.index(6);
    constexpr std::array<std::pair<int64_t, int64_t>, 6> SHORT_ENDS = {
        {{11, 9}, {14, 11}, {12, 9}, {14, 11}, {16, 12}, {16, 12}}};
    std::array<uint32_t, PALACES> wanted{0, 0, 0, 0, 0, 0, 55};
    for (size_t i = 0; i < 6; ++i) {
      wanted[i] =
          std::max(static_cast<uint32_t>(replay.range(SHORT_ENDS[i].first, SHORT_ENDS[i].second)), VANILLA_FLOORS[i]);
    }
    replay.index(2);
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(plan.wanted, wanted);
    // The highest draw palace 4 can get is 14, so a fixed 19 means that palace 4's floor is 19.
    EXPECT_EQ(plan.wanted[3], 19u);  // palace 4 draws 11-14 and is raised
    // Palace 1 draws 9 to 11 and always ends at 11, so its floor is at least 11.
    EXPECT_EQ(plan.wanted[0], 11u);
  }
}

// cap_group shrinks the `wanted` sizes of the listed palaces (numbered from 1) in place, a room at
// a time, taking the largest grown palace first. Grown palaces stop at 8, and vanilla-based ones
// stop at their floor. In the first and fourth rows the total ends 9 below capacity: 80 becomes 54
// under 63, and 48 becomes 45 under 54.
TEST(PalacePlan, CapGroup) {
  struct Row {
    const char* what;
    std::array<uint32_t, PALACES> wanted;
    std::array<uint8_t, PALACES> styles;
    std::vector<uint8_t> palaces;
    uint32_t capacity;
    std::array<uint32_t, PALACES> expected;
  };
  // Tracing the tie row: 20,20,8 becomes 19,20,8 (a tie, so the lower palace shrinks), then
  // 19,19,8 (palace 2 is the largest), then 18,19,8 (a tie again).
  const std::vector<Row> rows = {
      {"three grown: room 54, the largest first",
       {30, 30, 0, 0, 20, 0, 0},
       {2, 3, 0, 0, 7, 0, 0},
       {1, 2, 5},
       63,
       {18, 18, 0, 0, 18, 0, 0}},
      {"grown palaces shrink before vanilla ones",
       {14, 30, 0, 0, 28, 0, 0},
       {0, 7, 0, 0, 0, 0, 0},
       {1, 2, 5},
       63,
       {14, 18, 0, 0, 28, 0, 0}},
      {"a vanilla group that fits is left alone",
       {0, 0, 15, 21, 0, 27, 0},
       {0, 0, 0, 0, 0, 1, 0},
       {3, 4, 6},
       63,
       {0, 0, 15, 21, 0, 27, 0}},
      {"ties go to the lower palace",
       {20, 20, 0, 0, 8, 0, 0},
       {2, 2, 0, 0, 2, 0, 0},
       {1, 2, 5},
       54,
       {18, 19, 0, 0, 8, 0, 0}},
      {"nothing left to shrink: the group stays over",
       {11, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0},
       {1},
       10,
       {11, 0, 0, 0, 0, 0, 0}},
      {"grown floor 8 and a negative room",
       {0, 0, 0, 0, 0, 0, 30},
       {0, 0, 0, 0, 0, 0, 9},
       {7},
       2,
       {0, 0, 0, 0, 0, 0, 8}},
      {"vanilla-based palaces stop at their floor",
       {0, 0, 15, 21, 0, 27, 0},
       {0, 0, 1, 0, 0, 1, 0},
       {3, 4, 6},
       40,
       {0, 0, 10, 19, 0, 20, 0}},
  };
  // Rows are taken by value, because cap_group writes into row.wanted.
  for (Row row : rows) {
    cap_group(row.wanted, row.styles, row.palaces, row.capacity);
    EXPECT_EQ(row.wanted, row.expected) << row.what;
  }
}

// With four item rooms per palace, each of palaces 1 to 6 draws 0 to HI and keeps at most 1.
// Without shuffled palace items a 0 is raised to 1, but the draw is still taken, so the stream
// length does not depend on the shuffle flag.
TEST(PalacePlan, ItemRoomsRandomZeroOrMoreForVanillaPalaces) {
  for (Tri shuffled : {Tri::Off, Tri::On}) {
    flags::Flags f = defaults();
    f.palaces.item_rooms_per_palace = 4;
    f.items.shuffle_palace_items = shuffled;
    f.items.mix_overworld_and_palace_items = Tri::On;  // no fill loop
    std::set<uint32_t> seen;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      rng::Rng r = rng::Rng::from_seed(seed), replay = r;
      const Plan plan = Plan::resolve(f, r);
      replay.index(6);
      std::array<uint32_t, PALACES> rooms{};
      constexpr std::array<int64_t, 6> HI = {1, 2, 1, 2, 3, 3};  // by the vanilla counts 14 21 15 21 28 27
      for (size_t i = 0; i < 6; ++i) {
        rooms[i] = std::min<uint32_t>(static_cast<uint32_t>(replay.range(0, HI[i])), 1);
        if (shuffled != Tri::On) rooms[i] = std::max(rooms[i], 1u);
      }
      replay.index(2);
      EXPECT_EQ(r.state(), replay.state());
      EXPECT_EQ(plan.item_rooms, rooms);
      seen.insert(plan.item_rooms[0]);
    }
    // Only shuffled palace items can leave a palace with no item room.
    EXPECT_EQ(seen, (shuffled == Tri::On ? std::set<uint32_t>{0, 1} : std::set<uint32_t>{1}));
  }
}

// With three item rooms per palace, the count depends on the capped size. A palace under 16 rooms
// gets 1 without a draw, 16 to 25 rooms draws 1 to 2, and over 25 draws 1 to 3; for example, a
// size of 30 draws range(1, 3).
TEST(PalacePlan, ItemRoomsOneOrMoreDrawOnlyFromSixteenRooms) {
  flags::Flags f = defaults();
  f.palaces.item_rooms_per_palace = 3;
  f.palaces.normal_style = PalaceStyle::Sequential;
  f.palaces.normal_length = PalaceLength::Random;
  f.items.shuffle_palace_items = Tri::On;
  f.items.mix_overworld_and_palace_items = Tri::On;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    replay.index(6);
    std::array<uint32_t, PALACES> wanted = replay_random_sizes(replay, 6);  // palace 7 stays vanilla
    wanted[6] = 55;
    // Palaces 1, 2 and 5 are capped as one group and 3, 4 and 6 as another, each at 63. Palace 7
    // is not capped here.
    cap_group(wanted, plan.style, std::array<uint8_t, 3>{1, 2, 5}, 63);
    cap_group(wanted, plan.style, std::array<uint8_t, 3>{3, 4, 6}, 63);
    ASSERT_EQ(plan.wanted, wanted);
    for (size_t i = 0; i < 6; ++i) {
      const uint32_t w = wanted[i];
      // The item draws follow all the size draws, one palace at a time in order, and only for
      // palaces that reach 16 rooms.
      const uint32_t n = w < 16 ? 1 : static_cast<uint32_t>(replay.range(1, w > 25 ? 3 : 2));
      EXPECT_EQ(plan.item_rooms[i], n) << i;
    }
    replay.index(2);
    EXPECT_EQ(r.state(), replay.state()) << seed;
  }
}

// With zero item rooms per palace and mixing off, a fill loop places six item rooms. Each draw
// picks a palace and adds a room unless that palace is at its cap, which is 1 for the Vanilla
// style.
TEST(PalacePlan, FillLoopRaisesVanillaPalacesToOneRoomEach) {
  flags::Flags f = defaults();
  f.palaces.item_rooms_per_palace = 0;
  f.items.shuffle_palace_items = Tri::On;  // zeros stay zero
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    replay.index(6);
    std::array<uint32_t, PALACES> rooms{};
    uint32_t total = 0;
    // The loop stops after six rooms are placed, or after 100 draws, whichever comes first. A draw
    // that hits a full palace is spent without placing anything.
    for (int n = 0; n < 100 && total < 6; ++n) {
      const size_t i = replay.index(6);
      if (rooms[i] < 1) ++rooms[i], ++total;
    }
    replay.index(2);
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(plan.item_rooms, rooms);
    EXPECT_EQ(*std::max_element(plan.item_rooms.begin(), plan.item_rooms.end()), 1u);
  }
  // Any other style fills up to 3 rooms.
  f.palaces.normal_style = PalaceStyle::VanillaShuffle;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    replay.index(6);
    std::array<uint32_t, PALACES> rooms{};
    uint32_t total = 0;
    for (int n = 0; n < 100 && total < 6; ++n) {
      const size_t i = replay.index(6);
      if (rooms[i] < 3) ++rooms[i], ++total;
    }
    replay.index(2);
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(plan.item_rooms, rooms);
  }
}

// Boss exit 0 never leads on. Exit 1 leads on for every eligible palace, where eligible means a
// style other than 0, 1 or 5. Exit 2 uses the single coin c0 for all palaces. Exit 3 draws a fresh
// coin per palace after c0.
TEST(PalacePlan, BossRoomsThatLeadOn) {
  struct Row {
    uint8_t exit;
    PalaceStyle normal, gp;
  };
  const std::vector<Row> rows = {
      {0, PalaceStyle::Sequential, PalaceStyle::Reconstructed},
      {1, PalaceStyle::Sequential, PalaceStyle::Tower},
      {2, PalaceStyle::Tower, PalaceStyle::Tower},
      {2, PalaceStyle::Loopy, PalaceStyle::Chaos},
      {3, PalaceStyle::Mirror, PalaceStyle::VanillaShuffle},
  };
  for (const Row& row : rows) {
    flags::Flags f = defaults();
    f.palaces.boss_rooms_exit = row.exit;
    f.palaces.normal_style = row.normal;
    f.palaces.gp_style = row.gp;
    f.palaces.normal_length = f.palaces.gp_length = PalaceLength::Random;
    std::set<bool> seen;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
      rng::Rng r = rng::Rng::from_seed(seed), replay = r;
      const Plan plan = Plan::resolve(f, r);
      replay.index(6);
      // Both lengths are Random, so all seven palaces draw a size before the coin.
      replay_random_sizes(replay, PALACES);
      const bool c0 = replay.index(2) == 1;
      std::array<bool, PALACES> expected{};
      for (size_t i = 0; i < PALACES; ++i) {
        const uint8_t s = plan.style[i];
        const bool eligible = s != 0 && s != 1 && s != 5;
        if (row.exit == 1) expected[i] = eligible;
        if (row.exit == 2) expected[i] = eligible && c0;
        // The coin is drawn before eligibility is tested, so exit 3 takes seven extra draws even
        // for palaces that are not eligible.
        if (row.exit == 3) expected[i] = (replay.index(2) == 1) && eligible;
      }
      EXPECT_EQ(r.state(), replay.state()) << int(row.exit);
      EXPECT_EQ(plan.boss_continues, expected) << int(row.exit);
      seen.insert(plan.boss_continues[0]);
    }
    // Loopy palaces are eligible, so palace 1 follows c0, and over 30 seeds c0 must land both
    // ways.
    if (row.exit == 2 && row.normal == PalaceStyle::Loopy) {
      EXPECT_EQ(seen.size(), 2u);  // one coin for all, both ways over the seeds
    }
    // Tower is style code 5, which is never eligible, so palace 1 never leads on even though the
    // coin is drawn.
    if (row.exit == 2 && row.normal == PalaceStyle::Tower) {
      EXPECT_EQ(seen, std::set<bool>{false});
    }
  }
}

TEST(PalacePlan, Stormwing) {
  struct Row {
    Tri required;
    bool remove;
    PalaceStyle gp;
    bool want_required, want_removed;
  };
  // Removal is dropped when the Stormwing is required, and also when palace 7 is Vanilla.
  const std::vector<Row> rows = {
      {Tri::Off, true, PalaceStyle::Tower, false, true},
      {Tri::Off, true, PalaceStyle::Vanilla, false, false},  // a vanilla Gilded Palace keeps it
      {Tri::On, true, PalaceStyle::Tower, true, false},
      {Tri::Off, false, PalaceStyle::Tower, false, false},
  };
  for (const Row& row : rows) {
    flags::Flags f = defaults();
    f.palaces.stormwing_required = row.required;
    f.palaces.remove_stormwing = row.remove;
    f.palaces.gp_style = row.gp;
    rng::Rng r = rng::Rng::from_seed(5);
    const Plan plan = Plan::resolve(f, r);
    EXPECT_EQ(plan.stormwing_required, row.want_required);
    EXPECT_EQ(plan.remove_stormwing, row.want_removed);
  }

  // With required set to Random, the choice is a 9-in-10 chance drawn after the shared style,
  // palace 7's size and c0. Removal then holds exactly when the Stormwing is not required.
  flags::Flags f = defaults();
  f.palaces.stormwing_required = Tri::Random;
  f.palaces.remove_stormwing = true;
  f.palaces.gp_style = PalaceStyle::Tower;
  f.start.random_flag_rate = 3;
  int required = 0;
  constexpr int SEEDS = 2000;
  for (uint64_t seed = 1; seed <= SEEDS; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    replay.index(6);
    replay.range(63, 47);
    replay.index(2);
    const bool want = replay.chance(9, 10);
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(plan.stormwing_required, want);
    EXPECT_EQ(plan.remove_stormwing, !want);
    required += want ? 1 : 0;
  }
  // About 1800 of the 2000 seeds should require the Stormwing, and 60 is the allowed spread.
  EXPECT_NEAR(required, SEEDS * 9 / 10, 60);
}

TEST(PalacePlan, BossDistanceAndDropRules) {
  struct Row {
    uint8_t distance;
    PalaceStyle gp;
    uint32_t want;
  };
  // The distance codes map to 0, 8, 12 and 16, and a Tower palace 7 at code 3 gets 20. Mirror
  // builds as Reconstructed, so it gets 16.
  for (const Row& row : std::vector<Row>{{0, PalaceStyle::Reconstructed, 0},
                                         {1, PalaceStyle::Tower, 8},
                                         {2, PalaceStyle::Tower, 12},
                                         {3, PalaceStyle::Reconstructed, 16},
                                         {3, PalaceStyle::Tower, 20},
                                         {3, PalaceStyle::Mirror, 16}}) {  // Mirror becomes Reconstructed
    flags::Flags f = defaults();
    f.palaces.dark_tovan_min_distance = row.distance;
    f.palaces.gp_style = row.gp;
    rng::Rng r = rng::Rng::from_seed(9);
    EXPECT_EQ(Plan::resolve(f, r).gp_min_boss_distance, row.want);
  }

  // Drop styles 0 and 1 give that rule to every palace, and style 3 gives rule 2 to every palace.
  for (uint8_t style : {0, 1, 3}) {
    flags::Flags f = defaults();
    f.palaces.drop_style = style;
    rng::Rng r = rng::Rng::from_seed(9);
    const uint8_t rule = style == 3 ? 2 : style;
    EXPECT_EQ(Plan::resolve(f, r).drop_rule, (std::array<uint8_t, PALACES>{rule, rule, rule, rule, rule, rule, rule}));
  }
  flags::Flags f = defaults();
  // Drop style 2 draws one 2-in-5 chance per palace after the shared style and the coin, giving
  // rule 1 on a hit and rule 0 otherwise.
  f.palaces.drop_style = 2;
  std::set<uint8_t> seen;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    rng::Rng r = rng::Rng::from_seed(seed), replay = r;
    const Plan plan = Plan::resolve(f, r);
    replay.index(6);
    replay.index(2);
    std::array<uint8_t, PALACES> rules{};
    for (auto& x : rules) x = replay.chance(2, 5) ? 1 : 0;  // seven draws, palaces 1 to 7
    EXPECT_EQ(r.state(), replay.state());
    EXPECT_EQ(plan.drop_rule, rules);
    seen.insert(rules.begin(), rules.end());
  }
  EXPECT_EQ(seen, (std::set<uint8_t>{0, 1}));
}

}  // namespace
}  // namespace qn_rando::palaces
