// Arbitrary bytes into the side-view parser: an area or an error, never a crash. An area
// whose columns fit re-encodes to no more bytes than it was read from and parses back to
// the same commands; its grid keeps to the cell codes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qn_rando/sideview.hpp"

namespace {

using namespace qn_rando::sideview;

void check(qn_util::ByteView bytes) {
  const SideviewResult<Parsed> parsed = Sideview::parse_with_offsets(bytes);
  if (!parsed) return;
  const Sideview& sv = parsed->sideview;
  if (parsed->offsets.size() != sv.commands.size()) __builtin_trap();
  for (size_t off : parsed->offsets)
    if (off < 4 || off >= bytes[0]) __builtin_trap();

  const std::array<uint8_t, 32> floors = {0x7E, 0x02, 0x40, 0x7E, 0x12, 0x34, 0x56, 0x78};
  for (uint8_t set = 0; set < 3; ++set) {
    const Grid g = sv.grid(set, floors);
    for (uint8_t c : g.cells)
      if (c > Grid::HAZARD) __builtin_trap();
    for (uint8_t col : g.open_bottom_columns(0, 64))
      if (col >= g.width) __builtin_trap();
  }

  const bool fits = std::all_of(sv.commands.begin(), sv.commands.end(), [](const Command& c) { return c.column < 64; });
  const SideviewResult<qn_util::Bytes> encoded = sv.encode();
  if (!fits) {
    if (encoded) __builtin_trap();
    return;
  }
  if (!encoded || encoded->size() > bytes[0]) __builtin_trap();
  const SideviewResult<Parsed> again = Sideview::parse_with_offsets(*encoded);
  if (!again || again->sideview.commands != sv.commands) __builtin_trap();
  if (!std::equal(sv.header.begin() + 1, sv.header.end(), again->sideview.header.begin() + 1)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qn_util::ByteView bytes(data, size);
  check(bytes);
  // Random bytes rarely carry a fitting length byte: also read them as if they did.
  if (size >= 1 && size <= 255) {
    qn_util::Bytes fixed(bytes.begin(), bytes.end());
    fixed[0] = static_cast<uint8_t>(size);
    check(fixed);
  }
  return 0;
}
