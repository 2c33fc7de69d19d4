/*
 * Checks the production compositor against a reference implementation, a reused compositor against
 * fresh output, its error messages, and plain upscaling against netpbm's pamenlarge. compose_prod
 * and compose_ref each turn one Scene into an RGBA byte buffer, and the tests compare the buffers
 * byte for byte. first_difference turns the first mismatch into pixel coordinates for the failure
 * message. Scenes come from scene::random_scene by seed, so a failing seed can be rerun on its
 * own.
 */
#include "qn_render/compositor.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "compositor_scene.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"
#include "reference_compositor.hpp"

namespace qn_render::compositor {
namespace {

using scene::Scene;

// Builds a compositor for the scene's scale and tiles and composes into a buffer of exactly
// output_bytes. It is prefilled with 0x55 so that a byte the compositor never writes shows up as a
// difference. It uses EXPECT because gtest's ASSERT macros return void and cannot appear in a
// function that returns a value.
std::vector<uint8_t> compose_prod(const Scene& sc) {
  auto c = Compositor::with_margins(sc.scale, sc.tiles);
  EXPECT_TRUE(c.ok());
  c->actors() = sc.actors;
  std::vector<uint8_t> out(c->output_bytes(), 0x55);
  const auto r = c->compose(sc.input(), out);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return out;
}

// The reference sizes out itself, so it starts empty.
std::vector<uint8_t> compose_ref(const Scene& sc) {
  std::vector<uint8_t> out;
  reference::compose(sc.input(), sc.scale, sc.tiles, sc.actors, out);
  return out;
}

// First differing pixel, as "x,y", for a readable failure.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width) {
  // Each pixel is 4 bytes, so k / 4 is the pixel index, x is that modulo width and y is that
  // divided by width. For example, width 512 and k = 4100 give pixel 1025 and "1,2". The caller
  // checks that the sizes are equal first, so b is indexed within bounds.
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return std::to_string(k / 4 % width) + "," + std::to_string(k / 4 / width);
  return "none";
}

// 2,000 seeded scenes in 20 shards so that ctest spreads them over the cores. The sanitizer tree
// (unoptimised, many times slower) runs the first few scenes of each shard: it is there to find
// memory faults, which those reach too.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t SCENES_RUN_PER_SHARD = 4;
#else
// Shard p covers seeds p*100 up to p*100 + SCENES_RUN_PER_SHARD - 1.
constexpr uint32_t SCENES_RUN_PER_SHARD = 100;
#endif

class Differential : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Differential, ProductionEqualsReference) {
  // Shard 7 runs seeds 700..799, or only 700..703 in the sanitizer build.
  for (uint32_t seed = GetParam() * 100; seed < GetParam() * 100 + SCENES_RUN_PER_SHARD; ++seed) {
    const Scene sc = scene::random_scene(seed);
    const auto prod = compose_prod(sc);
    const auto ref = compose_ref(sc);
    // The source is 256 px plus 16 px per tile, times the scale: tiles 2 at scale 3 give (256 +
    // 32) * 3 = 864. It is used only to place the first difference.
    const uint32_t width = (256 + 16u * sc.tiles) * sc.scale;
    // Compared before ==, so a length mismatch fails with its own message and first_difference is
    // reached only with equal sizes.
    ASSERT_EQ(prod.size(), ref.size());
    ASSERT_TRUE(prod == ref) << "seed " << seed << " scale " << sc.scale << " pack scale "
                             << (sc.pack ? sc.pack->scale : 0) << " tiles " << int{sc.tiles} << " first difference at "
                             << first_difference(prod, ref, width);
  }
}
// Range(0u, 20u) yields parameters 0..19, one per shard.
INSTANTIATE_TEST_SUITE_P(Scenes, Differential, ::testing::Range(0u, 20u));

// The presenter keeps one compositor for every frame and changes its scale with the pack: what
// a frame leaves in its buffers (sprite coverage above all) must not show in the next one.
TEST(Compositor, AReusedCompositorComposesWhatAFreshOneDoes) {
  // These seeds must give a scene with a pack, which the ASSERT on the next line enforces.
  for (uint32_t seed : {3u, 21u, 45u, 64u}) {
    Scene sc = scene::random_scene(seed);
    ASSERT_TRUE(sc.pack);
    const uint32_t own = sc.scale;
    auto c = *Compositor::with_margins(own, sc.tiles);
    // Repeating the own scale catches state left by an identical previous frame. The drop to 1 and
    // back checks a resize both ways, and 1 divides any pack scale.
    for (const uint32_t s : {own, own, 1u, own}) {
      ASSERT_TRUE(c.set_scale(s).ok());
      // The scene's scale follows the compositor's, so the reference composes at the same scale.
      sc.scale = s;
      c.actors() = sc.actors;
      std::vector<uint8_t> out(c.output_bytes(), 0x55);
      ASSERT_TRUE(c.compose(sc.input(), out).ok());
      EXPECT_TRUE(out == compose_ref(sc)) << "seed " << seed << " scale " << s;
    }
  }
}

