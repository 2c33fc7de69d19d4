// The hash code on the file-select screen: the heading's tile bytes in bank 5 are replaced
// by the code's glyphs, so players who share a seed see at once whether their games agree.

#include "qn_rando/hints.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::hints {

namespace {

namespace utf8 = qn_util::text;

// The single-character glyphs of the dialog font; the hash alphabet needs only the first
// two rows, the rest keep a code typed by hand drawable. The line-break and tilde controls
// are not characters of a code.
std::optional<uint8_t> hash_glyph(char32_t c) {
  const std::optional<uint8_t> g = text::glyph(c);
  if (g == text::GLYPH_LINE_BREAK || g == text::GLYPH_TILDE) return std::nullopt;
  return g;
}

// The heading record as the game has it: picture-unit address $206A, 11 tiles.
constexpr std::array<uint8_t, 3> kHeading = {0x20, 0x6A, 0x0B};

}  // namespace

RandoResult<std::array<uint8_t, HASH_TILE_COUNT>> hash_glyphs(std::string_view code) {
  std::vector<char32_t> chars;
  for (size_t i = 0; i < code.size();) {
    const utf8::Scalar c = utf8::decode(code, i);
    chars.push_back(c.value);
    i += c.length;
  }
  if (chars.size() != 6)
    return qn_util::err(RandoError::other("hash " + utf8::quoted(code) + " is not 6 characters"));
  std::array<uint8_t, HASH_TILE_COUNT> tiles;
  tiles.fill(BLANK_TILE);
  for (size_t k = 0; k < chars.size(); ++k) {
    const std::optional<uint8_t> g = hash_glyph(chars[k]);
    if (!g) return qn_util::err(RandoError::text_error("hash glyph " + utf8::quoted_char(chars[k])));
    tiles[2 * k] = *g;
  }
  return tiles;
}

RandoResult<bool> write_select_screen_hash(rom::Rom& rom, std::string_view code) {
  for (size_t i = 0; i < kHeading.size(); ++i) {
    auto b = rom.read_cpu(HEADING_BANK, static_cast<uint16_t>(HEADING_RECORD + i));
    if (!b) return qn_util::err(b.error());
    if (*b != kHeading[i]) return false;
  }
  auto tiles = hash_glyphs(code);
  if (!tiles) return qn_util::err(tiles.error());
  if (RandoStatus r = rom.write_cpu(HEADING_BANK, HEADING_TILES, *tiles); !r) return qn_util::err(r.error());
  return true;
}

}  // namespace qn_rando::hints
