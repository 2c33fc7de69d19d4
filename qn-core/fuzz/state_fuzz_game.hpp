#pragma once
// The machine that the save-state target loads images into, and the images its seeds start
// from: one 16 KiB PRG bank of a 64-byte program repeated, which sets up the picture with NMI
// on and then calls native routines of every registered family in a loop.

#include <algorithm>
#include <memory>
#include <vector>

#include "qn_assets/ines.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/boot.hpp"
#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/title.hpp"
#include "qn_core/saves/state_image.hpp"

namespace qn_fuzz::state {

using qn_core::game::Game;

inline void register_families(Game& g) {
  qn_core::routines::fixed_bank::register_traps(g);
  qn_core::routines::title::register_traps(g);
  qn_core::routines::boot::register_traps(g);
}

inline std::unique_ptr<Game> game() {
  // The routines called: a few of each family, the lowest addresses first.
  std::vector<uint16_t> calls;
  {
    Game probe;
    register_families(probe);
    for (const auto& [addr, info] : probe.traps.entries()) calls.push_back(addr);
    std::sort(calls.begin(), calls.end());
    calls.resize(std::min<size_t>(calls.size(), 12));
  }
  constexpr size_t kProgram = 64;
  qn_util::Bytes p = {0x78, 0xD8, 0xA2, 0xFF, 0x9A,   // SEI CLD LDX #$FF TXS
                      0xA9, 0x80, 0x8D, 0x00, 0x20,   // LDA #$80 STA $2000
                      0xA9, 0x1E, 0x8D, 0x01, 0x20};  // LDA #$1E STA $2001
  const auto loop = static_cast<uint16_t>(0x8000 + p.size());
  for (uint16_t addr : calls) p.insert(p.end(), {0x20, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)});
  p.insert(p.end(), {0xE6, 0x00, 0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});
  p.resize(kProgram - 7, 0xEA);
  p.push_back(0x40);  // RTI for NMI and IRQ
  const uint16_t rti = 0x8000 + kProgram - 7;
  for (uint16_t v : {rti, uint16_t{0x8000}, rti}) p.insert(p.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});

  const auto header = qn_assets::rom::ines_header({.prg_banks = 1, .chr_banks = 1});
  qn_util::Bytes ines(header.begin(), header.end());
  for (size_t i = 0; i < 16384; ++i) ines.push_back(p[i % kProgram]);
  for (size_t i = 0; i < 8192; ++i) ines.push_back(static_cast<uint8_t>(i * 13));
  auto g = Game::from_ines(ines);
  if (!g) __builtin_trap();
  register_families(**g);
  (*g)->reset();
  return std::move(*g);
}

// The images of a state in versions 1, 2 and 3 (the older ones cut from the newer).
inline std::vector<qn_util::Bytes> images(const qn_core::state::GameState& s) {
  using namespace qn_core::state;
  std::vector<qn_util::Bytes> out(3);
  out[2] = s.to_bytes();
  const size_t wide_at = HEAD_BYTES + BUS_HEADER_BYTES + qn_ppu::state::STATE_BYTES + COOP_BYTES;
  const size_t enh_at = wide_at + WIDE_BYTES;
  out[1] = out[2];
  out[1].erase(out[1].begin() + static_cast<long>(enh_at), out[1].end() - static_cast<long>(TAIL_BYTES));
  out[1][4] = 2;
  out[0] = out[1];
  out[0].erase(out[0].begin() + static_cast<long>(wide_at), out[0].begin() + static_cast<long>(enh_at));
  out[0][4] = 1;
  return out;
}

// A running state: the program after some frames, stopped inside a frame, with co-op and
// widescreen play on and an enhancement state.
inline qn_core::state::GameState busy_state() {
  auto g = game();
  for (int f = 0; f < 8; ++f) g->step(static_cast<uint8_t>(f * 37));
  (void)g->run_budget(g->frame_base / 3 + 12000);
  auto s = g->save_state();
  s.coop.coop_on = true;
  s.coop.p2_active = true;
  s.coop.saved_sprite_limit = true;
  s.wide.wide_on = true;
  s.wide.margin_px = 88;
  s.wide.pending_count = 16;
  s.wide.shown_count = 2;
  s.enh_state.frame = 77;
  s.enh_state.place_saved = 1;
  s.last_fault = qn_core::cpu::ExecError::budget_exhausted(0x8123);
  return s;
}

}  // namespace qn_fuzz::state
