#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ppu_fixture.hpp"
#include "qn_util/sha1.hpp"

namespace qn_ppu::state {
namespace {

using namespace qn_ppu::testing;
using qn_util::Bytes;

// Every test starts from this scene, so chunks taken in different tests differ only by what the
// test itself does; nametable byte 970 is the one the layout test finds again at chunk offset 970.
PpuFixture scene() {
  PpuFixture f;
  f.stripe_table(0, TILE_SOLID1, TILE_SOLID2);
  f.stripe_table(1, TILE_SOLID3, TILE_ROWS);
  f.ppu.nametables[970] = 0x1B;
  // Sprite s sits at Y 99 + 3s and X 20s, with attribute s & 0x63; for example s = 11 gives Y 132,
  // X 220 and attribute 0x03.
  for (unsigned s = 0; s < 12; ++s)
    f.sprite(s, static_cast<uint8_t>(99 + s * 3), TILE_LEFT4, static_cast<uint8_t>(s & 0x63),
             static_cast<uint8_t>(s * 20));
  f.ppu.mask = 0x1E;
  f.ppu.set_record(true);
  return f;
}

// Up to the middle of line 100: a mid-line fine X change, a prefetch-point catch-up and a probe.
void first_half(Ppu& p) {
  p.set_beam_access(-1, 320, CATCH_UP_LINES);
  p.set_beam_access(100, 90, CATCH_UP_DOT);
  p.write_scroll(5);
  p.set_beam_access(100, 91, CATCH_UP_DOT);
  p.write_scroll(0x13);
  // Catching up to the prefetch point and then reading status leaves a sprite-0 probe on the open
  // line, which the layout test asserts is present.
  p.set_beam_access(100, 130, CATCH_UP_PREFETCH);
  (void)p.read_status();
}

void second_half(Ppu& p) {
  p.set_beam_access(100, 200, CATCH_UP_DOT);
  p.write_mask(0x1A);
  p.set_beam_access(150, 40, CATCH_UP_DOT);
  p.write_scroll(2);
  p.write_scroll(0);
  p.complete_frame();
}

// Serialises into a fresh buffer, so the result holds only the chunk.
Bytes chunk_of(const Ppu& p) {
  Bytes out;
  p.write_state(out);
  return out;
}

TEST(PpuStateChunk, LayoutAndByteIdenticalRoundTrip) {
  PpuFixture f = scene();
  first_half(f.ppu);
  ASSERT_TRUE(f.ppu.line_started);
  ASSERT_TRUE(f.ppu.sprite0_probe.has_value());
  const Bytes chunk = chunk_of(f.ppu);
  // The chunk has a fixed size; read_state rejects any other length, as the size cases of the
  // rejection test show.
  ASSERT_EQ(chunk.size(), STATE_BYTES);

  struct Spot {
    size_t offset;
    uint8_t value;
  };
  const Ppu& p = f.ppu;
  // The offsets match the rejection test's edits: 10540 is the write toggle, 71983..71984 the
  // render line as a little-endian 16-bit value (100, 0), 71989 the hit-latched flag, 71992..71993
  // probe-present and probe line, 72508 onward 11-byte fetch entries whose byte 10 is a valid
  // flag, 72882..72883 line_x and 72884..72885 fetch_count.
  for (const Spot s : {Spot{970, 0x1B}, {2048, 2}, {2049 + 16, 0xFF}, {10241, 4}, {10243 + 3, 0},
                       {10500 + 1, BG1}, {10533, 0x1E}, {10535, static_cast<uint8_t>(p.v)},
                       {10539, p.fine_x}, {10540, 0}, {71983, 100}, {71984, 0}, {71985, 100}, {71987, 130},
                       {71992, 1}, {71993, 100}, {72508 + 4, TILE_SOLID1}, {72508 + 10, 1},
                       {72882, static_cast<uint8_t>(p.line_x)}, {72884, static_cast<uint8_t>(p.fetch_count)},
                       {72886, 1}, {72889, 0}, {72890, 1}, {72891, 0}})
    EXPECT_EQ(chunk[s.offset], s.value) << "offset " << s.offset;

  // Reading into a default Ppu and writing out again must give the same bytes, so no field is lost
  // or normalised on the way through.
  Ppu loaded;
  ASSERT_TRUE(loaded.read_state(chunk).ok());
  EXPECT_EQ(chunk_of(loaded), chunk);
}

// The chunk's bytes for a table of states, pinned by their SHA-1: the layout is what stored
// save states hold, so any change to it shows here first.
TEST(PpuStateChunk, BytesMatchTheirGoldenHashes) {
  struct Case {
    const char* name;
    void (*make)(Ppu&);
    const char* sha1;
  };
  // The hashes pin the exact bytes; a layout change alters every hash after the first changed
  // field.
  const Case cases[] = {
      {"power-on", [](Ppu&) {}, "3c2882d13bb202da12e4b71b2cc7d84820c7b3a2"},
      {"mid-line with a probe", [](Ppu& p) { first_half(p); }, "657f336daff6170e0cda811e4db778b1c253f780"},
      {"frame done with a hit", [](Ppu& p) {
         first_half(p);
         second_half(p);
       }, "aeddd8e259989557d414c5024caec574909543b3"},
      {"odd registers", [](Ppu& p) {
         // Mirroring 3 and the unlimited sprite flag take values that the scene never sets.
         p.mirroring = 3;
         p.no_sprite_limit = true;
         p.write_addr(0x3F);  // leaves the write toggle set
         p.write_ctrl(0x93);
         p.oam_addr = 0x41;
         p.chr_bank = {0x12, 0xFF};
         p.read_buffer = 0xA5;
         p.set_beam_access(30, 17, CATCH_UP_DOT);
         p.sprite0_hit = Sprite0Hit{28, 201};
         p.sprite0_probe = Sprite0Probe{30, 9};
       }, "2e26160b9cb1ae0c25afd3e712231961608fdc4b"},
      {"one-screen, mid-line without a hit", [](Ppu& p) {
         p.mirroring = 1;
         p.set_beam_access(-1, 320, CATCH_UP_LINES);
         p.set_beam_access(7, 251, CATCH_UP_DOT);
         p.sprite0_probe = Sprite0Probe{7, std::nullopt};
         p.line_start_fine_x = 6;
       }, "b19a27416d6abd263048bd3983d3414c73c62d89"},
  };
  // Each case starts from scene, so only its own make step separates its chunk from the others.
  for (const Case& c : cases) {
    PpuFixture f = scene();
    c.make(f.ppu);
    const Bytes chunk = chunk_of(f.ppu);
    ASSERT_EQ(chunk.size(), STATE_BYTES) << c.name;
    EXPECT_EQ(qn_util::hex_lower(qn_util::sha1(chunk)), c.sha1) << c.name;
  }
}

TEST(PpuStateChunk, ResumesMidLineToTheSameFrame) {
  PpuFixture straight = scene();
  first_half(straight.ppu);
  // The chunk is taken mid-line, before straight runs on, so both PPUs continue from the same
  // point.
  const Bytes chunk = chunk_of(straight.ppu);
  second_half(straight.ppu);

  PpuFixture resumed = scene();
  resumed.ppu.palette.fill(0x3F);  // everything it holds is replaced
  ASSERT_TRUE(resumed.ppu.read_state(chunk).ok());
  EXPECT_EQ(resumed.ppu.current_record->rendered_lines, 0);  // its own records were emptied
  second_half(resumed.ppu);
  // Pixels must match even though resumed never drew the lines before the load itself.
  EXPECT_EQ(resumed.ppu.frame, straight.ppu.frame);
  // Lines after the load are recorded alike (sprite indices aside: the list restarted).
  const auto& a = resumed.ppu.previous_record->lines[120];
  const auto& b = straight.ppu.previous_record->lines[120];
  EXPECT_EQ(a.tiles, b.tiles);
  EXPECT_EQ(a.start_v, b.start_v);
  // The sprites are compared by content, because their indices into the restarted list differ.
  const auto sa = resumed.ppu.previous_record->sprites_on(120);
  const auto sb = straight.ppu.previous_record->sprites_on(120);
  EXPECT_TRUE(std::equal(sa.begin(), sa.end(), sb.begin(), sb.end()));
  EXPECT_EQ(resumed.ppu.sprite0_hit, straight.ppu.sprite0_hit);
  // After both reach the same end of frame, their whole states serialise identically.
  EXPECT_EQ(chunk_of(resumed.ppu), chunk_of(straight.ppu));
}

TEST(PpuStateChunk, RejectsBadChunksAndChangesNothing) {
  PpuFixture f = scene();
  first_half(f.ppu);
  const Bytes good = chunk_of(f.ppu);

  struct Edit {
    size_t offset;
    uint8_t value;
  };
  struct Case {
    std::vector<Edit> edits;
    const char* message;
  };
  const std::string flag = "PPU state has an invalid flag";
  const Case cases[] = {
      {{{10540, 2}}, "PPU state has an invalid flag"},          // write toggle
      {{{10542, 2}}, "PPU state has an invalid sprite limit"},  // no_sprite_limit
      {{{71983, 0xF1}, {71984, 0}}, "PPU state has an invalid render line"},
      {{{71983, 0xFE}, {71984, 0xFF}}, "PPU state has an invalid render line"},  // -2
      {{{71989, 2}}, "PPU state has an invalid flag"},                            // hit latched
      {{{71992, 0}, {71994, 7}}, "PPU state has an invalid flag"},                // found-hit, probe absent
      {{{71996 + 2 * 200 + 1, 2}}, "PPU state has an invalid flag"},              // opacity
      {{{72508 + 11 * 20 + 2, 4}}, "PPU state has an invalid palette"},           // fetch attr
      {{{72508 + 11 * 33 + 5, 9}}, "PPU state has an invalid palette"},           // fetch tile palette
      {{{72508 + 11 * 33 + 10, 2}}, "PPU state has an invalid flag"},             // fetch valid
      {{{72882, 1}, {72883, 1}}, "PPU state has an invalid line position"},       // 257
      {{{72884, 35}}, "PPU state has an invalid fetch count"},
      {{{72885, 1}}, "PPU state has an invalid fetch count"},  // 290
      {{{72886, 2}}, "PPU state has an invalid flag"},         // line_started
      {{{72890, 2}}, "PPU state has an invalid flag"},
      {{{72891, 0xFF}}, "PPU state has an invalid flag"},
      // The first failure in file order wins.
      {{{10542, 2}, {10540, 2}}, "PPU state has an invalid flag"},
      {{{10542, 2}, {71989, 2}}, "PPU state has an invalid sprite limit"},
      {{{71989, 2}, {71983, 0xF1}}, "PPU state has an invalid render line"},
      {{{72884, 99}, {72882, 0xFF}, {72883, 0xFF}}, "PPU state has an invalid line position"},
      {{{72884, 99}, {72891, 2}}, "PPU state has an invalid fetch count"},
      {{{72508 + 11 * 20 + 10, 2}, {72508 + 11 * 20 + 2, 4}}, "PPU state has an invalid palette"},
  };
  // The target is a different state (scene plus a completed frame), so any partly applied load
  // would show up as a changed chunk.
  for (const Case& c : cases) {
    Bytes bad = good;
    for (const Edit e : c.edits) bad[e.offset] = e.value;
    PpuFixture target = scene();
    target.ppu.complete_frame();
    const Bytes before = chunk_of(target.ppu);
    auto r = target.ppu.read_state(bad);
    ASSERT_FALSE(r.ok()) << c.message;
    // The message names the first invalid field in chunk order, as the two-edit cases require.
    EXPECT_EQ(r.error().message(), c.message) << "first edit at " << c.edits[0].offset;
    EXPECT_EQ(chunk_of(target.ppu), before);
    EXPECT_EQ(target.ppu.previous_record->rendered_lines, 240);  // records untouched too
  }

  // One byte short, one byte long and empty; for example the empty case must report "PPU state is
  // 0 bytes, expected" followed by STATE_BYTES.
  for (const size_t size : {STATE_BYTES - 1, STATE_BYTES + 1, size_t{0}}) {
    Bytes sized = good;
    sized.resize(size);
    auto r = f.ppu.read_state(sized);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "PPU state is " + std::to_string(size) + " bytes, expected " + std::to_string(STATE_BYTES));
  }
}

TEST(PpuStateChunk, LenientFields) {
  PpuFixture f = scene();
  first_half(f.ppu);
  Bytes chunk = chunk_of(f.ppu);
  // Mirroring byte 6 loads as 6 & 3 = 2.
  chunk[2048] = 6;             // mirroring keeps its two low bits
  chunk[71992] = 1;            // probe present, no hit
  chunk[71993] = 77;
  chunk[71994] = 0;
  chunk[71995] = 200;          // ignored without a hit
  chunk[71989] = 0;            // no latched hit: its line and x bytes are ignored
  chunk[71990] = 12;
  chunk[72883] = 1;            // line_x 256 is the largest accepted
  chunk[72882] = 0;
  // Together with line_x 256, a fetch count of 34 gives the largest position still accepted; the
  // rejection test shows that 35 or 257 fail.
  chunk[72884] = 34;
  chunk[71983] = 240;          // all lines done
  Ppu p;
  ASSERT_TRUE(p.read_state(chunk).ok());
  EXPECT_EQ(p.mirroring, 2);
  EXPECT_EQ(p.sprite0_probe, (Sprite0Probe{77, std::nullopt}));
  EXPECT_FALSE(p.sprite0_hit.has_value());
  EXPECT_EQ(p.line_x, 256);
  EXPECT_EQ(p.render_line, 240);
  p.complete_frame();
  EXPECT_EQ(p.render_line, -1);
}

}  // namespace
}  // namespace qn_ppu::state
