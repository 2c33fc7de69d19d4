#include "qn_core/enh/content_overworld.hpp"

#include <algorithm>

#include "qn_core/game.hpp"

namespace qn_core::enh::content_overworld {

namespace {
constexpr size_t prg_ram_at(uint16_t addr) { return addr - 0x6000u; }
}  // namespace

void clear_paint_marker(game::Game& game) {
  std::fill_n(game.prg_ram.begin() + prg_ram_at(PAINT_MARKER), PAINT_MARKER_SIZE, uint8_t{0});
}

// This build places no added entrances, so there is nothing to take out.
void teardown(game::Game&) {}

}  // namespace qn_core::enh::content_overworld
