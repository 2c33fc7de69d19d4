// Master-palette files and hex colours as a user gives them: any bytes as a .pal file, the
// same bytes widened or cut to each accepted size, and any text as a colour, which when
// accepted formats back to a text that reads as the same colour.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "qn_render/palette.hpp"

namespace {

using qn_render::palette::MasterPalette;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void color(std::string_view text) {
  auto c = MasterPalette::parse_hex_color(text);
  if (!c) {
    require(!c.error().message().empty());
    return;
  }
  char again[8];
  std::snprintf(again, sizeof again, "#%02x%02X%02x", (*c)[0], (*c)[1], (*c)[2]);
  auto back = MasterPalette::parse_hex_color(again);
  require(back.ok() && *back == *c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qn_util::ByteView input(data, size);
  if (auto p = MasterPalette::from_pal_bytes(input); !p) require(!p.error().message().empty());
  for (size_t want : {size_t{192}, size_t{1536}}) {
    qn_util::Bytes pal(input.begin(), input.end());
    pal.resize(want, size ? data[0] : 0);
    auto p = MasterPalette::from_pal_bytes(pal);
    require(p.ok());
    for (size_t i = 0; i < 64; ++i)
      require(p->colors[i] == qn_render::palette::Rgb{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]});
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  color(text);
  color("#" + std::string(text.substr(0, 6)));
  return 0;
}
