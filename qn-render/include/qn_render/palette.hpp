#pragma once
// The 64-colour master palette that turns the console's 6-bit colour indices into RGB.

#include <array>
#include <cstdint>
#include <string_view>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_render::palette {

using Rgb = std::array<uint8_t, 3>;

struct MasterPalette {
  std::array<Rgb, 64> colors{};  // entry i is console colour index i

  // The console side's own colours; what a pack without a palette is drawn with.
  static MasterPalette builtin();

  // A headless ".pal" file: 64 RGB triples (192 bytes), or 512 triples (1536 bytes) of which
  // only the first 64 are used.
  static qn_util::Result<MasterPalette, qn_util::Error> from_pal_bytes(qn_util::ByteView bytes);

  // "#RRGGBB" or "RRGGBB", hex digits of either case.
  static qn_util::Result<Rgb, qn_util::Error> parse_hex_color(std::string_view text);

  friend bool operator==(const MasterPalette&, const MasterPalette&) = default;
};

}  // namespace qn_render::palette
