/*
 * Exercises actor clips end to end: load_clips limits and their exact messages, how frame files
 * are read and counted once, the order ActorInput::resolve tries names in, decoding on demand with
 * least-recently-used eviction under a byte budget, and draw_actor_row's placement, flipping,
 * scaling, clipping, priority and recolouring. Loading tests go through the MemoryPack fixture,
 * whose `reads` log shows which files were touched. Drawing tests build a Scene that owns a
 * one-clip pack and zeroed output, coverage and background buffers, draw one scanline, and read
 * pixels back with Scene::at.
 */
#include "qn_render/actors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pack_fixture.hpp"
#include "qn_render/pack.hpp"

namespace qn_render::actors {
namespace {

using pack_fixture::MemoryPack;
using qn_util::Bytes;

// The first 24 bytes of a PNG naming a w x h image: all the loader looks at.
Bytes png_header(uint32_t w, uint32_t h, size_t total = 24) {
  // PNG signature, then the IHDR chunk length 13 and type, after which width and height follow
  // big-endian in bytes 16..23; `total` pads with zeros but never drops below those 24 bytes.
  Bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  qn_util::push_u32_be(b, w);
  qn_util::push_u32_be(b, h);
  b.resize(std::max<size_t>(total, 24), 0);
  return b;
}

// Every frame gets pivot (0, 0) and fps defaults to 10, so a case only spells out what it tests.
ActorClipEntry clip(std::string character, std::string name, std::vector<std::string> files, double fps = 10) {
  ActorClipEntry e{std::move(character), std::move(name), fps, false, {}};
  for (auto& f : files) e.frames.push_back({std::move(f), {0, 0}});
  return e;
}

// Success collapses to "loaded" so every case can be compared as a single string.
std::string load_error(const std::vector<ActorClipEntry>& entries, const MemoryPack& p) {
  auto r = load_clips(entries, 128, p.reader());
  return r ? std::string("loaded") : r.error().message();
}

TEST(ActorClips, LoadLimitsAndMessages) {
  MemoryPack p;
  // Only the header is real: 4096 x 4096 at 4 bytes a pixel is 64 MiB decoded, the figure the
  // per-character cases below add up.
  p.files["f.png"] = png_header(4096, 4096);
  p.files["tiny.png"] = pack_fixture::solid_png(1, 1);
  p.files["wide.png"] = png_header(4097, 1);
  p.files["zero.png"] = png_header(1, 0);
  p.files["text.png"] = Bytes(30, 'x');
  p.files["short.png"] = png_header(1, 1);
  // One byte short of the 24 a header needs.
  p.files["short.png"].resize(23);

  std::vector<ActorClipEntry> many;
  // 4096 distinct pairs spread over seven characters, exactly the limit.
  for (int i = 0; i < 4096; ++i) many.push_back(clip("c" + std::to_string(i % 7), "n" + std::to_string(i), {"tiny.png"}));
  EXPECT_EQ(load_error(many, p), "loaded");
  many.push_back(clip("x", "y", {"tiny.png"}));
  // The 4097th pair is refused before any frame file is read, which the empty read log confirms.
  p.reads->clear();
  EXPECT_EQ(load_error(many, p), "actor_clips: at most 4096 character/clip pairs");
  EXPECT_TRUE(p.reads->empty());

  auto frames_4096 = clip("c", "n", std::vector<std::string>(4096, "tiny.png"));
  EXPECT_EQ(load_error({frames_4096}, p), "loaded");
  // Now 4097 frames, one over, used by a case below.
  frames_4096.frames.push_back(frames_4096.frames[0]);

  // Pivots of exactly ±8192 load; 8192.5 is refused in a case below.
  auto pivot = [](float x, float y) {
    auto e = clip("hero", "walk", {"tiny.png"});
    e.frames[0].pivot = {x, y};
    return e;
  };
  const struct {
    std::vector<ActorClipEntry> entries;
    std::string message;
  } cases[] = {
      {{clip("hero", "walk", {"tiny.png"}, 240), clip("hero", "run", {"tiny.png"}, 1), clip("npc", "walk", {"tiny.png"})},
       "loaded"},
      {{pivot(8192, -8192)}, "loaded"},
      {{clip("hero", "walk", {"tiny.png"}), clip("hero", "walk", {"f.png"})},
       "actor_clips hero/walk: empty or duplicate character/clip name"},
      {{clip("", "walk", {"tiny.png"})}, "actor_clips /walk: empty or duplicate character/clip name"},
      {{clip("hero", "walk", {"tiny.png"}, 240.5)}, "actor_clips hero/walk: fps must be 1..240 and frames 1..4096"},
      {{clip("hero", "walk", {"tiny.png"}, 0.5)}, "actor_clips hero/walk: fps must be 1..240 and frames 1..4096"},
      {{clip("hero", "walk", {})}, "actor_clips hero/walk: fps must be 1..240 and frames 1..4096"},
      {{frames_4096}, "actor_clips c/n: fps must be 1..240 and frames 1..4096"},
      {{clip("hero", "walk", {"a/b:c.png"})}, "actor_clips hero/walk: invalid relative frame path or pivot: a/b:c.png"},
      {{clip("hero", "walk", {"..\\x.png"})}, "actor_clips hero/walk: invalid relative frame path or pivot: ..\\x.png"},
      {{pivot(0, 8192.5f)}, "actor_clips hero/walk: invalid relative frame path or pivot: tiny.png"},
      {{clip("hero", "walk", {"./gone.png"})}, "actor_clips hero/walk: ./gone.png: no such file"},
      {{clip("hero", "walk", {"text.png"})}, "actor_clips hero/walk: text.png: not a PNG"},
      {{clip("hero", "walk", {"short.png"})}, "actor_clips hero/walk: short.png: not a PNG"},
      {{clip("hero", "walk", {"wide.png"})},
       "actor_clips hero/walk: wide.png: image is 4097x1; frames may be at most 4096x4096"},
      {{clip("hero", "walk", {"zero.png"})},
       "actor_clips hero/walk: zero.png: image is 1x0; frames may be at most 4096x4096"},
      // One 64 MiB frame eight times is the character's whole 512 MiB; a ninth, in another
      // clip of the same character, is over. Another character starts afresh.
      {{clip("hero", "a", std::vector<std::string>(8, "f.png")), clip("npc", "a", std::vector<std::string>(8, "f.png"))},
       "loaded"},
      {{clip("hero", "a", std::vector<std::string>(8, "f.png")), clip("hero", "b", {"f.png"})},
       "actor_clips hero/b: the character's frames decode to more than 512 MiB"},
  };
  // Tracing the expected message identifies which case failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(load_error(c.entries, p), c.message);
  }
}

TEST(ActorClips, FrameFilesAreReadOnceAndCountedOnce) {
  // A 513 MiB file named by ten frames loads (counted once toward the 1 GiB of files); a second
  // file of the same size is over.
  const size_t big = (size_t{513} << 20);
  // Shared because the reader lambda is copied into PackReader; the count is read back through the
  // pointer.
  auto calls = std::make_shared<int>(0);
  const PackReader reader = [calls, big](const std::string& path) -> qn_util::Result<Bytes, qn_util::Error> {
    ++*calls;
    // Every file but small.png is 513 MiB long with a 100 x 100 header, so the byte length of the
    // file, not the image size, is what the 1 GiB limit sees.
    return png_header(100, 100, path == "small.png" ? 24 : big);
  };
  std::vector<ActorClipEntry> entries{clip("hero", "walk", std::vector<std::string>(10, "a.png"))};
  // "./a.png" normalises to "a.png", so all ten frames name one file: one read, one shared buffer,
  // and 513 MiB counted once.
  entries[0].frames[3].file = "./a.png";
  {
    auto lib = load_clips(entries, 128, reader);
    ASSERT_TRUE(lib.ok()) << lib.error().message();
    EXPECT_EQ(*calls, 1);
    const auto& frames = lib->clips[0].frames;
    EXPECT_EQ(frames[3].path, "a.png");
    EXPECT_EQ(frames[0].png.get(), frames[9].png.get());
    EXPECT_EQ(frames[0].width, 100u);
    // Loading reads and checks headers only; no frame is decoded yet.
    EXPECT_FALSE(frames[0].rgba);
  }
  // A second 513 MiB file brings the total to 1026 MiB, over 1024.
  entries.push_back(clip("npc", "walk", {"b.png"}));
  auto lib = load_clips(entries, 128, reader);
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.error().message(), "actor_clips: frame files exceed 1024 MiB");
}

