#pragma once
// The game target's machine, shared with the tests that replay its findings: one bank of PRG
// (mirrored at $8000 and $C000) filled with the input repeated, no CHR, the seven native
// routine families registered in the shell's order. The first input byte picks co-op (bit 1)
// and widescreen play with the margin-sprite observer (bit 2, with the margin from bits 3-7).

#include <algorithm>
#include <cstddef>
#include <memory>

#include "qn_assets/ines.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/families.hpp"

namespace qn_fuzz::game {

using qn_core::game::Game;

// A machine reset and ready to play; none for an empty input.
inline std::unique_ptr<Game> machine(qn_util::ByteView input) {
  if (input.empty()) return nullptr;
  const auto header = qn_assets::rom::ines_header({.prg_banks = 1, .vertical = (input[0] & 1) != 0});
  qn_util::Bytes file(header.begin(), header.end());
  for (size_t i = 0; i < 16384; ++i) file.push_back(input[i % input.size()]);
  auto loaded = Game::from_ines(file);
  if (!loaded.ok()) __builtin_trap();
  std::unique_ptr<Game> g = std::move(*loaded);
  qn_core::native_routines::register_all(*g);
  // A tenth of the frame's budget: a runaway frame is a common input here, and three of them
  // at the full budget take seconds in the instrumented build. Every path to the bound is the
  // same at either size.
  g->frame_rom_limit = qn_core::game::FRAME_ROM_LIMIT / 10;
  if (input[0] & 2) g->set_coop(true);
  if (input[0] & 4) {
    g->set_wide_gameplay(true, static_cast<uint8_t>(input[0] >> 3));
    g->set_margin_sprites(true);
  }
  g->reset();
  return g;
}

// Frames the target plays, and how many it plays on after the first fault.
inline constexpr size_t PLAY_FRAMES = 3;
inline constexpr size_t FRAMES_AFTER_FAULT = 2;

// The target's frames, the pads taken from the input: three, and when one of them faults, two
// more after it, as the shell runs them when its user goes on after the pause. A runaway frame
// ends at its budget, so each costs at most that.
inline void play(Game& g, qn_util::ByteView input) {
  bool faulted = g.faults != 0;  // at the reset
  size_t frames = PLAY_FRAMES;
  for (size_t frame = 0; frame < frames; ++frame) {
    g.step2(input[frame % input.size()], input[(frame + 1) % input.size()]);
    if (!faulted && g.faults != 0) {
      faulted = true;
      frames = std::max(frames, frame + 1 + FRAMES_AFTER_FAULT);
    }
  }
}

}  // namespace qn_fuzz::game
