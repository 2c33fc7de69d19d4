#pragma once
// The output checker's part for the small steps (towns, spells, stats, enemies, drops,
// qol, cosmetic): where each may write, and what its spoiler lines and tables must agree on.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/state.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

// Receives one writer's allowed byte range [start, end) of PRG or CHR offsets.
using AddSpan = std::function<void(std::string_view writer, bool chr, uint32_t start, uint32_t end)>;

// The non-empty lines of each section of a rendered spoiler, by section name.
std::map<std::string, std::vector<std::string>> sections(const std::string& spoiler);

// The patch sites, tables and free space of the small steps on an image of this size.
void add_small_footprints(const AddSpan& add, const qn_rando::rom::Rom& input);

// Problems in what the small steps left: spoiler lines against the bytes, tables' shapes.
void check_small(std::vector<std::string>& problems, qn_util::ByteView input, const qn_rando::flags::Flags& flags,
                 const qn_rando::Output& out, const qn_rando::State& final_state);

}  // namespace qn_rando_testkit
