// The netplay ring takes and restores a state every frame: after the first pair, neither
// taking nor restoring allocates, and to_bytes sizes its image once. Every allocation of this
// executable goes through the counting operator new below, so it is kept apart from the other
// tests.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/demo_program.hpp"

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

namespace qn_core::state {
namespace {

namespace demo = qn_testkit::demo;

long allocations_during(const auto& f) {
  const long before = allocations.load();
  f();
  return allocations.load() - before;
}

TEST(SaveStateAllocations, TakingAndRestoringAllocateNothingAfterTheFirstPair) {
  auto game = demo::cart().game();
  game->reset();
  for (uint64_t f = 0; f < 20; ++f) game->step(demo::pad_for_frame(f));
  GameState slot;
  game->save_state_into(slot);
  game->load_state(slot);
  for (uint64_t f = 20; f < 30; ++f) {
    game->step(demo::pad_for_frame(f));
    EXPECT_EQ(allocations_during([&] {
                game->save_state_into(slot);
                game->load_state(slot);
              }),
              0)
        << "frame " << f;
  }
}

TEST(SaveStateAllocations, ToBytesAllocatesOnce) {
  auto game = demo::cart().game();
  game->reset();
  for (uint64_t f = 0; f < 5; ++f) game->step(demo::pad_for_frame(f));
  const GameState s = game->save_state();
  qn_util::Bytes image;
  EXPECT_EQ(allocations_during([&] { image = s.to_bytes(); }), 1);
  EXPECT_EQ(image.size(), IMAGE_BYTES);
}

}  // namespace
}  // namespace qn_core::state
