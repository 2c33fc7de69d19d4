// Reading a long movie: a one-hour run is about 216,000 frames.
#include <benchmark/benchmark.h>

#include <string>

#include "qn_verify/movie_bk2.hpp"
#include "qn_verify/movie_fm2.hpp"

namespace {

// At 60 frames a second this is one hour: 60 × 3,600.
constexpr int kFrames = 216000;
// Four rows of eight button glyphs, cycled one per frame so the input changes on every frame.
constexpr const char* kGlyphs[] = {"........", "...R...A", "U.....B.", "..L.S..."};

std::string fm2_text() {
  std::string t = "version 3\nport0 1\nport1 1\n";
  // After the leading field, the first pad takes the cycled glyphs and the second stays all dots.
  for (int i = 0; i < kFrames; ++i) t += std::string("|0|") + kGlyphs[i % 4] + "|........||\n";
  return t;
}

std::string bk2_log() {
  // The LogKey header gives the column order that every row below follows.
  std::string t =
      "[Input]\nLogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|"
      "#P2 Up|P2 Down|P2 Left|P2 Right|P2 Start|P2 Select|P2 B|P2 A|\n";
  // A two-character field for Reset and Power, then eight glyphs for each player, matching the
  // header's groups.
  for (int i = 0; i < kFrames; ++i) t += std::string("|..|") + kGlyphs[i % 4] + "|........|\n";
  return t + "[/Input]\n";
}

void BM_Fm2HourLong(benchmark::State& state) {
  const std::string text = fm2_text();
  // Only the parse is timed; the bytes-processed figure reports throughput over the whole text.
  for (auto _ : state) benchmark::DoNotOptimize(qn_verify::movie_fm2::parse_fm2_bytes(qn_util::as_bytes(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Fm2HourLong)->Unit(benchmark::kMillisecond);

void BM_Bk2InputLogHourLong(benchmark::State& state) {
  const std::string text = bk2_log();
  for (auto _ : state) benchmark::DoNotOptimize(qn_verify::movie_bk2::parse_input_log(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Bk2InputLogHourLong)->Unit(benchmark::kMillisecond);

}  // namespace
