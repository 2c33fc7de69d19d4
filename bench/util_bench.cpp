#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qn_util/crc32.hpp"
#include "qn_util/secret.hpp"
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

// The secret mask over long texts of the shapes that make it read keys inside a value: a key
// after a key, and a key in a value that starts an object, a string or a value its text ends
// otherwise. Each key's value is read once at most, so the time grows with the length alone.
void BM_MaskKeysInsideValues(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  std::vector<std::string> texts;
  for (const char* unit : {"password=", "token:{", "token:\"", "a%20token=", "x?token=y/", "ab cd,"}) {
    std::string text = "/a/password=";
    while (text.size() < length) text += unit;
    texts.push_back(std::move(text));
  }
  for (auto _ : state)
    for (const std::string& text : texts) benchmark::DoNotOptimize(qn_util::secret::masked(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texts.size() * length));
}
BENCHMARK(BM_MaskKeysInsideValues)->RangeMultiplier(4)->Range(4096, 262144)->Complexity(benchmark::oN);

}  // namespace
