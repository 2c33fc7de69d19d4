#pragma once
// Random-encounter rates per overworld region and the shuffle of the side-view scenes that
// overworld encounters lead to.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qn_rando/error.hpp"

namespace qn_rando::rom {
struct Rom;
}
namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::overworld::encounters {

inline constexpr uint16_t TIMERS = 0x8240;        // bank 0, six bytes
inline constexpr uint16_t SPAWN_REGION = 0x8284;  // LDA $0706
inline constexpr uint16_t TIMER_LOAD = 0x82B4;    // LDA $823F,Y / STA $0516
inline constexpr uint16_t SCENES = 0x8409;        // banks 1 and 2, one byte per scene

// "desert (north)" ... "lava (south)"; "? (north)" past the table.
std::string scene_name(uint8_t id);

RandoStatus set_rate(rom::Rom& rom, uint8_t rate);
RandoStatus set_rates(rom::Rom& rom, uint8_t west, uint8_t dm_maze, uint8_t east);
RandoResult<std::vector<std::pair<uint8_t, uint8_t>>> shuffle_scenes(rom::Rom& rom, uint8_t bank, rng::Rng& rng,
                                                                    bool allow_unsafe, bool include_lava);

}  // namespace qn_rando::overworld::encounters
