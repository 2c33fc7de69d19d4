// Digests of the randomizer's whole Output on the synthetic image.
//
// Without arguments: one line per bench preset and seed, body, hash, spoiler, log and attempts;
// the determinism test runs it in two processes and compares what they print.
//
// With --reference: the rows of qn-rando/tests/reference_outputs.inc, one per reference preset
// and seed (SHA-1 of the written image and of the spoiler). Run from the source root:
//   build/qn-rando/testkit/qn_rando_output_digest --reference > qn-rando/tests/reference_outputs.inc
#include <cstdio>
#include <cstring>
#include <string>

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/presets.hpp"
#include "qn_rando_testkit/reference_outputs.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/sha1.hpp"

namespace {

std::string sha1_hex(qn_util::ByteView bytes) { return qn_util::hex_lower(qn_util::sha1(bytes)); }

void print_determinism(const qn_rando_testkit::SyntheticVanilla& vanilla) {
  const qn_util::Bytes patch = qn_rando_testkit::reference_sprite_patch();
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
                  sha1_hex(out->body).c_str(), out->hash.c_str(), sha1_hex(qn_util::as_bytes(out->spoiler)).c_str(),
                  sha1_hex(qn_util::as_bytes(log)).c_str(), out->attempts);
    }
  }
}

void print_reference(const qn_rando_testkit::SyntheticVanilla& vanilla) {
  std::printf(
      "// Reference outputs of reference_output_test.cpp: (preset, seed, SHA-1 of the image, SHA-1 of the\n"
      "// spoiler). Written by: build/qn-rando/testkit/qn_rando_output_digest --reference\n");
  for (const qn_rando_testkit::ReferenceOutput& r : qn_rando_testkit::reference_outputs(vanilla))
    std::printf("    {\"%s\", \"%s\", \"%s\", \"%s\"},\n", r.preset.c_str(), r.seed.c_str(), r.body.c_str(),
                r.spoiler.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const qn_rando_testkit::SyntheticVanilla vanilla;
  if (argc == 2 && std::strcmp(argv[1], "--reference") == 0) {
    print_reference(vanilla);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--reference]\n", argv[0]);
    return 2;
  }
  print_determinism(vanilla);
  return 0;
}
