#include "qn_core/machine/wait_loop.hpp"

#include <algorithm>
#include <limits>

#include "qn_core/machine/alu.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::wait_loop {

namespace {

constexpr uint8_t BIT_ABS = 0x2C;
constexpr uint8_t LDA_ABS = 0xAD;
constexpr uint8_t LDX_ABS = 0xAE;
constexpr uint8_t LDY_ABS = 0xAC;
// A branch's offset back over itself and a three-byte read.
constexpr uint8_t BACK_TO_READ = 0xFB;

// The conditional branches are xxy10000: xx picks N, V, C or Z, and the branch is taken when
// that flag equals y.
constexpr bool is_branch(uint8_t op) { return (op & 0x1F) == 0x10; }
constexpr bool branch_taken(uint8_t op, uint8_t p) {
  constexpr uint8_t FLAG_OF[4] = {cpu::FLAG_N, cpu::FLAG_V, cpu::FLAG_C, cpu::FLAG_Z};
  return ((p & FLAG_OF[op >> 6]) != 0) == ((op & 0x20) != 0);
}

}  // namespace

unsigned pass_cycles(uint16_t pc, uint8_t op, const uint8_t branch[2]) {
  if (op != BIT_ABS && op != LDA_ABS && op != LDX_ABS && op != LDY_ABS) return 0;
  if (!is_branch(branch[0]) || branch[1] != BACK_TO_READ) return 0;
  // A taken branch costs one more cycle, and one more again into another page than that of
  // the instruction after it.
  const auto after_branch = static_cast<uint16_t>(pc + 5);
  const unsigned crossing = ((after_branch ^ pc) & 0xFF00) ? 1 : 0;
  return cpu::OPCODE_CYCLES[op] + cpu::OPCODE_CYCLES[branch[0]] + 1 + crossing;
}

void after_status_read(game::Game& game, uint8_t op, uint16_t addr, uint8_t value, uint64_t end) {
  cpu::Cpu& cpu = game.cpu;
  // This read cleared the vertical-blank bit, so the next one answers otherwise.
  if (!game.skip_wait_loops || (value & 0x80)) return;
  const uint8_t* branch = game.code_bytes(static_cast<uint16_t>(cpu.pc + 3));
  if (!branch) return;
  const unsigned period = pass_cycles(cpu.pc, op, branch);
  if (period == 0) return;
  // The loop goes round when the flags this read leaves take the branch; with the same value
  // read, every later pass leaves the same flags.
  uint8_t p = cpu.p;
  if (op == BIT_ABS)
    alu::bit(p, cpu.a, value);
  else
    alu::nz(p, value);
  // With an interrupt due this read is the one instruction the runner makes before it takes
  // it, and the loop's passes are made after the service, one at a time.
  if (!branch_taken(branch[0], p) || interrupt_due(cpu, cpu.p)) return;

  // Pass k reads at cycle c + k * period. The runner starts no instruction at or past `end`,
  // so a pass whose read starts before it runs, and the passes before it run whole.
  const uint64_t c = cpu.cycles;
  if (end <= c) return;
  uint64_t passes = (end - c - 1) / period;

  // Each pass's read must fall before the picture unit's answer can change. Before the dot at
  // which the pre-render line starts, every access finds the beam at line 241, dot 0; there it
  // moves to the pre-render line, which the picture unit's answer does not foresee.
  auto& bind = game.ppu_bind;
  const uint64_t dot = 3 * c + ppu_bind::ACCESS_DOT_OFFSET;
  uint64_t limit = std::numeric_limits<uint64_t>::max();
  if (const auto until = bind.ppu.status_steady_until()) limit = bind.dot_of(*until);
  if (dot < bind.render_start) limit = std::min(limit, bind.render_start);
  passes = limit > dot ? std::min(passes, (limit - dot - 1) / (3 * period)) : 0;
  if (passes == 0) return;

  game.skipped_wait_passes += passes;
  bind.ppu_reads += passes;
  if (game.io_log) {
    for (uint64_t k = 1; k <= passes; ++k) game.io_log->push_back(bus::IoAccess{c + k * period, addr, value, false});
  }
  const uint64_t last = c + passes * period;
  // The beam where the last read leaves it; nothing is due to be drawn before the limit.
  bind.catch_up(last, qn_ppu::state::CATCH_UP_LINES);
  cpu.cycles = last;
}

}  // namespace qn_core::wait_loop
