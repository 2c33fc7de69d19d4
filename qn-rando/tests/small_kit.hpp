#pragma once
// What the tests of the small steps share: the synthetic image, a step context on it, byte
// reads by CPU address, and the two independent checks of assembled code (ca65 assembling
// the same source, and the interpreter running the bytes the step wrote).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ca65.hpp"
#include "qn_core/machine/cpu_exec.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"
#include "qn_testkit/flat_bus.hpp"
#include "step_ctx.hpp"

namespace qn_rando::testing {

inline const qn_rando_testkit::SyntheticVanilla& small_vanilla() {
  static const qn_rando_testkit::SyntheticVanilla v;
  return v;
}

inline Ctx small_ctx(const flags::Flags& f, uint64_t seed, std::string_view writer,
                     const qn_util::Bytes* body = nullptr) {
  return step_ctx(body != nullptr ? *body : small_vanilla().body(), f, seed, writer);
}

inline qn_util::Bytes cpu_bytes(const rom::Rom& r, uint8_t bank, uint16_t addr, size_t n) {
  const uint32_t at = *r.cpu_offset(bank, addr);
  return qn_util::Bytes(r.prg.begin() + at, r.prg.begin() + at + static_cast<std::ptrdiff_t>(n));
}

inline uint8_t cpu_byte(const rom::Rom& r, uint8_t bank, uint16_t addr) { return *r.read_cpu(bank, addr); }

// Bytes the current writers changed anywhere in PRG.
inline size_t owned_prg_bytes(const rom::Rom& r) {
  size_t n = 0;
  for (uint8_t o : r.prg_owner) n += o != 0;
  return n;
}

// ca65 and ld65 assembling `source` (which sets its own .org) at `origin`: the bytes, empty
// when they refuse it, nothing when the tools are missing.
inline std::optional<qn_util::Bytes> ca65_bytes(const std::string& source, uint16_t origin) {
  if (!have_ca65()) return std::nullopt;
  return Ca65(origin).assemble(source).value_or(qn_util::Bytes{});
}

// A flat 64 KiB machine holding one switchable bank at $8000 and the last bank at $C000.
struct BankMachine {
  qn_testkit::FlatBus bus;

  BankMachine(const rom::Rom& r, uint8_t bank) {
    std::copy_n(r.prg.begin() + bank * 0x4000, 0x4000, bus.mem.begin() + 0x8000);
    std::copy_n(r.prg.end() - 0x4000, 0x4000, bus.mem.begin() + 0xC000);
  }
  // Runs from `entry` until PC is `stop`; false when it never gets there.
  bool run(uint16_t entry, uint16_t stop, int limit = 10000) {
    bus.cpu.pc = entry;
    for (int i = 0; i < limit && bus.cpu.pc != stop; ++i)
      if (!qn_core::cpu::step_instruction(bus).ok()) return false;
    return bus.cpu.pc == stop;
  }
  // JSR-like: pushes a return to a sentinel and runs until it is reached.
  bool call(uint16_t entry) {
    constexpr uint16_t kSentinel = 0x0300;
    bus.cpu.sp = 0xFD;
    bus.mem[0x100 + bus.cpu.sp--] = (kSentinel - 1) >> 8;
    bus.mem[0x100 + bus.cpu.sp--] = (kSentinel - 1) & 0xFF;
    return run(entry, kSentinel);
  }
};

}  // namespace qn_rando::testing
