// Feeds save chunks built from arbitrary bytes to Ppu::read_state. Raw input of the exact chunk
// size is loaded as it stands; any other input edits a valid mid-line chunk (so that the field
// checks, not only the length check, are reached) or changes its length.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qn_ppu/state.hpp"

namespace {

using qn_ppu::state::Ppu;

const qn_util::Bytes& base_chunk() {
  static const qn_util::Bytes chunk = [] {
    Ppu ppu;
    for (size_t i = 0; i < ppu.pattern.size(); ++i) ppu.pattern[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < ppu.nametables.size(); ++i) ppu.nametables[i] = static_cast<uint8_t>(i);
    for (unsigned s = 0; s < 64; ++s) ppu.oam[s * 4 + 3] = static_cast<uint8_t>(s * 4);
    ppu.mask = 0x1E;
    ppu.set_beam_access(100, 120, qn_ppu::state::CATCH_UP_DOT);
    ppu.write_scroll(5);
    ppu.set_beam_access(100, 130, qn_ppu::state::CATCH_UP_DOT);
    (void)ppu.read_status();
    qn_util::Bytes out;
    ppu.write_state(out);
    return out;
  }();
  return chunk;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qn_util::Bytes chunk, before, after, again;  // reused: large buffers churn the heap
  if (size == qn_ppu::state::STATE_BYTES) {
    chunk.assign(data, data + size);
  } else {
    chunk.assign(base_chunk().begin(), base_chunk().end());
    if (size > 0 && data[0] == 0xFF) chunk.resize(size);  // a length mismatch of any size
    // Three bytes per edit: two select the offset (half of the edits land in the line state at
    // the end) and whether the value is cut to 0/1 (so that flags stay valid more often), one
    // is the value.
    for (size_t i = 1; i + 3 <= size; i += 3) {
      const size_t pick = static_cast<size_t>(data[i]) << 8 | data[i + 1];
      const size_t at = (pick & 1) ? 71983 + (pick >> 2) % 909 : (pick >> 2) * 5;
      const uint8_t value = (pick & 2) ? data[i + 2] & 1 : data[i + 2];
      if (at < chunk.size()) chunk[at] = value;
    }
  }

  // Kept across inputs, as a live PPU is across loads (and to spare the allocator).
  static Ppu live = [] {
    Ppu p;
    p.set_record(true);
    return p;
  }();
  static Ppu other;
  before.clear();
  live.write_state(before);
  auto loaded = live.read_state(chunk);
  after.clear();
  live.write_state(after);
  if (!loaded) {
    check(before == after);  // a refused chunk changes nothing
    check(!loaded.error().message().empty());
    return 0;
  }

  // Whatever was accepted must be safe to render on from, and saves and loads again.
  const int16_t line = live.render_line < 0 ? 0 : live.render_line;
  (void)live.read_status();
  live.set_beam_access(static_cast<int16_t>(line), 200, qn_ppu::state::CATCH_UP_PREFETCH);
  (void)live.read_data();
  live.write_scroll(3);
  live.set_beam_access(static_cast<int16_t>(line + 1), 256, qn_ppu::state::CATCH_UP_LINES);
  again.clear();
  live.write_state(again);
  check(other.read_state(again).ok());
  return 0;
}