ActorInput input(std::string character, std::string clip, std::string fallback_character, std::string fallback_clip) {
  ActorInput in;
  in.character = std::move(character);
  in.clip = std::move(clip);
  in.fallback_character = std::move(fallback_character);
  in.fallback_clip = std::move(fallback_clip);
  return in;
}

// The four clips load in the order hero/walk, hero/idle, base/walk, base/idle, so the expected
// indices are 0..3; the cases show resolve trying (character, clip), (character, fallback clip),
// (fallback character, clip), then (fallback character, fallback clip), skipping any pair with an
// empty name.
TEST(ActorClips, ResolveTriesCharacterMajor) {
  MemoryPack p;
  p.files["f.png"] = pack_fixture::solid_png(1, 1);
  const auto lib = *load_clips({clip("hero", "walk", {"f.png"}), clip("hero", "idle", {"f.png"}),
                                clip("base", "walk", {"f.png"}), clip("base", "idle", {"f.png"})},
                               128, p.reader());
  const struct {
    ActorInput in;
    std::optional<size_t> found;
  } cases[] = {
      {input("hero", "walk", "base", "idle"), 0},
      {input("hero", "swim", "base", "idle"), 1},    // (hero, fallback clip) before (fallback character, clip)
      {input("ghost", "walk", "base", "idle"), 2},   // then (fallback character, clip)
      {input("ghost", "swim", "base", "idle"), 3},
      {input("hero", "", "base", "idle"), 1},        // only the fallback clip: (hero, idle) then (base, idle)
      {input("ghost", "", "base", "idle"), 3},
      {input("hero", "", "base", ""), std::nullopt},  // no clip names at all
      {input("", "walk", "", "idle"), std::nullopt},
      {input("Hero", "walk", "", ""), std::nullopt},  // byte-for-byte names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.character + "/" + c.in.clip + " " + c.in.fallback_character + "/" + c.in.fallback_clip);
    EXPECT_EQ(c.in.resolve(lib), c.found);
  }
}

