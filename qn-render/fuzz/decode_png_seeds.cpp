// Seeds for the PNG decode target: whole files as the project writes them (the indexed
// frame writer, and hand-built files of other colour types), and control inputs for the
// target's own builder — mode, layout, width and height bytes, then pixel bytes — one per
// colour type and depth, plain and interlaced.
#include "../tests/png_craft.hpp"
#include "fuzz_seeds.hpp"
#include "qn_ppu/png.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  qn_util::Bytes pixels(24 * 10);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 64);
  auto indexed = qn_ppu::png::encode_indexed_png_wh(24, 10, pixels);
  if (!indexed) return 1;
  qn_fuzz::write_seed(dir, "indexed.png", *indexed);

  namespace craft = qn_render::png_craft;
  qn_util::Bytes rgba_rows;
  for (int y = 0; y < 3; ++y) {
    rgba_rows.push_back(static_cast<uint8_t>(y));  // filters none, sub, up
    for (int x = 0; x < 4 * 4; ++x) rgba_rows.push_back(static_cast<uint8_t>(x * 17 + y));
  }
  qn_fuzz::write_seed(dir, "rgba.png", craft::png_file(craft::ihdr(4, 3, 8, 6), {}, rgba_rows));
  qn_util::Bytes gray_rows;
  for (int y = 0; y < 2; ++y) {
    gray_rows.push_back(4);  // Paeth
    for (int x = 0; x < 2 * 5; ++x) gray_rows.push_back(static_cast<uint8_t>(x * 31 + y));
  }
  qn_fuzz::write_seed(dir, "gray16-trns.png",
                      craft::png_file(craft::ihdr(5, 2, 16, 0), {{"tRNS", {0x00, 0x3E}}}, gray_rows));

  for (uint8_t layout = 0; layout < 15; ++layout) {
    for (uint8_t mode : {0x00, 0x01, 0x21}) {
      qn_util::Bytes control = {mode, layout, 9, 5, 3};
      for (int i = 0; i < 48; ++i) control.push_back(static_cast<uint8_t>(i * 29 + layout));
      qn_fuzz::write_seed(dir, "built-" + std::to_string(layout) + "-" + std::to_string(mode), control);
    }
  }
  return 0;
}
