#pragma once
// The two minigames of the added content, played with the game's own enemies: "Target
// Gallery", a timed shooting game with a reward, and "Pogo Tower", a climb on enemies the hero
// bounces on. The engine spawns, pins and removes enemies of type 6 in the six enemy slots and
// keeps its bookkeeping in the 16 minigame bytes of the enhancement state; a hook on the
// game's hero-collision routine keeps minigame enemies from hurting the hero.
//
// Minigame bytes m[0..15]: m[0] the low byte of the room they belong to. Gallery: m[1] state,
// m[2..3] countdown or frames played, m[4] hits, m[5] spawned, m[6] spawn delay, m[7] last
// spot + 1, m[8..10] and m[11..13] targets A and B (slot + 1, spot, life). Tower: m[8 + s] the
// spot + 1 of the bouncer in slot s. The bytes come from save states and peers: a record that
// names no slot or spot of its table counts as none.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "qn_core/enh/content_opts.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::content_minigames {

// Game RAM.
// PRG-RAM: R, the hit points the engine gives its enemies back, and the line below which a
// minigame enemy counts as hit.
inline constexpr uint16_t RESTORE_HP = 0x6D27;

// Game routines.
inline constexpr uint16_t SPAWN = 0xD633;
inline constexpr uint16_t CONTACT = 0xD6C1;
inline constexpr uint16_t DRAW_ENEMY = 0xEF11;
// What a call of SPAWN or DRAW_ENEMY may be charged (Game::try_call_asm): 4,000 instructions of
// at most seven cycles.
inline constexpr uint64_t CALL_LIMIT = 28'000;

inline constexpr uint8_t MINIGAME_TYPE = 6;
inline constexpr uint8_t REWARD_TYPE = 1;

struct Spot {
  uint8_t column = 0;
  uint8_t row = 0;
  constexpr int centre() const { return column * 16 + 8; }
};
inline constexpr std::array<Spot, 7> GALLERY_SPOTS = {{{3, 9}, {7, 7}, {11, 9}, {15, 7}, {20, 9}, {24, 7}, {28, 9}}};
inline constexpr std::array<Spot, 9> BOUNCER_SPOTS = {
    {{4, 9}, {6, 7}, {8, 5}, {18, 9}, {16, 7}, {14, 5}, {32, 9}, {34, 7}, {36, 5}}};

inline constexpr uint16_t TIME_LIMIT = 1800;
inline constexpr uint8_t HITS_TO_WIN = 12;
inline constexpr uint8_t MAX_TARGETS = 24;
inline constexpr uint8_t TARGET_LIFE = 150;
inline constexpr uint8_t SPAWN_DELAY = 16;
inline constexpr uint16_t IDLE_FRAMES = 60;
inline constexpr int GALLERY_RADIUS = 160;
inline constexpr int BOUNCER_RADIUS = 144;

enum class GalleryState : uint8_t { Idle = 0, Playing = 1, Won = 2, Lost = 3 };

// Installs the collision hook when the minigames are switched on.
void register_hooks(game::Game& game, const content::ContentOpts& opts);

// Puts an enemy of type 6 into a slot through the game's own spawn routine, and pins it.
bool spawn_enemy(game::Game& game, uint8_t slot, uint8_t column, uint8_t row);
void pin(game::Game& game, uint8_t slot, uint8_t column, uint8_t row);

void hook_contact(game::Game& game);

// The present gallery target records: (slot, spot).
std::vector<std::pair<uint8_t, uint8_t>> gallery_targets(const std::array<uint8_t, 16>& m);
void clear_targets(game::Game& game);
void gallery_round(game::Game& game, uint16_t room_id);
void manage_bouncers(game::Game& game);

// The minigame step of the end-of-frame pass.
void step(game::Game& game);

}  // namespace qn_core::enh::content_minigames
