// The light randomizer's start state: on the frame a save file is begun, the chosen levels,
// spells, items and containers are written into it, with full meters and the next level-up's
// cost from the (rescaled) cost tables.

#include <algorithm>

#include "qn_core/enh/rando.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::rando {

namespace {

namespace rm = routines::ram_map;

// The save file's block, $0777-$0796, as the ROM's start-state block holds it.
constexpr uint8_t DOWN_THRUST = 0x10;
constexpr uint8_t UP_THRUST = 0x04;
constexpr uint8_t MANY_CONTAINERS_BIT = 0x08;

constexpr size_t START_BLOCK = 0x17AE3;  // bank 5 $BAE3: the new-file values of $0777-$0796
constexpr size_t START_BLOCK_END = START_BLOCK + (rm::THRUSTS - rm::ATTACK_LEVEL) + 1;

constexpr size_t LEVEL_HI = 0x1659;  // the level-up cost tables: attack, magic, life, 8 levels each
constexpr size_t LEVEL_LO = 0x1671;

uint8_t block(qn_util::ByteView prg, uint16_t addr) { return prg[START_BLOCK + (addr - rm::ATTACK_LEVEL)]; }

bool none_set(std::span<const uint8_t, ram::RAM_SIZE> ram, uint16_t first) {
  return std::all_of(ram.begin() + first, ram.begin() + first + 8, [](uint8_t b) { return b == 0; });
}

}  // namespace

bool ram_is_new_file(std::span<const uint8_t, ram::RAM_SIZE> ram) {
  return ram[rm::ATTACK_LEVEL] == 1 && ram[rm::MAGIC_LEVEL] == 1 && ram[rm::LIFE_LEVEL] == 1 &&
         ram[rm::EXPERIENCE_HI] == 0 && ram[rm::EXPERIENCE_LO] == 0 && none_set(ram, rm::SPELLS) &&
         ram[rm::MAGIC_CONTAINERS] == 4 && ram[rm::HEART_CONTAINERS] == 4 && none_set(ram, rm::ITEMS) &&
         (ram[rm::THRUSTS] & (DOWN_THRUST | UP_THRUST)) == 0 && ram[rm::FILE_BEGUN] == 0;
}

bool ram_is_new_file_for(std::span<const uint8_t, ram::RAM_SIZE> ram, qn_util::ByteView prg) {
  if (prg.size() < START_BLOCK_END) return ram_is_new_file(ram);
  const auto same = [&](uint16_t first, uint16_t last) {
    for (uint16_t a = first; a <= last; ++a)
      if (ram[a] != block(prg, a)) return false;
    return true;
  };
  // $077A is not part of the file's identity.
  return same(rm::ATTACK_LEVEL, rm::LIFE_LEVEL) && ram[rm::EXPERIENCE_HI] == 0 && ram[rm::EXPERIENCE_LO] == 0 &&
         same(rm::SPELLS, rm::ITEMS + 7) && ((ram[rm::THRUSTS] ^ block(prg, rm::THRUSTS)) & (DOWN_THRUST | UP_THRUST)) == 0 &&
         ram[rm::FILE_BEGUN] == 0;
}

void end_of_frame(game::Game& game, const RandoOpts& o) {
  const auto containers = [](uint8_t v) { return std::min<uint8_t>(v, 8); };
  // Levels of 1 and four containers are what every file begins with anyway.
  const auto plain_level = [](uint8_t v) { return v <= 1; };
  const auto plain_containers = [&](uint8_t v) { return containers(v) == 0 || containers(v) == 4; };
  const bool nothing_asked = plain_level(o.start_attack) && plain_level(o.start_magic) &&
                             plain_level(o.start_life) && plain_containers(o.start_containers_heart) &&
                             plain_containers(o.start_containers_magic) && o.start_spells == 0 &&
                             (o.start_items & 0x3FF) == 0;
  if (nothing_asked) return;
  auto& ram = game.ram;
  if (!ram_is_new_file_for(ram.bytes, game.prg_rom)) return;

  if (o.start_attack) ram[rm::ATTACK_LEVEL] = std::min<uint8_t>(o.start_attack, 8);
  if (o.start_magic) ram[rm::MAGIC_LEVEL] = std::min<uint8_t>(o.start_magic, 8);
  if (o.start_life) ram[rm::LIFE_LEVEL] = std::min<uint8_t>(o.start_life, 8);
  for (unsigned n = 0; n < 8; ++n) {
    if (o.start_spells >> n & 1) ram[rm::SPELLS + n] = 1;
    if (o.start_items >> n & 1) ram[rm::ITEMS + n] = 1;
  }
  if (o.start_items >> 8 & 1) ram[rm::THRUSTS] |= DOWN_THRUST;
  if (o.start_items >> 9 & 1) ram[rm::THRUSTS] |= UP_THRUST;
  if (o.start_containers_heart) ram[rm::HEART_CONTAINERS] = containers(o.start_containers_heart);
  if (o.start_containers_magic) ram[rm::MAGIC_CONTAINERS] = containers(o.start_containers_magic);
  const uint8_t magic = ram[rm::MAGIC_CONTAINERS];
  if (magic > 6) ram[rm::ABILITY_BITS] |= MANY_CONTAINERS_BIT;
  ram[rm::MP] = static_cast<uint8_t>(magic * 32 - 1);
  ram[rm::HP] = static_cast<uint8_t>(ram[rm::HEART_CONTAINERS] * 32 - 1);

  // The cheapest next level-up among the three groups at their new levels.
  const auto& prg = game.prg_rom;
  const uint8_t levels[3] = {ram[rm::ATTACK_LEVEL], ram[rm::MAGIC_LEVEL], ram[rm::LIFE_LEVEL]};
  uint32_t cheapest = UINT32_MAX;
  for (unsigned g = 0; g < 3; ++g) {
    // The low byte lies furthest in; a PRG too short for it leaves the cost as it was.
    const size_t lo = LEVEL_LO + 8 * g + levels[g] - 1;
    if (lo >= prg.size()) return;
    cheapest = std::min<uint32_t>(cheapest, static_cast<uint32_t>(prg[LEVEL_HI + 8 * g + levels[g] - 1] << 8 | prg[lo]));
  }
  ram[rm::NEXT_LEVEL_HI] = static_cast<uint8_t>(cheapest >> 8);
  ram[rm::NEXT_LEVEL_LO] = static_cast<uint8_t>(cheapest);
}

}  // namespace qn_core::enh::rando
