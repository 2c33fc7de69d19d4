#include "qn_core/enh/apply.hpp"

#include "qn_core/enh/abilities.hpp"
#include "qn_core/enh/cheats.hpp"
#include "qn_core/enh/content.hpp"
#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/enemies.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/fixes.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/qol.hpp"
#include "qn_core/enh/rando.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/enh/text.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::enh {

void apply(game::Game& game, const Enhancements& options) {
  // The added entrances are painted into the live overworld; they come out while their
  // placements are still recorded, which clear forgets.
  if (game.enh->content.virtual_rooms) content_overworld::teardown(game);
  clear(game);
  *game.enh = options;
  game.enh_active = options.any_gameplay_active();
  if (!game.enh_active) return;

  // Later groups stack over earlier ones at a shared address: this is the order of the
  // layers, oldest first.
  const Enhancements& o = *game.enh;
  if (o.text.active()) text::register_hooks(game, o.text);
  if (o.qol.active()) qol::register_hooks(game, o.qol);
  if (o.fixes.active()) fixes::register_hooks(game, o.fixes);
  if (o.enemies.active()) enemies::register_hooks(game, o.enemies);
  if (o.abilities.active()) abilities::register_hooks(game, o.abilities);
  if (o.rando.active()) rando::register_hooks(game, o.rando);
  if (o.content.active()) content::register_hooks(game, o.content);
}

void end_of_frame(game::Game& game) {
  ++game.enh_state->frame;
  // A copy: work done during the pass that changes the applied options does not change which
  // groups run in this pass.
  const Enhancements o = *game.enh;
  if (o.qol.active()) qol::end_of_frame(game, o.qol);
  if (o.fixes.active()) fixes::end_of_frame(game, o.fixes);
  if (o.enemies.active()) enemies::end_of_frame(game, o.enemies);
  if (o.abilities.active()) abilities::end_of_frame(game, o.abilities);
  if (o.rando.active()) rando::end_of_frame(game, o.rando);
  if (o.cheats.active()) cheats::end_of_frame(game, o.cheats);
  if (o.content.active()) content::end_of_frame(game, o.content);
}

}  // namespace qn_core::enh

namespace qn_core::game {

void Game::set_enhancements(const enh::Enhancements& options) {
  enh::apply(*this, options);
  wide::margin_sprites::refresh_shadow_prg(*this);
}

uint64_t Game::enh_hash() const { return enh_state->hash(); }

}  // namespace qn_core::game
