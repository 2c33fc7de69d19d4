#include <gtest/gtest.h>

#include <memory>

#include "qn_core/machine/bus.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/family_fixtures.hpp"
#include "qn_testkit/synthetic_cart.hpp"

namespace qn_core::bus {
namespace {

using game::Game;
using qn_testkit::mmc1_set;
using qn_testkit::SyntheticCart;

TEST(Bus, RamMirrorsAndCartridgeRam) {
  auto g = std::make_unique<Game>();
  g->ram[0x001] = 0x42;
  EXPECT_EQ(bus_read(*g, 0x0801), 0x42);
  EXPECT_EQ(bus_read(*g, 0x1801), 0x42);
  bus_write(*g, 0x1FFF, 0x99);
  EXPECT_EQ(g->ram[0x7FF], 0x99);
  bus_write(*g, 0x6000, 1);
  bus_write(*g, 0x7FFF, 2);
  EXPECT_EQ(g->prg_ram[0], 1);
  EXPECT_EQ(g->prg_ram[0x1FFF], 2);
  EXPECT_EQ(bus_read(*g, 0x7FFF), 2);
  EXPECT_EQ(bus_read(*g, 0x5000), 0);
}

TEST(Bus, ApuRegistersAreLoggedNotEmulated) {
  auto g = std::make_unique<Game>();
  bus_write(*g, 0x4000, 0x11);
  bus_write(*g, 0x4015, 0x0F);
  bus_write(*g, 0x4017, 0x40);
  bus_write(*g, 0x4016, 0x00);  // controller port, not logged
  bus_write(*g, 0x4018, 0x01);  // nothing there
  ASSERT_EQ(g->apu_log.size(), 3u);
  EXPECT_EQ(g->apu_log[1], (game::ApuWrite{0x4015, 0x0F}));
  EXPECT_EQ(g->apu_writes, 3u);
  EXPECT_EQ(g->last_apu_write, (game::ApuWrite{0x4017, 0x40}));
  const uint64_t dma_before = g->cpu.cycles;
  bus_write(*g, 0x4014, 0x02);  // OAM DMA, not logged
  EXPECT_EQ(g->apu_log.size(), 3u);
  EXPECT_GT(g->cpu.cycles, dma_before);

  EXPECT_EQ(bus_read(*g, 0x4000), 0);
  EXPECT_EQ(bus_read(*g, 0x4013), 0);
  EXPECT_EQ(bus_read(*g, 0x4015), 0);
  EXPECT_EQ(bus_read(*g, 0x4014), 0);
  EXPECT_EQ(g->apu_reads, 3u);
}

TEST(Bus, ControllerStrobeAndShift) {
  auto g = std::make_unique<Game>();
  g->pad1 = 0b10100101;  // A, Select, Down, Right
  g->pad2 = 0b00000010;  // B
  // While the strobe is held every read answers A.
  bus_write(*g, 0x4016, 1);
  EXPECT_EQ(bus_read(*g, 0x4016), 1);
  EXPECT_EQ(bus_read(*g, 0x4016), 1);
  bus_write(*g, 0x4016, 0);
  const uint8_t want1[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
  const uint8_t want2[9] = {0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(bus_read(*g, 0x4016), want1[i]) << i;
    EXPECT_EQ(bus_read(*g, 0x4017), want2[i]) << i;
  }
  // A second 0 without a 1 before it latches nothing new.
  g->pad1 = 0xFF;
  bus_write(*g, 0x4016, 0);
  EXPECT_EQ(bus_read(*g, 0x4016), 1);
  EXPECT_EQ(g->pad1_shift, 0xFF);  // all ones shifted in
}

TEST(Bus, OamDmaCostContentsAndRamCopies) {
  auto g = std::make_unique<Game>();
  for (int i = 0; i < 256; ++i) g->ram[0x200 + i] = static_cast<uint8_t>(i ^ 0x5A);
  g->cpu.cycles = 1000;
  bus_write(*g, 0x4014, 0x02);
  EXPECT_EQ(g->cpu.cycles, 1513u);
  EXPECT_EQ(g->ppu_bind.ppu.oam[0], 0x5A);
  EXPECT_EQ(g->ppu_bind.ppu.oam[255], 255 ^ 0x5A);
  EXPECT_EQ(g->dma_count, 1);
  EXPECT_EQ(g->dma_ram[Game::DMA_NEWER][0x200], 0x5A);

  g->ram[0x200] = 0x77;
  g->ppu_bind.ppu.oam_addr = 0x40;  // DMA fills from index 0 regardless
  bus_write(*g, 0x4014, 0x02);      // at odd cycle 1513
  EXPECT_EQ(g->cpu.cycles, 1513u + 514u);
  EXPECT_EQ(g->ppu_bind.ppu.oam[0], 0x77);
  EXPECT_EQ(g->dma_count, 2);
  EXPECT_EQ(g->dma_ram[Game::DMA_NEWER][0x200], 0x77);
  EXPECT_EQ(g->dma_ram[Game::DMA_OLDER][0x200], 0x5A);
}

TEST(Bus, PpuRegisterReadsAndTheNmiEnableRule) {
  auto g = std::make_unique<Game>();
  auto& ppu = g->ppu_bind.ppu;

  struct Case {
    const char* name;
    uint8_t ctrl_before;
    bool vblank;
    bool want_nmi;
  };
  const Case cases[] = {
      {"enable during vertical blank", 0x00, true, true},
      {"already enabled", 0x80, true, false},
      {"outside vertical blank", 0x00, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ppu.ctrl = c.ctrl_before;
    ppu.status = c.vblank ? 0x80 : 0x00;
    g->cpu.nmi_pending = false;
    bus_write(*g, 0x2000, 0x80);
    EXPECT_EQ(g->cpu.nmi_pending, c.want_nmi);
    EXPECT_EQ(ppu.ctrl, 0x80);
  }
  EXPECT_EQ(g->ppu_bind.ppu_writes, 3u);
  EXPECT_EQ(g->ppu_bind.last_ppu_write, (ppu_bind::RegWrite{0x2000, 0x80}));

  // Registers repeat every 8 bytes; $2003/$2004 drive both OAM addresses; $2004 reads at
  // the bus's copy without advancing.
  bus_write(*g, 0x3FFB, 0x10);  // $2003
  bus_write(*g, 0x2004, 0xAB);
  EXPECT_EQ(ppu.oam[0x10], 0xAB);
  EXPECT_EQ(g->ppu_bind.bus_oam_addr, 0x11);
  bus_write(*g, 0x2003, 0x10);
  EXPECT_EQ(bus_read(*g, 0x2004), 0xAB);
  EXPECT_EQ(bus_read(*g, 0x2004), 0xAB);
  EXPECT_EQ(bus_read(*g, 0x2000), 0);  // write-only registers read 0

  // $2002: vertical blank reported once, and bit 6 forced by a loaded state's override.
  ppu.status = 0x80;
  EXPECT_EQ(bus_read(*g, 0x2002) & 0x80, 0x80);
  EXPECT_EQ(bus_read(*g, 0x2002) & 0x80, 0);
  g->ppu_bind.sprite0_override = true;
  EXPECT_EQ(bus_read(*g, 0x2002) & 0x40, 0x40);
  g->ppu_bind.sprite0_override = false;
  EXPECT_EQ(bus_read(*g, 0x2002) & 0x40, 0);
  EXPECT_EQ(g->ppu_bind.ppu_reads, 7u);
}

// $2002 polls on one line reuse the sprite-0 answer worked out for the line until something it
// depends on changes; an OAM write through $2004 is such a change.
TEST(Bus, AnOamWriteBetweenTwoStatusReadsIsSeen) {
  auto g = std::make_unique<Game>();
  auto& ppu = g->ppu_bind.ppu;
  for (unsigned row = 0; row < 8; ++row) {
    ppu.pattern[1 * 16 + row] = 0xFF;  // tile 1: colour 1 throughout
    ppu.pattern[2 * 16 + row + 8] = 0xFF;  // tile 2: colour 2 throughout
  }
  for (size_t i = 0; i < ppu.nametables.size(); ++i) ppu.nametables[i] = 1;
  ppu.mask = 0x1E;
  const uint8_t sprite0[] = {49, 2, 0, 100};  // on line 50 from x = 100
  std::copy(std::begin(sprite0), std::end(sprite0), ppu.oam.begin());
  // Every access at line 50, dot 90.
  g->ppu_bind.render_start = 0;
  g->cpu.cycles = (341 + 50 * 341 + 90 - ppu_bind::ACCESS_DOT_OFFSET) / 3;
  EXPECT_EQ(bus_read(*g, 0x2002) & 0x40, 0);
  bus_write(*g, 0x2003, 3);
  bus_write(*g, 0x2004, 80);  // sprite 0 now starts at x = 80: its hit shows from dot 82
  EXPECT_EQ(bus_read(*g, 0x2002) & 0x40, 0x40);
  EXPECT_EQ(ppu.sprite0_hit, (qn_ppu::state::Sprite0Hit{50, 80}));
}

TEST(Bus, BeamPositionOfAnAccess) {
  ppu_bind::PpuBind bind;
  bind.render_start = 1000;
  bind.prerender_len = 340;
  struct Case {
    uint64_t dot;
    ppu_bind::Beam want;
  };
  const Case cases[] = {
      {999, {241, 0}},   {1000, {-1, 0}},          {1339, {-1, 339}},
      {1340, {0, 0}},    {1340 + 341 * 7 + 5, {7, 5}}, {1340 + 341 * 300, {260, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(bind.beam_at(c.dot), c.want) << c.dot;
}

TEST(Mmc1, SerialWritesAndReset) {
  cpu::Mmc1 m;
  const uint8_t bits[] = {1, 0, 1, 1, 0};
  for (uint8_t b : bits) m.write(0xE000, b);
  EXPECT_EQ(m.prg, 0x0D);
  EXPECT_EQ(m.shift, 0);
  EXPECT_EQ(m.count, 0);

  // A write with bit 7 restarts the sequence and forces PRG mode 3.
  m.control = 0x00;
  m.write(0xE000, 1);
  m.write(0xE000, 1);
  m.write(0xE000, 0x80);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.control, 0x0C);
  for (uint8_t b : {0, 1, 0, 0, 0}) m.write(0xFFFF, b);
  EXPECT_EQ(m.prg, 0x02);

  // Address bits 13-14 of the fifth write choose the register.
  const struct {
    uint16_t addr;
    uint8_t cpu::Mmc1::*reg;
  } targets[] = {{0x9FFF, &cpu::Mmc1::control}, {0xA000, &cpu::Mmc1::chr0}, {0xDFFF, &cpu::Mmc1::chr1}};
  for (const auto& t : targets) {
    for (int i = 0; i < 4; ++i) m.write(0x8000, 1);
    m.write(t.addr, 1);
    EXPECT_EQ(m.*t.reg, 0x1F) << t.addr;
  }
}

TEST(Mmc1, PrgMapping) {
  constexpr size_t K256 = 262144;
  struct Case {
    uint8_t control, prg;
    uint16_t addr;
    size_t len;
    size_t want;
  };
  const Case cases[] = {
      {0x0C, 0x00, 0xC000, K256, 0x3C000},  // mode 3: last bank fixed
      {0x0C, 0x0F, 0xC000, K256, 0x3C000},  //
      {0x0C, 0x05, 0x8123, K256, 0x14123},  // mode 3: switchable $8000
      {0x0C, 0x13, 0x8000, K256, 0x0C000},  // bit 4 only takes part in the modulo (19 mod 16)
      {0x00, 0x05, 0x8000, K256, 0x10000},  // 32 KiB mode ignores bit 0
      {0x04, 0x05, 0xC001, K256, 0x14001},  //
      {0x08, 0x05, 0x8010, K256, 0x00010},  // mode 2: first bank fixed
      {0x08, 0x05, 0xC010, K256, 0x14010},  //
      {0x00, 0x00, 0xC000, 16384, 0x0000},  // one bank: 32 KiB mode wraps
  };
  for (const auto& c : cases)
    EXPECT_EQ(cpu::Mmc1::map_prg(c.control, c.prg, c.addr, c.len), c.want)
        << int(c.control) << " " << int(c.prg) << " " << c.addr;
}

// The bus's cached windows agree with map_prg for every mode, bank and image size.
TEST(Mmc1, BusWindowsFollowTheMapper) {
  auto g = std::make_unique<Game>();
  for (size_t banks : {1u, 2u, 3u, 8u, 16u}) {
    g->prg_rom.assign(banks * 16384, 0);
    for (size_t i = 0; i < g->prg_rom.size(); i += 4096) g->prg_rom[i] = static_cast<uint8_t>(i >> 12);
    for (uint8_t mode = 0; mode < 4; ++mode) {
      for (uint8_t prg = 0; prg < 32; ++prg) {
        g->mmc1.shift = g->mmc1.count = 0;
        mmc1_set(*g, 0x8000, static_cast<uint8_t>(mode << 2));
        mmc1_set(*g, 0xE000, prg);
        for (uint32_t addr = 0x8000; addr < 0x10000; addr += 4096) {
          const size_t off = cpu::Mmc1::map_prg(g->mmc1.control, g->mmc1.prg, static_cast<uint16_t>(addr),
                                                g->prg_rom.size());
          ASSERT_EQ(bus_read(*g, static_cast<uint16_t>(addr)), g->prg_rom[off])
              << banks << " banks, mode " << int(mode) << ", prg " << int(prg) << ", $" << std::hex << addr;
        }
      }
    }
  }
}

// Code in a bank that a mapper write switched in earlier in the same budget: each round
// switches banks 0-3 in turn and calls $8000, where each bank counts its own calls. Every
// bank is called once a round, so all counts stay within one of the rounds done.
TEST(Mmc1, CodeRunsFromTheBankAWriteSwitchedInWithinTheBudget) {
  SyntheticCart cart;
  for (uint8_t b = 0; b < 4; ++b) cart.code_in_bank(b, 0x8000, {0xE6, static_cast<uint8_t>(0x20 + b), 0x60});
  qn_testkit::place_asm(cart, R"(
        .org $C000
        SEI
        LDX #$FF
        TXS
round:  LDY #0
bank:   TYA
)" + qn_testkit::mmc1_set_asm(0xE000) + R"(
        JSR $8000
        INY
        CPY #4
        BNE bank
        INC $1F
        JMP round
)");
  auto g = cart.game();
  g->reset();
  // A few long budgets, no interrupt between them: about 115 rounds.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(g->run_budget(g->cpu.cycles + 9000));
  const unsigned rounds = g->ram[0x1F];
  ASSERT_GT(rounds, 100u);
  for (unsigned b = 0; b < 4; ++b) {
    const unsigned calls = g->ram[0x20 + b];
    EXPECT_GE(calls, rounds) << "bank " << b;
    EXPECT_LE(calls, rounds + 1) << "bank " << b;
    if (b > 0) {
      EXPECT_LE(calls, g->ram[0x20 + b - 1]) << "bank " << b;
    }
  }
}

TEST(Mmc1, ChrBanksAndMirroringReachThePicture) {
  // 32 KiB of CHR: eight 4 KiB banks, each filled with its number.
  SyntheticCart cart;
  cart.chr_banks(4);
  for (uint8_t bank = 0; bank < 8; ++bank) cart.chr(bank * 4096u, qn_util::Bytes(4096, bank));
  auto g = cart.game();
  auto& ppu = g->ppu_bind.ppu;
  EXPECT_EQ(ppu.pattern[0x0000], 0);
  EXPECT_EQ(ppu.pattern[0x1000], 1);

  struct Case {
    const char* name;
    uint8_t control, chr0, chr1;
    uint8_t want_lo, want_hi;
  };
  const Case cases[] = {
      {"8 KiB mode, chr0 3: banks 2 and 3", 0x0C, 3, 0, 2, 3},
      {"4 KiB mode", 0x1C, 5, 1, 5, 1},
      {"4 KiB mode, chr1 past the image keeps its half", 0x1C, 6, 9, 6, 1},
      {"8 KiB mode past the image keeps both halves", 0x0C, 8, 0, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each register write re-synchronises pattern memory on its own.
    mmc1_set(*g, 0xA000, c.chr0);
    mmc1_set(*g, 0xC000, c.chr1);
    mmc1_set(*g, 0x8000, c.control);
    EXPECT_EQ(ppu.pattern[0x0000], c.want_lo);
    EXPECT_EQ(ppu.pattern[0x0FFF], c.want_lo);
    EXPECT_EQ(ppu.pattern[0x1000], c.want_hi);
    EXPECT_EQ(g->ppu_bind.chr_key, (ppu_bind::ChrKey{c.chr0, c.chr1, c.control}));
  }
  for (uint8_t mirroring = 0; mirroring < 4; ++mirroring) {
    mmc1_set(*g, 0x8000, static_cast<uint8_t>(0x0C | mirroring));
    EXPECT_EQ(ppu.mirroring, mirroring);
  }
}

TEST(Ram, FromSlice) {
  const qn_util::Bytes image(2048, 7);
  auto ok = ram::Ram::from_slice(image);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->bytes[2047], 7);
  auto bad = ram::Ram::from_slice(qn_util::Bytes(2047, 0));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "RAM image must be 2048 bytes, got 2047");
}

}  // namespace
}  // namespace qn_core::bus
