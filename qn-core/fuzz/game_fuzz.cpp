// The iNES loader on raw bytes, and a machine that runs the bytes as its program with the
// native routine families registered: whatever the code and the RAM it builds, native
// routines and the frame runner may only record faults, never stop or hang. Every other input
// plays with co-op on, so the second hero's runs of the same code are fuzzed too, and every
// other with widescreen play and the margin-sprite observer on (a margin from the first byte
// too), for their native routines and the observer's shadow runs, and every other, chosen by
// the second byte, with every enhancement group on, for the hooks and the end-of-frame pass.
// Play goes on past a fault, as in the shell, and no frame may take more than its bounded
// budget of work.

#include <cstddef>
#include <cstdint>

#include "game_fuzz_machine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qn_core::game::Game;
  const qn_util::ByteView input(data, size);
  (void)Game::from_ines(input);
  auto g = qn_fuzz::game::machine(input);
  if (!g) return 0;
  qn_fuzz::game::play(*g, input);
  if (g->trap_fault) __builtin_trap();  // a pending fault must never outlive its firing
  return 0;
}
