/*
 * Applies per-frame display effects around the presenter. observe reads the spell-flash bytes, the
 * palette and RAM to update the shake, flash and quest-timer state. frame_inputs then hands the
 * presenter either the game's own frame and record or recoloured copies of them. finish applies
 * the post effects, the overlays, the camera zoom and the shake shift. Display::present calls
 * these three in that order, and the kept buffers are resized or reassigned in place frame after
 * frame instead of being rebuilt.
 */
#include "qn_native/display/display_fx.hpp"

#include <algorithm>
#include <cstring>

#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_native/display/canvas.hpp"

namespace qn_native::display_enh {
namespace {

using qn_core::enh::display::DisplayEnh;
using qn_core::enh::display::FlashColor;
using qn_core::game::Game;

namespace ram_map = qn_core::routines::ram_map;

// Shake length in frames: shake_offset uses amplitude 2 while more than 16 remain, then 1.
constexpr uint8_t SHAKE_FRAMES = 32;
// Length of each half of the flash cycle, in frames of an ongoing flash.
constexpr uint32_t FLASH_PHASE_FRAMES = 10;

// Any one of these flags makes finish copy the frame and draw overlays.
bool wants_overlays(const DisplayEnh& enh) {
  return enh.dev_hitboxes || enh.dev_xy || enh.dev_hp || enh.dev_framecount || enh.quest_timer;
}

}  // namespace

// Og and None give no replacement, so frame_inputs swaps the flash colour back to the calm
// backdrop for the whole flash.
std::optional<uint8_t> flash_replacement(FlashColor colour) {
  switch (colour) {
    case FlashColor::Gray: return 0x00;
    case FlashColor::Red: return 0x16;
    case FlashColor::Violet: return 0x13;
    case FlashColor::Green: return 0x1A;
    case FlashColor::Og:
    case FlashColor::None: break;
  }
  return std::nullopt;
}

void DisplayFx::observe(const Game& game, const DisplayEnh& enh) {
  // The spell flash's byte and kind, read as they stand: the picture shakes and flashes by them.
  const uint8_t b = game.ram[ram_map::SPELL_FLASH];
  const uint8_t a = game.ram[ram_map::SPELL_FLASH_KIND];
  if (!enh.screen_shake) {
    shake = 0;
  } else if (b != 0 && last_shake_byte == 0 && (b == 0xE8 || (b >= 0x80 && a == 8))) {
    shake = SHAKE_FRAMES;
  } else if (shake > 0) {
    --shake;
  }
  last_shake_byte = b;
  // Cleared every frame, so a flash is active only on frames that meet the conditions below.
  flash_active = false;

  if (enh.flash_color != FlashColor::Og) {
    const uint8_t backdrop = game.ppu_bind.ppu.palette[0];
    // A zero byte is a calm frame: the backdrop and a full copy of the frame are saved, and the
    // flash cycle restarts.
    if (b == 0) {
      flash_tracking = true;
      base_backdrop = backdrop;
      flash_count = 0;
      if (!calm_frame) calm_frame.emplace();
      calm_frame->assign(game.frame_buffer.begin(), game.frame_buffer.end());
    } else if (flash_tracking && backdrop != base_backdrop) {
      flash_active = true;
      flash_from = backdrop;
      const auto table = flash_replacement(enh.flash_color);
      // The replacement shows for ten flash frames, then the calm backdrop for ten, and so on.
      const bool calm_phase = (flash_count / FLASH_PHASE_FRAMES) % 2 == 1;
      flash_to = (!table || calm_phase) ? base_backdrop : *table;
      ++flash_count;
    }
  }

  if (enh.quest_timer) {
    // The game's idle state (read as it stands) arms the timer.
    if (game.ram[ram_map::LIVES] == 0 && game.ram[ram_map::MODE_STATE] == 0) {
      timer_armed = true;
      timer_start.reset();
    } else if (!timer_start) {
      // Leaving the idle state starts the timer at the current frame. If the idle state was never
      // seen, the start is frame 0.
      timer_start = timer_armed ? game.frame : 0;
    }
  }
}

std::pair<qn_util::ByteView, const FrameRecord*> DisplayFx::frame_inputs(const Game& game, const FrameRecord& record) {
  // With no flash, the game's own buffers go straight through and nothing is copied.
  if (!flash_active) return {qn_util::ByteView(game.frame_buffer), &record};
  if (!flash_frame) flash_frame.emplace();
  flash_frame->assign(game.frame_buffer.begin(), game.frame_buffer.end());
  recolor_flash(*flash_frame, game.ppu_bind.ppu.palette, flash_from, flash_to,
                calm_frame ? &*calm_frame : nullptr, base_backdrop);

  // Assignment into the kept copy reuses its storage.
  if (flash_record) {
    *flash_record = record;
  } else {
    flash_record.emplace(record);
  }
  // The backdrop and the first entry of each group of four palette bytes are the only ones
  // replaced.
  for (auto& line : flash_record->lines) {
    if (line.backdrop == flash_from) line.backdrop = flash_to;
    for (size_t i = 0; i < line.palette.size(); i += 4) {
      if (line.palette[i] == flash_from) line.palette[i] = flash_to;
    }
  }
  return {qn_util::ByteView(*flash_frame), &*flash_record};
}

// The flash colour counts as visible when a non-backdrop palette entry uses it. In that case,
// without a calm frame, the frame is left unchanged.
void recolor_flash(std::span<uint8_t> frame, std::span<const uint8_t, 32> palette, uint8_t from, uint8_t to,
                   const std::vector<uint8_t>* calm_frame, uint8_t calm_backdrop) {
  bool visible = false;
  for (size_t i = 0; i < palette.size(); ++i) {
    if (i % 4 != 0 && palette[i] == from) visible = true;
  }
  if (!visible) {
    // Only the backdrop shows the flash colour: all of it is the flash.
    std::replace(frame.begin(), frame.end(), from, to);
  } else if (calm_frame) {
    // Tiles drawn in the flash colour stay; only what was backdrop before the flash changes.
    const size_t n = std::min(frame.size(), calm_frame->size());
    for (size_t i = 0; i < n; ++i) {
      if (frame[i] == from && (*calm_frame)[i] == calm_backdrop) frame[i] = to;
    }
  }
}

// Does nothing for a zero shift, a zero width, or a buffer holding fewer than width times height
// pixels. Vacated pixels become opaque black.
void shift_rgba(std::span<uint8_t> rgba, uint32_t width, uint32_t height, int64_t dx, int64_t dy) {
  const size_t w = width;
  if ((dx == 0 && dy == 0) || rgba.size() / 4 / std::max<size_t>(w, 1) < height || width == 0) return;
  const size_t row_bytes = w * 4;
  auto fill_black = [](uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
    }
  };
  const int64_t h = height;
  const int64_t wi = width;
  // Output row y takes source row y - dy; walking against the shift reads every source row
  // before it is overwritten.
  const bool down = dy > 0;
  for (int64_t n = 0; n < h; ++n) {
    const int64_t y = down ? h - 1 - n : n;
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * row_bytes;
    const int64_t sy = y - dy;
    // A source row off the picture, or a horizontal shift of the full width or more, blanks the
    // whole row.
    if (sy < 0 || sy >= h || dx <= -wi || dx >= wi) {
      fill_black(out, w);
      continue;
    }
    const uint8_t* src = rgba.data() + static_cast<size_t>(sy) * row_bytes;
    if (dx >= 0) {
      // memmove, because the source and destination overlap within the same row.
      std::memmove(out + dx * 4, src, static_cast<size_t>(wi - dx) * 4);
      fill_black(out, static_cast<size_t>(dx));
    } else {
      std::memmove(out, src - dx * 4, static_cast<size_t>(wi + dx) * 4);
      fill_black(out + (wi + dx) * 4, static_cast<size_t>(-dx));
    }
  }
}

