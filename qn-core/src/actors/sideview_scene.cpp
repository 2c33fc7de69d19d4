// Where the side view's playfield is in the last finished frame, for the HD renderer's choice
// of scenery.

#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::game {

using namespace routines::ram_map;

std::optional<SideviewScene> Game::sideview_scene() const {
  const auto& record = ppu_bind.ppu.previous_record;
  if (!record || !record->holds_anything() || ram[GAME_MODE] != MODE_SIDE_VIEW) return std::nullopt;
  // The first playfield line below the status bar: background on, coarse Y (row pair) 4..29.
  for (const auto& line : record->lines) {
    if (!line.rendered || !(line.mask & 0x08)) continue;
    const unsigned coarse_y = (line.start_v >> 5) & 0x1E;
    if (coarse_y < 4 || coarse_y > 29) continue;
    const int32_t scroll =
        static_cast<int32_t>((line.start_v & 0x1F) * 8 + 256 * ((line.start_v >> 10) & 1) + line.start_fine_x);
    const int32_t camera = ram[CAMERA_X_PAGE] * 256 + ram[CAMERA_X];
    const int32_t d = ((camera - scroll) % 512 + 512) % 512;
    SideviewScene scene;
    scene.x = d > 256 ? camera - d + 512 : camera - d;
    scene.vroom = enh_state->content_room;
    scene.world = ram[WORLD];
    scene.region = ram[REGION];
    scene.scene = ram[SCENE];
    return scene;
  }
  return std::nullopt;
}

}  // namespace qn_core::game
