#pragma once
// The enemy and boss behaviour group: what it installs and its per-frame work.

#include <cstdint>
#include <utility>

#include "qn_core/enh/enemy_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::enemies {

// Installs the group's hooks and patches; called by apply while the group is active.
void register_hooks(game::Game& game, const EnemyOpts& opts);
// The group's per-frame work; called by end_of_frame while the group is active.
void end_of_frame(game::Game& game, const EnemyOpts& opts);

// The hooks, all over routines of PRG bank 4. Each acts only while bank 4 is mapped at $8000,
// in its world and with its switch on; otherwise it only runs the layer below.
void ig_aggro(game::Game& game);          // $9D40, reached from the patched Ironguard attack test
void kravesk(game::Game& game);           // $965A
void wizard(game::Game& game);            // $AE4F
void quessel(game::Game& game);           // $B7C5
void colthorn(game::Game& game);          // $BB5F
void crestmaw_bruggat(game::Game& game);  // $BAC3
void wendrel(game::Game& game);           // $AE7B
void omvex(game::Game& game);             // $B11F

// Runs the boss routine at `addr` under the first-attack delay; `cancel_attack_state` also
// undoes an attack state the routine newly set.
void boss_with_delay(game::Game& game, uint16_t addr, bool cancel_attack_state);

// The pseudo-random word of a teleport of the enemy in `slot`, from its chance byte, the frame
// counter, the slot, a tag per kind of enemy and the enhancement pass count (so a save state
// carries it exactly).
uint32_t teleport_hash(const game::Game& game, unsigned slot, uint32_t tag);

// A velocity of the same speed as (vx, vy), pointing from one point to the other; unchanged
// when either the speed or the distance is 0.
std::pair<int8_t, int8_t> aim_velocity(int8_t vx, int8_t vy, uint16_t from_x, uint16_t from_y, uint16_t to_x,
                                       uint16_t to_y);

}  // namespace qn_core::enh::enemies