TEST(ActorClips, EnsureDecodesOnceAndEvictsTheLeastRecentlyUsed) {
  MemoryPack p;
  // 10 x 10 pixels at 4 bytes each is 400 bytes; alpha 100 sits exactly at the 100 passed to
  // load_clips below.
  p.files["f.png"] = pack_fixture::solid_png(10, 10, {1, 2, 3, 100});  // 400 bytes decoded
  Bytes broken = pack_fixture::solid_png(10, 10);
  // Loading only reads the header, so this clip loads and fails only when ensure decodes it.
  broken[broken.size() - 20] ^= 0xFF;  // header intact, image data damaged
  p.files["broken.png"] = broken;
  auto lib = *load_clips({clip("b", "x", {"f.png"}), clip("a", "x", {"f.png"}), clip("c", "x", {"f.png", "f.png"}),
                          clip("d", "x", {"broken.png"})},
                         100, p.reader());

  // ensure(clip, frame, stamp): the decoded bytes are charged to the clip's character, here b.
  EXPECT_TRUE(lib.ensure(0, 0, 1));
  ASSERT_TRUE(lib.clips[0].frames[0].rgba);
  EXPECT_EQ(lib.clips[0].frames[0].rgba->pixel(0, 0) >> 24, 255u);  // alpha 100 meets threshold 100
  EXPECT_EQ(lib.decoded_bytes, 400u);
  EXPECT_TRUE(lib.ensure(0, 0, 7));  // already decoded: only the stamp moves
  EXPECT_EQ(lib.decoded_bytes, 400u);
  EXPECT_EQ(lib.usage["b"].stamp, 7u);
  EXPECT_EQ(lib.usage["b"].bytes, 400u);

  // A failed decode keeps no pixels and charges no bytes, yet still records the stamp.
  EXPECT_FALSE(lib.ensure(3, 0, 7));  // fails, keeps nothing, and is tried again next time
  EXPECT_FALSE(lib.ensure(3, 0, 8));
  EXPECT_EQ(lib.usage["d"].bytes, 0u);
  EXPECT_EQ(lib.usage["d"].stamp, 8u);

  // b and a share stamp 7; c at stamp 9 goes over a 1,000-byte budget: a goes first (name
  // order), which is enough.
  EXPECT_TRUE(lib.ensure(1, 0, 7));
  lib.budget = 1000;
  EXPECT_TRUE(lib.ensure(2, 0, 9));
  EXPECT_FALSE(lib.clips[1].frames[0].rgba);
  EXPECT_TRUE(lib.clips[0].frames[0].rgba);
  EXPECT_EQ(lib.usage["a"].bytes, 0u);
  EXPECT_EQ(lib.decoded_bytes, 800u);
  // c's second frame at the same stamp: b (stamp 7) goes; c itself never does.
  EXPECT_TRUE(lib.ensure(2, 1, 9));
  EXPECT_EQ(lib.decoded_bytes, 800u);
  EXPECT_FALSE(lib.clips[0].frames[0].rgba);
  // Characters used at the current stamp stay even over the budget.
  EXPECT_TRUE(lib.ensure(0, 0, 9));
  EXPECT_EQ(lib.decoded_bytes, 1200u);
  // The per-character charges must always add up to the library's total.
  uint64_t sum = 0;
  for (const auto& [name, use] : lib.usage) sum += use.bytes;
  EXPECT_EQ(sum, lib.decoded_bytes);
}

