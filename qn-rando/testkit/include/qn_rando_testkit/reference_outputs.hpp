#pragma once
// The randomizer's whole output on the synthetic image for every reference preset and seed,
// as SHA-1 digests of the written image and of the spoiler: what the recorded reference
// outputs are compared with, and what the digest tool prints to record them again.

#include <string>
#include <string_view>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

class SyntheticVanilla;

struct ReferenceOutput {
  std::string preset;
  std::string seed;
  std::string body;     // SHA-1 of the written image in hex, or "error: " and the run's message
  std::string spoiler;  // SHA-1 of the spoiler text in hex; empty after an error
  friend bool operator==(const ReferenceOutput&, const ReferenceOutput&) = default;
};

std::vector<std::string_view> reference_seeds();

// The sprite patch every reference run applies: two graphics bytes and a hero palette.
qn_util::Bytes reference_sprite_patch();

// reference_presets() × reference_seeds(), preset by preset.
std::vector<ReferenceOutput> reference_outputs(const SyntheticVanilla& vanilla);

}  // namespace qn_rando_testkit
