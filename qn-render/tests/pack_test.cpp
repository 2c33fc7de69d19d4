// Reading pack.json and building the pack from what it names.
#include "qn_render/pack.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pack_fixture.hpp"

namespace qn_render::pack {
namespace {

using pack_fixture::MemoryPack;
using qn_util::Bytes;

// rest is joined with ", " only when it is non-empty. The column numbers expected in
// ReaderRefusals count characters of this exact text, so changing the prefix shifts them.
std::string manifest(const std::string& rest, int scale = 1) {
  return R"({"version": 1, "name": "t", "scale": )" + std::to_string(scale) + (rest.empty() ? "" : ", " + rest) + "}";
}

// Runs only the parser, with no file reads and no range checks. It returns "accepted" on success,
// so a case that wrongly parses shows as a mismatched message.
std::string json_error(const std::string& text) {
  const auto r = manifest::parse_manifest(qn_util::as_bytes(text));
  return r ? std::string("accepted") : r.error().message();
}

TEST(PackManifest, MinimalManifestTakesTheDefaults) {
  MemoryPack p;
  const auto r = p.load(R"({"version": 1, "name": "Mini", "scale": 2})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "Mini");
  EXPECT_EQ(r->scale, 2u);
  EXPECT_FALSE(r->author);
  EXPECT_FALSE(r->palette);
  EXPECT_FALSE(r->groups);
  // Defaults when the keys are absent: threshold 128, Nes sprite alpha, and no author, palette or
  // groups.
  EXPECT_EQ(r->alpha_threshold, 128);
  EXPECT_EQ(r->sprite_alpha, SpriteAlphaMode::Nes);
  EXPECT_TRUE(r->images.empty());
  EXPECT_TRUE(r->layers.empty());
  EXPECT_TRUE(r->actor_clips.clips.empty());
  // The slot table is full size even with no tile named.
  EXPECT_EQ(r->slots.size(), SLOT_COUNT);
  EXPECT_EQ(r->tile_count + r->variant_count, 0u);
}

// These refusals come from the reader itself: wrong JSON types, missing fields, and array forms of
// the wrong length. Records in array form must have their exact element count, except LayerEntry,
// which allows up to 12.
TEST(PackManifest, ReaderRefusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"version": 1, "name": "t", "scale": 2.0})",
       "invalid type: floating point `2.0`, expected u64 at line 1 column 38"},
      {R"({"version": 1, "name": "t", "scale": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 38"},
      {R"({"version": 1, "name": "t"})", "missing field `scale` at line 1 column 1"},
      {R"({"version": 1, "name": null, "scale": 1})", "invalid type: null, expected a string at line 1 column 24"},
      {R"([1, "t", 1])", "invalid length 3, expected struct PackManifest with 13 elements at line 1 column 1"},
      {manifest(R"("sheets": [["a.png", null, 0, null]])"),
       "invalid length 4, expected struct SheetEntry with 5 elements at line 1 column 52"},
      {manifest(R"("sheets": [["a.png", null, 0, null, null, 1]])"),
       "invalid length 6, expected struct SheetEntry with 5 elements at line 1 column 83"},
      {manifest(R"("tiles": [[0, 0, 0, 0, 0, null, null]])"),
       "invalid length 7, expected struct TileEntry with 8 elements at line 1 column 51"},
      {manifest(R"("tiles": [{"page": 0, "tile": 0, "sheet": -1, "x": 0, "y": 0}])"),
       "data did not match any variant of untagged enum SheetRef at line 1 column 83"},
      {manifest(R"("palette": 3)"), "data did not match any variant of untagged enum PaletteSpec at line 1 column 52"},
      {manifest(R"("layers": [{"when": {"background_tile": [0, 0, 0, 0]}}])"),
       "invalid length 4, expected struct BackgroundTileSignature with 5 elements at line 1 column 81"},
      {manifest(R"("layers": [{"when": {"background_tile": {"x": 0, "y": 0, "page": 0, "tile": 0, "colors": [1, 2]}}}])"),
       "invalid length 2, expected an array of length 3 at line 1 column 130"},
      {manifest(R"("layers": [{"over_tiles": [[1]]}])"),
       "invalid length 1, expected struct OverTile with 2 elements at line 1 column 68"},
      {manifest(R"("layers": [["a.png", [], null, null, null, null, null, 0, 0, null, false, [], 1]])"),
       "invalid length 13, expected struct LayerEntry with at most 12 elements at line 1 column 119"},
      {manifest(R"("actor_clips": [["c", "n", 1, false]])"),
       "invalid length 4, expected struct ActorClipEntry with 5 elements at line 1 column 57"},
      {manifest(R"("actor_clips": [["c", "n", 1, false, [["f.png"]]]])"),
       "invalid length 1, expected struct ActorFrameEntry with 2 elements at line 1 column 79"},
      {manifest(R"("actor_clips": 3)"), "invalid type: integer `3`, expected a sequence at line 1 column 56"},
  };
  // SCOPED_TRACE labels any failure with the manifest text that produced it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_error(c.text), c.message);
  }
}

