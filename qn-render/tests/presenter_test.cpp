#include "qn_render/presenter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "compositor_scene.hpp"
#include "pack_fixture.hpp"

namespace qn_render::presenter {
namespace {

using actors::ActorClip;
using actors::ActorFrame;

// A pack of the given scale with clips hero/walk (3 frames, looped), hero/attack (2, looped),
// hero/once (5 frames at 12 fps, not looped), hero/broken (a frame that does not decode) and
// hero/pair (2 frames at 25 fps, looped).
pack::HdPack clip_pack(uint32_t scale) {
  pack::HdPack p;
  p.scale = scale;
  p.slots.assign(pack::SLOT_COUNT, {});
  auto png = std::make_shared<const qn_util::Bytes>(pack_fixture::solid_png(4, 4));
  auto bad = std::make_shared<const qn_util::Bytes>(qn_util::Bytes(40, 0x89));
  auto add = [&](const char* name, size_t frames, double fps, bool looped, bool broken = false) {
    ActorClip c{"hero", name, {}, fps, looped};
    for (size_t f = 0; f < frames; ++f) c.frames.push_back(ActorFrame{"f.png", broken ? bad : png, 4, 4, {2, 4}, {}});
    p.actor_clips.index["hero"][name] = p.actor_clips.clips.size();
    p.actor_clips.clips.push_back(std::move(c));
  };
  add("walk", 3, 10, true);
  add("attack", 2, 10, true);
  add("once", 5, 12, false);
  add("broken", 1, 10, true, true);
  add("pair", 2, 25, true);
  return p;
}

ActorInput input(const char* clip, uint8_t slot) {
  ActorInput in;
  in.character = "hero";
  in.clip = clip;
  in.slot = slot;
  in.oam_mask = 1;
  in.anchor = {100, 100};
  return in;
}

constexpr double RATE = 60.0988;

TEST(Presenter, EffectiveScaleFollowsThePack) {
  auto p = *Presenter::create(3, 0, false, false);
  EXPECT_EQ(p.output_width(), 768u);
  ASSERT_TRUE(p.set_pack(clip_pack(4)).ok());
  EXPECT_EQ(p.scale(), 4u);
  EXPECT_EQ(p.output_width(), 1024u);
  ASSERT_TRUE(p.set_pack(std::nullopt).ok());
  EXPECT_EQ(p.scale(), 3u);

  auto q = *Presenter::create(2, 11, false, false);
  ASSERT_TRUE(q.set_pack(clip_pack(8)).ok());
  EXPECT_EQ(q.scale(), 2u);
  EXPECT_EQ(q.output_width(), (256u + 16 * 11) * 2);
  EXPECT_EQ(Presenter::create(9, 0, false, false).error().message(), "scale 9 out of range (1..=8)");
}

TEST(Presenter, ClipClocksRestart) {
  auto p = *Presenter::create(1, 0, false, false);
  ASSERT_TRUE(p.set_pack(clip_pack(1)).ok());
  std::vector<ActorInput> in{input("walk", 1)};
  p.set_actors(100, in, RATE);
  p.set_actors(130, in, RATE);
  EXPECT_EQ(p.actors()[0].frame, 1u);  // 10 fps for half a second: frame 4 of a 3-frame loop
  in[0].clip = "attack";
  p.set_actors(131, in, RATE);
  EXPECT_EQ(p.actors()[0].clip, 1u);
  EXPECT_EQ(p.actors()[0].frame, 0u);
  EXPECT_EQ(p.slot_clocks()[0].start, 131u);

  in[0].restart = true;
  p.set_actors(131, in, RATE);  // the same frame number again: no restart
  EXPECT_EQ(p.slot_clocks()[0].start, 131u);
  p.set_actors(140, in, RATE);
  EXPECT_EQ(p.slot_clocks()[0].start, 140u);
  in[0].restart = false;
  p.set_actors(120, in, RATE);  // time ran backward
  EXPECT_EQ(p.slot_clocks()[0].start, 120u);
  p.set_actors(121, {}, RATE);  // the slot is gone for a frame
  EXPECT_TRUE(p.slot_clocks().empty());
}

// At 60 frames a second, 276 frames of a 25 fps clip are its frame 115 exactly, which the
// division leaves a hair below; the clip shows frame 115 (of its two, the second).
TEST(Presenter, ClipFrameOnAnExactBoundary) {
  auto p = *Presenter::create(1, 0, false, false);
  ASSERT_TRUE(p.set_pack(clip_pack(1)).ok());
  const std::vector<ActorInput> in{input("pair", 1)};
  p.set_actors(1000, in, 60.0);
  p.set_actors(1276, in, 60.0);
  ASSERT_EQ(p.actors().size(), 1u);
  EXPECT_EQ(p.actors()[0].frame, 1u);
}

TEST(Presenter, UnloopedClipHoldsItsLastFrame) {
  auto p = *Presenter::create(1, 0, false, false);
  ASSERT_TRUE(p.set_pack(clip_pack(1)).ok());
  const std::vector<ActorInput> in{input("once", 3)};
  const std::pair<uint64_t, size_t> cases[] = {{100, 0}, {119, 3}, {120, 3}, {121, 4}, {100000, 4}};
  for (const auto& [frame, shown] : cases) {
    if (frame == 100) p.set_actors(frame, in, RATE);
    p.set_actors(frame, in, RATE);
    ASSERT_EQ(p.actors().size(), 1u);
    EXPECT_EQ(p.actors()[0].frame, shown) << frame;
  }
}

TEST(Presenter, InputsThatAreDropped) {
  auto p = *Presenter::create(1, 0, false, false);
  ASSERT_TRUE(p.set_pack(clip_pack(1)).ok());
  std::vector<ActorInput> in;
  for (uint8_t n = 0; n < 17; ++n) in.push_back(input("walk", n));
  for (auto& i : in) i.priority_oam = static_cast<uint8_t>(20 - i.slot);
  p.set_actors(5, in, RATE);
  ASSERT_EQ(p.actors().size(), 16u);  // the 17th is ignored
  EXPECT_EQ(p.actors().front().priority_oam, 5u);  // sorted by priority
  for (size_t k = 1; k < p.actors().size(); ++k) EXPECT_LE(p.actors()[k - 1].priority_oam, p.actors()[k].priority_oam);

  std::vector<ActorInput> bad(7, input("walk", 0));
  bad[0].priority_oam = 64;
  bad[1].oam_mask = 0;
  bad[2].anchor[0] = std::numeric_limits<float>::quiet_NaN();
  bad[3].anchor[1] = 8193;
  bad[4].clip = "nothing";
  bad[5].clip = "broken";  // the frame does not decode: dropped for this frame
  bad[6].oam_mask = 0;
  bad[6].margin_mask = 2;  // a margin sprite alone is enough
  p.set_actors(6, bad, RATE);
  ASSERT_EQ(p.actors().size(), 1u);
  EXPECT_EQ(p.actors()[0].margin_mask, 2u);

  for (double rate : {0.0, -60.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    p.set_actors(7, in, rate);
    EXPECT_TRUE(p.actors().empty());
    EXPECT_TRUE(p.slot_clocks().empty());
  }
}

// Each bound on an input at the last value kept and the first dropped.
TEST(Presenter, InputBoundsAtTheirEdges) {
  auto p = *Presenter::create(1, 0, false, false);
  ASSERT_TRUE(p.set_pack(clip_pack(1)).ok());
  const struct {
    const char* name;
    std::function<void(ActorInput&, bool)> set;  // the kept value, or the dropped one
  } bounds[] = {
      {"anchor right", [](ActorInput& in, bool kept) { in.anchor[0] = kept ? 8192.0f : 8192.5f; }},
      {"anchor left", [](ActorInput& in, bool kept) { in.anchor[0] = kept ? -8192.0f : -8192.5f; }},
      {"anchor down", [](ActorInput& in, bool kept) { in.anchor[1] = kept ? 8192.0f : 8192.5f; }},
      {"anchor up", [](ActorInput& in, bool kept) { in.anchor[1] = kept ? -8192.0f : -8192.5f; }},
      {"priority", [](ActorInput& in, bool kept) { in.priority_oam = kept ? 63 : 64; }},
  };
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.name);
    for (const bool kept : {true, false}) {
      ActorInput in = input("walk", 0);
      b.set(in, kept);
      p.set_actors(5, std::span(&in, 1), RATE);
      EXPECT_EQ(p.actors().size(), kept ? 1u : 0u) << (kept ? "kept" : "dropped");
    }
  }
}

// Actors are drawn in the order of their priority, those of equal priority in the order they
// came in.
TEST(Presenter, EqualPrioritiesKeepInputOrder) {
  auto p = *Presenter::create(1, 0, false, false);
  ASSERT_TRUE(p.set_pack(clip_pack(1)).ok());
  const uint8_t priorities[] = {3, 1, 3, 1, 0, 3, 1, 3};
  std::vector<ActorInput> in;
  for (uint8_t n = 0; n < std::size(priorities); ++n) {
    in.push_back(input("walk", n));
    in.back().priority_oam = priorities[n];
    in.back().anchor = {float(n), 0};
  }
  p.set_actors(5, in, RATE);
  std::vector<float> order;
  for (const auto& a : p.actors()) order.push_back(a.anchor[0]);
  EXPECT_EQ(order, (std::vector<float>{4, 1, 3, 6, 0, 2, 5, 7}));
}

TEST(Presenter, NoMarginsWithoutTiles) {
  const scene::Scene sc = scene::random_scene(7);
  auto p = *Presenter::create(1, 0, true, true);
  p.margins().edge_sprites = true;
  ASSERT_TRUE(p.set_pack(std::nullopt).ok());
  std::vector<uint8_t> nes(sc.indexed.begin(), sc.indexed.begin() + 256 * 240);
  if (sc.tiles) {
    const uint32_t w = 256 + 16u * sc.tiles;
    for (size_t y = 0; y < 240; ++y)
      std::copy_n(sc.indexed.begin() + static_cast<ptrdiff_t>(y * w + 8 * sc.tiles), 256,
                  nes.begin() + static_cast<ptrdiff_t>(y * 256));
  }
  const auto shown = p.present(nes, sc.record, sc.chr);
  ASSERT_TRUE(shown.ok());
  auto c = *compositor::Compositor::with_margins(1, 0);
  std::vector<uint8_t> direct(c.output_bytes());
  compositor::ComposeInput in;
  in.indexed = nes;
  in.record = &sc.record;
  in.chr = sc.chr;
  const auto builtin = palette::MasterPalette::builtin();
  in.palette = &builtin;
  ASSERT_TRUE(c.compose(in, direct).ok());
  EXPECT_TRUE(std::equal(shown->begin(), shown->end(), direct.begin(), direct.end()));
  EXPECT_EQ(p.present(std::span(nes).first(100), sc.record, sc.chr).error().message(),
            "indexed source is 100 pixels, expected 61440");
}

}  // namespace
}  // namespace qn_render::presenter
