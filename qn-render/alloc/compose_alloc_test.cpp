// Composing and presenting HD frames allocates nothing once the first frame has sized the
// buffers: every buffer is made at construction or on the first frame. Every allocation of
// this executable goes through the counting operator new below, so it is kept apart from the
// other tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "hd_scene.hpp"
#include "qn_render/presenter.hpp"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qn_render {
namespace {

long allocations_during(const auto& f) {
  const long before = allocations.load();
  f();
  return allocations.load() - before;
}

// The benchmark scene has everything a frame can draw: art with variants and bleed, back
// layers, an animated front layer, margins with their sprites, and actor clips.
TEST(ComposeAllocations, TheBenchmarkSceneComposesWithoutAllocating) {
  for (const auto& [scale, tiles] : {std::pair<uint32_t, uint8_t>{4, 0}, {4, 11}, {2, 20}}) {
    SCOPED_TRACE("scale " + std::to_string(scale) + ", " + std::to_string(tiles) + " margin tiles");
    qn_bench::HdScene sc = qn_bench::hd_bench_scene(scale, tiles);
    auto c = compositor::Compositor::with_margins(scale, tiles);
    ASSERT_TRUE(c.ok());
    std::vector<uint8_t> out(c->output_bytes());
    auto frame = [&](uint64_t n) {
      c->actors() = sc.actors;  // the presenter's refill: capacity kept
      auto in = sc.input();
      in.clock->frame = 120 + n;  // the front layer's frames and the drift move on
      ASSERT_TRUE(c->compose(in, out).ok());
    };
    frame(0);
    for (uint64_t n = 1; n < 12; ++n) EXPECT_EQ(allocations_during([&] { frame(n); }), 0) << "frame " << n;
  }
}

TEST(ComposeAllocations, PresentingWithAPackAndActorClipsAllocatesNothingAfterTheFirstFrames) {
  qn_bench::HdScene sc = qn_bench::hd_bench_scene(4, 11);
  std::vector<actors::ActorInput> inputs;
  for (const auto& a : sc.actors) {
    actors::ActorInput in;
    in.character = sc.pack->actor_clips.clips[a.clip].character;
    in.clip = "walk";
    in.anchor = a.anchor;
    in.oam_mask = a.oam_mask;
    in.priority_oam = a.priority_oam;
    in.slot = static_cast<uint8_t>(inputs.size());
    inputs.push_back(in);
  }
  auto p = presenter::Presenter::create(4, 11, true, true);
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p->set_pack(std::move(*sc.pack)).ok());
  p->scene = compositor::SceneKey{300, 0, 1, 2, 3};
  for (auto& row : p->margins().rows) row = sc.margins->rows[0];
  auto frame = [&](uint64_t n) {
    p->set_actors(n, inputs, 60.0988);
    ASSERT_TRUE(p->present(sc.nes, sc.record, sc.chr).ok());
  };
  frame(0);
  frame(1);
  ASSERT_EQ(p->actors().size(), inputs.size());
  for (uint64_t n = 2; n < 14; ++n) EXPECT_EQ(allocations_during([&] { frame(n); }), 0) << "frame " << n;
}

}  // namespace
}  // namespace qn_render
