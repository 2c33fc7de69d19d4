/*
 * Dispatches CPU accesses outside RAM and ROM: PPU registers repeat every 8 bytes below $4000, and
 * APU and pad ports sit at $4000-$4017. Addresses from $6000 go to PRG RAM, while writes from
 * $8000 go to the MMC1. Before each PPU register access, the PPU catches up to the CPU's cycle
 * count in a mode chosen per register. OAM DMA snapshots RAM, copies a 256-byte page through the
 * normal read path into OAM and adds the DMA's CPU cycles.
 */
#include "qn_core/machine/bus.hpp"

#include <algorithm>
#include <span>

namespace qn_core::bus {

using game::Game;
using qn_ppu::state::CatchUp;

namespace {

// Catch-up modes of register writes, by register $2000 + r.
constexpr uint8_t WRITE_CATCH_UP[8] = {
    qn_ppu::state::CATCH_UP_PREFETCH, qn_ppu::state::CATCH_UP_DOT,  qn_ppu::state::CATCH_UP_LINES,
    qn_ppu::state::CATCH_UP_LINE,     qn_ppu::state::CATCH_UP_LINE, qn_ppu::state::CATCH_UP_DOT,
    qn_ppu::state::CATCH_UP_PREFETCH, qn_ppu::state::CATCH_UP_PREFETCH,
};

// One serial bit of a pad: bit 0 of the pad byte while the strobe is held, else the shift
// register's, which then shifts with 1 entering at the top (reads past the eighth answer 1).
uint8_t pad_bit(bool strobe, uint8_t pad, uint8_t& shift) {
  // While the strobe is held, every read returns the live A-button bit.
  if (strobe) return pad & 1;
  const uint8_t bit = shift & 1;
  // With pad 0x05, successive reads give 1, 0, 1, 0, 0, 0, 0, 0, then 1 from then on.
  shift = static_cast<uint8_t>((shift >> 1) | 0x80);
  return bit;
}

uint8_t read_ppu_register(Game& game, uint16_t addr) {
  auto& bind = game.ppu_bind;
  const unsigned r = addr & 7;
  // The address and data registers ($2006, $2007) catch up in prefetch mode; the others by lines.
  bind.catch_up(game.cpu.cycles, r >= 6 ? qn_ppu::state::CATCH_UP_PREFETCH : qn_ppu::state::CATCH_UP_LINES);
  ++bind.ppu_reads;
  switch (r) {
    case 2: {
      uint8_t status = bind.ppu.read_status();
      // sprite0_override forces status bit 6 (the sprite-0 hit flag) on or off.
      if (bind.sprite0_override) status = static_cast<uint8_t>(*bind.sprite0_override ? status | 0x40 : status & ~0x40);
      return status;
    }
    case 4: return bind.ppu.oam[bind.bus_oam_addr];
    case 7: return bind.ppu.read_data();
    default: return 0;
  }
}

void write_ppu_register(Game& game, uint16_t addr, uint8_t value) {
  auto& bind = game.ppu_bind;
  const unsigned r = addr & 7;
  // The catch-up mode comes from WRITE_CATCH_UP, indexed by the register.
  bind.catch_up(game.cpu.cycles, WRITE_CATCH_UP[r]);
  const bool nmi_was_enabled = bind.ppu.ctrl & 0x80;
  bind.ppu_write(static_cast<uint16_t>(0x2000 + r), value);
  // Enabling the NMI while the vertical-blank flag is up raises one at once.
  if (r == 0 && (value & 0x80) && !nmi_was_enabled && (bind.ppu.status & 0x80)) game.cpu.nmi_pending = true;
}

void log_apu_write(Game& game, uint16_t addr, uint8_t value) {
  ++game.apu_writes;
  game.last_apu_write = game::ApuWrite{addr, value};
  // The counter and last write always update; the log stops growing at APU_LOG_LIMIT entries.
  if (game.apu_log.size() < APU_LOG_LIMIT) game.apu_log.push_back(game::ApuWrite{addr, value});
}

void log_access(Game& game, uint16_t addr, uint8_t value, bool write) {
  if (game.io_log) game.io_log->push_back(IoAccess{game.cpu.cycles, addr, value, write});
}

}  // namespace

uint8_t read_io(Game& game, uint16_t addr) {
  if (addr < 0x4000) {
    const uint8_t value = read_ppu_register(game, addr);
    log_access(game, addr, value, false);
    return value;
  }
  // Addresses from $6000 index PRG RAM from its start.
  if (addr >= 0x6000) return game.prg_ram[addr - 0x6000u];
  // APU registers are counted as reads and answer 0.
  if (addr <= 0x4013 || addr == 0x4015) {
    ++game.apu_reads;
    return 0;
  }
  if (addr == 0x4016) return pad_bit(game.strobe, game.pad1, game.pad1_shift);
  if (addr == 0x4017) return pad_bit(game.strobe, game.pad2, game.pad2_shift);
  return 0;
}

void write_io(Game& game, uint16_t addr, uint8_t value) {
  // Only PPU, DMA and mapper writes are logged, and each is logged before it takes effect.
  if (addr < 0x4000 || addr == 0x4014 || addr >= 0x8000) log_access(game, addr, value, true);
  if (addr < 0x4000) {
    write_ppu_register(game, addr, value);
  } else if (addr >= 0x8000) {
    game.mmc1.write(addr, value);
    game.sync_prg_map();
    // A mapper write can change both the PRG and CHR banks; a CHR reload reported by mapper_sync
    // costs CHR_RELOAD_COST.
    if (game.ppu_bind.mapper_sync(game.chr_rom, game.mmc1, game.cpu.cycles + 3)) game.spend_rom_budget(CHR_RELOAD_COST);
  } else if (addr >= 0x6000) {
    game.prg_ram[addr - 0x6000u] = value;
  } else if (addr == 0x4014) {
    oam_dma(game, value);
  } else if (addr == 0x4016) {
    // On the strobe's falling edge, both pads are latched into their shift registers.
    if (!(value & 1) && game.strobe) {
      game.pad1_shift = game.pad1;
      game.pad2_shift = game.pad2;
    }
    game.strobe = value & 1;
  } else if (addr <= 0x4017) {
    log_apu_write(game, addr, value);
  }
}

void oam_dma(Game& game, uint8_t page) {
  // Keeps the last two RAM snapshots; dma_count stops at 2.
  game.dma_ram[Game::DMA_OLDER] = game.dma_ram[Game::DMA_NEWER];
  game.dma_ram[Game::DMA_NEWER] = game.ram.bytes;
  game.dma_count = game.dma_count == 0 ? 1 : 2;

  auto& staging = game.oam_palette_snapshot;
  const uint16_t base = static_cast<uint16_t>(page << 8);
  for (unsigned i = 0; i < 256; ++i) staging[i] = game.read(static_cast<uint16_t>(base + i));
  // Pages $20-$5F read register space, so they cost extra budget.
  if (page >= 0x20 && page < 0x60) game.spend_rom_budget(DMA_REGISTER_PAGE_COST);

  // The PPU catches up before its OAM is replaced.
  game.ppu_bind.catch_up(game.cpu.cycles, qn_ppu::state::CATCH_UP_LINE);
  game.ppu_bind.ppu.oam_dma(std::span<const uint8_t, 256>(staging.data(), 256));
  if (game.add_on_calls.after_oam_dma) game.add_on_calls.after_oam_dma(game);
  // The DMA takes 513 CPU cycles, plus one more when it starts on an odd cycle.
  game.cpu.cycles += 513 + (game.cpu.cycles & 1);
}

}  // namespace qn_core::bus
