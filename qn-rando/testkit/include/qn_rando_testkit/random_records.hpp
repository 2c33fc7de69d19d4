#pragma once
// Flag records drawn at random for the randomizer's property tests.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qn_rando/flags.hpp"

namespace qn_rando_testkit {

// `count` records from the generator seeded with `seed`: every option of every group is moved
// to a value of its own range one time in three. In two records of three the overworld keeps
// its continents, connections and hidden places as shipped (generated continents cost most
// of a run's time), so that overworlds that change only their encounters come often, and the
// wizards asking no magic containers, the basement's count and the start's containers move
// as often as anything else.
std::vector<qn_rando::flags::Flags> random_records(size_t count, uint32_t seed);

// Whether the record's overworld changes nothing but its encounter rates and scenes.
bool encounters_only(const qn_rando::flags::Flags& f);

}  // namespace qn_rando_testkit
