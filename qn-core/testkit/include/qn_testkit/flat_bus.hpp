#pragma once
// A flat 64 KiB of RAM with every address readable and writable and no traps: the bus of
// the single-instruction vectors and of the interpreter benchmark.

#include <array>
#include <cstdint>

#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/cpu_exec.hpp"

namespace qn_testkit {

struct FlatBus {
  qn_core::cpu::Cpu cpu;
  std::array<uint8_t, 65536> mem{};

  uint8_t read(uint16_t addr) { return mem[addr]; }
  void write(uint16_t addr, uint8_t value) { mem[addr] = value; }
  const uint8_t* code_bytes(uint16_t pc) const { return pc <= 0xFFFD ? mem.data() + pc : nullptr; }
  bool is_trapped(uint16_t) { return false; }
  uint64_t trap_cycles(uint16_t) { return 0; }
  qn_core::cpu::TrapAnswer fire_trap(uint16_t) { return qn_core::cpu::TrapAnswer::returned(); }

  // Copies bytes to consecutive addresses from `addr` on (wrapping at 16 bits).
  void load(uint16_t addr, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) mem[addr++] = b;
  }
};

static_assert(qn_core::cpu::CpuBus<FlatBus>);

}  // namespace qn_testkit
