// How often the grown palace styles give up and are built as Reconstructed on the synthetic
// image: for each style code 2-9 (asked for every palace, the Gilded Palace included) and for
// the "everything" presets, the number of seeds "0" to "99" with at least one such palace,
// the palaces that gave up (P7x3: palace 7 in three seeds), and what their tries failed at,
// summed over the seeds.
//   build/qn-rando/testkit/qn_rando_palace_fallbacks [seeds]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace {

using qn_rando::flags::Flags;
using qn_rando::flags::PalaceStyle;

// "... (asked X, which failed N tries: 12 close, 3 place boss), ..." of each palace header.
void add_reasons(const std::string& spoiler, std::map<std::string, long>& reasons) {
  const std::string mark = " tries: ";
  for (size_t at = spoiler.find("(asked "); at != std::string::npos; at = spoiler.find("(asked ", at + 1)) {
    const size_t from = spoiler.find(mark, at);
    const size_t to = spoiler.find(')', at);
    if (from == std::string::npos || to == std::string::npos || from > to) continue;
    std::string list = spoiler.substr(from + mark.size(), to - from - mark.size());
    for (size_t start = 0; start < list.size();) {
      size_t end = list.find(", ", start);
      if (end == std::string::npos) end = list.size();
      const std::string entry = list.substr(start, end - start);
      const size_t space = entry.find(' ');
      if (space != std::string::npos) reasons[entry.substr(space + 1)] += std::atol(entry.c_str());
      start = end + 2;
    }
  }
}

void measure(const qn_rando_testkit::SyntheticVanilla& v, const std::string& name, const Flags& flags, int seeds) {
  int with_fallback = 0, palaces = 0, failed = 0;
  std::map<std::string, long> reasons;
  std::map<int, int> by_palace;
  for (int s = 0; s < seeds; ++s) {
    const auto out = qn_rando::randomize_unverified(v.body(), std::to_string(s), flags, std::nullopt);
    if (!out) {
      ++failed;
      continue;
    }
    int here = 0;
    for (const size_t at : out->shortfalls) {
      const std::string& line = out->log[at];
      if (line.find("kept getting stuck") != std::string::npos) {
        ++here;
        ++by_palace[std::atoi(line.c_str() + std::string("palaces: palace ").size())];
      }
    }
    with_fallback += here > 0;
    palaces += here;
    add_reasons(out->spoiler, reasons);
  }
  std::string which;
  for (const auto& [p, n] : by_palace) which += " P" + std::to_string(p) + "x" + std::to_string(n);
  std::printf("%-22s %3d of %d seeds fell back (%d palaces:%s)%s", name.c_str(), with_fallback, seeds, palaces,
              which.c_str(), failed ? (", " + std::to_string(failed) + " runs failed").c_str() : "");
  std::string list;
  for (const auto& [what, count] : reasons) list += (list.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  std::printf("%s%s\n", list.empty() ? "" : "; tries failed at: ", list.c_str());
  std::fflush(stdout);
}

constexpr const char* USAGE =
    "usage: qn_rando_palace_fallbacks [SEEDS]\n"
    "For each grown palace style and the \"everything\" presets, how many of the seeds \"0\" to\n"
    "SEEDS-1 (default 100) fell back to Reconstructed on the synthetic image, and why.\n";

}  // namespace

int main(int argc, char** argv) {
  int seeds = 100;
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    // A count of seeds, 1 or more; anything else (a word, 0, a sign) is no run of it.
    char* end = nullptr;
    const long n = std::strtol(arg.c_str(), &end, 10);
    if (argc > 2 || arg.empty() || *end != '\0' || arg[0] < '0' || arg[0] > '9' || n < 1 || n > 1'000'000) {
      std::fprintf(stderr, "qn_rando_palace_fallbacks: expected a number of seeds from 1 to 1000000\n%s", USAGE);
      return 2;
    }
    seeds = static_cast<int>(n);
  }
  const qn_rando_testkit::SyntheticVanilla v;
  static const char* const kNames[] = {"Sequential", "Random walk", "Vanilla-weighted", "Tower",
                                       "Mirror",     "Reconstructed", "Loopy",          "Chaos"};
  for (uint8_t code = 2; code <= 9; ++code) {
    Flags f;
    f.palaces.normal_style = f.palaces.gp_style = static_cast<PalaceStyle>(code);
    measure(v, kNames[code - 2], f, seeds);
  }
  for (const auto& preset : qn_rando_testkit::bench_presets())
    if (std::string(preset.name).starts_with("everything")) measure(v, std::string(preset.name), preset.flags, seeds);
  return 0;
}
