// Registers, memory folding, beam catch-up and the frame lifecycle.
#include "qn_ppu/state.hpp"

#include <algorithm>
#include <cstring>

#include "vram_addr.hpp"

namespace qn_ppu::state {

Ppu::Ppu() : frame(FRAME_BYTES, 0) { oam.fill(0xFF); }

uint8_t Ppu::palette_index(uint16_t addr) {
  uint8_t i = addr & 0x1F;
  if ((addr & 0x13) == 0x10) i = static_cast<uint8_t>(i - 16);
  return i;
}

namespace {
size_t nametable_offset(uint8_t mirroring, uint16_t addr) {
  size_t table = 0;
  switch (mirroring & 3) {
    case 0: table = 0; break;
    case 1: table = 1; break;
    case 2: table = (addr >> 10) & 1; break;
    case 3: table = (addr >> 11) & 1; break;
  }
  return table * 1024 + (addr & 0x3FF);
}
}  // namespace

uint8_t& Ppu::nametable_byte(uint16_t addr) { return nametables[nametable_offset(mirroring, addr)]; }
uint8_t Ppu::nametable_byte(uint16_t addr) const { return nametables[nametable_offset(mirroring, addr)]; }

uint8_t Ppu::backdrop() const {
  // With rendering off and v pointing into palette memory, the hardware shows that entry.
  if (!rendering_enabled() && (v & 0x3F00) == 0x3F00) return grey(palette[palette_index(v)]);
  return grey(palette[0]);
}

void Ppu::clear_line_state() {
  line_x = 0;
  fetch_count = 0;
  line_start_v = 0;
  line_started = false;
  midline_write = false;
  midline_colour = false;
  line_start_fine_x = 0;
}

void Ppu::start_frame() {
  if (rendering_enabled()) v = t;
  render_line = 0;
  clear_line_state();
  mark_probe_stale();
  if (current_record && current_record->holds_anything()) current_record->clear();
}

void Ppu::catch_up(uint8_t mode) {
  if (render_line == -1) {
    if (!frame_may_start()) return;
    start_frame();
  }
  if (render_line >= 240) return;
  finish_lines_until(lines_done_target());

  if (beam_line >= 240 || beam_line != render_line || beam_dot >= 256) return;
  switch (mode) {
    case CATCH_UP_LINES: return;
    case CATCH_UP_PREFETCH: {
      // Two tiles are fetched ahead of the dot, so the pixels they cover are already decided.
      const int x = ((beam_dot + 6) & ~7) + 16 - fine_x;
      emit_bg_until(static_cast<uint16_t>(std::clamp(x, 0, 256)));
      return;
    }
    case CATCH_UP_DOT: emit_bg_until(beam_dot); return;
    default: emit_bg_until(256); return;
  }
}

void Ppu::write_ctrl(uint8_t value) {
  ctrl = value;
  t = static_cast<uint16_t>((t & 0xF3FF) | ((value & 3) << 10));
  mark_probe_stale();
  note_midline_change();
}

void Ppu::write_mask(uint8_t value) {
  mask = value;
  mark_probe_stale();
  note_midline_change();
  if (line_started && line_x > 0) midline_colour = true;
}

void Ppu::write_scroll(uint8_t value) {
  if (write_toggle == 0) {
    fine_x = value & 7;
    t = static_cast<uint16_t>((t & 0xFFE0) | (value >> 3));
  } else {
    t = static_cast<uint16_t>((t & 0x8C1F) | ((value & 7) << 12) | ((value >> 3) << 5));
  }
  write_toggle ^= 1;
  mark_probe_stale();
  note_midline_change();
}

void Ppu::write_addr(uint8_t value) {
  if (write_toggle == 0) {
    t = static_cast<uint16_t>(((value << 8) & 0x3F00) | (t & 0xFF));
  } else {
    t = static_cast<uint16_t>((t & 0xFF00) | value);
    v = t;
  }
  write_toggle ^= 1;
  mark_probe_stale();
  note_midline_change();
}

void Ppu::write_data(uint8_t value) {
  const uint16_t a = v & 0x3FFF;
  mark_probe_stale();
  if (a < 0x2000) {
    // Pattern memory is cartridge ROM here: the write goes nowhere.
  } else if (a >= 0x3F00) {
    const uint8_t i = palette_index(a);
    palette[i] = value & 0x3F;
    if ((i & 3) == 0) palette[i | 0x10] = value & 0x3F;
    if (line_started && line_x > 0) midline_colour = true;
  } else {
    nametable_byte(a) = value;
    note_midline_change();
  }
  advance_after_data_access();
}

uint8_t Ppu::read_data() {
  const uint16_t a = v & 0x3FFF;
  uint8_t result;
  if (a < 0x2000) {
    result = read_buffer;
    read_buffer = pattern[a];
  } else if (a >= 0x3F00) {
    result = palette[palette_index(a)];
  } else {
    result = read_buffer;
    read_buffer = nametable_byte(a);
  }
  advance_after_data_access();
  mark_probe_stale();
  return result;
}

void Ppu::advance_after_data_access() {
  if (rendering_enabled() && beam_line >= -1 && beam_line <= 239) {
    // During rendering the access collides with the fetch counters' own increments.
    v = vram_addr::fine_y_increment(vram_addr::coarse_x_increment(v));
  } else {
    v = static_cast<uint16_t>((v + ((ctrl & 4) ? 32 : 1)) & 0x7FFF);
  }
}

Sprite0Probe Ppu::make_probe(uint8_t line) const {
  Sprite0Probe probe{line, std::nullopt};
  if ((mask & 0x18) == 0x18) probe.x = probe_sprite0(line);
  return probe;
}

std::optional<Beam> Ppu::status_steady_until() const {
  const Beam now{beam_line, beam_dot};
  // This read clears the vertical-blank bit, so the next one answers otherwise.
  if (status & 0x80) return now;
  std::optional<Beam> until;
  auto no_later_than = [&until](Beam b) {
    if (!until || b < *until) until = b;
  };
  // Lines a read would finish, or the frame it would start. Before the pre-render line, or
  // past the picture, the frame does not start again in this frame's timing.
  if (render_line == -1) {
    if (frame_may_start()) return now;
    if (beam_line == -1) no_later_than(Beam{-1, 304});
  } else if (render_line < 240) {
    if (!lines_caught_up()) return now;
    no_later_than(Beam{render_line, 256});
  }
  // The sprite-0 hit bit: a latched hit shows from two dots past it and on every line after
  // the picture; the open line's comes from its probe, which a read works out if it has none.
  if (sprite0_hit) {
    const Beam shown = std::min(Beam{sprite0_hit->line, static_cast<uint16_t>(sprite0_hit->x + 2)}, Beam{240, 0});
    if (now < shown) no_later_than(shown);
  } else if (render_line >= 0 && render_line < 240) {
    if (beam_line == render_line) {
      if (!sprite0_probe || sprite0_probe->line != beam_line) return now;
      if (sprite0_probe->x) {
        const Beam shown{beam_line, static_cast<uint16_t>(*sprite0_probe->x + 2)};
        if (now >= shown) return now;
        no_later_than(shown);
      }
    } else if (beam_line < render_line) {
      no_later_than(Beam{render_line, 0});
    }
  }
  return until;
}

void Ppu::oam_dma(std::span<const uint8_t, 256> page) {
  std::copy(page.begin(), page.end(), oam.begin());
  mark_probe_stale();
}

bool Ppu::load_chr_4k(uint8_t half, uint8_t bank, qn_util::ByteView slice) {
  if (half > 1 || slice.size() != 4096) return false;
  std::copy(slice.begin(), slice.end(), pattern.begin() + half * 4096);
  chr_bank[half] = bank;
  mark_probe_stale();
  note_midline_change();
  return true;
}

void Ppu::trace_mapper(uint8_t, uint8_t, uint8_t) const {}

void Ppu::complete_frame() {
  if (render_line == -1) start_frame();
  finish_lines_until(240);
  render_line = -1;
  beam_line = 241;
  beam_dot = 0;
  mark_probe_stale();
  if (current_record && previous_record) {
    std::swap(current_record, previous_record);
    current_record->clear();
  }
}

void Ppu::finish_frame_into(std::span<uint8_t> out) {
  // Unreachable from any input: the frame step passes the game's picture, sized when it is made.
  if (out.size() != FRAME_BYTES) qn_util::fatal("Ppu::finish_frame_into: buffer is not 61,440 bytes");
  complete_frame();
  // Row by row: a copy of a fixed size becomes a few vector moves in place.
  for (size_t row = 0; row < FRAME_BYTES; row += FRAME_WIDTH) std::memcpy(&out[row], &frame[row], FRAME_WIDTH);
}

void Ppu::set_record(bool on) {
  if (on) {
    if (!current_record) current_record.emplace();
    if (!previous_record) previous_record.emplace();
  } else {
    current_record.reset();
    previous_record.reset();
  }
}

void Ppu::copy_state_from(const Ppu& o) {
  qn_util::fields::copy_fields(*this, o);
  if (current_record) current_record->clear();
  if (previous_record) previous_record->clear();
}

}  // namespace qn_ppu::state
