/*
 * Pins the seeded Rng to exact states and outputs for fixed seeds. It also checks that derive
 * forks a child stream by label and leaves the parent alone. Most checks fix how many raw 64-bit
 * draws each helper consumes. The draws helper finds that count by stepping a copy of the earlier
 * generator until its state equals the later one, so no test needs to know the internals. Many
 * tests keep a mirror copy, replay the expected draws on it by hand, and compare states
 * afterwards, which pins both the returned value and the stream position.
 */
#include "qn_rando/rng.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qn_rando::rng {
namespace {

// How many raw outputs `after` is ahead of `before` (or -1 beyond 64).
int draws(Rng before, const Rng& after) {
  // The state is compared before each step, so equal states give 0 and one step ahead gives 1;
  // `before` is a by-value copy, so the caller's generator does not move.
  for (int n = 0; n <= 64; ++n) {
    if (before.state() == after.state()) return n;
    before.next_u64();
  }
  // Stepping only moves forward, so an `after` from another seed, or one behind `before`, also
  // ends here.
  return -1;
}

TEST(Rng, SeedAndFirstOutputs) {
  // Fixed vectors pin the seeding, the raw output and the bounded reduction, so a change to any of
  // them fails here even if the outputs still look random.
  Rng r = Rng::from_seed(0);
  EXPECT_EQ(r.state(), (Rng::State{0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full,
                                   0xF88BB8A8724C81ECull}));
  EXPECT_EQ(r.next_u64(), 0x99EC5F36CB75F2B4ull);

  Rng long_run = Rng::from_seed(0x0123456789ABCDEFull);
  for (uint64_t want : {0xA2C2A42038D4EC3Dull, 0x05FC25D0738E7B0Full, 0x625E7BFF938E701Eull, 0x1BA4DDC6FE2B5726ull,
                        0xDF0A2482AC9254CFull, 0x3939EDA866ABABE8ull, 0xB59D922DB3F2DA81ull, 0x80472EE13A970C2Aull})
    EXPECT_EQ(long_run.next_u64(), want);

  Rng bounded = Rng::from_seed(7);
  // A large bound that is not a power of two checks how index reduces raw draws for an uneven
  // range; the number of draws per call is not asserted here.
  for (uint64_t want : {700578u, 278752u, 839629u, 981100u, 990863u, 872776u}) EXPECT_EQ(bounded.index(1000003), want);
}

TEST(Rng, DeriveLeavesTheParentAndDependsOnItsWholeState) {
  // derive works on a const parent; the next checks show the parent keeps its seeded state and
  // that the same label always gives the same child.
  const Rng master = Rng::from_seed(0);
  const Rng child = master.derive("start#0");
  EXPECT_EQ(child.state(), (Rng::State{0xAB90176474897CD0ull, 0xE8F8D6DE61C9F03Full, 0x0229C70EB18FA377ull,
                                       0xEDF5AC095158D498ull}));
  EXPECT_EQ(master.state(), Rng::from_seed(0).state());
  EXPECT_EQ(master.derive("start#0").state(), child.state());
  EXPECT_NE(master.derive("start#1").state(), child.state());
  // The empty label and a one-character label must give different children, so even an empty label
  // feeds into the child state.
  EXPECT_NE(master.derive("").state(), master.derive("a").state());
  // A child derived from another child differs from a direct child with the same last label, so
  // the whole chain of labels matters.
  EXPECT_NE(master.derive("b").derive("a").state(), master.derive("a").state());

  // Two chained derives from a nonzero seed, with fixed outputs, pin how derive mixes the parent
  // state with each label.
  Rng grandchild = Rng::from_seed(42).derive("items#3").derive("fill#1");
  for (uint64_t want : {0xC195E9C5F74625D4ull, 0x36AE34CF805540BAull, 0x768D9F515DD1E10Aull, 0xD3C3035026E8E6A6ull})
    EXPECT_EQ(grandchild.next_u64(), want);
}

TEST(Rng, IndexSequenceAndNoDrawCases) {
  Rng r = Rng::from_seed(0);
  std::vector<uint64_t> got;
  // Five draws below 6 from seed 0 must match this list exactly, values and order.
  for (int i = 0; i < 5; ++i) got.push_back(r.index(6));
  EXPECT_EQ(got, (std::vector<uint64_t>{3, 4, 0, 2, 4}));

  // INT64_MIN as the wanted value: only the draw count is checked.
  Rng s = Rng::from_seed(99);
  // Copies `s` before running `f`, so the pair holds f's value and the number of raw draws it
  // used.
  auto draw = [&](auto f) {
    const Rng before = s;
    const int64_t v = f();
    return std::pair<int64_t, int>{v, draws(before, s)};
  };
  const auto check = [&](const char* what, std::pair<int64_t, int> got_pair, int64_t want, int want_draws) {
    if (want != INT64_MIN) {
      EXPECT_EQ(got_pair.first, want) << what;
    }
    EXPECT_EQ(got_pair.second, want_draws) << what;
  };
  // With a bound of 0 or 1 the only answer is 0, so index returns it without drawing; a bound of 2
  // costs one draw.
  check("index(0)", draw([&] { return static_cast<int64_t>(s.index(0)); }), 0, 0);
  check("index(1)", draw([&] { return static_cast<int64_t>(s.index(1)); }), 0, 0);
  check("index(2)", draw([&] { return static_cast<int64_t>(s.index(2)); }), INT64_MIN, 1);
  // A range whose two ends are equal returns that value with no draw, negative values included.
  check("range(5, 5)", draw([&] { return s.range(5, 5); }), 5, 0);
  check("range(-3, -3)", draw([&] { return s.range(-3, -3); }), -3, 0);
  // A zero second argument gives false without a draw, and a second argument of 1 decides without
  // a draw (7 of 1 is true).
  check("chance(1, 0)", draw([&] { return int64_t{s.chance(1, 0)}; }), 0, 0);
  check("chance(0, 1)", draw([&] { return int64_t{s.chance(0, 1)}; }), 0, 0);
  check("chance(7, 1)", draw([&] { return int64_t{s.chance(7, 1)}; }), 1, 0);
  // With a second argument of 4, a draw is still taken when the answer is certain (0 of 4 and 4 of
  // 4), so the stream advances the same way for any first argument.
  check("chance(0, 4)", draw([&] { return int64_t{s.chance(0, 4)}; }), 0, 1);
  check("chance(4, 4)", draw([&] { return int64_t{s.chance(4, 4)}; }), 1, 1);
  check("coin", draw([&] { return int64_t{s.coin()}; }), INT64_MIN, 1);
}

TEST(Rng, RangeOrderAndFullSpan) {
  Rng a = Rng::from_seed(5), b = Rng::from_seed(5);
  // Reversed ends give the same value and the same draws as ordered ones, and both ends are
  // inclusive.
  for (int i = 0; i < 50; ++i) {
    const int64_t v = a.range(7, 3);
    EXPECT_EQ(v, b.range(3, 7));
    EXPECT_GE(v, 3);
    EXPECT_LE(v, 7);
  }
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  Rng full = Rng::from_seed(5), raw = Rng::from_seed(5);
  // The full signed span takes one raw draw and returns it reinterpreted as int64_t, in either
  // argument order.
  EXPECT_EQ(full.range(kMin, kMax), static_cast<int64_t>(raw.next_u64()));
  EXPECT_EQ(full.range(kMax, kMin), static_cast<int64_t>(raw.next_u64()));
  // Equal states confirm that each full-span call used exactly one raw draw.
  EXPECT_EQ(full.state(), raw.state());
  // One short of the full span: a bounded draw, wrapping through zero.
  Rng near = Rng::from_seed(5);
  // This span holds 2^64 - 1 values, which fits no signed 64-bit width, so the bounded path must
  // still map every result back into [kMin + 1, kMax].
  const int64_t v = near.range(kMin + 1, kMax);
  EXPECT_GT(v, kMin);
  Rng edge = Rng::from_seed(11);
  for (int i = 0; i < 20; ++i) {
    // A two-value range at the top edge: adding the drawn offset to kMax - 1 must not overflow.
    const int64_t w = edge.range(kMax - 1, kMax);
    EXPECT_TRUE(w == kMax - 1 || w == kMax);
  }
}

TEST(Rng, PickShuffleAndWeightedPickDrawCounts) {
  Rng r = Rng::from_seed(3);
  std::vector<int> empty, one{42}, many{1, 2, 3, 4, 5};
  Rng before = r;
  // An empty vector gives nullptr and a one-element vector gives that element; neither uses a
  // draw.
  EXPECT_EQ(r.pick(empty), nullptr);
  EXPECT_EQ(*r.pick(one), 42);
  EXPECT_EQ(draws(before, r), 0);
  Rng mirror = r;
  const int* p = r.pick(many);
  // Picking among 5 uses exactly one index(5) draw and returns a pointer into the vector itself,
  // not to a copy.
  EXPECT_EQ(p, &many[mirror.index(5)]);
  EXPECT_EQ(r.state(), mirror.state());

  before = r;
  // A one-element shuffle draws nothing; a two-element shuffle draws once.
  r.shuffle(one);
  EXPECT_EQ(draws(before, r), 0);
  std::vector<int> two{1, 2};
  r.shuffle(two);
  EXPECT_EQ(draws(before, r), 1);
  // Fisher-Yates from the front, against the same draws made by hand.
  std::vector<int> shuffled = many, by_hand = many;
  mirror = r;
  r.shuffle(shuffled);
  // For 5 elements this makes 4 draws with bounds 5, 4, 3 and 2, and each swaps position i with
  // one at or after it.
  for (size_t i = 0; i + 1 < by_hand.size(); ++i)
    std::swap(by_hand[i], by_hand[i + static_cast<size_t>(mirror.index(by_hand.size() - i))]);
  EXPECT_EQ(shuffled, by_hand);
  EXPECT_EQ(r.state(), mirror.state());

  std::vector<std::pair<char, uint32_t>> none, zeros{{'a', 0}, {'b', 0}}, last{{'a', 0}, {'b', 5}},
      unit{{'a', 0}, {'b', 1}, {'c', 0}};
  before = r;
  EXPECT_EQ(r.weighted_pick(none), nullptr);
  // When every weight is zero there is nothing to pick, so the result is nullptr, the same as an
  // empty list.
  EXPECT_EQ(r.weighted_pick(zeros), nullptr);
  EXPECT_EQ(*r.weighted_pick(unit), 'b');  // total 1: no draw
  EXPECT_EQ(draws(before, r), 0);
  // Weights 0 and 5 give a total of 5, so one index(5) draw is taken each time even though only
  // 'b' can win.
  for (int i = 0; i < 10; ++i) {
    before = r;
    EXPECT_EQ(*r.weighted_pick(last), 'b');
    mirror = before;
    mirror.index(5);
    EXPECT_EQ(r.state(), mirror.state());
  }
  // The walk subtracts weights in order: r = 2 of weights (2, 3) lands on the second.
  std::vector<std::pair<int, uint32_t>> split{{10, 2}, {20, 3}};
  Rng w = Rng::from_seed(0);
  Rng w_mirror = w;
  // The roll below 5 lands on 10 for 0 or 1 and on 20 for 2, 3 or 4.
  const uint64_t roll = w_mirror.index(5);
  EXPECT_EQ(*w.weighted_pick(split), roll < 2 ? 10 : 20);
  // Weights summing past 32 bits still count as one 64-bit total.
  std::vector<std::pair<int, uint32_t>> big{{1, 0xFFFFFFFFu}, {2, 0xFFFFFFFFu}};
  // The two weights sum to 0x1FFFFFFFE; a 32-bit total would wrap around and give a wrong range.
  EXPECT_NE(w.weighted_pick(big), nullptr);
}

}  // namespace
}  // namespace qn_rando::rng
