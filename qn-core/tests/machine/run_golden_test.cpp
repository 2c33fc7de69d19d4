// Whole frames of the demo programs, pinned by hash: picture, render record, sprite-0 latch,
// status flags, RAM and cycle count after every frame. The hashes were taken before the
// picture unit and the interpreter were made faster; any change in what a frame produces,
// down to one record field or one cycle, shows here.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_util/fnv1a.hpp"

namespace qn_core {
namespace {

namespace demo = qn_testkit::demo;

uint64_t frame_hash(const game::Game& g) {
  std::vector<uint8_t> bytes(g.frame_buffer.begin(), g.frame_buffer.end());
  auto put = [&bytes](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto& ppu = g.ppu_bind.ppu;
  const auto& rec = *ppu.previous_record;
  for (const auto& l : rec.lines) {
    for (const auto& t : l.tiles) bytes.insert(bytes.end(), {t.valid, t.page, t.tile, t.palette, t.fine_y, t.nametable, t.coarse_x, t.coarse_y});
    put(l.start_v, 2);
    bytes.insert(bytes.end(), l.chr_bank.begin(), l.chr_bank.end());
    bytes.insert(bytes.end(), l.palette.begin(), l.palette.end());
    put(l.sprite_start, 2);
    bytes.insert(bytes.end(), {l.rendered, l.midline_write, l.midline_colour, l.overflow, l.start_fine_x, l.end_fine_x,
                               l.ctrl, l.mask, l.backdrop, l.sprite_count});
  }
  for (const auto& s : rec.sprites)
    bytes.insert(bytes.end(), {s.hflip, s.vflip, s.behind, s.tall, s.oam_index, s.x, s.page, s.tile, s.fine_row, s.row, s.palette});
  put(rec.rendered_lines, 2);
  put(ppu.status, 1);
  put(ppu.v, 2);
  put(ppu.t, 2);
  put(ppu.sprite0_hit ? 0x10000u | ppu.sprite0_hit->line << 8 | ppu.sprite0_hit->x : 0, 3);
  put(g.ppu_bind.sprite0_at_frame_end, 1);
  bytes.insert(bytes.end(), g.ram.bytes.begin(), g.ram.bytes.end());
  put(g.cpu.cycles, 8);
  put(g.cpu.pc | g.cpu.a << 16 | uint64_t{g.cpu.x} << 24 | uint64_t{g.cpu.y} << 32 | uint64_t{g.cpu.p} << 40, 6);
  return qn_util::fnv1a64(qn_util::ByteView(bytes));
}

uint64_t run_hash(const demo::Options& options, int frames) {
  auto g = demo::cart(options).game();
  g->set_record(true);
  g->reset();
  uint64_t h = 0;
  for (int f = 0; f < frames; ++f) {
    g->step(demo::pad_for_frame(static_cast<uint64_t>(f)));
    h = h * 31 + frame_hash(*g);
  }
  EXPECT_EQ(g->faults, 0u);
  return h;
}

TEST(FrameGolden, DemoProgramsProduceTheirPinnedFrames) {
  struct Case {
    const char* name;
    demo::Options options;
    uint64_t hash;
  };
  const Case cases[] = {
      {"busy", {}, 17797875632728121211ull},
      {"rendering off", {.rendering = false}, 16096106048881851934ull},
      {"no NMI", {.nmi = false}, 3120189857036310080ull},
      {"idle", {.rendering = false, .nmi = false, .busy = false}, 11774868251362249596ull},
  };
  for (const Case& c : cases) EXPECT_EQ(run_hash(c.options, 40), c.hash) << c.name;
}

}  // namespace
}  // namespace qn_core