TEST(PackManifest, NullAbsentKeysUnknownKeysAndArrayForms) {
  // null stands for "absent" only where the format allows it; unknown keys are skipped at every
  // level; every record may be an array of its values.
  const std::string text = R"({"format": null, "version": 1, "name": "t", "author": null, "scale": 1,
    "alpha_threshold": null, "palette": null, "sprite_alpha": null, "groups": null, "extra": {"deep": [1]},
    "sheets": [{"file": "f.png", "layout": null, "page": null, "colors": null, "scale": null, "x": 1},
               ["f.png", "free", null, [1, 2, 3], 1]],
    "tiles": [{"page": 0, "tile": 1, "sheet": 1, "x": 0, "y": 0, "colors": null, "brightness": null,
               "bleed": null, "why": 1},
              [0, 2, "f.png", 8, 0, [4, 5, 6], {"any": "thing"}, [0, 0, 0, 0]]],
    "layers": [{"file": "f.png", "fps": null, "drift_x": null, "drift_y": null, "depth": null, "scroll": null,
                "when": {"world": null, "region": null, "scene": null, "vroom": null, "background_tile": null, "z": 0}},
               ["f.png"], ["f.png", [], 5, 1.5, -2, [1, 2, 3, 4, [0, 0, 0, 1, [0, 0, 1]]], "front", -8, 9, 50, true, [[0, 3]]]],
    "actor_clips": [["hero", "walk", 12, true, [["f.png", [1.5, -2]]]],
                    {"character": "hero", "name": "run", "fps": 8, "frames": [{"file": "f.png", "pivot": [0, 0], "q": 1}],
                     "note": 1}]})";
  // This only parses, which is why none of the named files need to exist.
  const auto m = manifest::parse_manifest(qn_util::as_bytes(text));
  ASSERT_TRUE(m.ok()) << m.error().message();
  ASSERT_EQ(m->sheets.size(), 2u);
  // In a sheet's array form, the second element is the layout and the fourth the colours.
  EXPECT_EQ(m->sheets[1].layout, "free");
  EXPECT_EQ(m->sheets[1].colors, (std::vector<uint64_t>{1, 2, 3}));
  // A string in a tile's sheet position stays a path reference; it is not resolved while parsing.
  EXPECT_EQ(m->tiles[1].sheet, manifest::SheetRef{std::string("f.png")});
  // The seventh element, an object, still counts as a present brightness.
  ASSERT_TRUE(m->tiles[1].brightness);
  ASSERT_EQ(m->layers.size(), 3u);
  // A one-element array is a valid layer: only the file is required.
  EXPECT_EQ(m->layers[1].file, "f.png");
  // In the twelve-element form, fps is the third element and x the eighth.
  EXPECT_EQ(m->layers[2].fps, 5.0);
  EXPECT_EQ(m->layers[2].x, -8);
  // The fifth element of when is the background tile, and that tile's fifth element is its colour
  // triple.
  EXPECT_EQ(m->layers[2].when->background_tile->colors, (std::vector<uint64_t>{0, 0, 1}));
  ASSERT_EQ(m->actor_clips.size(), 2u);
  // The fourth array element is looped. The object form at index 1 omits it and reads as false.
  EXPECT_TRUE(m->actor_clips[0].looped);
  EXPECT_EQ(m->actor_clips[0].frames[0].pivot, (std::array<float, 2>{1.5f, -2.0f}));
  EXPECT_FALSE(m->actor_clips[1].looped);
}

