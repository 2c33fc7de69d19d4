#pragma once
// Brightness, saturation, blur and bloom over a finished RGBA picture.

#include <cstdint>
#include <span>
#include <vector>

#include "qn_core/enh/display.hpp"

namespace qn_native::display_enh {

// The blur's scratch rows for one width of values. The blur runs one output row at a time so
// its scratch stays in the cache: the horizontal pass keeps only the 2r + 2 rows around the
// current one (a ring), the vertical pass one row of running sums and the blurred row itself.
// Rows keep the picture's RGBA layout (the alpha lane is carried along and ignored), so every
// pass is a plain loop over lanes.
template <class Value, class Sum>
struct BlurRows {
  std::vector<Sum> padded_row;   // one source row widened, its edge pixels repeated r times
  std::vector<Sum> row_sums;     // the horizontal window sums of that row
  std::vector<Value> h_pass;     // ring of horizontally blurred rows
  std::vector<Sum> column_sums;  // the vertical window sums
  std::vector<Value> v_pass;     // the blurred row being coloured
};

struct PostFx {
  // Kept from frame to frame. Radii up to 127 (pictures below 30,720 rows) blur in 8-bit
  // values with 16-bit sums; larger ones need the wide rows.
  BlurRows<uint8_t, uint16_t> rows;
  BlurRows<uint16_t, uint32_t> wide_rows;
  // The loops use the widest vectors the processor has; tests set this to check the loops
  // every processor runs as well.
  bool baseline_vectors = false;

  // In place. Does nothing unless effects are enabled, the buffer holds width x height pixels
  // and one of brightness, saturation, bloom and blur is set. Alpha is left alone.
  void apply(std::span<uint8_t> rgba, uint32_t width, uint32_t height, const qn_core::enh::display::DisplayEnh& enh);
  // The same from `in` into `out` (the same size as `in`; it may be `in` itself): `out` gets
  // in's pixels whenever `apply` would leave them alone, so one pass replaces copy-then-apply.
  void apply(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t width, uint32_t height,
             const qn_core::enh::display::DisplayEnh& enh);
  // Whether the options change pictures at all.
  static bool changes_picture(const qn_core::enh::display::DisplayEnh& enh);
};

}  // namespace qn_native::display_enh
