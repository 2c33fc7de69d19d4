#pragma once
// Camera zoom: magnifies the play field around the hero while the status bar keeps its size.
// Once per game frame the state decides what the renderer's camera follows and when it must
// jump rather than ease; drawing cuts the zoomed view out of the composed frame and repaints
// the life meter unzoomed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qn_render/camera.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_native::camera_zoom {

using qn_render::camera::HudCell;

// Console pixels of the composed frame, widescreen margin included (x 0 is the left edge of
// the left margin).
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// The anchors of the hero and of the co-op hero, console pixels of the 256-pixel game area.
using HeroAnchors = std::array<std::optional<Point>, 2>;

// Where the game is: a change of any of these makes the camera jump.
struct Place {
  uint8_t mode = 0;  // RAM $0736
  uint8_t world = 0;
  uint8_t region = 0;
  uint8_t scene = 0;
  uint16_t room = 0;  // the added-content room in play
  friend bool operator==(const Place&, const Place&) = default;
};

struct Aim {
  std::optional<Point> target;  // what the camera follows
  std::optional<Point> hero;    // the hero's own aim point
  uint32_t status_rows = 0;     // console rows at the top kept unzoomed
  bool zoom_allowed = false;    // the configured zoom applies this frame
};

// The heroes' anchors as the game reports them this frame.
HeroAnchors hero_anchors(const qn_core::game::Game& game);

// `margin`: console pixels left of the game area (8 x widescreen tiles).
Aim aim(const qn_core::game::Game& game, const HeroAnchors& heroes, uint32_t margin, float zoom);
inline Aim aim(const qn_core::game::Game& game, uint32_t margin, float zoom) {
  return aim(game, hero_anchors(game), margin, zoom);
}

// The life-meter sprites of the side view's status bar, as cells to repaint unzoomed.
std::vector<HudCell> life_meter_cells(const qn_core::game::Game& game, uint32_t margin);
// The same into a kept list (cleared first).
void life_meter_cells_into(const qn_core::game::Game& game, uint32_t margin, std::vector<HudCell>& out);

struct CameraState {
  bool stepped = false;
  uint64_t last_frame = 0;
  qn_render::camera::Camera camera;
  bool place_known = false;
  Place place;
  std::optional<Point> last_hero;
  uint32_t status_rows = 0;

  // Once per game frame; a second call for the same frame counter does nothing.
  void step(const qn_core::game::Game& game, const HeroAnchors& heroes, uint32_t margin, float zoom);
  void step(const qn_core::game::Game& game, uint32_t margin, float zoom) {
    step(game, hero_anchors(game), margin, zoom);
  }

  // Draws the view of `source` into `output` and repaints the life meter when zoomed in.
  void render(const qn_render::camera::SourceFrame& source, const qn_render::camera::OutputFrame& output,
              const qn_core::game::Game& game, uint32_t margin);
  // The cells the last render repainted.
  const std::vector<HudCell>& hud_cells() const { return cells_; }

 private:
  // Reused from frame to frame so that drawing allocates nothing once sizes settle.
  qn_render::camera::Resampler resampler_;
  std::vector<HudCell> cells_;
};

// The place key of this frame: the side-view scene when the game reports one, else the RAM's
// world, region and scene with room 0.
Place place_of(const qn_core::game::Game& game);

}  // namespace qn_native::camera_zoom
