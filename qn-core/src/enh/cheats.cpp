#include "qn_core/enh/cheats.hpp"

#include <algorithm>
#include <cstdint>

#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::cheats {

namespace rm = routines::ram_map;

namespace {

constexpr uint8_t DEADLY_ROW = 0xD0;       // at or below it a fall still kills

// The level-8 entries of the three experience-cost columns in bank 0, high bytes 24 bytes
// before the low ones.
constexpr size_t COST_HI[] = {0x1660, 0x1668, 0x1670};
constexpr size_t COST_TABLE_END = 0x1689;

// The full meter for a container count, as the game computes it (it wraps at 0 containers).
uint8_t full(uint8_t containers) { return static_cast<uint8_t>(containers * 32 - 1); }

}  // namespace

void end_of_frame(game::Game& g, const CheatOpts& o) {
  auto& ram = g.ram;
  if (o.max_stats) {
    const bool were_max = ram[rm::ATTACK_LEVEL] == 8 && ram[rm::MAGIC_LEVEL] == 8 && ram[rm::LIFE_LEVEL] == 8;
    ram[rm::ATTACK_LEVEL] = ram[rm::MAGIC_LEVEL] = ram[rm::LIFE_LEVEL] = 8;
    ram[rm::MAGIC_CONTAINERS] = ram[rm::HEART_CONTAINERS] = 8;
    ram[rm::ABILITY_BITS] |= 0x08;
    // Only on the pass that raises the levels: later the game's own updates stand.
    if (!were_max && g.prg_rom.size() >= COST_TABLE_END) {
      uint16_t v = 0xFFFF;
      for (size_t hi : COST_HI) v = std::min<uint16_t>(v, static_cast<uint16_t>(g.prg_rom[hi] << 8 | g.prg_rom[hi + 24]));
      ram[rm::NEXT_LEVEL_HI] = static_cast<uint8_t>(v >> 8);
      ram[rm::NEXT_LEVEL_LO] = static_cast<uint8_t>(v);
    }
  }
  if (o.infinite_magic) ram[rm::MP] = full(ram[rm::MAGIC_CONTAINERS]);
  if (o.invincible) {
    ram[rm::HP] = full(ram[rm::HEART_CONTAINERS]);
    if (ram[rm::DEATH_REQUEST] != 0 && ram[rm::HERO_Y] < DEADLY_ROW) ram[rm::DEATH_REQUEST] = 0;
  }
  if (o.infinite_lives && ram[rm::LIVES] <= 2) ram[rm::LIVES] = 3;
}

}  // namespace qn_core::enh::cheats
