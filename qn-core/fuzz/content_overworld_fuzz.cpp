// The overworld paint's window functions on any map window, edit list and undo record (the
// map and the record are PRG-RAM that save states and peers bring): sizes never change, the
// record stays within its cells, and painting then unpainting with nothing in between gives
// a map of whole rows back wherever the bytes pushed off its end were padding.
//
// Input: region, edit count, three bytes per edit (row, column, tile), the 168 undo bytes,
// then the window.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "qn_core/enh/content_overworld.hpp"

namespace {

namespace ow = qn_core::enh::content_overworld;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "content_overworld_fuzz: %s\n", what);
  std::abort();
}

size_t rows_end(qn_util::ByteView map, size_t rows) {
  const auto spans = ow::row_spans(map, rows);
  return spans.empty() ? 0 : spans.back().end;
}

// Every row but the last holds 64 tiles, as the game's own maps do. A short row takes in
// the first bytes of the next one when painting splits them, so its bounds can move.
bool whole_rows(qn_util::ByteView map, size_t rows) {
  const auto spans = ow::row_spans(map, rows);
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    unsigned tiles = 0;
    for (size_t k = spans[i].start; k < spans[i].end; ++k) tiles += (map[k] >> 4) + 1u;
    if (tiles != 64) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const auto region = static_cast<uint8_t>(next() & 3);
  const size_t rows = ow::region_rows(region);
  ow::Plan plan;
  std::vector<ow::Edit> raw;
  for (unsigned n = next() % 65; n > 0; --n) {
    const ow::Edit e{next(), next(), next()};
    raw.push_back(e);
    plan.tile_edits.push_back({region, e.row, e.col, static_cast<uint8_t>(e.tile & 0x0F)});
  }
  qn_util::Bytes undo(ow::UNDO_LIMIT);
  for (uint8_t& b : undo) b = next();
  const qn_util::ByteView window(data + at, size - at);

  const auto list = ow::edits(plan, region);
  for (size_t i = 0; i < list.size(); ++i) {
    require(list[i].row < rows && list[i].col < 64 && list[i].tile < 16, "an edit off the map");
    if (i > 0) require(std::tie(list[i - 1].row, list[i - 1].col) < std::tie(list[i].row, list[i].col), "edits out of order");
  }

  // Edits as they come, out of order and off the map: nothing but the sizes is promised.
  const ow::Painted loose = ow::paint_window(window, rows, raw);
  require(loose.window.size() == window.size() && loose.undo.size() <= ow::UNDO_LIMIT, "loose edits: sizes");

  const ow::Painted p = ow::paint_window(window, rows, list);
  require(p.window.size() == window.size() && p.undo.size() <= ow::UNDO_LIMIT, "sizes");
  if (p.undo[0] == 0) {
    require(std::equal(p.window.begin(), p.window.end(), window.begin(), window.end()), "nothing painted, yet changed");
  } else {
    const auto back = ow::unpaint_window(p.window, rows, p.undo).window;
    require(back && back->size() == window.size(), "its own record refused");
    const size_t growth = rows_end(p.window, rows) - rows_end(window, rows);
    const bool pushed_off_padding =
        std::all_of(window.end() - static_cast<ptrdiff_t>(growth), window.end(), [](uint8_t b) { return b == ow::PAD_BYTE; });
    if (pushed_off_padding && whole_rows(window, rows))
      require(std::equal(back->begin(), back->end(), window.begin(), window.end()), "paint then unpaint changed the map");
  }

  if (const auto any = ow::unpaint_window(window, rows, undo).window) require(any->size() == window.size(), "unpaint: size");
  return 0;
}
