// Taking a save state from the running game and restoring one into it.
#include <algorithm>

#include "qn_core/coop/coop.hpp"
#include "qn_core/coop/second_hero.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::game {

state::GameState Game::save_state() const {
  state::GameState s;
  save_state_into(s);
  return s;
}

void Game::save_state_into(state::GameState& s) const {
  s.ram = ram;
  s.prg_ram = prg_ram;
  s.oam_palette_snapshot = oam_palette_snapshot;
  s.frame_buffer.assign(frame_buffer.begin(), frame_buffer.end());  // in place once sized
  s.cpu = cpu;
  s.mmc1 = mmc1;
  s.ppu_bind.ppu.frame.resize(qn_ppu::state::FRAME_BYTES);  // a moved-from state has none
  s.ppu_bind.copy_state_from(ppu_bind);
  s.coop = *coop;
  s.wide = *wide;
  s.enh_state = *enh_state;
  s.strobe = strobe;
  s.pad1 = pad1;
  s.pad2 = pad2;
  s.pad1_shift = pad1_shift;
  s.pad2_shift = pad2_shift;
  s.frame_base = frame_base;
  s.frame = frame;
  s.faults = faults;
  s.last_fault = last_fault;
}

void Game::load_state(const state::GameState& s) {
  // Unreachable from any image: a GameState is built with its picture (its constructor, which
  // from_bytes starts from, sizes both), and reading an image fills them in place. Only a
  // value moved from has none.
  if (s.frame_buffer.size() != frame_buffer.size() || s.ppu_bind.ppu.frame.size() != ppu_bind.ppu.frame.size())
    qn_util::fatal("load_state: a game state without its picture (moved from?)");

  // Memory. The OAM-DMA RAM copies count as empty, so actor visuals read live RAM until the
  // next DMA.
  ram = s.ram;
  prg_ram = s.prg_ram;
  oam_palette_snapshot = s.oam_palette_snapshot;
  dma_count = 0;
  std::copy(s.frame_buffer.begin(), s.frame_buffer.end(), frame_buffer.begin());
  // The CPU, a pending continue-at address included, and the mapper with the PRG windows it
  // selects. Pattern memory comes with the picture unit below.
  cpu = s.cpu;
  mmc1 = s.mmc1;
  sync_prg_map();

  ppu_bind.copy_state_from(s.ppu_bind);

  // A state with co-op on needs the co-op entries (found in place when installed already, so
  // nothing is allocated). A state with co-op off removes nothing: the entries test the switch.
  if (s.coop.coop_on) coop::register_traps(*this);
  *coop = s.coop;

  // Widescreen play's traps and spawn-window patch follow the restored switch and margin.
  *wide = s.wide;
  if (wide::gameplay::after_load(*this)) wide::margin_sprites::refresh_shadow_prg(*this);

  *enh_state = s.enh_state;
  strobe = s.strobe;
  pad1 = s.pad1;
  pad2 = s.pad2;
  pad1_shift = s.pad1_shift;
  pad2_shift = s.pad2_shift;
  frame_base = s.frame_base;
  frame = s.frame;
  faults = s.faults;
  last_fault = s.last_fault;

  apu_log.clear();
}

}  // namespace qn_core::game
