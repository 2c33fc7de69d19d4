// Clearing RAM and hiding sprites.

#include <gtest/gtest.h>

#include "qn_core/routines/fixed_bank.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/rom_routines.hpp"

namespace qn_core::natives_test {
namespace {

using namespace qn_core::routines::ram_map;

using qn_testkit::Probe;
using qn_testkit::probe_jsr;
using qn_testkit::run_native_vs_rom;
namespace rom_routines = qn_testkit::rom_routines;
using qn_testkit::SyntheticCart;

TEST(MemoryClear, ClearsLeaveTheirAreasZeroAndTheRestAlone) {
  struct Case {
    uint16_t routine;
    uint64_t cost;
    uint16_t lowest_cleared_page;  // of pages $05-$07
  };
  // $D29C (7605 cycles) leaves pages $05-$07 untouched, since a lowest cleared page of $0800 lies
  // past RAM, while $D281 (15294 cycles) also clears $0500-$07FF.
  const Case cases[] = {{0xD29C, 7605, 0x0800}, {0xD281, 15294, 0x0500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    auto g = SyntheticCart().game();
    routines::fixed_bank::register_traps(*g);
    // Every byte starts at $AA, so any byte a clear misses or writes wrongly shows against the
    // expected value.
    g->ram.bytes.fill(0xAA);
    g->cpu.p = 0x64;
    const Probe p = probe_jsr(*g, c.routine);
    EXPECT_EQ(p.cycles, 6 + c.cost);
    for (unsigned a = 0; a < 0x800; ++a) {
      uint8_t want = 0xAA;
      // Zero is expected below $E0 in page 0, across pages 3-4, and from the case's lowest cleared
      // page up.
      if (a < 0xE0 || (a >= 0x300 && a < 0x500) || a >= c.lowest_cleared_page) want = 0;
      // These two cells end at $FF rather than 0, even though they lie inside the cleared pages
      // 3-4.
      if (a == 0x302 || a == 0x363) want = 0xFF;
      // The probe's JSR pushes its return word at $01FC-$01FD, so those bytes are taken from the
      // result instead of expected as $AA.
      if (a == 0x1FC || a == 0x1FD) want = p.after.ram[a];  // the JSR's return word
      ASSERT_EQ(p.after.ram[a], want) << "at " << a;
    }
    EXPECT_EQ(p.registers(), "A=00 X=FF Y=00 SP=FD P=67");
  }
}

TEST(MemoryClear, SpriteHideMatchesTheRomCode) {
  SyntheticCart cart;
  rom_routines::add_sprite_hide(cart);
  for (const uint16_t routine : {0xD24C, 0xD250}) {
    SCOPED_TRACE(routine);
    const auto run = run_native_vs_rom(cart, routine, [](game::Game& g, bool native) {
      if (native) routines::fixed_bank::register_traps(g);
      // Each OAM byte starts as its own index, so the test can tell which bytes the routine
      // rewrites.
      for (unsigned i = 0; i < 256; ++i) g.ram[OAM_BUFFER + i] = static_cast<uint8_t>(i);
      g.cpu.y = 0x33;
      g.cpu.p = 0xE5;
    });
    EXPECT_EQ(run.diff(), "");
    EXPECT_EQ(run.native.cycles, routine == 0xD24C ? 6u + 1036 : 6u + 1017);
    EXPECT_EQ(run.native.ram(OAM_BUFFER), routine == 0xD24C ? 0xF8 : 0x00);  // sprite 0 kept or hidden
    EXPECT_EQ(run.native.ram(0x2FC), 0xF8);
    EXPECT_EQ(run.native.ram(0x2FD), 0xFD);
  }
}

TEST(MemoryClear, ClearsMatchTheirTwins) {
  SyntheticCart cart;
  rom_routines::add_memory_clears(cart);
  for (const uint16_t routine : {0xD281, 0xD29C}) {
    for (const uint8_t p : {uint8_t{0x24}, uint8_t{0xC3}}) {
      SCOPED_TRACE(qn_util::hex_upper(routine, 4) + " P=" + qn_util::hex_upper(p, 2));
      const auto run = run_native_vs_rom(cart, routine, [&](game::Game& g, bool native) {
        if (native) routines::fixed_bank::register_traps(g);
        // The pattern a * 7 + 1 gives neighbouring bytes different values, so a shifted or skipped
        // write shows in the diff.
        for (unsigned a = 0; a < 0x800; ++a) g.ram.bytes[a] = static_cast<uint8_t>(a * 7 + 1);
        g.cpu.y = 0x33;
        g.cpu.p = p;
      });
      EXPECT_EQ(run.diff(), "");
    }
  }
}

}  // namespace
}  // namespace qn_core::natives_test
