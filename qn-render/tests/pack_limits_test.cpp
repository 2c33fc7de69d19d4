// Every numeric limit of the pack loader, each at the last value it accepts and the first it
// refuses: a limit moved by one, or a comparison turned from > into >=, fails here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pack_fixture.hpp"
#include "png_craft.hpp"

namespace qn_render::pack {
namespace {

using pack_fixture::MemoryPack;
using pack_fixture::palette_with_first;
using qn_util::Bytes;

// A PNG of w x h opaque pixels, written without our encoder so that sizes past its own limit
// can be made.
Bytes raw_png(uint32_t w, uint32_t h) {
  // Each scanline is filter byte 0 (PNG's None filter) followed by w RGBA pixels, so a row is 1 +
  // 4*w bytes; the 4097x1 image is one row of 16389 bytes.
  Bytes rows;
  for (uint32_t y = 0; y < h; ++y) {
    rows.push_back(0);
    for (uint32_t x = 0; x < w; ++x) rows.insert(rows.end(), {10, 20, 30, 255});
  }
  // Bit depth 8 with colour type 6 is PNG's 8-bit RGBA, which matches the four bytes written per
  // pixel above.
  return png_craft::png_file(png_craft::ihdr(w, h, 8, 6), {}, rows);
}

// Builds every file any limit's manifest can name. page.png is a 128x128 page sheet, f.png gives
// the 16x16 room for the cell-edge cases, b.png the 24x24 room for the bleed cases and l.png the
// 8x8 layer image. Each limit gets a fresh copy of this set.
MemoryPack files() {
  MemoryPack p;
  p.files["page.png"] = pack_fixture::one_cell_page_sheet();
  p.files["f.png"] = pack_fixture::solid_png(16, 16);
  p.files["b.png"] = pack_fixture::solid_png(24, 24);
  p.files["l.png"] = pack_fixture::solid_png(8, 8);
  // Both sides of the 4096 limit are built, in width (w*.png, one row high) and in height (h*.png,
  // one column wide).
  for (const uint32_t side : {4096u, 4097u}) {
    p.files["w" + std::to_string(side) + ".png"] = raw_png(side, 1);
    p.files["h" + std::to_string(side) + ".png"] = raw_png(1, side);
  }
  return p;
}

// rest must supply the remaining members with no leading comma; the closing brace is added here.
// scale is fixed at 1, so the scale limits build their own header instead.
std::string manifest(const std::string& rest) { return R"({"version": 1, "name": "t", "scale": 1, )" + rest + "}"; }

// The manifest with `@` replaced by the value.
std::function<std::string(const std::string&)> at(const std::string& rest) {
  // The manifest is built before the substitution, so '@' may sit anywhere in rest. Only the first
  // '@' is replaced, and rest must contain one. For example, at(R"("scroll": @)")("101") yields
  // ..."scale": 1, "scroll": 101}.
  return [rest](const std::string& value) {
    std::string m = manifest(rest);
    m.replace(m.find('@'), 1, value);
    return m;
  };
}

// An animated layer of n frames.
std::string frames(const std::string& n) {
  // std::stoi turns the accepted "256" and the refused "257" into that many copies of "l.png",
  // with a comma before every copy but the first.
  std::string list;
  for (int i = 0; i < std::stoi(n); ++i) list += std::string(i ? ", " : "") + "\"l.png\"";
  // fps 10 lies inside the animated range, so only the frame count can cause a refusal.
  return manifest(R"("layers": [{"frames": [)" + list + R"(], "fps": 10}])");
}

// make turns a value string into a whole manifest. accepted must load, and refused must fail with
// exactly message.
struct Limit {
  const char* name;
  std::function<std::string(const std::string&)> make;
  std::string accepted, refused;
  std::string message;  // the refusal's
};

TEST(PackLimits, EachAtItsLastAcceptedAndFirstRefusedValue) {
  const std::string free_f = R"("sheets": [{"file": "f.png"}], )";
  const std::string free_b = R"("sheets": [{"file": "b.png"}], )";
  const std::string layer = R"("layers": [{"file": "l.png", )";
  const std::string tile_in_layer = layer + R"("when": {"background_tile": )";
  const auto header = [](const std::string& scale) { return R"({"version": 1, "name": "t", "scale": )" + scale + "}"; };
  // The edge cases trace like this. An 8 px cell at x=8 in the 16 px f.png ends at 16 and fits,
  // while at x=9 it ends at 17. In the 24 px b.png, a cell at x=7 with left bleed 7 starts at 0,
  // and with bleed 8 it starts at -1. A cell at y=9 ends at 17; bottom bleed 7 reaches 24, and
  // bleed 8 reaches 25. Refused values such as 240.5 and 0.99 show that fps and drift are compared
  // without rounding to integers.
  const std::vector<Limit> limits = {
      // The header.
      {"largest scale", header, "8", "9", R"(pack.json: "scale" is 9; must be an integer 1..=8)"},
      {"smallest scale", header, "1", "0", R"(pack.json: "scale" is 0; must be an integer 1..=8)"},
      {"alpha threshold", at(R"("alpha_threshold": @)"), "255", "256",
       R"(pack.json: "alpha_threshold" is 256; must be 0..=255)"},
      {"palette channel", [](const std::string& v) { return manifest(palette_with_first("[0, 0, " + v + "]")); },
       "255", "256", "pack.json palette: entry 0: channels must be integers 0..=255"},
      // Sheets.
      {"sheet page", at(R"("sheets": [{"file": "page.png", "page": @}])"), "31", "32",
       R"(pack.json sheets[0] ("page.png"): page 32 out of range (0..=31))"},
      {"sheet colour", at(R"("sheets": [{"file": "f.png", "colors": [1, 2, @]}])"), "63", "64",
       R"(pack.json sheets[0] ("f.png"): colour 64 is not an NES colour index (0..=63))"},
      {"image width", at(R"("sheets": [{"file": "w@.png"}])"), "4096", "4097",
       "w4097.png: image is 4097x1; sheets may be at most 4096x4096"},
      {"image height", at(R"("layers": [{"file": "h@.png"}])"), "4096", "4097",
       "h4097.png: image is 1x4097; sheets may be at most 4096x4096"},
      // Tiles.
      {"tile page", at(free_f + R"("tiles": [{"page": @, "tile": 0, "sheet": 0, "x": 0, "y": 0}])"), "31", "32",
       "pack.json tiles[0]: page 32 out of range (0..=31)"},
      {"tile number", at(free_f + R"("tiles": [{"page": 0, "tile": @, "sheet": 0, "x": 0, "y": 0}])"), "255", "256",
       "pack.json tiles[0]: tile 256 out of range (0..=255)"},
      {"tile colour", at(free_f + R"("tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 0, "y": 0, "colors": [@, 0, 0]}])"),
       "63", "64", "pack.json tiles[0]: colour 64 is not an NES colour index (0..=63)"},
      {"cell across the right edge", at(free_f + R"("tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": @, "y": 0}])"), "8",
       "9", R"(pack.json tiles[0]: cell at x=9, y=0 (8x8 px) does not fit inside "f.png" (16x16 px))"},
      {"cell across the bottom edge", at(free_f + R"("tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 0, "y": @}])"),
       "8", "9", R"(pack.json tiles[0]: cell at x=0, y=9 (8x8 px) does not fit inside "f.png" (16x16 px))"},
      {"bleed value",
       at(free_b + R"("tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 8, "y": 8, "bleed": [0, @, 0, 0]}])"), "8", "9",
       "pack.json tiles[0]: bleed value 9 out of range (0..=8)"},
      {"bleed past the left edge",
       at(free_b + R"("tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 7, "y": 8, "bleed": [@, 0, 0, 0]}])"), "7", "8",
       R"(pack.json tiles[0]: bleed [8, 0, 0, 0] around the cell at x=7, y=8 does not fit inside "b.png" (24x24 px))"},
      {"bleed past the bottom edge",
       at(free_b + R"("tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 8, "y": 9, "bleed": [0, 0, 0, @]}])"), "7", "8",
       R"(pack.json tiles[0]: bleed [0, 0, 0, 8] around the cell at x=8, y=9 does not fit inside "b.png" (24x24 px))"},
      // Layers.
      {"frames of a layer", frames, "256", "257", R"(pack.json layers[0] ("l.png"): at most 256 frames)"},
      {"highest fps", at(layer + R"("fps": @}])"), "240", "240.5",
       R"(pack.json layers[0] ("l.png"): fps 240.5 out of range (1..=240))"},
      {"lowest fps", at(layer + R"("fps": @}])"), "1", "0.99",
       R"(pack.json layers[0] ("l.png"): fps 0.99 out of range (1..=240))"},
      {"highest fps, animated", at(R"("layers": [{"frames": ["l.png", "l.png"], "fps": @}])"), "240", "240.5",
       R"(pack.json layers[0] ("l.png"): an animated layer needs "fps" 1..=240 (got Some(240.5)))"},
      {"drift to the right", at(layer + R"("drift_x": @}])"), "4096", "4096.5",
       R"(pack.json layers[0] ("l.png"): drift_x 4096.5 out of range (-4096..=4096))"},
      {"drift upward", at(layer + R"("drift_y": @}])"), "-4096", "-4096.5",
       R"(pack.json layers[0] ("l.png"): drift_y -4096.5 out of range (-4096..=4096))"},
      {"scroll", at(layer + R"("scroll": @}])"), "100", "101",
       R"(pack.json layers[0] ("l.png"): scroll 101 out of range (0..=100))"},
      {"background tile x", at(tile_in_layer + R"({"x": @, "y": 0, "page": 0, "tile": 0}}}])"), "255", "256",
       R"(pack.json layers[0] ("l.png"): when.background_tile coordinates require x 0..=255, y 0..=239)"},
      {"background tile y", at(tile_in_layer + R"({"x": 0, "y": @, "page": 0, "tile": 0}}}])"), "239", "240",
       R"(pack.json layers[0] ("l.png"): when.background_tile coordinates require x 0..=255, y 0..=239)"},
      {"background tile page", at(tile_in_layer + R"({"x": 0, "y": 0, "page": @, "tile": 0}}}])"), "31", "32",
       R"(pack.json layers[0] ("l.png").when.background_tile: page 32 out of range (0..=31))"},
      {"background tile number", at(tile_in_layer + R"({"x": 0, "y": 0, "page": 0, "tile": @}}}])"), "255", "256",
       R"(pack.json layers[0] ("l.png").when.background_tile: tile 256 out of range (0..=255))"},
      {"background tile colour", at(tile_in_layer + R"([0, 0, 0, 0, [0, @, 0]]}}])"), "63", "64",
       R"(pack.json layers[0] ("l.png").when.background_tile: colour 64 is not an NES colour index (0..=63))"},
      {"page over tiles", at(layer + R"("depth": "front", "over_tiles": [[0, 1], [@, 0]]}])"), "31", "32",
       R"(pack.json layers[0] ("l.png"): page 32 out of range (0..=31))"},
      {"tile over tiles", at(layer + R"("depth": "front", "over_tiles": [[0, 1], [0, @]]}])"), "255", "256",
       R"(pack.json layers[0] ("l.png"): tile 256 out of range (0..=255))"},
      {"layer x, right", at(layer + R"("x": @}])"), "65536", "65537", R"(pack.json layers[0] ("l.png"): x 65537 out of range)"},
      {"layer x, left", at(layer + R"("x": @}])"), "-65536", "-65537",
       R"(pack.json layers[0] ("l.png"): x -65537 out of range)"},
      {"layer y, down", at(layer + R"("y": @}])"), "65536", "65537", R"(pack.json layers[0] ("l.png"): y 65537 out of range)"},
      {"layer y, up", at(layer + R"("y": @}])"), "-65536", "-65537",
       R"(pack.json layers[0] ("l.png"): y -65537 out of range)"},
      {"world", at(layer + R"("when": {"world": @}}])"), "255", "256",
       R"(pack.json layers[0] ("l.png"): when.world 256 out of range (0..=255))"},
      {"region", at(layer + R"("when": {"region": @}}])"), "255", "256",
       R"(pack.json layers[0] ("l.png"): when.region 256 out of range (0..=255))"},
      {"scene", at(layer + R"("when": {"scene": @}}])"), "255", "256",
       R"(pack.json layers[0] ("l.png"): when.scene 256 out of range (0..=255))"},
      {"vertical room", at(layer + R"("when": {"vroom": @}}])"), "65535", "65536",
       R"(pack.json layers[0] ("l.png"): when.vroom 65536 out of range (0..=65535))"},
  };
  // Both values go through the same MemoryPack; load rewrites pack.json, so the second load sees
  // only the refused manifest.
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.name);
    MemoryPack p = files();
    const auto accepted = p.load(l.make(l.accepted));
    // gtest evaluates the streamed text only when the expectation fails, so error() is reached
    // only for a failed load.
    EXPECT_TRUE(accepted.ok()) << l.accepted << ": " << accepted.error().message();
    const auto refused = p.load(l.make(l.refused));
    // This is an ASSERT because the next line reads error(), which needs a failed result; an
    // unexpected success ends the whole test here.
    ASSERT_FALSE(refused.ok()) << l.refused;
    EXPECT_EQ(refused.error().message(), l.message);
  }
}

