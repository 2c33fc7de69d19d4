#include "qn_ppu/record.hpp"

#include <algorithm>

#include "qn_util/result.hpp"

namespace qn_ppu::record {

FrameRecord::FrameRecord() : lines(LINES) { sprites.reserve(INITIAL_SPRITE_ROOM); }

std::span<const SpriteRef> FrameRecord::sprites_on(size_t line) const {
  // Unreachable from any input: the callers walk the record's 240 lines.
  if (line >= LINES) qn_util::fatal("FrameRecord::sprites_on: line " + std::to_string(line) + " out of range");
  const LineRecord& l = lines[line];
  if (!l.rendered) return {};
  // Stale or hand-made lines may point past the list; clamp rather than trust them.
  const size_t end = std::min<size_t>(size_t{l.sprite_start} + l.sprite_count, sprites.size());
  const size_t start = std::min<size_t>(l.sprite_start, end);
  return std::span<const SpriteRef>(sprites).subspan(start, end - start);
}

void FrameRecord::clear() {
  for (LineRecord& l : lines) l.rendered = 0;
  sprites.clear();
  rendered_lines = 0;
}

}  // namespace qn_ppu::record
