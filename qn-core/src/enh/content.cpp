#include "qn_core/enh/content.hpp"

#include "qn_core/enh/content_minigames.hpp"
#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/content_towns.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::content {

void register_hooks(game::Game& game, const ContentOpts& opts) {
  if (!opts.virtual_rooms) return;
  // A table or host map that does not fit leaves out the virtual rooms alone: the entrances,
  // towns and minigames register whatever it said.
  register_rooms(game, opts);
  content_overworld::register_entrances(game, opts);
  content_towns::register_hooks(game, opts);
  content_minigames::register_hooks(game, opts);
}

void end_of_frame(game::Game& game, const ContentOpts& opts) {
  if (game.enh_state->content_room != 0) {
    if (const auto shown = active_room(game)) {
      sync_pages(game, shown->ref.id, shown->host);
      write_exit_bytes(game, *shown, shown->host);
    } else {
      // The hero left the host by a way no hook saw (a game over, a warp).
      game.enh_state->content_room = 0;
    }
  }
  // After the room's items are recorded: a piece taken this frame is compared with the
  // counters as they were before it.
  game.enh_state->container_snapshot =
      static_cast<uint16_t>(game.ram.bytes[routines::ram_map::MAGIC_CONTAINERS] | game.ram.bytes[routines::ram_map::HEART_CONTAINERS] << 8);
  content_overworld::end_of_frame(game);
  // Whenever the minigames are off, a stale minigame state (from a loaded save state) is wiped.
  const bool minigames = opts.virtual_rooms && opts.minigames && game.enh->content.virtual_rooms && game.enh->content.minigames;
  if (minigames)
    content_minigames::step(game);
  else
    game.enh_state->minigame.fill(0);
}

}  // namespace qn_core::enh::content