// ---- Drawing ------------------------------------------------------------------------

struct Scene {
  // A one-clip pack whose single frame is the given image, drawn as clip 0 frame 0.
  pack::HdPack pack;
  qn_ppu::record::LineRecord line;
  palette::MasterPalette pal = palette::MasterPalette::builtin();
  uint32_t s = 1;
  // PPU columns per line including margins on both sides: 256 + 2 * margin.
  uint32_t t = 256;
  Bytes out;
  Bytes coverage;
  // One flag per PPU column; a set flag makes that column's background opaque for behind-priority
  // actors.
  Bytes bg_opaque;

  Scene(uint32_t pack_scale, uint32_t out_scale, uint32_t margin, const png_io::RgbaImage& frame, float pivot_x,
        float pivot_y)
      : s(out_scale), t(256 + 2 * margin) {
    pack.scale = pack_scale;
    ActorClip c{"hero", "idle", {}, 10, false};
    c.frames.push_back(ActorFrame{"f.png", nullptr, frame.width, frame.height, {pivot_x, pivot_y}, frame});
    pack.actor_clips.clips.push_back(std::move(c));
    line.mask = 0x1E;
    out.assign(size_t{width()} * 240 * s * 4, 0);
    coverage.assign(size_t{width()} * s, 0);
    bg_opaque.assign(t, 0);
  }
  uint32_t width() const { return t * s; }

  void draw(const ActorInstance& a, uint32_t scanline, const qn_ppu::wide::EdgeFill* edges = nullptr) {
    // The ratio pack.scale / s is art pixels per output pixel: pack 4 and output 2 step two art
    // pixels per output pixel.
    ActorRow row{&pack, s, pack.scale / s, scanline, t, width(), &line, &pal, edges, coverage, bg_opaque, out};
    draw_actor_row(a, row);
  }
  // The RGBA bytes of output pixel (x, y) in a row of width() pixels.
  const uint8_t* at(uint32_t x, uint32_t y) const { return &out[(size_t{y} * width() + x) * 4]; }
};

// Row-major RGBA pixels from a per-pixel function.
png_io::RgbaImage image(uint32_t w, uint32_t h, const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& px) {
  png_io::RgbaImage img{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const auto p = px(x, y);
      img.pixels.insert(img.pixels.end(), p.begin(), p.end());
    }
  return img;
}

