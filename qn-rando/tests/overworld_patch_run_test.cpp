// The two patches of the overworld step run in the 6502 interpreter over a flat bus: the
// map loader that copies a long map to work RAM, and the encounter gate and timer routine.

#include <gtest/gtest.h>

#include <memory>

#include "qn_rando/overworld/encounters.hpp"
#include "qn_rando/overworld/map.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_testkit/flat_bus.hpp"

namespace qn_rando::overworld {
namespace {

using qn_testkit::FlatBus;

rom::Rom patched_rom() {
  rom::Rom r = *rom::Rom::from_body(qn_rando_testkit::SyntheticVanilla().body());
  r.register_writer("overworld");
  return r;
}

// Copies a bank into the $8000-$BFFF window and the fixed bank into $C000-$FFFF.
void map_banks(FlatBus& bus, const rom::Rom& rom, uint8_t bank) {
  for (uint32_t a = 0x8000; a < 0x10000; ++a) bus.mem[a] = *rom.read_cpu(bank, static_cast<uint16_t>(a));
}

// Runs from the bus's pc until it reaches one of the stops; false after too many steps.
bool run_to(FlatBus& bus, std::initializer_list<uint16_t> stops) {
  for (int i = 0; i < 200000; ++i) {
    for (uint16_t s : stops)
      if (bus.cpu.pc == s) return true;
    if (!qn_core::cpu::step_instruction(bus).ok()) return false;
  }
  return false;
}

TEST(OverworldPatchRun, TheLoaderCopiesAWholeLongMapOfTheRegion) {
  rom::Rom rom = patched_rom();
  ASSERT_TRUE(map::apply_size_patch(rom));
  for (uint8_t region : {0, 1, 2}) {
    auto bus = std::make_unique<FlatBus>();
    map_banks(*bus, rom, 1);
    // Two maps of 1,408 bytes; the pointers at $8508 and $850A name them.
    bus->load(0x8508, {0x00, 0x90, 0x00, 0xA0});
    for (uint32_t i = 0; i < map::MAX_MAP_BYTES; ++i) {
      bus->mem[0x9000 + i] = static_cast<uint8_t>(i * 7 + 1);
      bus->mem[0xA000 + i] = static_cast<uint8_t>(i * 13 + 5);
    }
    bus->mem[0x0706] = region;
    bus->cpu.pc = map::LOADER;
    ASSERT_TRUE(run_to(*bus, {0xCDF5}));
    const uint16_t source = region == 1 ? 0xA000 : 0x9000;
    for (uint32_t i = 0; i < map::MAX_MAP_BYTES; ++i)
      ASSERT_EQ(bus->mem[0x7A00 + i], bus->mem[source + i]) << "region " << int(region) << " byte " << i;
    EXPECT_EQ(bus->mem[0x7F80], 0);  // nothing past the map area
    EXPECT_EQ(bus->cpu.y, 0);
  }
}

TEST(OverworldPatchRun, GateSkipsKeepsOrDoublesByRegion) {
  rom::Rom rom = patched_rom();
  ASSERT_TRUE(encounters::set_rates(rom, 0, 2, 1));  // West none, Dark Massif normal, East half
  for (uint8_t region : {0, 1, 2}) {
    SCOPED_TRACE(int(region));
    auto bus = std::make_unique<FlatBus>();
    map_banks(*bus, rom, 0);
    bus->mem[0x0706] = region;
    // The spawn routine is entered by a JSR from $0300; a skipped spawn returns there.
    bus->load(0x0300, {0x20, 0x84, 0x82, 0xEA});
    bus->cpu.pc = 0x0300;
    ASSERT_TRUE(run_to(*bus, {0x0303, 0x8287}));
    EXPECT_EQ(bus->cpu.pc, region == 0 ? 0x0303 : 0x8287);
    if (region != 0) {
      EXPECT_EQ(bus->cpu.a, region);  // the spawn routine goes on with LDA $0706 done
    }

    // The timer load: Y picks a timer, the East's is doubled without saturation.
    bus->mem[0x8241] = 0x90;
    bus->cpu.y = 2;
    bus->cpu.sp = 0xFD;
    bus->cpu.pc = 0x82B4;
    ASSERT_TRUE(run_to(*bus, {0x82B7}));
    EXPECT_EQ(bus->mem[0x0516], region == 2 ? 0x20 : 0x90);
  }
}

}  // namespace
}  // namespace qn_rando::overworld