// 65535 distinct image files are the most a pack may name; the next is refused before it is
// read.
TEST(PackLimits, DistinctImages) {
  MemoryPack p;
  const Bytes one = pack_fixture::solid_png(1, 1);
  std::string list;
  // The <= runs MAX_IMAGES + 1 times, naming 0.png through MAX_IMAGES.png, one more than allowed.
  // All of them share the same bytes but are distinct by path.
  for (size_t i = 0; i <= MAX_IMAGES; ++i) {
    const std::string name = std::to_string(i) + ".png";
    p.files[name] = one;
    list += std::string(i ? ", " : "") + R"({"file": ")" + name + R"("})";
  }
  const auto all = p.load(manifest(R"("sheets": [)" + list + "]"));
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().message(), R"(pack.json sheets[65535] ("65535.png"): too many distinct sheet files)");
  // Zero reads of the surplus file show that the count is checked before the file is fetched.
  // operator[] also yields 0 for a path never looked up.
  EXPECT_EQ((*p.reads)["65535.png"], 0);
  // Cutting at the last ", " drops exactly the final entry, leaving MAX_IMAGES sheets.
  list.resize(list.rfind(", "));
  const auto most = p.load(manifest(R"("sheets": [)" + list + "]"));
  ASSERT_TRUE(most.ok()) << most.error().message();
  // One image is held per distinct file.
  EXPECT_EQ(most->images.size(), MAX_IMAGES);
}

}  // namespace
}  // namespace qn_render::pack
