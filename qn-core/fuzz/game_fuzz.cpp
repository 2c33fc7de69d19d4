// The iNES loader on raw bytes, and a machine that runs the bytes as its program with the
// native routine families registered: whatever the code and the RAM it builds, native
// routines and the frame runner may only record faults, never stop or hang. Every other input
// plays with co-op on, so the second hero's runs of the same code are fuzzed too, and every
// other with widescreen play on (a margin from the first byte too), for its native routines.

#include <cstddef>
#include <cstdint>

#include "qn_core/bank7_traps.hpp"
#include "qn_core/boot_traps.hpp"
#include "qn_core/enemy_traps.hpp"
#include "qn_core/player_traps.hpp"
#include "qn_core/sideview_traps.hpp"
#include "qn_core/game.hpp"
#include "qn_core/title_traps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qn_core::game::Game;
  (void)Game::from_ines(qn_util::ByteView(data, size));
  if (size == 0) return 0;

  // One bank of PRG (mirrored at $8000 and $C000) filled with the input, no CHR.
  qn_util::Bytes file = {'N', 'E', 'S', 0x1A, 1, 0, static_cast<uint8_t>(0x10 | (data[0] & 1)), 0, 0, 0, 0, 0, 0, 0, 0,
                         0};
  for (size_t i = 0; i < 16384; ++i) file.push_back(data[i % size]);
  auto loaded = Game::from_ines(file);
  if (!loaded.ok()) __builtin_trap();
  Game& g = **loaded;
  // The seven families in the shell's order.
  qn_core::bank7_traps::register_bank7_traps(g);
  qn_core::sideview_traps::register_sideview_traps(g);
  qn_core::sideview_traps::register_overworld_traps(g);
  qn_core::player_traps::register_player_traps(g);
  qn_core::enemy_traps::register_enemy_traps(g);
  qn_core::title_traps::register_title_traps(g);
  qn_core::boot_traps::register_boot_traps(g);
  if (data[0] & 2) g.set_coop(true);
  if (data[0] & 4) g.set_wide_gameplay(true, static_cast<uint8_t>(data[0] >> 3));
  g.reset();
  for (int frame = 0; frame < 3; ++frame)
    g.step2(static_cast<uint8_t>(data[frame % size]), static_cast<uint8_t>(data[(frame + 1) % size]));
  if (g.trap_fault) __builtin_trap();  // a pending fault must never outlive its firing
  return 0;
}
