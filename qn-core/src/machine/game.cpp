/*
 * Builds a Game from an iNES image, either a whole file or a body whose layout is given
 * separately, and keeps its PRG windows in step with the mapper. Both constructors parse first,
 * then share one loader. The loader copies PRG and CHR, seeds the mapper's mirroring bits, and
 * maps PRG and CHR before the game is returned.
 */
#include "qn_core/machine/game.hpp"

#include <algorithm>
#include <span>

#include "qn_core/machine/bus.hpp"

namespace qn_core::game {

using qn_util::ByteView;

namespace {

std::unique_ptr<Game> load(const qn_assets::rom::InesImage& image) {
  auto game = std::make_unique<Game>();
  game->prg_rom.assign(image.prg.begin(), image.prg.end());
  if (!image.chr.empty()) game->chr_rom.assign(image.chr.begin(), image.chr.end());
  // Only the two low control bits change: a vertical layout sets 2, any other layout sets 3.
  // load_from_mapper later passes these bits on as the picture unit's mirroring.
  game->mmc1.control = static_cast<uint8_t>((game->mmc1.control & ~3) | (image.layout.vertical ? 2 : 3));
  game->sync_prg_map();
  game->ppu_bind.sync_from_mapper(game->chr_rom, game->mmc1);
  return game;
}

}  // namespace

qn_util::Result<std::unique_ptr<Game>, qn_assets::rom::InesError> Game::from_ines(ByteView bytes) {
  auto image = qn_assets::rom::read_ines(bytes);
  if (!image) return qn_util::err(image.error());
  return load(*image);
}

qn_util::Result<std::unique_ptr<Game>, qn_assets::rom::InesError> Game::from_body(
    ByteView body, const qn_assets::rom::InesLayout& layout) {
  auto image = qn_assets::rom::read_ines_body(body, layout);
  if (!image) return qn_util::err(image.error());
  return load(*image);
}

void Game::sync_prg_map() {
  // The windows assume whole 16 KiB banks, which every image the loader accepts has: nothing
  // else sizes the PRG (patches write in place, the shadow copies it), so no input reaches this.
  if (prg_rom.size() < PRG_BANK_SIZE || prg_rom.size() % PRG_BANK_SIZE != 0)
    qn_util::fatal("PRG image is not a whole number of 16 KiB banks");
  prg_window[0] = cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, 0x8000, prg_rom.size());
  prg_window[1] = cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, 0xC000, prg_rom.size());
  prg_window[2] = prg_window[0];
  prg_window[3] = prg_window[1];
}

uint64_t Game::trap_cycles(uint16_t addr) const {
  const traps::TrapInfo* info = traps.get(addr);
  // An untrapped address adds no cycles.
  return info ? info->cycles : 0;
}

}  // namespace qn_core::game