TEST(ActorDraw, FlippedFramesMirrorAroundTheMirroredPivot) {
  // Red is column + 1, so each pixel's source column can be read back, and a zero alpha marks an
  // undrawn pixel.
  const auto frame = image(40, 1, [](uint32_t x, uint32_t) -> std::array<uint8_t, 4> { return {uint8_t(x + 1), 0, 0, 255}; });
  for (const bool flip : {false, true}) {
    Scene sc(1, 1, 0, frame, 10, 0);
    ActorInstance a;
    a.anchor = {100, 50};
    a.flip_h = flip;
    sc.draw(a, 50);
    // Unflipped the pivot's column 10 sits on x 100; flipped, column 30 does, mirrored.
    const uint32_t first = flip ? 70 : 90;
    EXPECT_EQ(sc.at(first - 1, 50)[3], 0);
    for (uint32_t j = first; j < first + 40; ++j) EXPECT_EQ(sc.at(j, 50)[0], flip ? 40 - (j - first) : j - first + 1);
    EXPECT_EQ(sc.at(first + 40, 50)[3], 0);
    // A one-row frame pivoted at row 0 paints only scanline 50.
    EXPECT_EQ(sc.at(first, 49)[3], 0);
  }
}

TEST(ActorDraw, HalfScaleOutputTakesEverySecondArtPixel) {
  // Red records the art column and green the art row of every pixel.
  const auto frame = image(8, 8, [](uint32_t x, uint32_t y) -> std::array<uint8_t, 4> { return {uint8_t(x), uint8_t(y), 7, 255}; });
  Scene sc(4, 2, 0, frame, 0, 0);
  ActorInstance a;
  a.anchor = {10, 5};
  // With pack scale 4 and output scale 2, anchor (10, 5) maps to output x 20 and rows 10..11; the
  // 8 art columns shrink to 4 output pixels taking art columns 0, 2, 4, 6, and row r takes art row
  // 2r.
  sc.draw(a, 5);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t j = 20; j < 24; ++j) {
      EXPECT_EQ(sc.at(j, 10 + r)[0], 2 * (j - 20));
      EXPECT_EQ(sc.at(j, 10 + r)[1], 2 * r);
    }
  EXPECT_EQ(sc.at(24, 10)[3], 0);
  EXPECT_EQ(sc.at(19, 10)[3], 0);
}

TEST(ActorDraw, LeftColumnClipAndRightEdgeSparesTheMargins) {
  const auto frame = image(16, 1, [](uint32_t, uint32_t) -> std::array<uint8_t, 4> { return {9, 9, 9, 255}; });
  // t becomes 288, so PPU column c sits at output j = c + 16.
  Scene sc(1, 1, 16, frame, 0, 0);  // 16 margin pixels a side
  sc.line.mask = 0x1A;              // sprites hidden in the leftmost 8 pixels
  ActorInstance a;
  a.anchor = {-4, 0};
  // The frame covers columns -4..11: the left clip blanks 0..7, while margin columns -4..-1 and
  // columns 8..11 are painted.
  sc.draw(a, 0);
  for (uint32_t j = 12; j < 28; ++j) {
    const int c = int(j) - 16;
    EXPECT_EQ(sc.at(j, 0)[3], c >= 0 && c <= 7 ? 0 : 255) << c;
  }
  const qn_ppu::wide::EdgeFill edges{0, 248, false, true};
  a.anchor = {244, 1};
  // With this edge fill, columns 248..255 stay empty, while 244..247 and margin columns 256..259
  // are painted.
  sc.draw(a, 1, &edges);
  for (uint32_t j = 16 + 244; j < 16 + 260; ++j) {
    const int c = int(j) - 16;
    EXPECT_EQ(sc.at(j, 1)[3], c >= 248 && c <= 255 ? 0 : 255) << c;
  }
}

