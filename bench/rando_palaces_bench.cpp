// Palace generation on the synthetic room pool: one grow per call of every grown kind over
// palaces 1-7 and sizes 8-63 (with the share of grows that fail, and at which stage), one
// validate per call, and the worst case of the palace pass: 900 grows and validates for
// each of the seven palaces, none accepted.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "qn_rando/palaces/gen.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

using namespace qn_rando::palaces;

const VanillaPool& pool() {
  static const VanillaPool p = [] {
    const qn_rando_testkit::SyntheticVanilla v;
    return *VanillaPool::read(*qn_rando::rom::Rom::from_body(v.body()));
  }();
  return p;
}

const std::vector<gen::Parts>& parts() {
  static const std::vector<gen::Parts> all = [] {
    std::vector<gen::Parts> out(PALACES);
    for (uint8_t p = 1; p <= PALACES; ++p) {
      gen::Parts& parts = out[p - 1u];
      for (const RoomKey& k : pool().palaces[p - 1u]) {
        const Room& r = pool().rooms.at(k);
        if (r.role == Role::Entrance) parts.entrance = r;
        if (r.role == Role::Boss) parts.boss = r;
        if (r.role == Role::Item) parts.items.push_back(r);
        if (r.role == Role::Stormwing) parts.stormwing = r;
      }
      for (const auto& [k, r] : pool().rooms)
        if (k.group == PALACE_GROUP[p - 1u] && r.role == Role::Normal) parts.normals.push_back(r);
    }
    return out;
  }();
  return all;
}

gen::GrowSpec request_of(gen::GrowKind kind, uint64_t n) {
  return {8 + n % 56, static_cast<uint8_t>(1 + n % 7), kind, (n & 8) != 0, (n & 16) != 0, false, false};
}

void BM_PalaceGrow(benchmark::State& state) {
  const auto kind = static_cast<gen::GrowKind>(state.range(0));
  state.SetLabel(gen::kind_name(kind));
  auto rng = qn_rando::rng::Rng::from_seed(1);
  uint64_t n = 0, failed = 0;
  std::map<std::string, uint64_t> stages;
  for (auto _ : state) {
    const gen::GrowSpec request = request_of(kind, n++);
    gen::Grown g = gen::grow_why(request, parts()[request.palace - 1u], rng);
    if (!g) {
      ++failed;
      ++stages[std::string(g.error())];
    }
    benchmark::DoNotOptimize(g);
  }
  state.counters["fail_share"] = n ? static_cast<double>(failed) / static_cast<double>(n) : 0.0;
  for (const auto& [stage, count] : stages)
    state.counters[stage] = static_cast<double>(count) / static_cast<double>(n);
}
BENCHMARK(BM_PalaceGrow)->DenseRange(0, 7);

void BM_PalaceValidate(benchmark::State& state) {
  std::vector<Layout> layouts;
  auto rng = qn_rando::rng::Rng::from_seed(2);
  for (uint64_t n = 0; layouts.size() < 64; ++n) {
    const gen::GrowSpec request = request_of(gen::GrowKind::Reconstructed, n);
    if (gen::Grown g = gen::grow_why(request, parts()[request.palace - 1u], rng)) layouts.push_back(std::move(*g));
  }
  size_t i = 0;
  for (auto _ : state) {
    auto r = validate(layouts[i++ % layouts.size()], {4, 0, true});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PalaceValidate);

// Mirror never passes validate on this pool (its copies link the entrance's left side), so
// every try is spent: the pass's worst case of 7 x 900 tries.
void BM_PalaceWorstCase(benchmark::State& state) {
  auto rng = qn_rando::rng::Rng::from_seed(3);
  for (auto _ : state) {
    uint64_t accepted = 0;
    for (uint8_t p = 1; p <= PALACES; ++p)
      for (uint64_t t = 0; t < 900; ++t) {
        const gen::GrowSpec request{63, p, gen::GrowKind::Mirror, false, p == 7, false, false};
        if (gen::Grown g = gen::grow_why(request, parts()[p - 1u], rng)) accepted += !validate(*g, {0, 0, p == 7});
      }
    benchmark::DoNotOptimize(accepted);
  }
}
BENCHMARK(BM_PalaceWorstCase)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
