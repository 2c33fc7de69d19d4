#pragma once
// The randomizer's only source of randomness: xoshiro256** seeded by SplitMix64, with
// children derived by text label. Every operation is fixed bit for bit, because a seed and a
// flag string shared between players must give the same game on every machine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace qn_rando::rng {

class Rng {
 public:
  using State = std::array<uint64_t, 4>;

  static Rng from_seed(uint64_t seed);
  const State& state() const { return s_; }

  uint64_t next_u64();

  // A child stream that depends on the label and the whole state; the parent is not advanced.
  Rng derive(std::string_view label) const;

  // [0, n); 0 without a draw when n < 2.
  uint64_t index(uint64_t n);
  // Between a and b inclusive, in either order; the full i64 span takes one raw output.
  int64_t range(int64_t a, int64_t b);
  // True with probability k/n; n = 0 is false and n = 1 is k != 0, both without a draw.
  bool chance(uint64_t k, uint64_t n);
  // The top bit of the next output.
  bool coin() { return (next_u64() >> 63) != 0; }

  // A pointer to one element (nullptr when empty); one element is returned without a draw.
  template <class List>
  auto pick(List& list) -> decltype(&list[0]) {
    const size_t n = list.size();
    if (n == 0) return nullptr;
    if (n == 1) return &list[0];
    return &list[static_cast<size_t>(index(n))];
  }

  // Fisher-Yates from the front: exactly size - 1 bounded draws, none for the last position.
  template <class List>
  void shuffle(List& list) {
    const size_t n = list.size();
    if (n < 2) return;
    for (size_t i = 0; i + 1 < n; ++i) {
      const size_t j = i + static_cast<size_t>(index(n - i));
      using std::swap;
      swap(list[i], list[j]);
    }
  }

  // Over (element, u32 weight) pairs: a pointer to the chosen element, or nullptr when the
  // list is empty or every weight is 0. Pairs of weight 0 are never chosen.
  template <class Pairs>
  auto weighted_pick(Pairs& pairs) -> decltype(&pairs[0].first) {
    uint64_t total = 0;
    for (const auto& p : pairs) total += static_cast<uint32_t>(p.second);
    if (total == 0) return nullptr;
    uint64_t r = index(total);
    for (auto& p : pairs) {
      const uint64_t w = static_cast<uint32_t>(p.second);
      if (w > r) return &p.first;
      r -= w;
    }
    return nullptr;  // unreachable: r < total
  }

 private:
  explicit Rng(const State& s) : s_(s) {}
  // Lemire's multiply-and-reject draw below n >= 2.
  uint64_t below(uint64_t n);

  State s_{};
};

}  // namespace qn_rando::rng