TEST(Compositor, ErrorsLeaveTheOutputUntouched) {
  EXPECT_EQ(Compositor::with_margins(0, 0).error().message(), "scale 0 out of range (1..=8)");
  EXPECT_EQ(Compositor::with_margins(9, 0).error().message(), "scale 9 out of range (1..=8)");

  Scene sc = scene::random_scene(1);  // has a pack
  sc.scale = 2;
  sc.tiles = 0;
  sc.margins.reset();
  sc.indexed.assign(256 * 240, 0);
  sc.pack->scale = 4;
  auto c = *Compositor::with_margins(2, 0);
  // At scale 2 with no tiles the output is 512 x 480 pixels x 4 bytes = 983040, so 4 bytes short
  // gives 983036.
  std::vector<uint8_t> out(c.output_bytes() - 4, 7);
  EXPECT_EQ(c.compose(sc.input(), out).error().message(), "output buffer is 983036 bytes, expected 983040");
  out.assign(c.output_bytes(), 7);
  // Every compose below fails, and out must still equal this snapshot afterwards.
  const std::vector<uint8_t> untouched = out;

  ComposeInput in = sc.input();
  // A compositor built with tiles 0 accepts only a 256 px wide source.
  in.width = 280;
  EXPECT_EQ(c.compose(in, out).error().message(),
            "indexed source is 280 px wide, expected 256 for the configured margins");
  in = sc.input();
  in.indexed = in.indexed.first(100);
  // The expected count is 256 * 240 = 61440.
  EXPECT_EQ(c.compose(in, out).error().message(), "indexed source is 100 pixels, expected 61440");
  // Scale 3 does not divide pack scale 4, whereas the scale 2 used above does. So the earlier
  // failures come only from sizes, and this one only from the scale.
  auto c3 = *Compositor::with_margins(3, 0);
  std::vector<uint8_t> out3(c3.output_bytes(), 7);
  EXPECT_EQ(c3.compose(sc.input(), out3).error().message(),
            "output scale 3 does not divide pack scale 4: pick a scale that divides it (or the pack's own scale)");
  EXPECT_EQ(out, untouched);
  EXPECT_TRUE(std::all_of(out3.begin(), out3.end(), [](uint8_t b) { return b == 7; }));
}

// Without a pack the output is the picture enlarged by an outside tool.
TEST(Compositor, PlainUpscaleMatchesPamenlarge) {
  // Skips rather than fails on machines without pamenlarge.
  if (!qn_util_testkit::have_program("pamenlarge")) GTEST_SKIP() << "netpbm is not installed";
  Scene sc = scene::random_scene(10);  // seed % 10 == 0: no pack
  ASSERT_FALSE(sc.pack);
  const uint32_t w = 256 + 16u * sc.tiles;
  const qn_util_testkit::TempDir temp("qn-comp");
  const std::string dir = temp.path.string();
  const std::string src = dir + "/src.pam";
  {
    std::ofstream f(src, std::ios::binary);
    // A PAM with DEPTH 4 holds RGBA bytes, the same 4 bytes per pixel the compositor writes, so
    // the enlarged file's body compares directly.
    f << "P7\nWIDTH " << w << "\nHEIGHT 240\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (uint8_t v : sc.indexed) {
      // v & 0x3F keeps the low six bits to index the 64-colour palette, and alpha is written as
      // fully opaque.
      const auto& c = sc.palette.colors[v & 0x3F];
      f.put(static_cast<char>(c[0])).put(static_cast<char>(c[1])).put(static_cast<char>(c[2])).put('\xff');
    }
  }
  // Covers every scale the compositor accepts.
  for (uint32_t s = 1; s <= 8; ++s) {
    sc.scale = s;
    const auto ours = compose_prod(sc);
    const std::string big = dir + "/big.pam";
    const auto enlarged = qn_util_testkit::ProgramOptions().writing(big);
    ASSERT_TRUE(qn_util_testkit::run_program({"pamenlarge", std::to_string(s), src}, enlarged).ok());
    std::ifstream f(big, std::ios::binary);
    std::string header;
    // Header lines up to ENDHDR are skipped and kept only for the failure message; everything
    // after them is raw pixel data.
    for (std::string line; std::getline(f, line) && line != "ENDHDR";) header += line + "\n";
    std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(theirs.size(), ours.size()) << header;
    EXPECT_TRUE(theirs == ours) << "scale " << s;
  }
}

}  // namespace
}  // namespace qn_render::compositor
