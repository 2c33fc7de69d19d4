// What the hints step reads in the synthetic image: the palace wall tiles it reveals, the
// hidden-jar sites with pointers into their banks, stand-ins for the two fixed-bank drawing
// routines the jar code calls, and the file-select heading the hash code replaces. Also a
// dialog block filled to a chosen size, for the tests of a block that no longer fits.

#include <algorithm>

#include "qn_rando/hints.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_util/result.hpp"

namespace qn_rando_testkit {

namespace {

using qn_util::Bytes;
namespace hints = qn_rando::hints;
namespace text = qn_rando::text;

Bytes word(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// 0-9 then A-Z as dialog glyphs.
uint8_t glyph(size_t i) { return static_cast<uint8_t>(i < 10 ? 0xD0 + i : 0xDA + (i - 10) % 26); }

// A message of `size` bytes, terminator included: lines of glyphs ending in two glyphs that
// name the message, so that no message is the tail of another and nothing packs together.
Bytes message_of(size_t id, size_t size) {
  Bytes m;
  size_t left = size - 1;
  while (left > static_cast<size_t>(text::LINE_GLYPHS)) {
    const size_t line = std::min<size_t>(text::LINE_GLYPHS, left - 3);
    for (size_t i = 0; i < line; ++i) m.push_back(glyph(10 + (id + i) % 26));
    m.push_back(text::GLYPH_LINE_BREAK);
    left -= line + 1;
  }
  for (size_t i = 0; i + 2 < left; ++i) m.push_back(glyph(10 + i % 26));
  m.push_back(glyph(id / 36));
  m.push_back(glyph(id % 36));
  m.push_back(text::GLYPH_END);
  return m;
}

}  // namespace

void SyntheticVanilla::plant_hints() {
  for (const hints::WallTiles& w : hints::WALKTHROUGH_WALLS)
    plant("walkthrough wall tiles: bank " + std::to_string(w.bank), w.bank, w.addr, {w.expected, w.expected});

  // Each site names a routine of its own bank, as the game's enemy tables do.
  uint16_t target = 0x9C10;
  for (const hints::JarSites& s : hints::JAR_SITES) {
    const std::string bank = "bank " + std::to_string(s.bank);
    for (uint16_t at : s.routines) {
      plant("jar routine pointer: " + bank + " $" + qn_util::hex_upper(at, 4), s.bank, at, word(target));
      target = static_cast<uint16_t>(target + 0x30);
    }
    for (uint16_t at : s.draws) {
      plant("jar draw pointer: " + bank + " $" + qn_util::hex_upper(at, 4), s.bank, at, word(target));
      target = static_cast<uint16_t>(target + 0x30);
    }
    for (uint16_t at : s.flags) plant("jar flags: " + bank + " $" + qn_util::hex_upper(at, 4), s.bank, at, {0x00});
  }

  // Stand-ins that leave a trace: enemy drawing counts its calls at $07F0; tile drawing
  // keeps the tile it was given at $07F1 and counts its calls at $07F2.
  plant("enemy drawing", 7, hints::ENEMY_DRAW, {0xEE, 0xF0, 0x07, 0x60});                    // INC $07F0, RTS
  plant("tile drawing", 7, hints::DRAW_TILE, {0x8E, 0xF1, 0x07, 0xEE, 0xF2, 0x07, 0x60});    // STX, INC, RTS

  // "PICK A FILE" at $206A.
  plant("file-select heading", hints::HEADING_BANK, hints::HEADING_RECORD,
        {0x20, 0x6A, 0x0B, 0xE9, 0xE2, 0xDC, 0xE4, 0xF4, 0xDA, 0xF4, 0xDF, 0xE2, 0xE5, 0xDE});
}

Bytes SyntheticVanilla::with_dialog_packed_to(size_t bytes) const {
  constexpr size_t n = text::MESSAGE_COUNT;
  if (bytes < 3 * n || bytes > text::BLOCK_SIZE) qn_util::fatal("synthetic dialog of an odd size");
  Bytes block, pointers;
  for (size_t i = 0; i < n; ++i) {
    qn_util::push_u16_le(pointers, static_cast<uint16_t>(text::BLOCK_START + block.size()));
    const Bytes m = message_of(i, bytes / n + (i < bytes % n ? 1 : 0));
    block.insert(block.end(), m.begin(), m.end());
  }
  block.resize(text::BLOCK_SIZE, text::GLYPH_END);
  Bytes out = body_;
  std::copy(block.begin(), block.end(), out.begin() + offset(text::TEXT_BANK, text::BLOCK_START));
  std::copy(pointers.begin(), pointers.end(), out.begin() + offset(text::TEXT_BANK, text::POINTER_TABLE));
  return out;
}

}  // namespace qn_rando_testkit
