#include "qn_core/enh/rando.hpp"

#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::enh::rando {

namespace {
constexpr uint16_t GET_ITEM = 0xE771;
constexpr uint8_t FIXED_BANK = 7;
}  // namespace

void register_hooks(game::Game& game, const RandoOpts& opts) {
  // Read from the PRG as the groups applied earlier left it: the enemy group's halved hit
  // points and the abilities' damage table are scaled, not replaced.
  for (const PrgPatch& p : prg_patches(game.prg_rom, opts)) patch_prg(game, p.offset, p.bytes);
  if (game.hooks->item_deal.of(opts) != IDENTITY_PLACEMENT) hook(game, "enh_rando_get_item", FIXED_BANK, GET_ITEM, get_item_hook);
}

}  // namespace qn_core::enh::rando
