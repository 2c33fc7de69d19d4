#pragma once
// The "start" step: builds the attempt's world model from the unrandomized image and
// decides what the hero owns when a new game begins, writing it into the new-game template.

#include <array>
#include <cstdint>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::start {

// The new-game template of bank 5 and the lives byte of the fixed bank.
inline constexpr uint8_t TEMPLATE_BANK = 5;
inline constexpr uint16_t LEVELS = 0xBAE3;
inline constexpr uint16_t SPELLS_KNOWN = 0xBAE7;  // one byte per spell menu slot
inline constexpr uint16_t MAGIC_CONTAINERS = 0xBAEF;
inline constexpr uint16_t HEART_CONTAINERS = 0xBAF0;
inline constexpr uint16_t ITEMS_OWNED = 0xBAF1;  // one byte per tool, Candle to Magic Key
inline constexpr uint16_t TECHNIQUES = 0xBB02;   // bit 2 Upstab, bit 4 Downstab
inline constexpr uint16_t LIVES = 0xC359;

struct StartingValues {
  std::vector<world::ItemId> items;   // tools Candle..Magic Key, ascending
  std::vector<world::ItemId> spells;  // Shield..Thunder, ascending
  bool upstab = false, downstab = false;
  uint8_t hearts = 4;       // heart containers at the start
  uint8_t max_hearts = 8;   // heart containers in the game
  uint8_t magic = 4;        // magic containers at the start
  uint8_t lives = 3;
  uint8_t attack = 1, magic_level = 1, life = 1;
  friend bool operator==(const StartingValues&, const StartingValues&) = default;
};

RandoStatus apply(Ctx& ctx);
StartingValues decide(Ctx& ctx);
// Forced candidates first (up to `limit`), then with `shuffle` each other one with chance
// 1/4 while there is room; the candidates are visited in one shuffled order.
std::vector<world::ItemId> pick_start(Ctx& ctx, const std::array<world::ItemId, 8>& candidates,
                                      const std::array<bool, 8>& forced, bool shuffle, uint8_t limit);
// Only the parts of the template that differ from the game's own start.
RandoStatus write(Ctx& ctx, const StartingValues& values);

}  // namespace qn_rando::start
