// What the shell asks of the game for every presented frame in a side view: the actor
// visuals, the hero visuals and the collision geometry, on a frame with six enemies (one of
// them a boss) whose sprites went out through a real OAM DMA. Target: 50 us for the three.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "qn_core/actors/actor_visuals.hpp"
#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/actors/player_visuals.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace {

using namespace qn_core::routines::ram_map;

std::unique_ptr<qn_core::game::Game> busy_side_view() {
  qn_testkit::SyntheticCart cart;
  cart.chr(0, qn_util::Bytes(8192, 0x11));  // every tile drawn
  cart.code(0xE8FA, {0x00, 0x0F, 0x00, 0x1F});
  auto g = cart.game();
  auto& ram = g->ram;
  ram[GAME_MODE] = MODE_SIDE_VIEW;
  ram[WORLD] = 3;  // a palace: group "b4"
  ram[HERO_SCREEN_X] = ram[HERO_X] = 60;
  ram[HERO_Y] = 120;
  ram[SWORD_Y] = 0x80;
  for (size_t m = 0; m < 64; ++m) ram[OAM_BUFFER + 4 * m] = 0xF8;
  // Five enemies in their blocks, rotated by 2, and the boss in slot 5 drawn over two blocks.
  const uint8_t types[6] = {3, 4, 24, 7, 28, 32};
  for (uint8_t s = 0; s < 6; ++s) {
    const int x = 20 + 40 * s, y = s == 5 ? 80 : 120;
    ram[ENEMY_SLOT_STATE + s] = 1;
    ram[ENEMY_TYPE + s] = types[s];
    ram[ENEMY_X + s] = static_cast<uint8_t>(x);
    ram[ENEMY_Y + s] = static_cast<uint8_t>(y);
    ram[ENEMY_FACING + s] = 1;
    const size_t first = 20 + 6 * ((s + 2) % 6);
    ram[ENEMY_OAM_OFFSET + s] = static_cast<uint8_t>(4 * first);
    for (size_t i = 0; i < 6; ++i) {
      const size_t m = first + i;
      ram[OAM_BUFFER + 4 * m] = static_cast<uint8_t>(y + 16 * (i / 2));
      ram[OAM_BUFFER + 4 * m + 1] = 0x10;
      ram[OAM_BUFFER + 4 * m + 3] = static_cast<uint8_t>(x + 8 * (i % 2));
    }
  }
  for (size_t m = 2; m < 10; ++m) ram[OAM_BUFFER + 4 * m] = 120;  // the hero
  g->write(0x4014, 0x02);
  g->write(0x4014, 0x02);
  return g;
}

void BM_ActorAndHeroVisualsAndCollisionGeometry(benchmark::State& state) {
  const auto g = busy_side_view();
  std::vector<qn_core::actor_visual::ActorVisual> actors;
  qn_core::collision_debug::Geometry geometry;
  for (auto _ : state) {
    g->actor_visuals_into(actors);
    benchmark::DoNotOptimize(g->player_visuals());
    g->collision_geometry_into(geometry);
    benchmark::DoNotOptimize(actors.data());
    benchmark::DoNotOptimize(geometry.boxes.data());
  }
  state.counters["actors"] = static_cast<double>(actors.size());
}
BENCHMARK(BM_ActorAndHeroVisualsAndCollisionGeometry)->Unit(benchmark::kMicrosecond);

void BM_ActorVisuals(benchmark::State& state) {
  const auto g = busy_side_view();
  for (auto _ : state) benchmark::DoNotOptimize(g->actor_visuals());
}
BENCHMARK(BM_ActorVisuals)->Unit(benchmark::kMicrosecond);

}  // namespace
