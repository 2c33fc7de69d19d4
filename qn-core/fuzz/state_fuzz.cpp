// Save-state images as files and peers bring them. from_bytes refuses what it cannot take
// with a message; every image it accepts writes an image that reads back to itself, loads into a game with every
// native family registered, and that game steps on without stopping or hanging.
//
// An input that begins with the magic is read as it stands. Any other input edits a valid
// image (the first byte picks version 1, 2 or 3 and whether the length changes), mostly in
// the small sections where the checked fields are, so that mutation reaches the field checks
// and the machine behind them rather than RAM.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "state_fuzz_game.hpp"

namespace {

using qn_core::state::GameState;

void check(bool ok) {
  if (!ok) std::abort();
}

const std::vector<qn_util::Bytes>& bases() {
  static const std::vector<qn_util::Bytes> images = qn_fuzz::state::images(qn_fuzz::state::busy_state());
  return images;
}

// Offsets where an edit lands: the CPU and mapper at the end of the head, the bus header, the
// PPU chunk's registers and open line, and everything after the PPU chunk.
size_t edit_offset(uint16_t pick) {
  using namespace qn_core::state;
  constexpr size_t ppu = HEAD_BYTES + BUS_HEADER_BYTES;
  constexpr size_t after_ppu = ppu + qn_ppu::state::STATE_BYTES;
  const size_t n = pick >> 2;
  switch (pick & 3) {
    case 0: return HEAD_BYTES - 26 + n % (26 + BUS_HEADER_BYTES + 40);
    case 1: return ppu + qn_ppu::state::STATE_BYTES - 909 + n % 909;
    case 2: return after_ppu + n % (COOP_BYTES + WIDE_BYTES + 2 + 135 + TAIL_BYTES);
    default: return n * 9;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qn_util::Bytes image;  // reused: large buffers churn the heap
  if (size >= 4 && std::memcmp(data, "QNGS", 4) == 0) {
    image.assign(data, data + size);
  } else {
    const uint8_t how = size > 0 ? data[0] : 0;
    const auto& base = bases()[how % 3];
    image.assign(base.begin(), base.end());
    if (how & 0x80) image.resize(image.size() - 33 + (how >> 3 & 0x0F) * 4);
    // Up to 8 edits of three bytes: two pick the offset, one the value. Three values in four
    // are cut to 0 or 1, so that most edits of a flag keep the image readable.
    for (size_t i = 1; i + 3 <= size && i < 25; i += 3) {
      const size_t at = edit_offset(static_cast<uint16_t>(data[i] << 8 | data[i + 1]));
      const uint8_t value = data[i + 2];
      if (at < image.size()) image[at] = (value & 0xC0) == 0xC0 ? value : value & 1;
    }
  }

  auto state = GameState::from_bytes(image);
  if (!state) {
    check(!state.error().message().empty());
    return 0;
  }
  // Written again, it reads back to itself (the first image may differ where the reader
  // drops bits: an absent value's payload, masked fields, an older version).
  const qn_util::Bytes again = state->to_bytes();
  auto reread = GameState::from_bytes(again);
  check(reread.ok() && reread->to_bytes() == again);

  auto game = qn_fuzz::state::game();
  game->load_state(*state);
  game->step(data[size / 2]);
  game->step2(0x11, 0x11);
  check(!game->trap_fault);
  return 0;
}