TEST(ActorDraw, HiddenBehindActorStillClaimsItsPixels) {
  const auto red = image(4, 1, [](uint32_t, uint32_t) -> std::array<uint8_t, 4> { return {200, 0, 0, 255}; });
  Scene sc(1, 1, 0, red, 0, 0);
  sc.pack.actor_clips.clips[0].frames.push_back(sc.pack.actor_clips.clips[0].frames[0]);
  auto& blue = *sc.pack.actor_clips.clips[0].frames[1].rgba;
  // The second frame is the same strip turned blue: red cleared, blue set to 200.
  for (size_t i = 0; i < blue.pixels.size(); i += 4) blue.pixels[i] = 0, blue.pixels[i + 2] = 200;
  // Opaque background over columns 20 and 21 hides the behind-priority actor there.
  sc.bg_opaque[20] = sc.bg_opaque[21] = 1;
  ActorInstance behind;
  behind.anchor = {20, 0};
  behind.behind = true;
  ActorInstance after = behind;
  after.frame = 1;
  after.behind = false;
  sc.draw(behind, 0);
  // The behind actor claims all four columns in `coverage` even where hidden, so the blue actor
  // drawn after it paints none of them.
  sc.draw(after, 0);
  EXPECT_EQ(sc.at(20, 0)[3], 0);  // background shows: nobody painted
  EXPECT_EQ(sc.at(21, 0)[3], 0);
  EXPECT_EQ(sc.at(22, 0)[0], 200);  // the first actor's colour
  EXPECT_EQ(sc.at(23, 0)[2], 0);
  for (uint32_t j = 20; j < 24; ++j) EXPECT_EQ(sc.coverage[j], 1);
}

TEST(ActorDraw, RecolourBlendsAlongThePalettesLuma) {
  // Black, white and the two greys either side of the midpoint pick where each pixel falls between
  // the palette's dark, mid and light colours.
  const std::array<uint8_t, 4> pixels[] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {128, 128, 128, 255}};
  const auto frame = image(4, 1, [&](uint32_t x, uint32_t) { return pixels[x]; });
  Scene sc(1, 1, 0, frame, 0, 0);
  sc.pal.colors[1] = {10, 20, 30};     // dark
  sc.pal.colors[2] = {100, 150, 200};  // mid
  sc.pal.colors[3] = {200, 210, 220};  // light
  // Sprite palette 2 lists them light, dark, mid; high bits of the snapshot are ignored.
  sc.line.palette[16 + 8 + 1] = 3 | 0xC0;
  sc.line.palette[16 + 8 + 2] = 1;
  sc.line.palette[16 + 8 + 3] = 2 | 0x40;
  ActorInstance a;
  a.anchor = {0, 0};
  a.recolor = true;
  a.palette = 2;
  sc.line.mask |= 0x04;
  sc.draw(a, 0);
  // Black takes dark, white takes light, 128 takes mid exactly, and 127, just below mid, blends to
  // 99, 149, 199.
  const std::array<uint8_t, 4> expected[] = {{10, 20, 30, 255}, {200, 210, 220, 255}, {99, 149, 199, 255}, {100, 150, 200, 255}};
  for (uint32_t x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ((std::array<uint8_t, 4>{sc.at(x, 0)[0], sc.at(x, 0)[1], sc.at(x, 0)[2], sc.at(x, 0)[3]}), expected[x]);
  }
}

// Every expectation fits position times scale minus pivot: 10 * 4 - 0.5 = 39.5 rounds away from
// zero to 40, and 8192 * 8 + 8192 = 73728; 3e38 * 8 saturates to INT32_MAX, and NaN gives 0.
TEST(ActorDraw, ArtOriginRoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(art_origin(2.5f, 1, 0), 3);
  EXPECT_EQ(art_origin(-2.5f, 1, 0), -3);
  EXPECT_EQ(art_origin(10, 4, 0.5f), 40);
  EXPECT_EQ(art_origin(8192, 8, -8192), 73728);
  EXPECT_EQ(art_origin(3e38f, 8, 0), INT32_MAX);
  EXPECT_EQ(art_origin(std::nanf(""), 8, 0), 0);
}

}  // namespace
}  // namespace qn_render::actors
