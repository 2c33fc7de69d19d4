// The light randomizer's item shuffle: the eight key items dealt out again among their
// places by a seeded shuffle, retried until the game stays completable, and the hook that
// hands out the dealt item. The deal is kept beside the hooks for the options it came from.

#include <utility>

#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/rando.hpp"
#include "qn_core/enh/splitmix64.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::rando {

namespace {

namespace rm = routines::ram_map;

constexpr unsigned ATTEMPTS = 4096;

// Items needed to reach the place of each item (bit n: item n): candle, glove, raft, boots,
// flute, cross, hammer, magic key.
constexpr std::array<uint8_t, 8> PLACE_NEEDS = {0x00, 0x00, 0x42, 0x06, 0x0E, 0xDE, 0x01, 0x5C};

constexpr uint16_t GET_ITEM = 0xE771;

}  // namespace

bool completable(const Placement& placement, uint8_t owned) {
  uint8_t visited = 0;
  while (visited != 0xFF) {
    const uint8_t before = visited;
    for (unsigned place = 0; place < 8; ++place) {
      const uint8_t bit = static_cast<uint8_t>(1u << place);
      if ((visited & bit) || (PLACE_NEEDS[place] & ~owned)) continue;
      visited |= bit;
      owned |= static_cast<uint8_t>(1u << placement[place]);
    }
    if (visited == before) return false;
  }
  return true;
}

Placement item_placement(const RandoOpts& opts) {
  if (!opts.item_shuffle) return IDENTITY_PLACEMENT;
  // Items owned from the start keep their places.
  const auto owned = static_cast<uint8_t>(opts.start_items);
  std::array<uint8_t, 8> free{};
  unsigned n = 0;
  for (uint8_t item = 0; item < 8; ++item)
    if (!(owned >> item & 1)) free[n++] = item;

  SplitMix64 draws{mix(table_base(opts.seed, ITEM_TABLE) + GAMMA)};
  for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::array<uint8_t, 8> shuffled = free;
    for (unsigned i = n; i-- > 1;) std::swap(shuffled[i], shuffled[draws.next() % (i + 1)]);
    Placement placement = IDENTITY_PLACEMENT;
    for (unsigned q = 0; q < n; ++q) placement[free[q]] = shuffled[q];
    if (completable(placement, owned)) return placement;
  }
  return IDENTITY_PLACEMENT;
}

const Placement& ItemDeal::of(const RandoOpts& opts) {
  if (!opts.item_shuffle) return IDENTITY_PLACEMENT;
  const auto items = static_cast<uint8_t>(opts.start_items);
  if (!dealt || seed != opts.seed || owned != items) {
    placement = item_placement(opts);
    dealt = true;
    seed = opts.seed;
    owned = items;
    ++computed;
  }
  return placement;
}

void get_item_hook(game::Game& game) {
  const uint16_t cell = static_cast<uint16_t>(rm::ENEMY_CODE + game.ram[rm::CURRENT_OBJECT] % 6);
  const uint8_t code = game.ram[cell];
  const uint8_t item = code & 0x7F;
  if (item >= 8) return call_original(game, GET_ITEM);
  const Placement dealt = game.hooks->item_deal.of(game.enh->rando);
  if (dealt[item] == item) return call_original(game, GET_ITEM);
  // The routine (and the hooks below this one) sees the dealt item; the object keeps its own
  // code afterwards unless the routine changed it.
  const auto handed = static_cast<uint8_t>((code & 0x80) | dealt[item]);
  game.ram[cell] = handed;
  call_original(game, GET_ITEM);
  if (game.ram[cell] == handed) game.ram[cell] = code;
}

}  // namespace qn_core::enh::rando
