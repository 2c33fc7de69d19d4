/*
 * Deterministic 64-bit generator with four words of state. from_seed spreads a seed over the state
 * through mix, and next_u64 advances it. derive builds a separate child generator from the current
 * state and a text label without advancing the parent. below, index, range and chance turn raw
 * outputs into bounded values, so the same seed with the same call order gives the same sequence.
 */
#include "qn_rando/rng.hpp"

#include "qn_util/fnv1a.hpp"

namespace qn_rando::rng {

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

constexpr uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

constexpr uint64_t mix(uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

}  // namespace

Rng Rng::from_seed(uint64_t seed) {
  State s{mix(seed + kGolden), mix(seed + 2 * kGolden), mix(seed + 3 * kGolden), mix(seed + 4 * kGolden)};
  // An all-zero state would stay zero under next_u64's shifts and xors, so one word is forced to
  // 1.
  if (s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0) s[0] = 1;
  return Rng(s);
}

uint64_t Rng::next_u64() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

// Hashes and rotates the label, then folds each of the four state words in turn through mix, so a
// different label or parent state gives an unrelated seed. The method is const, so the parent's
// sequence is unchanged.
Rng Rng::derive(std::string_view label) const {
  const uint64_t k = rotl(qn_util::fnv1a64(qn_util::as_bytes(label)), 17);
  uint64_t x = mix((k ^ s_[0]) + kGolden);
  x = mix((s_[1] ^ rotl(x, 17)) + kGolden);
  x = mix((s_[2] ^ rotl(x, 17)) + kGolden);
  x = mix((s_[3] ^ rotl(x, 17)) + kGolden);
  return from_seed(x);
}

// The high 64 bits of the 128-bit product map an output into [0, n). Products whose low half falls
// below 2^64 mod n are drawn again, so every result is equally likely. For n = 3 the threshold is
// 1, so only a low half of 0 is redrawn. In this file it is called only with n of at least 2.
uint64_t Rng::below(uint64_t n) {
  const uint64_t threshold = (0 - n) % n;  // (2^64 - n) mod n
  for (;;) {
    const unsigned __int128 p = static_cast<unsigned __int128>(next_u64()) * n;
    if (static_cast<uint64_t>(p) >= threshold) return static_cast<uint64_t>(p >> 64);
  }
}

// Returns 0 for n of 0 or 1 without drawing, so an empty or single-item choice uses no randomness.
uint64_t Rng::index(uint64_t n) { return n < 2 ? 0 : below(n); }

int64_t Rng::range(int64_t a, int64_t b) {
  const int64_t lo = a < b ? a : b;
  const int64_t hi = a < b ? b : a;
  // Example: range(5, 2) gives lo 2, hi 5, span 4 and a result of 2 + below(4). The full int64
  // range wraps span to 0 and returns a raw output.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;  // 0 means 2^64
  if (span == 0) return static_cast<int64_t>(next_u64());
  if (span == 1) return lo;
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + below(span));
}

// Returns true with probability k/n, and k of n or more always gives true. n of 0 gives false and
// n of 1 gives k != 0, both without drawing.
bool Rng::chance(uint64_t k, uint64_t n) {
  if (n == 0) return false;
  if (n == 1) return k != 0;
  return below(n) < k;
}

}  // namespace qn_rando::rng
