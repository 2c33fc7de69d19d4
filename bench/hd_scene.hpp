#pragma once
// The HD benchmark scene, shared by the compositor, presenter and display benchmarks: a busy
// frame (every line rendered, 33 fetches, all four palettes, 64 sprites in the frame) and a
// pack at the output scale with art for every background and sprite tile the frame shows on
// two page sheets, colour variants for one palette, two back layers over the whole picture, an
// animated front layer over a quarter of the rows limited to some tiles, "art" sprite alpha
// with bleed on some sprite tiles, and four actor clips owning sprites.

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "qn_render/compositor.hpp"

namespace qn_bench {

using namespace qn_render::compositor;

struct HdScene {
  uint32_t scale = 4;
  uint8_t tiles = 0;
  FrameRecord record;
  std::vector<uint8_t> chr;
  std::vector<uint8_t> nes;      // 256 x 240
  std::vector<uint8_t> indexed;  // the wide picture
  MasterPalette palette = MasterPalette::builtin();
  std::unique_ptr<HdPack> pack;
  std::unique_ptr<Margins> margins;
  std::vector<ActorInstance> actors;

  ComposeInput input() const {
    ComposeInput in;
    in.clock = FrameClock{120, 60.0988};
    in.scene = SceneKey{300, 0, 1, 2, 3};
    in.indexed = indexed;
    in.width = 256 + 16u * std::min<uint32_t>(tiles, 20);
    in.record = &record;
    in.chr = chr;
    in.palette = &palette;
    in.pack = pack.get();
    in.margins = margins.get();
    return in;
  }
};

inline qn_render::png_io::RgbaImage bench_image(uint32_t w, uint32_t h, uint32_t seed, bool holes) {
  qn_render::png_io::RgbaImage im{w, h, qn_util::Bytes(size_t{w} * h * 4)};
  std::mt19937 rng(seed);
  for (size_t p = 0; p < size_t{w} * h; ++p) {
    const uint32_t v = rng();
    im.pixels[p * 4] = static_cast<uint8_t>(v);
    im.pixels[p * 4 + 1] = static_cast<uint8_t>(v >> 8);
    im.pixels[p * 4 + 2] = static_cast<uint8_t>(v >> 16);
    im.pixels[p * 4 + 3] = holes && (v >> 24) % 4 == 0 ? 0 : 255;
  }
  return im;
}

inline HdScene hd_bench_scene(uint32_t scale, uint8_t tiles) {
  HdScene sc;
  sc.scale = scale;
  sc.tiles = tiles;
  const uint32_t W = 256 + 16u * std::min<uint32_t>(tiles, 20);
  std::mt19937 rng(5);
  sc.chr.resize(8 * 4096);
  for (auto& b : sc.chr) b = static_cast<uint8_t>(rng());

  std::array<uint8_t, 32 * 30> names{};
  for (auto& n : names) n = static_cast<uint8_t>(rng() % 96);
  for (size_t y = 0; y < qn_ppu::record::LINES; ++y) {
    LineRecord& l = sc.record.lines[y];
    l.rendered = 1;
    l.mask = 0x1E;
    l.start_fine_x = l.end_fine_x = 3;
    l.chr_bank = {4, 6};
    for (size_t i = 0; i < 32; ++i) l.palette[i] = static_cast<uint8_t>((i * 5 + 1) & 0x3F);
    l.backdrop = l.palette[0];
    for (size_t i = 0; i < 33; ++i)
      l.tiles[i] = TileRef{1, 4, names[(y / 8) * 32 + i % 32], static_cast<uint8_t>((i / 2 + y / 16) & 3),
                           static_cast<uint8_t>(y & 7), 0, 0, 0};
    // 64 sprites: eight columns of 8x8 sprites, each on eight lines.
    l.sprite_start = static_cast<uint16_t>(sc.record.sprites.size());
    const uint8_t band = static_cast<uint8_t>((y / 8) % 8);
    if (y >= 64 && y < 192) {
      for (uint8_t s = 0; s < 8; ++s) {
        SpriteRef r;
        r.oam_index = static_cast<uint8_t>(band * 8 + s);
        r.x = static_cast<uint8_t>(20 + s * 28);
        r.page = 6;
        r.tile = r.oam_index;
        r.row = r.fine_row = static_cast<uint8_t>(y & 7);
        r.palette = s & 3;
        sc.record.sprites.push_back(r);
      }
      l.sprite_count = 8;
    }
  }
  sc.record.rendered_lines = 240;

  sc.nes.resize(256 * 240);
  for (auto& b : sc.nes) b = static_cast<uint8_t>(rng() % 64);
  sc.indexed.assign(size_t{W} * 240, 0);
  for (size_t y = 0; y < 240; ++y)
    std::copy_n(sc.nes.begin() + static_cast<ptrdiff_t>(y * 256), 256,
                sc.indexed.begin() + static_cast<ptrdiff_t>(y * W + (W - 256) / 2));
  if (tiles) {
    sc.margins = std::make_unique<Margins>(tiles);
    for (auto& row : sc.margins->rows) {
      row.valid = 1;
      for (size_t k = 0; k < row.left.size(); ++k) {
        row.left[k] = TileRef{1, 4, static_cast<uint8_t>(k * 3), static_cast<uint8_t>(k & 3), 0, 0, 0, 0};
        row.right[k] = TileRef{1, 4, static_cast<uint8_t>(k * 5), static_cast<uint8_t>(k & 3), 0, 0, 0, 0};
      }
    }
  }

  auto pack = std::make_unique<HdPack>();
  const uint32_t P = scale;
  pack->scale = P;
  pack->sprite_alpha = qn_render::pack::SpriteAlphaMode::Art;
  pack->slots.assign(qn_render::pack::SLOT_COUNT, {});
  // Two page sheets of 16 x 16 cells with a one-tile frame for bleed.
  for (uint8_t sheet = 0; sheet < 2; ++sheet) {
    pack->images.push_back(bench_image(18 * 8 * P, 18 * 8 * P, 10 + sheet, sheet == 1));
    const uint8_t page = sheet == 0 ? 4 : 6;
    for (uint32_t t = 0; t < 256; ++t) {
      CellRef c;
      c.image = sheet;
      c.x = (1 + t % 16) * 8 * P;
      c.y = (1 + t / 16) * 8 * P;
      if (sheet == 1 && t % 4 == 0) c.bleed = {1, 2, 1, 2};
      c.opaque = sheet == 0;  // the first sheet has no holes
      auto& slot = pack->slots[size_t{page} * 256 + t];
      slot.default_cell = c;
      if (sheet == 0) {
        CellRef v = c;
        v.x = (1 + (t + 7) % 16) * 8 * P;
        slot.variants.emplace_back(qn_render::pack::Colors{6, 11, 16}, v);
      }
    }
  }
  pack->max_vertical_bleed = 2;
  pack->images.push_back(bench_image(W * P, 240 * P, 30, true));
  pack->images.push_back(bench_image(W * P, 240 * P, 31, false));
  for (int f = 0; f < 4; ++f) pack->images.push_back(bench_image(256 * P, 60 * P, 40 + f, true));
  for (uint16_t n = 2; n <= 3; ++n) {
    qn_render::pack::Layer L;
    L.frames = {n};
    L.scroll = n == 2 ? 50 : 25;
    L.x = -static_cast<int32_t>((W - 256) / 2);
    L.repeat_x = true;
    pack->layers.push_back(L);
  }
  qn_render::pack::Layer front;
  front.frames = {4, 5, 6, 7};
  front.fps = 8;
  front.front = true;
  front.y = 120;
  for (int t = 0; t < 96; t += 3) front.over_tiles.emplace_back(4, static_cast<uint8_t>(t));
  pack->layers.push_back(front);

  for (int c = 0; c < 4; ++c) {
    qn_render::actors::ActorClip clip{"actor" + std::to_string(c), "walk", {}, 12, true};
    qn_render::actors::ActorFrame fr;
    fr.width = 24 * P;
    fr.height = 32 * P;
    fr.pivot = {12.0f * P, 32.0f * P};
    fr.rgba = bench_image(fr.width, fr.height, 50 + c, true);
    clip.frames.push_back(std::move(fr));
    pack->actor_clips.index[clip.character]["walk"] = pack->actor_clips.clips.size();
    pack->actor_clips.clips.push_back(std::move(clip));
    ActorInstance a;
    a.clip = c;
    a.anchor = {30.0f + 56.0f * c, 150.0f};
    a.oam_mask = uint64_t{0x0101} << (2 * c);  // two of the band columns
    a.priority_oam = static_cast<uint8_t>(2 * c);
    sc.actors.push_back(a);
  }
  sc.pack = std::move(pack);
  return sc;
}

}  // namespace qn_bench
