// Save-state files come from anywhere: a refused one must leave the running game exactly as
// it was (RAM, cartridge RAM and the CPU), whichever reader refused it.
#include <cstdint>
#include <cstdlib>

#include "qn_native/saves/savestate_file.hpp"
#include "savestate_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qn_native::app::Emu emu = qn_fuzz::savestate::session();
  const qn_core::game::Game& game = *emu.game;
  const auto ram = game.ram.bytes;
  const auto prg_ram = game.prg_ram;
  const auto cpu = game.cpu;
  if (auto applied = qn_native::app::apply_savestate_bytes(emu, qn_util::ByteView(data, size)); !applied) {
    if (applied.error().text.empty()) std::abort();
    if (game.ram.bytes != ram || game.prg_ram != prg_ram || !(game.cpu == cpu)) std::abort();
  }
  return 0;
}
