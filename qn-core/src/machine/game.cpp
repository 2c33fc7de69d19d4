#include "qn_core/machine/game.hpp"

#include <algorithm>
#include <span>

#include "qn_core/machine/bus.hpp"

namespace qn_core::game {

using qn_util::ByteView;

std::string LoadError::message() const {
  switch (kind) {
    case Kind::ShortHeader: return "iNES file shorter than 16-byte header";
    case Kind::NoMagic: return "missing NES\\x1A magic";
    case Kind::Mapper: return "mapper " + std::to_string(mapper) + " is not MMC1 (1)";
    case Kind::Truncated: return "file ends before declared PRG/CHR payload";
    case Kind::ZeroPrg: return "iNES header declares zero PRG banks";
  }
  return {};
}

qn_util::Result<std::unique_ptr<Game>, LoadError> Game::from_ines(ByteView bytes) {
  constexpr size_t HEADER = 16;
  constexpr size_t TRAINER = 512;
  if (bytes.size() < HEADER) return qn_util::err(LoadError{LoadError::Kind::ShortHeader});
  if (bytes[0] != 'N' || bytes[1] != 'E' || bytes[2] != 'S' || bytes[3] != 0x1A)
    return qn_util::err(LoadError{LoadError::Kind::NoMagic});
  const auto mapper = static_cast<uint8_t>((bytes[6] >> 4) | (bytes[7] & 0xF0));
  if (mapper != 1) return qn_util::err(LoadError{LoadError::Kind::Mapper, mapper});
  const size_t prg_size = bytes[4] * PRG_BANK_SIZE;
  if (prg_size == 0) return qn_util::err(LoadError{LoadError::Kind::ZeroPrg});
  const size_t chr_size = bytes[5] * CHR_BANK_SIZE;
  const size_t start = HEADER + ((bytes[6] & 0x04) ? TRAINER : 0);
  if (bytes.size() < start + prg_size + chr_size) return qn_util::err(LoadError{LoadError::Kind::Truncated});

  auto game = std::make_unique<Game>();
  game->prg_rom.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                       bytes.begin() + static_cast<std::ptrdiff_t>(start + prg_size));
  if (chr_size > 0)
    game->chr_rom.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start + prg_size),
                         bytes.begin() + static_cast<std::ptrdiff_t>(start + prg_size + chr_size));
  game->mmc1.control = static_cast<uint8_t>((game->mmc1.control & ~3) | ((bytes[6] & 0x01) ? 2 : 3));
  game->sync_prg_map();
  game->ppu_bind.sync_from_mapper(game->chr_rom, game->mmc1);
  return game;
}

void Game::sync_prg_map() {
  // The windows assume whole 16 KiB banks, which every image the loader accepts has.
  if (prg_rom.size() < PRG_BANK_SIZE || prg_rom.size() % PRG_BANK_SIZE != 0)
    qn_util::fatal("PRG image is not a whole number of 16 KiB banks");
  prg_window[0] = cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, 0x8000, prg_rom.size());
  prg_window[1] = cpu::Mmc1::map_prg(mmc1.control, mmc1.prg, 0xC000, prg_rom.size());
  prg_window[2] = prg_window[0];
  prg_window[3] = prg_window[1];
}

uint64_t Game::trap_cycles(uint16_t addr) const {
  const traps::TrapInfo* info = traps.get(addr);
  return info ? info->cycles : 0;
}

}  // namespace qn_core::game
