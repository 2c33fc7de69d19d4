#pragma once
// Brightness, saturation, blur and bloom over a finished RGBA picture.

#include <cstdint>
#include <span>
#include <vector>

#include "qn_core/enh/display.hpp"

namespace qn_native::display_enh {

struct PostFx {
  // 16-bit red, green, blue per pixel after each blur pass, kept from frame to frame.
  std::vector<uint16_t> h_pass;
  std::vector<uint16_t> v_pass;
  std::vector<uint32_t> column_sums;  // the vertical pass's running sums, one row of them

  // In place. Does nothing unless effects are enabled, the buffer holds width x height pixels
  // and one of brightness, saturation, bloom and blur is set. Alpha is left alone.
  void apply(std::span<uint8_t> rgba, uint32_t width, uint32_t height, const qn_core::enh::display::DisplayEnh& enh);
  // Whether the options change pictures at all.
  static bool changes_picture(const qn_core::enh::display::DisplayEnh& enh);
};

}  // namespace qn_native::display_enh