// For example, c = 20 gives amplitude 2 and (2, 1), and c = 3 gives (-1, 0). Vertical shake
// appears only while the amplitude is 2, because 1 / 2 is 0.
std::pair<int32_t, int32_t> DisplayFx::shake_offset() const {
  const uint8_t c = shake;
  if (c == 0) return {0, 0};
  const int32_t amp = c > 16 ? 2 : 1;
  const int32_t dx = (c & 1) ? -amp : amp;
  const int32_t dy = (c & 2) ? -(amp / 2) : amp / 2;
  return {dx, dy};
}

std::span<const uint8_t> DisplayFx::finish(std::span<const uint8_t> composed, uint32_t width, uint32_t height,
                                           uint32_t effective_scale, uint32_t margin, const Game& game,
                                           const DisplayEnh& enh, std::optional<Size> target) {
  const uint32_t s = std::max(effective_scale, 1u);
  const auto [dx, dy] = shake_offset();
  // Stays 0 until the frame counter passes the timer start.
  const uint64_t elapsed = timer_start && game.frame > *timer_start ? game.frame - *timer_start : 0;
  const bool overlays = wants_overlays(enh);
  if (overlays) game.collision_geometry_into(geometry);

  // The composed frame is the presenter's; a copy is only made when something draws on it
  // before the zoom reads it.
  std::span<const uint8_t> source = composed;
  // With no target, the shift below writes into work, so the copy is always made on that path.
  if (!target || PostFx::changes_picture(enh) || overlays) {
    work.resize(composed.size());
    post.apply(composed, work, width, height, enh);
    source = work;
  }

  if (!target) {
    if (overlays) {
      Canvas canvas{work, width, height, s, static_cast<int32_t>(margin)};
      draw_world_overlays(canvas, game, geometry, enh);
      draw_screen_overlays(canvas, game, game.frame, timer_start, elapsed, enh);
    }
    shift_rgba(work, width, height, int64_t{dx} * s, int64_t{dy} * s);
    return work;
  }

  // World overlays are drawn before the zoom so they scale and move with the picture; screen
  // overlays come after.
  if (overlays) {
    Canvas canvas{work, width, height, s, static_cast<int32_t>(margin)};
    draw_world_overlays(canvas, game, geometry, enh);
  }
  const uint32_t tw = target->width;
  const uint32_t th = target->height;
  zoomed.resize(size_t{tw} * th * 4);
  camera.render({source, width, height, s}, {zoomed, tw, th}, game, margin);
  // Screen texts stay at their unzoomed size over the zoomed view.
  const uint32_t k = std::max(1u, th / 240);
  if (overlays) {
    // The last value centres a 256-pixel-wide screen: with tw = 1280 and k = 3, (426 - 256) / 2 =
    // 85.
    Canvas canvas{zoomed, tw, th, k, (static_cast<int32_t>(tw / k) - 256) / 2};
    draw_screen_overlays(canvas, game, game.frame, timer_start, elapsed, enh);
  }
  // The shake is scaled by k, like the screen overlays, rather than by the pack scale.
  shift_rgba(zoomed, tw, th, int64_t{dx} * k, int64_t{dy} * k);
  return zoomed;
}

}  // namespace qn_native::display_enh
