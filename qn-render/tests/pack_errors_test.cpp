// Every message a pack load can end with, in the order the loader checks, with exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack_fixture.hpp"
#include "png_craft.hpp"

namespace qn_render::pack {
namespace {

using pack_fixture::MemoryPack;
using pack_fixture::palette_with_first;
using qn_util::Bytes;

// Appends rest after a comma only when it is non-empty. A rest that sets a header field again
// gives a duplicate key, which the first case relies on.
std::string manifest(const std::string& rest, int scale = 1) {
  return R"({"version": 1, "name": "t", "scale": )" + std::to_string(scale) + (rest.empty() ? "" : ", " + rest) + "}";
}

// Images every case may name.
MemoryPack files() {
  // MemoryPack keeps files by path in memory, and the loader reads them from there instead of from
  // a disk.
  MemoryPack p;
  // sheets/a.png is the page-0 sheet that sheet_a names. The duplicate-definition case places tile
  // 5 on it a second time.
  p.files["sheets/a.png"] = pack_fixture::one_cell_page_sheet();
  // 16x16 holds four 8x8 cells at scale 1, so a cell at x=9 ends at 17, one column past the edge.
  p.files["f.png"] = pack_fixture::solid_png(16, 16);
  p.files["l.png"] = pack_fixture::solid_png(8, 8);
  // 16 px wide where l.png is 8, so an animation mixing them has frames of two sizes.
  p.files["l2.png"] = pack_fixture::solid_png(16, 8);
  // 256 px is 16 cells of 16 px, right for a page sheet at scale 2. At scale 3 a page sheet must
  // be 16 x 24 = 384.
  p.files["big.png"] = pack_fixture::solid_png(256, 256);
  // At scale 2 a cell is 16 px, so x=240 ends exactly at 256, and a right bleed of 1 reaches 257.
  p.files["w.png"] = pack_fixture::solid_png(256, 16);
  // One byte more than 192 (64 triples), and neither of the two accepted lengths.
  p.files["p.pal"] = Bytes(193, 0);
  // Seven bytes, fewer than a PNG signature, so the decoder runs out of input.
  p.files["bad.png"] = Bytes{'n', 'o', 't', ' ', 'p', 'n', 'g'};
  // The IHDR declares 4097x1, 8-bit RGBA (colour type 6). The data is one row: a filter byte plus
  // 4097 four-byte pixels. That is one column over the 4096 limit.
  p.files["wide.png"] = png_craft::png_file(png_craft::ihdr(4097, 1, 8, 6), {}, Bytes(1 + 4097 * 4, 0));
  return p;
}

// Manifest text and the exact message the load must end with.
struct Case {
  std::string manifest;
  std::string message;
};

// Many manifests carry several faults, and the expected text names only the one checked first. For
// example, the format case also has scale 9 and a bad sprite_alpha. Reordering the loader's checks
// therefore changes these results.
TEST(PackErrors, EveryMessageInCheckOrder) {
  // A page sheet on page 0, so its cells occupy tiles 0..255 of that page.
  const std::string sheet_a = R"("sheets": [{"file": "sheets/a.png", "page": 0}])";
  // A free sheet that tile cases refer to as index 0 or by the name "f.png".
  const std::string free_f = R"("sheets": [{"file": "f.png"}])";
  // Several numeric cases derive from the files above. The largest 64-bit x is still reported in
  // full as not fitting. In the w.png case at scale 2, a bleed of 1 takes the cell from 256 to 257
  // px. A page 32, tile 256, sheet 9 tile reports only the page.
  const std::vector<Case> cases = {
      // Json: the reader's own text with its position.
      {manifest(R"("scale": 2)"), "pack.json: invalid JSON: duplicate field `scale` at line 1 column 41"},
      {manifest(R"("actor_clips": [{"character": "hero", "name": "walk", "fps": 0, "frames": []}])"),
       "pack.json: invalid JSON: actor_clips hero/walk: fps must be 1..240 and frames 1..4096"},
      // Header checks, each winning over the ones after it.
      {manifest(R"("format": "qnrs-hdpack ", "sprite_alpha": "x")", 9),
       R"(pack.json: "format" is "qnrs-hdpack ", expected "qnrs-hdpack")"},
      {R"({"version": 2, "name": "t", "scale": 9})", R"(pack.json: "version" is 2; this build reads version 1)"},
      {manifest("", 9), R"(pack.json: "scale" is 9; must be an integer 1..=8)"},
      {manifest("", 0), R"(pack.json: "scale" is 0; must be an integer 1..=8)"},
      {manifest(R"("alpha_threshold": 256, "palette": [])"), R"(pack.json: "alpha_threshold" is 256; must be 0..=255)"},
      {manifest(R"("palette": "p.pal")"),
       "pack.json palette: p.pal: .pal file is 193 bytes; expected 192 (64 RGB triples) or 1536 (512 triples)"},
      {manifest(R"("palette": "../p.pal")"),
       R"(pack.json palette: path "../p.pal" must be relative to pack.json without "..")"},
      {manifest(R"("palette": "#000000")"), R"(cannot read "#000000": no such file)"},
      {manifest(R"("palette": [[255, 0, 0]])"), "pack.json palette: inline palette has 1 entries; expected 64"},
      {manifest(palette_with_first("[255, 0, 256]")), "pack.json palette: entry 0: channels must be integers 0..=255"},
      {manifest(palette_with_first("[1.0, 0, 0]")), "pack.json palette: entry 0: channels must be integers 0..=255"},
      {manifest(palette_with_first("[255, 0]")), R"(pack.json palette: entry 0: expected "#RRGGBB" or [r, g, b])"},
      {manifest(palette_with_first("[255, 0, 0, 0]")), R"(pack.json palette: entry 0: expected "#RRGGBB" or [r, g, b])"},
      {manifest(palette_with_first("\"#12345\"")), R"(pack.json palette: entry 0: "#12345" is not a #RRGGBB colour)"},
      {manifest(R"("groups": [], "sprite_alpha": "x")"), R"(pack.json groups: "groups" must be a JSON object)"},
      {manifest(R"("sprite_alpha": "NES")"), R"(pack.json: "sprite_alpha" is "NES", expected "nes" or "art")"},
      // Sheets.
      {manifest(R"("sheets": [{"file": "../a.png", "scale": 2}])"),
       R"(pack.json sheets[0] ("../a.png"): path "../a.png" must be relative to pack.json without "..")"},
      {manifest(R"("sheets": [{"file": "f.png", "scale": 2, "colors": [99]}])"),
       R"(pack.json sheets[0] ("f.png"): sheet scale 2 does not match pack scale 1)"},
      {manifest(R"("sheets": [{"file": "f.png", "colors": [1, 2], "page": 99}])"),
       R"(pack.json sheets[0] ("f.png"): "colors" has 2 values; expected 3 NES colour indices)"},
      {manifest(R"("sheets": [{"file": "f.png", "colors": [1, 64, 99]}])"),
       R"(pack.json sheets[0] ("f.png"): colour 64 is not an NES colour index (0..=63))"},
      {manifest(R"("sheets": [{"file": "f.png", "page": 32}])"),
       R"(pack.json sheets[0] ("f.png"): page 32 out of range (0..=31))"},
      {manifest(R"("sheets": [{"file": "f.png", "layout": "page"}])"),
       R"(pack.json sheets[0] ("f.png"): layout "page" needs a "page" number)"},
      {manifest(R"("sheets": [{"file": "f.png", "layout": "free", "page": 0}])"),
       R"(pack.json sheets[0] ("f.png"): layout "free" must not set "page"; place cells with tiles[])"},
      {manifest(R"("sheets": [{"file": "missing.png", "layout": "Page"}])"),
       R"(pack.json sheets[0] ("missing.png"): unknown layout "Page" (expected "page" or "free"))"},
      {manifest(R"("sheets": [{"file": "missing.png"}])"), R"(cannot read "missing.png": no such file)"},
      {manifest(R"("sheets": [{"file": "bad.png"}])"), "bad.png: not a readable PNG: end of stream"},
      {manifest(R"("sheets": [{"file": "wide.png"}])"), "wide.png: image is 4097x1; sheets may be at most 4096x4096"},
      {manifest(R"("sheets": [{"file": "big.png", "page": 0}])", 3),
       "big.png: page sheet is 256x256 px; at scale 3 it must be 384x384 (16x16 cells of 24 px)"},
      // Tiles.
      {manifest(free_f + R"(, "tiles": [{"page": 32, "tile": 256, "sheet": 9, "x": 0, "y": 0}])"),
       "pack.json tiles[0]: page 32 out of range (0..=31)"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 256, "sheet": 9, "x": 0, "y": 0}])"),
       "pack.json tiles[0]: tile 256 out of range (0..=255)"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": 1, "x": 0, "y": 0}])"),
       "pack.json tiles[0]: sheet index 1 out of range (1 sheets listed)"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": "../f.png", "x": 0, "y": 0}])"),
       R"(pack.json tiles[0]: sheet "../f.png" is not listed in sheets[])"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 0, "y": 0, "colors": [70, 0, 0]}])"),
       "pack.json tiles[0]: colour 70 is not an NES colour index (0..=63)"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 9, "y": 0, "bleed": [9]}])"),
       R"(pack.json tiles[0]: cell at x=9, y=0 (8x8 px) does not fit inside "f.png" (16x16 px))"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 18446744073709551615, "y": 0}])"),
       R"(pack.json tiles[0]: cell at x=18446744073709551615, y=0 (8x8 px) does not fit inside "f.png" (16x16 px))"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 0, "y": 0, "bleed": [9, 0, 0, 0]}])"),
       "pack.json tiles[0]: bleed value 9 out of range (0..=8)"},
      {manifest(free_f + R"(, "tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 0, "y": 0, "bleed": [0, 0, 1]}])"),
       "pack.json tiles[0]: bleed has 3 values, expected [left, top, right, bottom]"},
      {manifest(R"("sheets": [{"file": "w.png"}], "tiles": [{"page": 0, "tile": 0, "sheet": 0, "x": 240, "y": 0,
                   "bleed": [0, 0, 1, 0]}])",
                2),
       R"(pack.json tiles[0]: bleed [0, 0, 1, 0] around the cell at x=240, y=0 does not fit inside "w.png" (256x16 px))"},
      {manifest(sheet_a + R"(, "tiles": [{"page": 0, "tile": 5, "sheet": 0, "x": 0, "y": 0}])"),
       R"(page 0 tile 5 (any palette) is defined twice: by sheets[0] ("sheets/a.png") cell 5 (col 5, row 0) and by tiles[0] ("sheets/a.png" x=0, y=0))"},
      {manifest(free_f + R"(, "tiles": [{"page": 3, "tile": 7, "sheet": 0, "x": 0, "y": 0, "colors": [1, 2, 3]},
                                        {"page": 3, "tile": 7, "sheet": "f.png", "x": 8, "y": 8, "colors": [1, 2, 3]}])"),
       R"(page 3 tile 7 (colors [1, 2, 3]) is defined twice: by tiles[0] ("f.png" x=0, y=0) and by tiles[1] ("f.png" x=8, y=8))"},
      // Layers.
      {manifest(R"("layers": [{"file": "l.png", "frames": ["l.png"], "fps": 0}])"),
       R"(pack.json layers[0] ("l.png"): give "file" or "frames", not both)"},
      {manifest(R"("layers": [{"file": "l.png", "fps": 300}])"),
       R"(pack.json layers[0] ("l.png"): fps 300 out of range (1..=240))"},
      {manifest(R"("layers": [{"frames": ["l.png"], "fps": 0.5}])"),
       R"(pack.json layers[0] ("l.png"): fps 0.5 out of range (1..=240))"},
      {manifest(R"("layers": [{"frames": ["l.png", "l.png"], "fps": 300}])"),
       R"(pack.json layers[0] ("l.png"): an animated layer needs "fps" 1..=240 (got Some(300.0)))"},
      {manifest(R"("layers": [{"frames": ["l.png", "l.png", "l.png"]}])"),
       R"(pack.json layers[0] ("l.png"): an animated layer needs "fps" 1..=240 (got None))"},
      {manifest(R"("layers": [{"file": "l.png", "drift_x": 4096, "drift_y": -4096.5}])"),
       R"(pack.json layers[0] ("l.png"): drift_y -4096.5 out of range (-4096..=4096))"},
      {manifest(R"("layers": [{"depth": "front"}])"),
       R"(pack.json layers[0] (""): path "" must be relative to pack.json without "..")"},
      {manifest(R"("layers": [{"file": "l.png", "depth": "middle"}])"),
       R"(pack.json layers[0] ("l.png"): unknown depth "middle" (expected "back" or "front"))"},
      {manifest(R"("layers": [{"file": "l.png", "scroll": 101}])"),
       R"(pack.json layers[0] ("l.png"): scroll 101 out of range (0..=100))"},
      {manifest(R"("layers": [{"file": "l.png", "when": {"background_tile": {"x": 0, "y": 240, "page": 0, "tile": 0}}}])"),
       R"(pack.json layers[0] ("l.png"): when.background_tile coordinates require x 0..=255, y 0..=239)"},
      {manifest(R"("layers": [{"file": "l.png", "when": {"background_tile": {"x": 0, "y": 0, "page": 32, "tile": 0}}}])"),
       R"(pack.json layers[0] ("l.png").when.background_tile: page 32 out of range (0..=31))"},
      {manifest(R"("layers": [{"file": "l.png", "when": {"background_tile": [0, 0, 0, 0, [0, 0, 64]]}}])"),
       R"(pack.json layers[0] ("l.png").when.background_tile: colour 64 is not an NES colour index (0..=63))"},
      {manifest(R"("layers": [{"file": "l.png", "over_tiles": [{"page": 40, "tile": 0}]}])"),
       R"(pack.json layers[0] ("l.png"): "over_tiles" needs depth "front")"},
      {manifest(R"("layers": [{"file": "l.png", "depth": "front", "over_tiles": [[0, 1], [0, 256]]}])"),
       R"(pack.json layers[0] ("l.png"): tile 256 out of range (0..=255))"},
      {manifest(R"("layers": [{"frames": ["l.png", "./l.png", "l2.png"], "fps": 10, "x": 70000}])"),
       R"(pack.json layers[0] ("l.png"): animation frames must share one size: 8x8 and 16x8)"},
      {manifest(R"("layers": [{"file": "l.png", "x": 65536, "y": -65537}])"),
       R"(pack.json layers[0] ("l.png"): y -65537 out of range)"},
      {manifest(R"("layers": [{"file": "l.png", "when": {"world": 255, "region": 256, "vroom": 65536}}])"),
       R"(pack.json layers[0] ("l.png"): when.region 256 out of range (0..=255))"},
      {manifest(R"("layers": [{"file": "l.png", "when": {"vroom": 65536}}])"),
       R"(pack.json layers[0] ("l.png"): when.vroom 65536 out of range (0..=65535))"},
  };
  // The trace prints the manifest, so a failure names its case among the many.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    // A fresh copy per case, so nothing one load does to the files reaches the next.
    MemoryPack p = files();
    const auto r = p.load(c.manifest);
    ASSERT_FALSE(r.ok());
    // Whole-message equality, including the JSON reader's line and column in the duplicate-field
    // case.
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// With no files at all, the missing manifest is reported as a failed read, like any other named
// file, and not as a JSON fault.
TEST(PackErrors, MissingManifestIsARead) {
  MemoryPack p;
  // Calls the loader with the bare reader instead of p.load, so no manifest text is supplied.
  const auto r = HdPack::load(p.reader());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), R"(cannot read "pack.json": no such file)");
}

// Builds 257 frame names, one more than the 256 allowed.
TEST(PackErrors, TooManyLayerFrames) {
  std::string frames = "\"l.png\"";
  // One initial name plus 256 appended ones gives 257.
  for (int i = 0; i < 256; ++i) frames += ", \"l.png\"";
  MemoryPack p = files();
  // fps 10 is in range, so the frame count is the only fault.
  const auto r = p.load(manifest(R"("layers": [{"frames": [)" + frames + R"(], "fps": 10}])"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), R"(pack.json layers[0] ("l.png"): at most 256 frames)");
}

}  // namespace
}  // namespace qn_render::pack
