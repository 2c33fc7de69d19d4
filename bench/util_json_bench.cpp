/*
 * Times two operations on a generated manifest of 10,000 tile entries: how fast the JSON reader
 * parses it, and how fast the writer emits it again with indentation. Each benchmark builds its
 * text once, outside the timed loop. The write benchmark also parses once up front, so only
 * serialisation of the held value is timed.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "qn_util/json.hpp"

namespace {

// A pack manifest of the size a full HD pack reaches: thousands of hand-placed tiles.
std::string manifest(int tiles) {
  std::string s =
      "{\n  \"format\": \"qnrs-hdpack\",\n  \"version\": 1,\n  \"name\": \"bench\",\n  \"scale\": 4,\n"
      "  \"tiles\": [\n";
  for (int i = 0; i < tiles; ++i) {
    // Commas go only between entries, so the array stays valid JSON.
    if (i) s += ",\n";
    // x wraps every 64 tiles into a new row of y; e.g. tile 130 sits at x 64, y 64.
    s += "    {\"page\": " + std::to_string(i % 32) + ", \"tile\": " + std::to_string(i % 256) +
         ", \"sheet\": \"sheets/free.png\", \"x\": " + std::to_string((i % 64) * 32) +
         ", \"y\": " + std::to_string((i / 64) * 32) + ", \"colors\": [15, 22, 48], \"bleed\": [0, 1, 0, 1]}";
  }
  return s + "\n  ]\n}";
}

void BM_JsonParseManifest(benchmark::State& state) {
  const std::string text = manifest(10000);
  for (auto _ : state) {
    auto v = qn_util::json::parse(text);
    benchmark::DoNotOptimize(v.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseManifest);

void BM_JsonWriteIndented(benchmark::State& state) {
  const auto v = qn_util::json::parse(manifest(10000));
  size_t bytes = 0;
  for (auto _ : state) {
    qn_util::json::Writer w(true);
    qn_util::json::write_value(w, *v);
    bytes = w.text().size();
    benchmark::DoNotOptimize(w.text().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWriteIndented);

}  // namespace
