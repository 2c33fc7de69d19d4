// The compositor's layer and backdrop rules, one named case each, on a small hand-made frame
// whose expected pixels are worked out by hand rather than by a second compositor.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compositor_scene.hpp"
#include "qn_render/compositor.hpp"

namespace qn_render::compositor {
namespace {

using palette::Rgb;
using scene::Scene;

constexpr uint8_t BACKDROP = 0x0F;
constexpr uint8_t CHR_ONE = 0x16;  // palette RAM entry 1: what colour 1 of palette 0 shows
constexpr uint8_t SOLID = 1;       // CHR tile of colour 1 throughout; tile 0 is transparent
constexpr uint8_t FRAMED = 0xCA;   // a tile of the framed span, colour 1 throughout
constexpr Rgb A{200, 10, 10};      // layer colours
constexpr Rgb B{10, 200, 10};
constexpr Rgb MARK{10, 10, 200};
// Four distinct greys, one per animation frame, so a case can see which frame of a layer is
// showing.
constexpr Rgb FRAME_RGB[4] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
// Sprite tiles of CHR page 1: colour 1 throughout, or in the left four columns only.
constexpr uint8_t SPRITE_PAGE = 1;
constexpr uint8_t SPRITE_SOLID = 1;
// Its CHR rows are 0xF0, so only the left four columns have colour 1; art over the right four
// shows whether a mode follows the CHR silhouette.
constexpr uint8_t SPRITE_LEFT = 2;
constexpr uint8_t SPRITE_BARE = 3;   // colour 1 throughout, never given art
constexpr uint8_t SPRITE_ONE = 0x27;  // palette RAM $11: colour 1 of sprite palette 0

// Every line rendered with the background shown at fine X 0, every fetch tile 0 of CHR page 0,
// a pack of scale P with no art and no layers, output scale s.
struct Edge {
  Scene sc;

  Edge(uint32_t s, uint32_t p) {
    sc.scale = s;
    // Four 4096-byte CHR pages, all zero except the low-plane rows set below, so the listed tiles
    // decode to colour 1 and every other tile is transparent.
    sc.chr.assign(4 * 4096, 0);
    for (const uint8_t tile : {SOLID, FRAMED})
      for (unsigned row = 0; row < 8; ++row) sc.chr[tile * 16u + row] = 0xFF;
    for (const uint8_t tile : {SPRITE_SOLID, SPRITE_LEFT, SPRITE_BARE})
      for (unsigned row = 0; row < 8; ++row) sc.chr[4096 * SPRITE_PAGE + tile * 16u + row] = tile == SPRITE_LEFT ? 0xF0 : 0xFF;
    for (uint32_t y = 0; y < 240; ++y) {
      LineRecord& l = sc.record.lines[y];
      l.rendered = 1;
      // Mask 0x1E shows background and sprites, including the left eight columns, with greyscale
      // off; compose() below reads bit 0x04 as the sprite left-column switch.
      l.mask = 0x1E;
      l.chr_bank = {0, 1};
      l.palette.fill(BACKDROP);
      l.palette[1] = CHR_ONE;
      l.palette[0x11] = SPRITE_ONE;
      l.backdrop = BACKDROP;
      for (TileRef& t : l.tiles) t = TileRef{1, 0, 0, 0, static_cast<uint8_t>(y % 8)};
    }
    sc.record.rendered_lines = 240;
    sc.pack = std::make_unique<HdPack>();
    sc.pack->scale = p;
    // One empty slot per page and tile, indexed page * 256 + tile as art() writes them; no tile
    // has art until a case gives it.
    sc.pack->slots.assign(pack::SLOT_COUNT, pack::TileSlot{});
  }

  // Fetch f covers console columns 8f to 8f + 7, as compose() reads tiles[x / 8] with fine X 0.
  void tile(uint32_t y, size_t fetch, uint8_t t) { sc.record.lines[y].tiles[fetch].tile = t; }
  void tile_all_lines(size_t fetch, uint8_t t) {
    for (uint32_t y = 0; y < 240; ++y) tile(y, fetch, t);
  }

