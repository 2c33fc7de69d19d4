// MMC1 bank switching: native routines against their 6502 code, and the register values.

#include <gtest/gtest.h>

#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;

using cpu::Mmc1;
using qn_testkit::probe_jsr;
using qn_testkit::run_native_vs_rom;
namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

TEST(MapperWrites, SerialWritesMatchTheRomCodeAndSetTheRegister) {
  SyntheticCart cart;
  rom_routines::add_mmc1(cart);
  cart.chr_banks(4);
  struct Case {
    uint16_t routine;
    uint8_t a;
    uint8_t saved_bank;  // RAM $0769
    uint8_t Mmc1::*reg;
    uint8_t value;  // the register afterwards
  };
  const Case cases[] = {
      {0xFF9D, 0x0F, 0, &Mmc1::control, 0x0F},  // PRG mode 3, horizontal
      {0xFF9D, 0x1E, 0, &Mmc1::control, 0x1E},  // 4 KiB CHR, vertical
      {0xFFB1, 0x03, 0, &Mmc1::chr0, 0x03},
      {0xFFCC, 0x05, 0, &Mmc1::prg, 0x05},
      {0xFFCC, 0x1D, 0, &Mmc1::prg, 0x1D},
      {0xFFC5, 0x77, 0, &Mmc1::prg, 0x00},
      {0xFFC9, 0x00, 6, &Mmc1::prg, 0x06},
      // Bit 7 of the first write resets the port: four writes then leave the register alone.
      {0xFFCC, 0x85, 0, &Mmc1::prg, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qn_util::hex_upper(c.routine, 4) + " A=" + qn_util::hex_upper(c.a, 2));
    const auto run = run_native_vs_rom(cart, c.routine, [&](game::Game& g, bool is_native) {
      if (is_native) routines::fixed_bank::register_traps(g);
      g.mmc1.prg = 2;
      g.sync_prg_map();
      g.cpu.a = c.a;
      g.cpu.p = 0x65;  // C, V and I set: V and I must survive
      g.ram[SAVED_PRG_BANK] = c.saved_bank;
    });
    EXPECT_EQ(run.diff(), "");
    // The five writes, in order; the port makes them all at its entry's count.
    EXPECT_EQ(run.access_diff_at_entry(), "");
    EXPECT_EQ(run.native.accesses.size(), 5u);
    EXPECT_EQ(run.native.after.mmc1.*c.reg, c.value);
    EXPECT_EQ(run.native.after.mmc1.count, c.a == 0x85 ? 4 : 0);
    EXPECT_TRUE(run.native.flag(cpu::FLAG_V));
  }
}

TEST(MapperWrites, CostsAreTheRoutinesPaths) {
  auto g = SyntheticCart().game();
  routines::fixed_bank::register_traps(*g);
  const std::pair<uint16_t, uint64_t> costs[] = {{0xFF9D, 34}, {0xFFB1, 34}, {0xFFC5, 39}, {0xFFC9, 38}, {0xFFCC, 34}};
  for (const auto& [routine, cost] : costs) {
    g->cpu.a = 0x0E;
    EXPECT_EQ(probe_jsr(*g, routine).cycles, 6 + cost) << routine;
  }
}

}  // namespace
}  // namespace qn_core::natives_test
