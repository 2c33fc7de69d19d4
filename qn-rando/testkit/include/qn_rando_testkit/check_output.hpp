#pragma once
// One checker of a randomizer Output against the input it came from. Each step adds what
// its own output must satisfy (here: its writer's footprint).

#include <optional>
#include <string>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/state.hpp"
#include "qn_rando/world.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

// The world of the written game, as the world check reads it back: the input's world (or the
// final world's places when the overworld was written), the palaces' locations as the
// palaces step taught the final world, and every item read from the written bytes. Item
// bytes of one place that disagree are added to `problems` when given. None when the output
// or the input gives no world.
std::optional<qn_rando::world::World> written_world(const qn_rando::rom::Rom& input, const qn_rando::Output& out,
                                                    const qn_rando::world::World& final_world,
                                                    std::vector<std::string>* problems = nullptr);

// Every problem found, one sentence each; empty when the output is sound.
std::vector<std::string> check_output(qn_util::ByteView input, const qn_rando::flags::Flags& flags,
                                      const qn_rando::Output& out, const qn_rando::State& final_state);

}  // namespace qn_rando_testkit
