#pragma once
// The display-only effects of one Display: screen shake, a replacement colour for the game's
// full-screen flashes, the post effects, the quest timer and the developer overlays, and the
// camera zoom they hand the picture to. They read the game and change only the picture.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/enh/display.hpp"
#include "qn_native/display/camera_zoom.hpp"
#include "qn_native/display/post_fx.hpp"
#include "qn_ppu/record.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_native::display_enh {

using qn_ppu::record::FrameRecord;

// Colour index that replaces the game's flashes; none for og (flashes left alone) and for
// none (the calm backdrop replaces them).
std::optional<uint8_t> flash_replacement(qn_core::enh::display::FlashColor colour);

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct DisplayFx {
  std::optional<uint64_t> timer_start;
  bool timer_armed = false;  // the game was seen idle since the timer was reset
  camera_zoom::CameraState camera;
  PostFx post;
  std::vector<uint8_t> work;    // the composed frame the effects change
  std::vector<uint8_t> zoomed;  // the target-size picture (zoom or a fixed presentation size)
  qn_core::collision_debug::Geometry geometry;  // the overlays' hit boxes, kept from frame to frame
  std::optional<std::vector<uint8_t>> calm_frame;  // indexed frame of the last frame without a flash
  std::optional<std::vector<uint8_t>> flash_frame;
  std::optional<FrameRecord> flash_record;
  uint32_t flash_count = 0;  // flash frames since the last calm frame
  bool flash_tracking = false;
  bool flash_active = false;
  uint8_t flash_from = 0;
  uint8_t flash_to = 0;
  uint8_t base_backdrop = 0;
  uint8_t last_shake_byte = 0;
  uint8_t shake = 0;  // remaining shake frames

  // Once per presented frame, before composing.
  void observe(const qn_core::game::Game& game, const qn_core::enh::display::DisplayEnh& enh);
  // The indexed frame and record to compose: the game's own, or recoloured copies in a flash.
  std::pair<qn_util::ByteView, const FrameRecord*> frame_inputs(const qn_core::game::Game& game,
                                                                const FrameRecord& record);
  // Post effects, zoom, overlays and shake over the composed frame; `margin` is the croppable
  // margin in console pixels (8 x widescreen tiles). The result lives until the next call.
  std::span<const uint8_t> finish(std::span<const uint8_t> composed, uint32_t width, uint32_t height,
                                  uint32_t effective_scale, uint32_t margin, const qn_core::game::Game& game,
                                  const qn_core::enh::display::DisplayEnh& enh, std::optional<Size> target);

  // The shake offset in console pixels for the current count.
  std::pair<int32_t, int32_t> shake_offset() const;
};

// Recolours a flash in the indexed frame: every pixel of `from` when the colour is not one of
// the 24 visible palette entries, else, with a calm frame, only pixels that were the calm
// backdrop then.
void recolor_flash(std::span<uint8_t> frame, std::span<const uint8_t, 32> palette, uint8_t from, uint8_t to,
                   const std::vector<uint8_t>* calm_frame, uint8_t calm_backdrop);

// Moves the picture by (dx, dy) pixels, opaque black where nothing comes in.
void shift_rgba(std::span<uint8_t> rgba, uint32_t width, uint32_t height, int64_t dx, int64_t dy);

}  // namespace qn_native::display_enh
