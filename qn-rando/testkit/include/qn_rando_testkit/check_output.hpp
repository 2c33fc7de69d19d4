#pragma once
// One checker of a randomizer Output against the input it came from. Each step adds what
// its own output must satisfy (here: its writer's footprint).

#include <string>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/state.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

// Every problem found, one sentence each; empty when the output is sound.
std::vector<std::string> check_output(qn_util::ByteView input, const qn_rando::flags::Flags& flags,
                                      const qn_rando::Output& out, const qn_rando::State& final_state);

}  // namespace qn_rando_testkit
