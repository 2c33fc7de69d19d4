// The seven families together: 300 frames of a game-shaped program through the frame step, on the
// map and in side-view areas, entering and leaving them, spawning, turning, fighting and removing
// enemies, with their shots, bubbles and rocks; and the same frames with the side-view, overworld,
// hero and enemy families left to their twins.

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "qn_core/routines/enemy.hpp"
#include "qn_core/routines/overworld.hpp"
#include "qn_core/routines/player.hpp"
#include "qn_core/routines/sideview.hpp"
#include "qn_testkit/game_program.hpp"
#include "qn_testkit/native_vs_rom.hpp"

namespace qn_core::natives_test {
namespace {

namespace program = qn_testkit::game_program;

struct FramesRun {
  std::unique_ptr<game::Game> game;
  std::set<uint16_t> fired;  // addresses of the traps that fired
};

FramesRun run_frames(bool untrapped, int frames = 300) {
  static const qn_testkit::SyntheticCart cart = program::cart();
  FramesRun run{program::start(cart, untrapped), {}};
  game::Game& g = *run.game;
  for (int f = 0; f < frames; ++f) {
    g.step(program::pad_for_frame(static_cast<uint64_t>(f)));
    for (size_t i = 0; i < g.trap_log.size(); ++i) run.fired.insert(g.trap_log[i].addr);
    g.trap_log.clear();
  }
  return run;
}

std::string fault_of(const game::Game& g) { return g.last_fault ? g.last_fault->message() : ""; }

// Stack bytes at and below SP are dead, here and in the copies of RAM the sprite DMA took. The
// twins of the side-view entries and exits push other return words than the routines (they are
// laid out freely, see sideview_entry_routines.cpp), so those bytes are set aside before two runs
// are compared; the runs must still end with the same SP.
void forget_dead_stack(game::Game& g) {
  for (unsigned a = 0x100; a <= 0x100u + g.cpu.sp; ++a) {
    g.ram[a] = 0;
    for (auto& copy : g.dma_ram) copy[a] = 0;
  }
}

TEST(FamiliesRun, ThreeHundredFramesAreDeterministicAndFaultFree) {
  const FramesRun a = run_frames(false);
  const FramesRun b = run_frames(false);
  EXPECT_EQ(a.game->faults, 0u) << fault_of(*a.game);
  EXPECT_EQ(a.game->frame, 300u);
  EXPECT_EQ(qn_testkit::diff_state(*a.game, *b.game), "");
  EXPECT_EQ(a.fired, b.fired);
  const auto ram = [&](uint16_t at) { return a.game->ram[at]; };
  // The script's tour: areas entered (through $CB35, a door, an elevator), the map reached again,
  // enemies spawned and defeated.
  EXPECT_GE(ram(program::ENTRIES), 5);
  EXPECT_GE(ram(program::OUTINGS), 2);
  EXPECT_GE(ram(program::DEFEATS), 1);
  // Labels of each of the four families that the frames fire, as the trap log names them.
  const auto fired = [&](std::span<const traps::TrapInfo> entries) {
    std::set<std::string> names;
    for (const auto& e : entries)
      if (a.fired.count(e.addr) && a.game->traps.get(e.addr)->handler == e.handler) names.insert(std::string(e.name));
    return names;
  };
  using Names = std::set<std::string>;
  EXPECT_EQ(fired(routines::sideview::entries()),
            (Names{"bank7_code17", "bank7_take_elevator_exit", "bank7_take_door_exit", "bank7_code22", "LDE6C"}));
  EXPECT_EQ(fired(routines::overworld::entries()),
            (Names{"bank7_go_outside", "bank7_Overworld_Boundaries__Mountain_or_Water_Bank_1", "bank7_Check_for_Hidden_Palace_spot_Bank_1",
                   "bank7_Turn_Palaces_into_Stone_Bank_1", "bank7_forest_chop_with_hammer", "LDF01", "LDFD2", "LE001", "LE024", "LE16F"}));
  EXPECT_EQ(fired(routines::player::entries()),
            (Names{"bank7_applyGravityMotion", "bank7_XY_Movements_Routine", "bank7_check_if_tovan_died_0494__tovandeath",
                   "bank7_Tovan_Hit_Routine", "bank7_code39", "bank7_Sword_Hit_Detection_maybe__probably_part_of_it_at_least",
                   "bank7_code43", "bank7_code44", "bank7_code45", "bank7_idem__maybe", "bank7_code47"}));
  EXPECT_EQ(fired(routines::enemy::entries()),
            (Names{"bank7_enemy_every_frame_routine", "bank7_Tovan_Collision_Detection", "bank7_remove_enemy_or_item",
                   "bank7_KillAllMonsters", "bank7_monster_death_give_exp", "bank7_monster_death", "bank7_Enemy_Routines1_Bot",
                   "bank7_Simple_Horizontal_Movement", "bank7_Gravity", "bank7_Change_Enemy_Facing_Direction_and_X_Velocity",
                   "bank7_Enemy_Routines1_Raising_Bubbles", "bank7_Enemy_Routines1_Skardle", "bank7_Spawn_New_Projectile",
                   "bank7_spawn_new_bubble_or_rock", "LE6E8_projectile_disintegrate"}));
}

TEST(FamiliesRun, TheFourFamiliesUntrappedEndInTheSameState) {
  FramesRun native = run_frames(false);
  FramesRun twins = run_frames(true);
  EXPECT_EQ(twins.game->faults, 0u) << fault_of(*twins.game);
  for (const uint16_t a : program::family_addresses()) EXPECT_FALSE(twins.fired.count(a)) << a;
  EXPECT_EQ(native.game->cpu.sp, twins.game->cpu.sp);
  forget_dead_stack(*native.game);
  forget_dead_stack(*twins.game);
  EXPECT_EQ(qn_testkit::diff_state(*native.game, *twins.game), "");
  EXPECT_EQ(native.game->cpu.cycles, twins.game->cpu.cycles);
}

}  // namespace
}  // namespace qn_core::natives_test