  uint16_t image(uint32_t w, uint32_t h, Rgb c, uint8_t alpha = 255) {
    png_io::RgbaImage im{w, h, qn_util::Bytes(size_t{w} * h * 4)};
    for (size_t p = 0; p < size_t{w} * h; ++p) {
      im.pixels[4 * p] = c[0];
      im.pixels[4 * p + 1] = c[1];
      im.pixels[4 * p + 2] = c[2];
      im.pixels[4 * p + 3] = alpha;
    }
    sc.pack->images.push_back(std::move(im));
    return static_cast<uint16_t>(sc.pack->images.size() - 1);
  }
  // A still layer of one colour, w x h pack pixels, at (x, y) console pixels.
  pack::Layer& layer(uint32_t w, uint32_t h, Rgb c, int32_t x = 0, int32_t y = 0, bool front = false) {
    pack::Layer l;
    l.frames = {image(w, h, c)};
    l.x = x;
    l.y = y;
    l.front = front;
    sc.pack->layers.push_back(std::move(l));
    // The reference is good only until the next layer is pushed, so cases set its fields straight
    // away.
    return sc.pack->layers.back();
  }
  // Art for tile `t` of a CHR page in every palette: a cell of its own image.
  void art(uint8_t t, Rgb c, uint8_t alpha, uint8_t page = 0) {
    // A cell is 8 P pixels square at the image's origin; opaque and empty follow the single alpha,
    // so alpha 0 gives an empty cell.
    const uint32_t size = 8 * sc.pack->scale;
    pack::CellRef cell;
    cell.image = image(size, size, c, alpha);
    cell.opaque = alpha == 255;
    cell.empty = alpha == 0;
    sc.pack->slots[page * 256u + t].default_cell = cell;
  }
  // A sprite of CHR page 1, palette 0, on line y at x; the line lists its sprites in the order given.
  void sprite(uint32_t y, uint8_t x, uint8_t t, bool behind = false, int oam = -1) {
    qn_ppu::record::SpriteRef s;
    s.x = x;
    s.page = SPRITE_PAGE;
    s.tile = t;
    s.behind = behind;
    // Without an explicit OAM index the sprite takes its place in the line's list, so OAM order
    // matches list order.
    s.oam_index = static_cast<uint8_t>(oam < 0 ? sprites[y].size() : oam);
    sprites[y].push_back(s);
  }
  // An actor of one w x h frame of colour c whose top-left lies at (x, y) console pixels.
  ActorInstance& actor(uint32_t w, uint32_t h, Rgb c, float x, float y) {
    actors::ActorClip clip{"hero", "stand", {}, 0, false};
    actors::ActorFrame frame;
    // The frame is measured in pack pixels, w and h console pixels times P, and its pixels are a
    // copy of the image just added to the pack.
    frame.width = w * sc.pack->scale;
    frame.height = h * sc.pack->scale;
    frame.rgba = sc.pack->images[image(frame.width, frame.height, c)];
    clip.frames.push_back(std::move(frame));
    sc.pack->actor_clips.clips.push_back(std::move(clip));
    ActorInstance a;
    a.clip = sc.pack->actor_clips.clips.size() - 1;
    a.anchor = {x, y};
    sc.actors.push_back(a);
    return sc.actors.back();
  }
  // Sprites per line, gathered here so cases can add them in any order; compose() lays them out
  // into the record's flat list.
  std::array<std::vector<qn_ppu::record::SpriteRef>, 240> sprites;

