// Prints one line per bench preset and seed describing the randomizer's whole Output on
// the synthetic image: the determinism test runs it in two processes and compares.
#include <cstdio>
#include <string>

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/sha1.hpp"

int main() {
  const qn_rando_testkit::SyntheticVanilla vanilla;
  const qn_util::Bytes patch = {'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 2, 0xAA, 0xBB, 'E', 'O', 'F'};
  for (const auto& preset : qn_rando_testkit::bench_presets()) {
    for (const char* seed : {"", "12345", "determinism"}) {
      auto out = qn_rando::randomize_unverified(vanilla.body(), seed, preset.flags, patch);
      if (!out) {
        std::printf("%s %s error %s\n", std::string(preset.name).c_str(), seed, out.error().message().c_str());
        continue;
      }
      std::string log;
      for (const std::string& l : out->log) log += l + "\n";
      std::printf("%s '%s' body %s hash %s spoiler %s log %s attempts %u\n", std::string(preset.name).c_str(), seed,
                  qn_util::hex_lower(qn_util::sha1(out->body)).c_str(), out->hash.c_str(),
                  qn_util::hex_lower(qn_util::sha1(qn_util::as_bytes(out->spoiler))).c_str(),
                  qn_util::hex_lower(qn_util::sha1(qn_util::as_bytes(log))).c_str(), out->attempts);
    }
  }
  return 0;
}
