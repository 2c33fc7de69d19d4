#pragma once
// One production run handed to the output checker, as the checker sweeps run it per seed.

#include <string>
#include <vector>

#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::testing {

// Seeds per preset of a checker sweep: enough to meet a fault that shows once in a few
// hundred games. The sanitizer tree runs many times slower and takes one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int CHECKED_SEEDS = 1;
#else
inline constexpr int CHECKED_SEEDS = 200;
#endif

// The production step table on `body`, then the output checker on what it wrote: the
// problems found, or one line saying why there was no output. `final_state` receives the
// state the steps left, `output` the output.
inline std::vector<std::string> checked_run(qn_util::ByteView body, const std::string& seed, const flags::Flags& flags,
                                            State* final_state = nullptr, Output* output = nullptr) {
  State last;
  std::vector<Step> steps(STEPS.begin(), STEPS.end());
  steps.push_back({"final state", [&](Ctx& c) {
                     last = c.state;
                     return RandoStatus(qn_util::Status{});
                   }});
  const auto out = randomize_steps(body, seed, flags, std::nullopt, steps);
  if (!out) return {"no output: " + out.error().message()};
  if (final_state) *final_state = last;
  if (output) *output = *out;
  return qn_rando_testkit::check_output(body, flags, *out, last);
}

}  // namespace qn_rando::testing
