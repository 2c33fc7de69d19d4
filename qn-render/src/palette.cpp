/*
 * Builds a master colour table, either from the built-in table or from the bytes of a .pal file,
 * and parses a single #RRGGBB colour.
 */
#include "qn_render/palette.hpp"

#include <string>

#include "qn_ppu/png.hpp"
#include "qn_util/bytes.hpp"

namespace qn_render::palette {

MasterPalette MasterPalette::builtin() { return MasterPalette{qn_ppu::png::COLOR_TABLE}; }

qn_util::Result<MasterPalette, qn_util::Error> MasterPalette::from_pal_bytes(qn_util::ByteView bytes) {
  // Only these two lengths are accepted. Any other length, including an empty file, fails before
  // any byte is read, and the error names the actual size.
  if (bytes.size() != 192 && bytes.size() != 1536) {
    return qn_util::err(qn_util::Error{".pal file is " + std::to_string(bytes.size()) +
                                       " bytes; expected 192 (64 RGB triples) or 1536 (512 triples)"});
  }
  MasterPalette p;
  // Entry i takes bytes 3i, 3i+1 and 3i+2, in file order.
  for (size_t i = 0; i < p.colors.size(); ++i) p.colors[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return p;
}

qn_util::Result<Rgb, qn_util::Error> MasterPalette::parse_hex_color(std::string_view text) {
  const std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
  Rgb rgb{};
  bool ok = digits.size() == 6;
  // Each channel is two hex digits, high first. For "#FF8000", FF gives 15*16+15 = 255, then 80
  // gives 128 and 00 gives 0. A leading '#' is optional. A length other than six or any non-hex
  // digit stops the loop and fails.
  for (size_t i = 0; ok && i < 3; ++i) {
    const auto hi = qn_util::hex_digit_value(digits[2 * i]);
    const auto lo = qn_util::hex_digit_value(digits[2 * i + 1]);
    ok = hi && lo;
    if (ok) rgb[i] = static_cast<uint8_t>(*hi * 16 + *lo);
  }
  if (!ok) return qn_util::err(qn_util::Error{"\"" + std::string(text) + "\" is not a #RRGGBB colour"});
  return rgb;
}

}  // namespace qn_render::palette
