#include <benchmark/benchmark.h>

#include "qn_util/crc32.hpp"
#include "qn_util/sha1.hpp"

namespace {

qn_util::Bytes body() {
  qn_util::Bytes b(262144);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return b;
}

void BM_Crc32Body(benchmark::State& state) {
  const auto b = body();
  for (auto _ : state) benchmark::DoNotOptimize(qn_util::crc32(b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_Crc32Body);

void BM_Sha1Body(benchmark::State& state) {
  const auto b = body();
  for (auto _ : state) benchmark::DoNotOptimize(qn_util::sha1(b));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_Sha1Body);

}  // namespace
