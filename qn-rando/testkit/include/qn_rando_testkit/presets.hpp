#pragma once
// The option presets the benchmark times and the determinism check runs: the defaults; the
// shuffles; everything random; and everything generated. The reference outputs add one
// preset for each group of steps those leave at or near their defaults.

#include <string_view>
#include <utility>
#include <vector>

#include "qn_rando/flags.hpp"

namespace qn_rando_testkit {

struct Preset {
  std::string_view name;
  qn_rando::flags::Flags flags;
};

std::vector<Preset> bench_presets();

// The bench presets, then six that move every option of the start, stats, palaces, enemies,
// drops, towns, spells, hints, quality-of-life and cosmetic groups and a generated overworld
// of fixed styles with good boots.
std::vector<Preset> reference_presets();

}  // namespace qn_rando_testkit
