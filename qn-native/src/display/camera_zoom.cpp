/*
 * Drives a zooming camera from the running game's state. aim reads the game mode and a few RAM
 * flags to decide whether zoom is allowed and which point the view should centre on.
 * CameraState::step calls aim at most once per emulated frame and either passes the target to the
 * camera's follow or snaps to it on a rewind, a change of place or a hero teleport. render turns
 * the camera into a view for the resampler, adding the life-meter sprites decoded from OAM and CHR
 * when zoomed in.
 */
#include "qn_native/display/camera_zoom.hpp"

#include <algorithm>
#include <cmath>

#include "qn_core/actors/player_visuals.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_native::camera_zoom {
namespace {

using qn_core::game::Game;
namespace ram_map = qn_core::routines::ram_map;

constexpr uint32_t SIDE_VIEW_STATUS_ROWS = 32;
// A hero moving further than this in one frame has teleported: the camera jumps.
constexpr float TELEPORT_DISTANCE = 48;

// The life-meter sprites: 8x16 cells at OAM X 16 with these tiles.
constexpr uint8_t LIFE_METER_X = 16;
constexpr uint8_t LIFE_METER_TILES[] = {0x6E, 0x70};
constexpr uint8_t LAST_VISIBLE_SPRITE_Y = 238;

// Mirrors a byte by swapping nibbles, then bit pairs, then single bits: 0x01 becomes 0x80, and
// 0xC0 becomes 0x03.
uint8_t bit_reverse(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

HeroAnchors hero_anchors(const Game& game) {
  const auto players = game.player_visuals();
  HeroAnchors out;
  for (size_t k = 0; k < players.size(); ++k)
    if (players[k]) out[k] = Point{players[k]->position[0], players[k]->position[1]};
  return out;
}

Aim aim(const Game& game, const HeroAnchors& heroes, uint32_t margin, float zoom) {
  Aim a;
  const uint8_t mode = game.ram[ram_map::GAME_MODE];
  const uint8_t hold_a = game.ram[ram_map::FACTS_MENU];
  // Zoom is allowed only in overworld and side-view modes, and not while FACTS_MENU holds 1 to 6
  // or DIALOG_STATE is 2.
  a.zoom_allowed = (mode == ram_map::MODE_OVERWORLD || mode == ram_map::MODE_SIDE_VIEW) && !(hold_a >= 1 && hold_a <= 6) &&
                   game.ram[ram_map::DIALOG_STATE] != 2;
  const float m = static_cast<float>(margin);
  const auto& hero = heroes[0];
  if (mode == ram_map::MODE_OVERWORLD) {
    if (hero) {
      const Point p{hero->x + m - 4, hero->y - 8};
      a.target = p;
      a.hero = p;
    }
  } else if (mode == ram_map::MODE_SIDE_VIEW) {
    a.status_rows = SIDE_VIEW_STATUS_ROWS;
    if (hero) {
      const Point p{hero->x + m, hero->y - 16};
      a.hero = p;
      a.target = p;
      if (const auto& second = heroes[1]) {
        // Both heroes stay in view while they fit with some room to spare; otherwise the
        // camera keeps to the first.
        const Point co{second->x + m, second->y - 16};
        // Room shrinks as zoom grows, and a zoom below 1 counts as 1. With margin 0 and zoom 2,
        // room_x = 256/2 - 48 = 80 and room_y = 208/2 - 48 = 56, so heroes 60 apart across and 20
        // apart down share their midpoint as the target.
        const float z = std::max(zoom, 1.0f);
        const float room_x = (2 * m + 256) / z - 48;
        const float room_y = 208 / z - 48;
        if (std::fabs(p.x - co.x) < room_x && std::fabs(p.y - co.y) < room_y) {
          a.target = Point{(p.x + co.x) / 2, (p.y + co.y) / 2};
        }
      }
    }
  } else {
    // In any other mode there is no target and no zoom.
    a.zoom_allowed = false;
  }
  return a;
}

Place place_of(const Game& game) {
  Place p;
  p.mode = game.ram[ram_map::GAME_MODE];
  // Without a frame record the game reports no scene even in side view; the RAM then names it.
  if (const auto scene = game.sideview_scene()) {
    p.world = scene->world;
    p.region = scene->region;
    p.scene = scene->scene;
    p.room = scene->vroom;
  } else {
    p.world = game.ram[ram_map::WORLD];
    p.region = game.ram[ram_map::REGION];
    p.scene = game.ram[ram_map::SCENE];
  }
  return p;
}

void CameraState::step(const Game& game, const HeroAnchors& heroes, uint32_t margin, float zoom) {
  // When called more than once on the same frame, only the first call has any effect.
  if (stepped && last_frame == game.frame) return;
  // A frame number lower than the last one means the emulation went back, and that forces a jump.
  const bool forward = !stepped || game.frame >= last_frame;
  stepped = true;
  last_frame = game.frame;

  const Aim a = aim(game, heroes, margin, zoom);
  status_rows = a.status_rows;
  const float tz = a.zoom_allowed ? zoom : 1.0f;
  const Place here = place_of(game);

  bool jump = false;
  if (a.target) {
    // With a target, the camera jumps when time went back, when the place is not yet known or
    // differs from the last step's, or when the camera has no position yet.
    jump = !forward || !place_known || here != place || !camera.has_position;
    if (a.hero && last_hero) {
      const float dx = a.hero->x - last_hero->x;
      const float dy = a.hero->y - last_hero->y;
      // The distance is measured against the hero from the last step that had one.
      jump = jump || std::sqrt(dx * dx + dy * dy) > TELEPORT_DISTANCE;
    }
  }
  if (jump) {
    // A jump keeps the zoom the view already has; only the first one takes the target zoom.
    const float z = camera.has_position ? std::max(camera.zoom, 1.0f) : tz;
    camera.snap({a.target->x, a.target->y}, z);
    // After the snap, follow is still called with the target zoom but with no point to chase.
    camera.follow(std::nullopt, tz);
  } else if (a.target) {
    camera.follow(std::array<float, 2>{a.target->x, a.target->y}, tz);
  } else {
    camera.follow(std::nullopt, tz);
  }
  place = here;
  place_known = true;
  if (a.hero) last_hero = a.hero;
}

void CameraState::render(const qn_render::camera::SourceFrame& source, const qn_render::camera::OutputFrame& output,
                         const Game& game, uint32_t margin) {
  qn_render::camera::View view;
  if (camera.has_position) {
    view.centre_x = camera.x;
    view.centre_y = camera.y;
  } else {
    // Without a camera position, the view centres on the middle of the source width in game pixels
    // (width divided by scale, with scale taken as at least 1), at row 120.
    view.centre_x = static_cast<float>(source.width) / static_cast<float>(std::max(source.scale, 1u)) / 2;
    view.centre_y = 120;
  }
  view.zoom = std::max(camera.zoom, 1.0f);
  view.status_rows = status_rows;
  cells_.clear();
  // cells_ is cleared on every call; at zoom 1 it stays empty.
  if (view.zoom > 1.0f) life_meter_cells_into(game, margin, cells_);
  resampler_.resample(source, output, view, cells_);
}

void life_meter_cells_into(const Game& game, uint32_t margin, std::vector<HudCell>& out) {
  out.clear();
  if (game.ram[ram_map::GAME_MODE] != ram_map::MODE_SIDE_VIEW) return;
  const auto& oam = game.ppu_bind.ppu.oam;
  const auto& chr = game.chr_rom;
  const bool chr_4k = (game.mmc1.control & 0x10) != 0;
  // OAM holds 64 sprites of four bytes each, read here as Y, tile, attribute and X.
  for (size_t i = 0; i < 64; ++i) {
    const uint8_t y = oam[4 * i];
    const uint8_t tile = oam[4 * i + 1];
    const uint8_t attr = oam[4 * i + 2];
    const uint8_t x = oam[4 * i + 3];
    // A Y above 238 is off screen.
    if (y > LAST_VISIBLE_SPRITE_Y || x != LIFE_METER_X) continue;
    if (std::find(std::begin(LIFE_METER_TILES), std::end(LIFE_METER_TILES), tile) == std::end(LIFE_METER_TILES)) {
      continue;
    }
    // An 8x16 sprite: the tile's low bit picks the pattern half, which the mapper maps to a
    // 4 KiB bank.
    const size_t bank = chr_4k ? ((tile & 1) ? game.mmc1.chr1 : game.mmc1.chr0)
                               : size_t{static_cast<uint8_t>(game.mmc1.chr0 & 0xFE)} + (tile & 1);
    // Each tile pair takes 32 bytes. Example: bank 2, tile 9 gives 2*4096 + 4*32 = 8320.
    const size_t base = bank * 4096 + size_t{tile / 2u} * 32;
    // A read past the end of CHR gives 0, an empty row.
    auto byte = [&](size_t offset) -> uint8_t { return base + offset < chr.size() ? chr[base + offset] : 0; };
    HudCell cell;
    for (size_t r = 0; r < 16; ++r) {
      // Rows 0-7 come from the first 16-byte tile and rows 8-15 from the second: row 10 reads
      // offset 16 + 2 = 18.
      const size_t half = (r / 8) * 16 + r % 8;
      // The two bit planes are ORed, so any non-transparent pixel sets its mask bit.
      const uint8_t row = static_cast<uint8_t>(byte(half) | byte(half + 8));
      // Attribute bit 0x80 flips the sprite vertically, and 0x40 flips it horizontally.
      const size_t dest = (attr & 0x80) ? 15 - r : r;
      cell.mask[dest] = (attr & 0x40) ? bit_reverse(row) : row;
    }
    cell.x = static_cast<int32_t>(margin) + LIFE_METER_X;
    // NES sprites appear one line below their OAM Y.
    cell.y = y + 1;
    out.push_back(cell);
  }
}

// Allocating form of life_meter_cells_into; render uses the other form so it can reuse cells_.
std::vector<HudCell> life_meter_cells(const Game& game, uint32_t margin) {
  std::vector<HudCell> out;
  life_meter_cells_into(game, margin, out);
  return out;
}

}  // namespace qn_native::camera_zoom
