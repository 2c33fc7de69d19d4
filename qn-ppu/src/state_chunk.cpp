// The PPU's save chunk: every field that shapes future output, including the half-drawn line.
#include <algorithm>
#include <optional>

#include "qn_ppu/state.hpp"

namespace qn_ppu::state {

using qn_util::Bytes;
using qn_util::ByteView;

StateError StateError::size_mismatch(size_t found, size_t expected) {
  StateError e;
  e.kind = Kind::SizeMismatch;
  e.found = found;
  e.expected = expected;
  return e;
}

StateError StateError::invalid(std::string field) {
  StateError e;
  e.kind = Kind::InvalidField;
  e.field = std::move(field);
  return e;
}

std::string StateError::message() const {
  switch (kind) {
    case Kind::SizeMismatch:
      return "PPU state is " + std::to_string(found) + " bytes, expected " + std::to_string(expected);
    case Kind::InvalidField: return "PPU state has an invalid " + field;
  }
  return {};
}

uint8_t Reader::u8() { return bytes_[pos_++]; }

uint16_t Reader::u16() {
  const uint16_t value = qn_util::read_u16_le(bytes_.data() + pos_);
  pos_ += 2;
  return value;
}

int16_t Reader::i16() { return static_cast<int16_t>(u16()); }

qn_util::Result<bool, StateError> Reader::boolean() {
  const uint8_t b = u8();
  if (b > 1) return qn_util::err(StateError::invalid("flag"));
  return b == 1;
}

void Reader::copy_to(std::span<uint8_t> out) {
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
  pos_ += out.size();
}

namespace {
void push_i16(Bytes& out, int16_t v) { qn_util::push_u16_le(out, static_cast<uint16_t>(v)); }
void push(Bytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
}  // namespace

void Ppu::write_state(Bytes& out) const {
  out.reserve(out.size() + STATE_BYTES);
  push(out, nametables);
  out.push_back(mirroring);
  push(out, pattern);
  push(out, chr_bank);
  push(out, oam);
  out.push_back(oam_addr);
  push(out, palette);
  out.push_back(ctrl);
  out.push_back(mask);
  out.push_back(status);
  qn_util::push_u16_le(out, v);
  qn_util::push_u16_le(out, t);
  out.push_back(fine_x);
  out.push_back(write_toggle);
  out.push_back(read_buffer);
  out.push_back(no_sprite_limit);
  push(out, frame);
  push_i16(out, render_line);
  push_i16(out, beam_line);
  qn_util::push_u16_le(out, beam_dot);
  out.push_back(sprite0_hit.has_value());
  out.push_back(sprite0_hit ? sprite0_hit->line : 0);
  out.push_back(sprite0_hit ? sprite0_hit->x : 0);
  out.push_back(sprite0_probe.has_value());
  out.push_back(sprite0_probe ? sprite0_probe->line : 0);
  out.push_back(sprite0_probe && sprite0_probe->x);
  out.push_back(sprite0_probe && sprite0_probe->x ? *sprite0_probe->x : 0);
  for (size_t x = 0; x < 256; ++x) {
    out.push_back(line_colour[x]);
    out.push_back(line_opaque[x]);
  }
  for (const BgFetch& f : fetches) {
    out.insert(out.end(), {f.lo, f.hi, f.attr, f.tile.page, f.tile.tile, f.tile.palette, f.tile.fine_y,
                           f.tile.nametable, f.tile.coarse_x, f.tile.coarse_y, f.tile.valid});
  }
  qn_util::push_u16_le(out, line_x);
  qn_util::push_u16_le(out, fetch_count);
  out.push_back(line_started);
  qn_util::push_u16_le(out, line_start_v);
  out.push_back(line_start_fine_x);
  out.push_back(midline_write);
  out.push_back(midline_colour);
}

qn_util::Result<qn_util::Status, StateError> Ppu::read_state(ByteView bytes) {
  if (bytes.size() != STATE_BYTES) return qn_util::err(StateError::size_mismatch(bytes.size(), STATE_BYTES));

  // Parsing goes on past a bad field (the length is already checked), but only the first
  // failure in file order is reported.
  std::optional<StateError> failure;
  auto fail = [&](const char* field) {
    if (!failure) failure = StateError::invalid(field);
  };
  Reader r(bytes);
  auto read_flag = [&] {
    auto flag = r.boolean();
    if (!flag) fail("flag");
    return flag.ok() && *flag;
  };
  Ppu p;
  r.copy_to(std::span(p.nametables));
  p.mirroring = r.u8() & 3;
  r.copy_to(std::span(p.pattern));
  r.copy_to(std::span(p.chr_bank));
  r.copy_to(std::span(p.oam));
  p.oam_addr = r.u8();
  r.copy_to(std::span(p.palette));
  p.ctrl = r.u8();
  p.mask = r.u8();
  p.status = r.u8();
  p.v = r.u16();
  p.t = r.u16();
  p.fine_x = r.u8();
  p.write_toggle = read_flag();
  p.read_buffer = r.u8();
  const uint8_t limit = r.u8();
  if (limit > 1) fail("sprite limit");
  p.no_sprite_limit = limit == 1;
  r.copy_to(std::span(p.frame));
  p.render_line = r.i16();
  // The renderer indexes frame rows and record lines with these; a file may hold anything.
  if (p.render_line < -1 || p.render_line > 240) fail("render line");
  p.beam_line = r.i16();
  p.beam_dot = r.u16();
  const bool hit = read_flag();
  const uint8_t hit_line = r.u8();
  const uint8_t hit_x = r.u8();
  if (hit) p.sprite0_hit = Sprite0Hit{hit_line, hit_x};
  const bool probe = read_flag();
  const uint8_t probe_line = r.u8();
  const bool probe_hit = read_flag();
  const uint8_t probe_x = r.u8();
  if (probe) p.sprite0_probe = Sprite0Probe{probe_line, probe_hit ? std::optional<uint8_t>(probe_x) : std::nullopt};
  for (size_t x = 0; x < 256; ++x) {
    p.line_colour[x] = r.u8();
    p.line_opaque[x] = read_flag();
  }
  for (BgFetch& f : p.fetches) {
    f.lo = r.u8();
    f.hi = r.u8();
    f.attr = r.u8();
    f.tile.page = r.u8();
    f.tile.tile = r.u8();
    f.tile.palette = r.u8();
    // Both palette numbers select one of four palette rows.
    if (f.attr > 3 || f.tile.palette > 3) fail("palette");
    f.tile.fine_y = r.u8();
    f.tile.nametable = r.u8();
    f.tile.coarse_x = r.u8();
    f.tile.coarse_y = r.u8();
    f.tile.valid = read_flag();
  }
  p.line_x = r.u16();
  if (p.line_x > 256) fail("line position");
  p.fetch_count = r.u16();
  if (p.fetch_count > FETCHES_PER_LINE) fail("fetch count");
  p.line_started = read_flag();
  p.line_start_v = r.u16();
  p.line_start_fine_x = r.u8();
  p.midline_write = read_flag();
  p.midline_colour = read_flag();

  if (failure) return qn_util::err(*failure);
  copy_state_from(p);
  return qn_util::Status{};
}

}  // namespace qn_ppu::state