TEST(PackLoad, CellsSlotsAndPaths) {
  MemoryPack p;
  // A 16x16 free sheet at scale 1: the top-left cell opaque, the top-right one transparent, the
  // bottom-left one half covered with alpha 127 and 128 around the threshold.
  p.files["sheets/a.png"] = pack_fixture::png(16, 16, [](uint32_t x, uint32_t y) -> std::array<uint8_t, 4> {
    // Rows 0 to 7 hold an alpha-200 cell on the left and a clear cell on the right. Rows 8 to 15
    // hold alpha 128 for x<4 and 127 beyond, straddling the threshold.
    if (y < 8) return {1, 2, 3, static_cast<uint8_t>(x < 8 ? 200 : 0)};
    return {4, 5, 6, static_cast<uint8_t>(x < 4 ? 128 : 127)};
  });
  // A page sheet whose cells are all transparent supplies nothing.
  p.files["clear.png"] = pack_fixture::solid_png(128, 128, {9, 9, 9, 0});
  // "sheets//a.png", "./sheets/a.png" and "sheets\\a.png" (one backslash after JSON unescaping)
  // all normalize to sheets/a.png. Tile 6 has no colours of its own, yet it lands among the
  // variants, taking sheet 1's colours.
  const auto r = p.load(manifest(R"(
    "sheets": [{"file": "sheets//a.png"}, {"file": "./sheets/a.png", "colors": [15, 22, 48]},
               {"file": "clear.png", "page": 4}],
    "tiles": [{"page": 0, "tile": 5, "sheet": 0, "x": 0, "y": 0, "brightness": [1, "x"]},
              {"page": 0, "tile": 5, "sheet": "sheets\\a.png", "x": 0, "y": 0, "colors": [15, 22, 48]},
              {"page": 0, "tile": 5, "sheet": 1, "x": 8, "y": 0, "colors": [1, 2, 3], "brightness": 2},
              {"page": 0, "tile": 6, "sheet": 1, "x": 8, "y": 0, "bleed": [0, 0, 0, 8]},
              {"page": 1, "tile": 0, "sheet": "sheets/a.png", "x": 0, "y": 8, "bleed": [0, 1, 0, 0]}],
    "layers": [{"file": "sheets\\a.png", "depth": "front", "over_tiles": [[3, 1], [0, 9], [3, 1]]}])"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The file is named in several spellings but read only once.
  EXPECT_EQ((*p.reads)["sheets/a.png"], 1);
  // image_paths holds normalized paths, one per distinct file, in first-seen order. clear.png
  // stays although it supplies no cells.
  EXPECT_EQ(r->image_paths, (std::vector<std::string>{"sheets/a.png", "clear.png"}));

  // The second sheet entry is the same file, so naming it by path finds the first entry.
  const TileSlot& slot = r->slots[5];
  ASSERT_TRUE(slot.default_cell);
  EXPECT_TRUE(slot.default_cell->opaque);
  ASSERT_EQ(slot.variants.size(), 2u);
  // The variants come out with {1,2,3} before {15,22,48}, the reverse of their manifest order.
  EXPECT_EQ(slot.variants[0].first, (Colors{1, 2, 3}));
  EXPECT_EQ(slot.variants[1].first, (Colors{15, 22, 48}));
  EXPECT_EQ(slot.variants[0].second.x, 8u);
  // A transparent cell placed by hand is still registered.
  const CellRef& empty = r->slots[6].variants.at(0).second;
  EXPECT_TRUE(empty.empty);
  EXPECT_FALSE(empty.opaque);
  // Page 1 tile 0 is slot 256. Its cell at (0,8) ends up half 255 and half 0 after thresholding,
  // so it is neither opaque nor empty.
  EXPECT_EQ(r->slots[256].default_cell->bleed, (std::array<uint8_t, 4>{0, 1, 0, 0}));
  EXPECT_FALSE(r->slots[256].default_cell->opaque);
  EXPECT_FALSE(r->slots[256].default_cell->empty);
  // tile_count counts default cells (slots 5 and 256). variant_count counts colour variants (two
  // in slot 5, one in slot 6).
  EXPECT_EQ(r->tile_count, 2u);
  EXPECT_EQ(r->variant_count, 3u);
  // Tile 6's bottom bleed of 8 sets the largest vertical bleed.
  EXPECT_EQ(r->max_vertical_bleed, 8);
  // Page 4 is slots 1024 to 1279. The all-transparent clear.png leaves every one of them default.
  for (size_t i = 4 * 256; i < 5 * 256; ++i) EXPECT_EQ(r->slots[i], TileSlot{});

  // The alpha threshold left only 0 and 255.
  const auto& img = r->images[0];
  // Alpha is the top byte. 200 and 128 become 255, and 127 becomes 0, so a value equal to the
  // threshold is kept.
  EXPECT_EQ(img.pixel(0, 0) >> 24, 255u);
  EXPECT_EQ(img.pixel(3, 8) >> 24, 255u);
  EXPECT_EQ(img.pixel(4, 8) >> 24, 0u);

  // Bits 6 and 7 of the colour bytes are ignored. 1|0x40 is 0x41 and still matches 1, and 3|0xC0
  // still matches 3.
  EXPECT_EQ(r->lookup(0, 5, {1 | 0x40, 2, 3 | 0xC0}), &slot.variants[0].second);
  // Colours with no matching variant fall back to the default cell; a slot with nothing gives
  // nullptr.
  EXPECT_EQ(r->lookup(0, 5, {1, 2, 4}), &*slot.default_cell);
  EXPECT_EQ(r->lookup(31, 255, {1, 2, 3}), nullptr);
  // cell_pixels resolves a cell to its image and a widened bleed. Size 8 is the cell side at scale
  // 1.
  const CellPixels cp = r->cell_pixels(*r->slots[256].default_cell);
  EXPECT_EQ(cp.image, &r->images[0]);
  EXPECT_EQ(cp.bleed, (std::array<uint32_t, 4>{0, 1, 0, 0}));
  EXPECT_EQ(cp.size, 8u);

  ASSERT_EQ(r->layers.size(), 1u);
  const Layer& l = r->layers[0];
  // A single file becomes frame {0}, an index into images (sheets/a.png is images[0]). A static
  // layer has fps 0, and scroll defaults to 100.
  EXPECT_EQ(l.frames, std::vector<uint16_t>{0});
  EXPECT_EQ(l.fps, 0.0);
  EXPECT_TRUE(l.front);
  EXPECT_EQ(l.scroll, 100);
  // over_tiles comes out sorted with the duplicate [3, 1] removed.
  EXPECT_EQ(l.over_tiles, (std::vector<std::pair<uint8_t, uint8_t>>{{0, 9}, {3, 1}}));
}

// The last CHR page is as good as the first in every place a manifest names one.
TEST(PackLoad, TheLastPageIsAccepted) {
  MemoryPack p;
  p.files["page.png"] = pack_fixture::solid_png(128, 128);
  p.files["a.png"] = pack_fixture::solid_png(8, 8, {1, 2, 3, 255});
  const auto r = p.load(manifest(R"(
    "sheets": [{"file": "page.png", "page": 31}, {"file": "a.png"}],
    "tiles": [{"page": 31, "tile": 7, "sheet": 1, "x": 0, "y": 0, "colors": [1, 2, 3]}],
    "layers": [{"file": "a.png", "depth": "front", "over_tiles": [[31, 255]]},
               {"file": "a.png", "when": {"background_tile": {"x": 0, "y": 0, "page": 31, "tile": 4}}}])"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The opaque page.png fills every cell of page 31, so tile 255 has a default cell, and the
  // {0,0,0} lookup falls back to it.
  ASSERT_NE(r->lookup(31, 255, {0, 0, 0}), nullptr);
  // 31*256 + 7 is slot 7943.
  EXPECT_EQ(r->lookup(31, 7, {1, 2, 3}), &r->slots[31 * 256 + 7].variants.at(0).second);
  ASSERT_EQ(r->layers.size(), 2u);
  EXPECT_EQ(r->layers[0].over_tiles, (std::vector<std::pair<uint8_t, uint8_t>>{{31, 255}}));
  ASSERT_TRUE(r->layers[1].when.background_tile);
  EXPECT_EQ(r->layers[1].when.background_tile->page, 31);
}

TEST(PackLoad, RefusedPathsAreNeverRead) {
  // The refused spellings cover a parent step, an absolute path, a drive prefix, a parent step in
  // the middle, an empty path, a "./" that normalizes to nothing, and parent steps written with
  // backslashes.
  for (const char* path : {"../a.png", "/a.png", "C:/a.png", "sheets/../a.png", "", "./", "a\\..\\b.png"}) {
    SCOPED_TRACE(path);
    MemoryPack p;
    std::string escaped;
    // Backslashes are doubled so the JSON string decodes back to the path under test.
    for (const char c : std::string(path)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const auto r = p.load(manifest(R"("sheets": [{"file": ")" + escaped + R"("}])"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, PackError::Kind::NotRelative);
    // reads holds one key per path looked up, so a size of 1 means only pack.json was read.
    EXPECT_EQ(p.reads->size(), 1u);  // pack.json only
  }
  // The length-7 constructor keeps the embedded NUL, which a plain literal would cut off.
  EXPECT_EQ(normalize_rel_path(std::string("a\0b.png", 7)), std::nullopt);
  EXPECT_EQ(normalize_rel_path("a/./b//c\\d"), "a/b/c/d");
  // "x:" is refused while "ab:c" is kept unchanged.
  EXPECT_EQ(normalize_rel_path("x:"), std::nullopt);
  EXPECT_EQ(normalize_rel_path("ab:c"), "ab:c");
}

}  // namespace
}  // namespace qn_render::pack