  // The picture the console drew: CHR colour 1 where a fetch shows a solid tile, else the
  // backdrop; over it the first sprite with a pixel at x that the left-8 mask shows, unless it
  // is behind that solid tile.
  std::vector<Rgb> compose() {
    sc.indexed.assign(256 * 240, BACKDROP);
    sc.record.sprites.clear();
    for (uint32_t y = 0; y < 240; ++y) {
      LineRecord& l = sc.record.lines[y];
      l.sprite_start = static_cast<uint16_t>(sc.record.sprites.size());
      l.sprite_count = static_cast<uint8_t>(sprites[y].size());
      sc.record.sprites.insert(sc.record.sprites.end(), sprites[y].begin(), sprites[y].end());
      for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t t = l.tiles[x / 8].tile;
        const bool solid = t == SOLID || t == FRAMED;
        if (solid) sc.indexed[y * 256 + x] = CHR_ONE;
        for (const auto& s : sprites[y]) {
          // With mask bit 0x04 clear a sprite has no pixel in columns 0 to 7, and the next listed
          // sprite is tried.
          if (x < s.x || x >= s.x + 8u || (x < 8 && !(l.mask & 0x04))) continue;
          if (s.tile == SPRITE_LEFT && x >= s.x + 4u) continue;
          // The first sprite with a pixel ends the search even when it is behind a solid tile and
          // paints nothing, so it hides every sprite listed after it there.
          if (!(s.behind && solid)) sc.indexed[y * 256 + x] = SPRITE_ONE;
          break;
        }
      }
    }
    // Zero margin tiles, so the output is 256 * scale wide; the scene's actors are handed over
    // before composing.
    auto c = Compositor::with_margins(sc.scale, 0);
    EXPECT_TRUE(c.ok());
    c->actors() = sc.actors;
    std::vector<uint8_t> out(c->output_bytes());
    const auto r = c->compose(sc.input(), out);
    EXPECT_TRUE(r.ok()) << r.error().message();
    std::vector<Rgb> pixels(out.size() / 4);
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = {out[4 * p], out[4 * p + 1], out[4 * p + 2]};
    return pixels;
  }
  Rgb nes(uint8_t index) const { return sc.palette.colors[index]; }
};

struct Pixel {
  uint32_t x, y;  // output pixels
  // A function of the Edge, since console colours are known only once the scene exists.
  std::function<Rgb(const Edge&)> want;
};

Rgb backdrop(const Edge& e) { return e.nes(BACKDROP); }
Rgb chr_one(const Edge& e) { return e.nes(CHR_ONE); }
std::function<Rgb(const Edge&)> rgb(Rgb c) {
  return [c](const Edge&) { return c; };
}

struct Case {
  const char* name;
  uint32_t scale, pack_scale;
  std::function<void(Edge&)> set;
  std::vector<Pixel> want;
};

TEST(CompositorEdges, LayersAndTheBackdrop) {
  const Case cases[] = {
      {"the first 64 matching layers are planned, the 65th is not", 1, 1,
       [](Edge& e) {
         // Layer m is one console pixel at column m; column 63 shows the 64th layer and column 64,
         // the 65th, stays backdrop.
         for (int32_t m = 0; m < 65; ++m) e.layer(1, 1, A, m, 0);
       },
       {{63, 0, rgb(A)}, {64, 0, backdrop}}},
      {"a layer for world 0 without a scene is not planned", 1, 1,
       [](Edge& e) { e.layer(256, 240, A).when.world = 0; }, {{10, 10, backdrop}}},
      {"a layer for world 0 with a scene of world 0 is", 1, 1,
       [](Edge& e) {
         e.layer(256, 240, A).when.world = 0;
         e.sc.key = SceneKey{};
       },
       {{10, 10, rgb(A)}}},
      {"frame 120 at 60 per second: frame 6 of a 3 fps layer, mod 4; drift 10 at P 2 is 40", 2, 2,
       [](Edge& e) {
         // 120 frames at 60 per second is 2 seconds; at 3 fps that is frame 6, and 6 mod 4 is 2.
         // Drift 10 for 2 seconds is 20 console pixels, 40 output pixels at scale 2, and the 2 x 2
         // pack image at P 2 covers output 40 and 41.
         pack::Layer& l = e.layer(2, 2, FRAME_RGB[0]);
         for (int f = 1; f < 4; ++f) l.frames.push_back(e.image(2, 2, FRAME_RGB[f]));
         l.fps = 3;
         l.drift_x = 10;
         e.sc.clock = FrameClock{120, 60.0};
       },
       {{39, 0, backdrop}, {40, 0, rgb(FRAME_RGB[2])}, {41, 1, rgb(FRAME_RGB[2])}, {42, 0, backdrop}}},
      {"scroll 50 with the camera at 100 and P 2 moves the layer by -100", 2, 2,
       [](Edge& e) {
         // The layer at console 60 is output 120 at scale 2; scroll 50 of camera 100 is 50 console
         // pixels, 100 output pixels, leaving it at 20 and 21.
         e.layer(2, 2, A, 60).scroll = 50;
         e.sc.key = SceneKey{100};
       },
       {{19, 0, backdrop}, {20, 0, rgb(A)}, {21, 0, rgb(A)}, {22, 0, backdrop}}},
      {"a product of -150 is floored: the layer moves by +2", 1, 1,
       [](Edge& e) {
         // 50 times -3 is -150; -150 / 100 = -1.5 floors to -2, and the layer moves the opposite
         // way, to column 2.
         e.layer(1, 1, A).scroll = 50;
         e.sc.key = SceneKey{-3};
       },
       {{1, 0, backdrop}, {2, 0, rgb(A)}, {3, 0, backdrop}}},
      {"repeat_x 300 wide at 450 starts at -150", 1, 1,
       [](Edge& e) {
         pack::Layer& l = e.layer(300, 1, A, 450);
         l.repeat_x = true;
         // The image's first pixel is MARK, so each column where a copy starts shows MARK: 450 -
         // 300 - 300 = -150, with the next copy at 150.
         std::copy(MARK.begin(), MARK.end(), e.sc.pack->images[l.frames[0]].pixels.begin());
       },
       {{149, 0, rgb(A)}, {150, 0, rgb(MARK)}, {151, 0, rgb(A)}}},
      {"repeat_x 300 wide at -300 starts at -300", 1, 1,
       [](Edge& e) {
         pack::Layer& l = e.layer(300, 1, A, -300);
         l.repeat_x = true;
         // Placed at -300, one copy starts there and the next exactly at 0, so column 0 shows
         // MARK.
         std::copy(MARK.begin(), MARK.end(), e.sc.pack->images[l.frames[0]].pixels.begin());
       },
       {{0, 0, rgb(MARK)}, {1, 0, rgb(A)}, {255, 0, rgb(A)}}},
      {"one framed tile, 8 columns: no framed span, the front layer covers it", 1, 1,
       [](Edge& e) {
         e.tile(0, 5, FRAMED);
         e.layer(256, 240, A, 0, 0, true);
       },
       {{40, 0, rgb(A)}, {47, 0, rgb(A)}}},
      {"framed tiles at columns 40 and 96: no front layer over 40..103", 1, 1,
       [](Edge& e) {
         e.tile(0, 5, FRAMED);
         // Fetch 12 is columns 96 to 103; between the two framed tiles no front layer is drawn, so
         // tile 0's transparent pixels show the backdrop.
         e.tile(0, 12, FRAMED);
         e.layer(256, 240, A, 0, 0, true);
       },
       {{39, 0, rgb(A)}, {40, 0, chr_one}, {70, 0, backdrop}, {103, 0, chr_one}, {104, 0, rgb(A)}}},
      {"transparent art shows the back layers, never its CHR; a tile without art shows its CHR", 1, 1,
       [](Edge& e) {
         e.tile_all_lines(0, SOLID);
         e.tile_all_lines(1, FRAMED);
         // Alpha 0 art on fetch 0; fetch 1's FRAMED tile has no art and keeps CHR colour 1; fetch
         // 2 onward is tile 0 and shows layer A.
         e.art(SOLID, B, 0);
         e.layer(256, 240, A);
       },
       {{0, 0, rgb(A)}, {7, 3, rgb(A)}, {8, 0, chr_one}, {16, 0, rgb(A)}}},
      {"transparent art without layers shows the backdrop", 1, 1,
       [](Edge& e) {
         e.tile_all_lines(0, SOLID);
         // The same transparent art with no layer behind: its columns and the transparent tile 0
         // beyond both show the backdrop.
         e.art(SOLID, B, 0);
       },
       {{0, 0, backdrop}, {8, 0, backdrop}}},
      {"greyscale and unrendered lines are the plain picture", 1, 1,
       [](Edge& e) {
         e.tile(5, 0, SOLID);
         e.tile(6, 0, SOLID);
         e.art(SOLID, B, 255);
         e.layer(256, 240, A, 0, 0, true);
         e.sc.record.lines[5].mask |= 0x01;
         e.sc.record.lines[6].rendered = 0;
       },
       {{0, 4, rgb(A)}, {0, 5, chr_one}, {8, 5, backdrop}, {0, 6, chr_one}, {8, 6, backdrop}}},
      {"a mid-line scroll change: back layers on the backdrop pixels only", 1, 1,
       [](Edge& e) {
         e.tile(7, 0, SOLID);
         e.art(SOLID, B, 255);
         e.layer(256, 240, A);
         e.layer(256, 240, MARK, 0, 0, true);
         e.sc.record.lines[7].midline_write = 1;  // a write during the line that moved fine X
         e.sc.record.lines[7].end_fine_x = 3;
       },
       {{0, 7, chr_one}, {8, 7, rgb(A)}, {0, 6, rgb(MARK)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edge e(c.scale, c.pack_scale);
    c.set(e);
    const std::vector<Rgb> out = e.compose();
    const uint32_t width = 256 * c.scale;
    for (const Pixel& p : c.want) {
      const Rgb got = out[size_t{p.y} * width + p.x];
      const Rgb want = p.want(e);
      EXPECT_EQ(got, want) << "at " << p.x << "," << p.y;
    }
  }
}

void run(const Case* cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    Edge e(c.scale, c.pack_scale);
    c.set(e);
    const std::vector<Rgb> out = e.compose();
    const uint32_t width = 256 * c.scale;
    for (const Pixel& p : c.want) EXPECT_EQ(out[size_t{p.y} * width + p.x], p.want(e)) << "at " << p.x << "," << p.y;
  }
}

Rgb sprite_one(const Edge& e) { return e.nes(SPRITE_ONE); }

TEST(CompositorEdges, SpritePriorityAlphaAndTheLeftColumns) {
  const Case cases[] = {
      {"the first-listed sprite covers the next even where the background hides it", 1, 1,
       [](Edge& e) {
         e.tile(10, 2, SOLID);  // opaque background at 16..23
         e.art(SPRITE_SOLID, A, 255, SPRITE_PAGE);
         e.art(SPRITE_LEFT, MARK, 255, SPRITE_PAGE);
         // The first-listed sprite at 16..23 is behind the solid tile, so 16..23 show CHR colour
         // 1; the front sprite at 20 is listed after it and is hidden on 20..23, its only columns.
         e.sprite(10, 16, SPRITE_SOLID, true);
         e.sprite(10, 20, SPRITE_LEFT);
       },
       {{17, 10, chr_one}, {20, 10, chr_one}, {23, 10, chr_one}, {24, 10, backdrop}}},
      {"a sprite at x = 4 with the left 8 columns hidden shows from column 8", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_SOLID, A, 255, SPRITE_PAGE);
         e.sprite(20, 4, SPRITE_SOLID);
         // 0x1A clears bit 0x04, hiding sprites in columns 0..7; the sprite covers 4..11, so only
         // 8..11 show art A.
         e.sc.record.lines[20].mask = 0x1A;
       },
       {{5, 20, backdrop}, {7, 20, backdrop}, {8, 20, rgb(A)}, {11, 20, rgb(A)}, {12, 20, backdrop}}},
      {"a row with no art, actors or layers keeps the console's sprite pixels", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_SOLID, A, 255, SPRITE_PAGE);  // art elsewhere in the pack
         // SPRITE_BARE has no art, so its columns 50..57 expect the console's sprite colour.
         e.sprite(30, 50, SPRITE_BARE);
       },
       {{49, 30, backdrop}, {50, 30, sprite_one}, {57, 30, sprite_one}}},
      {"Nes mode: art stays inside the CHR silhouette", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_LEFT, A, 255, SPRITE_PAGE);
         // The art is opaque over all 8 columns, but the CHR fills only 60..63, so 64..67 show the
         // backdrop.
         e.sprite(40, 60, SPRITE_LEFT);
       },
       {{60, 40, rgb(A)}, {63, 40, rgb(A)}, {64, 40, backdrop}, {67, 40, backdrop}}},
      {"Nes mode with a layer planned (the shaped replay): art stays inside the CHR silhouette", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_LEFT, A, 255, SPRITE_PAGE);
         e.sprite(40, 60, SPRITE_LEFT);
         e.layer(1, 1, B, 0, 239);
       },
       {{60, 40, rgb(A)}, {63, 40, rgb(A)}, {64, 40, backdrop}, {67, 40, backdrop}}},
      {"Art mode: art covers transparent CHR pixels", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_LEFT, A, 255, SPRITE_PAGE);
         e.sprite(40, 60, SPRITE_LEFT);
         // In Art mode the art's own alpha decides, so the opaque art covers all of 60..67.
         e.sc.pack->sprite_alpha = pack::SpriteAlphaMode::Art;
       },
       {{60, 40, rgb(A)}, {64, 40, rgb(A)}, {67, 40, rgb(A)}, {68, 40, backdrop}}},
      {"Art mode: transparent art lets the sprite behind show", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_BARE, A, 0, SPRITE_PAGE);
         e.art(SPRITE_SOLID, MARK, 255, SPRITE_PAGE);
         e.sprite(50, 70, SPRITE_BARE);
         e.sprite(50, 74, SPRITE_SOLID);
         // The first sprite at 70..77 has empty art; the solid sprite listed after it at 74..81
         // shows through from 74.
         e.sc.pack->sprite_alpha = pack::SpriteAlphaMode::Art;
       },
       {{71, 50, backdrop}, {74, 50, rgb(MARK)}, {81, 50, rgb(MARK)}}},
      {"Nes mode: transparent art shows the background, not the sprite behind", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_BARE, A, 0, SPRITE_PAGE);
         e.art(SPRITE_SOLID, MARK, 255, SPRITE_PAGE);
         e.sprite(50, 70, SPRITE_BARE);
         // Without Art mode the empty art still takes 70..77 and the backdrop shows there; MARK
         // appears only from 78, past the first sprite.
         e.sprite(50, 74, SPRITE_SOLID);
       },
       {{71, 50, backdrop}, {74, 50, backdrop}, {77, 50, backdrop}, {78, 50, rgb(MARK)}}},
      {"an actor at priority 5 lies under OAM 0..4, over OAM 5, and its own sprite is not drawn", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_SOLID, A, 255, SPRITE_PAGE);
         e.art(SPRITE_LEFT, B, 255, SPRITE_PAGE);
         e.art(SPRITE_BARE, MARK, 255, SPRITE_PAGE);
         e.sprite(60, 100, SPRITE_SOLID, false, 4);
         e.sprite(60, 108, SPRITE_LEFT, false, 5);
         e.sprite(60, 130, SPRITE_BARE, false, 9);
         ActorInstance& a = e.actor(16, 1, FRAME_RGB[1], 104, 60);
         a.oam_mask = uint64_t{1} << 9;
         // OAM 4 covers 100..107, OAM 5 108..111, OAM 9 130..137; the actor spans 104..119. At
         // priority 5 it sits under OAM 4, so 104..107 stay A, and over OAM 5 at 108; bit 9 of the
         // mask removes sprite 9, so 130 is backdrop.
         a.priority_oam = 5;
       },
       {{103, 60, rgb(A)},
        {107, 60, rgb(A)},
        {108, 60, rgb(FRAME_RGB[1])},
        {119, 60, rgb(FRAME_RGB[1])},
        {120, 60, backdrop},
        {130, 60, backdrop}}},
      {"art made for palette 1 is recoloured for palette 0, before art made for palette 2", 1, 1,
       [](Edge& e) {
         LineRecord& l = e.sc.record.lines[70];
         const uint8_t ram[] = {0x27, 0x2A, 0x2C, 0, 0x01, 0x02, 0x03, 0, 0x04, 0x05, 0x06};
         // From palette RAM 0x11: sprite palette 0 holds 0x27, 0x2A, 0x2C, palette 1 holds 0x01 to
         // 0x03 and palette 2 holds 0x04 to 0x06.
         std::copy(std::begin(ram), std::end(ram), l.palette.begin() + 0x11);
         // Palette 1's art: its colour 1 in the left half, its colour 2 in the right.
         pack::CellRef one;
         one.image = e.image(8, 8, e.nes(0x01));
         for (size_t p = 0; p < 64; ++p)
           if (p % 8 >= 4) std::copy_n(e.nes(0x02).begin(), 3, e.sc.pack->images[one.image].pixels.begin() + 4 * p);
         one.opaque = true;
         pack::CellRef two;
         two.image = e.image(8, 8, e.nes(0x04));
         two.opaque = true;
         // Variants are keyed by the colours they were made for; the sprite uses palette 0, which
         // matches neither, and the case expects palette 1's art, listed first, with its colours 1
         // and 2 mapped to 0x27 and 0x2A.
         e.sc.pack->slots[256 * SPRITE_PAGE + SPRITE_SOLID].variants = {{{0x01, 0x02, 0x03}, one},
                                                                        {{0x04, 0x05, 0x06}, two}};
         e.sprite(70, 90, SPRITE_SOLID);
       },
       {{90, 70, [](const Edge& e) { return e.nes(0x27); }}, {94, 70, [](const Edge& e) { return e.nes(0x2A); }}}},
      {"Nes mode with a layer planned: transparent art still covers the sprite behind", 1, 1,
       [](Edge& e) {
         e.art(SPRITE_BARE, A, 0, SPRITE_PAGE);
         e.art(SPRITE_SOLID, MARK, 255, SPRITE_PAGE);
         e.sprite(50, 70, SPRITE_BARE);
         e.sprite(50, 74, SPRITE_SOLID);
         // As in the Nes case without a layer, planning a layer does not let the sprite behind
         // show through the empty art.
         e.layer(1, 1, B, 0, 239);
       },
       {{71, 50, backdrop}, {74, 50, backdrop}, {77, 50, backdrop}, {78, 50, rgb(MARK)}}},
  };
  run(cases, std::size(cases));
}

}  // namespace
}  // namespace qn_render::compositor
