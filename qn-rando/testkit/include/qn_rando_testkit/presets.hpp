#pragma once
// The three option presets the benchmark times and the determinism check runs: the
// defaults; the shuffles; and everything random or generated.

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

}  // namespace qn_rando_testkit
