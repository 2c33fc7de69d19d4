#pragma once
// The image's banks behind a CPU, for running the routines the randomizer writes: $8000-$BFFF
// shows the mapped bank, and a write anywhere in $8000-$FFFF maps bank A (the synthetic
// image's bank switching).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/cpu_exec.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::testing {

struct BankedBus {
  qn_core::cpu::Cpu cpu;
  std::array<uint8_t, 0x8000> ram{};
  const qn_util::Bytes* prg = nullptr;
  uint8_t bank = 0;

  uint8_t read(uint16_t a) {
    if (a < 0x8000) return ram[a];
    if (a >= 0xC000) return (*prg)[prg->size() - 0x4000 + (a - 0xC000u)];
    return (*prg)[bank * 0x4000u + (a - 0x8000u)];
  }
  void write(uint16_t a, uint8_t v) {
    if (a < 0x8000)
      ram[a] = v;
    else
      bank = v & 7;
  }
  bool is_trapped(uint16_t) { return false; }
  uint64_t trap_cycles(uint16_t) { return 0; }
  qn_core::cpu::TrapAnswer fire_trap(uint16_t) { return qn_core::cpu::TrapAnswer::returned(); }

  // Runs from `entry` until PC reaches `stop`; a subroutine entered with `call` returns to
  // a sentinel in RAM.
  void run(uint16_t entry, uint16_t stop) {
    cpu.pc = entry;
    for (int i = 0; i < 10000 && cpu.pc != stop; ++i) {
      const qn_core::cpu::StepResult r = qn_core::cpu::step_instruction(*this);
      ASSERT_TRUE(r.ok()) << r.error().message();
    }
    ASSERT_EQ(cpu.pc, stop);
  }
  void call(uint16_t entry) {
    cpu.sp = 0xFD;
    ram[0x100 + cpu.sp--] = (SENTINEL - 1) >> 8;
    ram[0x100 + cpu.sp--] = (SENTINEL - 1) & 0xFF;
    run(entry, SENTINEL);
  }
  static constexpr uint16_t SENTINEL = 0x0300;
};
static_assert(qn_core::cpu::CpuBus<BankedBus>);

}  // namespace qn_rando::testing
