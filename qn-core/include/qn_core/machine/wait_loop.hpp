#pragma once
// A game waiting for the picture unit spins on its status register: `BIT $2002` and `BVC` back
// until the sprite-0 hit shows, `LDA $2002` and `BPL` back until vertical blank. Every pass is
// an interpreted read and branch, and nothing changes from one pass to the next until the answer
// does. The frame runner hands the read of such a loop here, and the passes after it that would
// read the same are made at once: their cycles, their reads as counted and logged, and the beam
// position the last of them leaves, exactly as running them one by one would.
//
// The loop is BIT, LDA, LDX or LDY abs of $2002 (or a mirror) and, right after it, a conditional
// branch back to it. Its registers after a pass depend only on the value read, so a pass that
// reads what the one before read leaves everything as it was but the cycle count. The picture
// unit says how far the answer stays the same (Ppu::status_steady_until), and the frame
// runner's budget bounds the passes too: the vertical-blank flag, the NMI and the frame's end
// come between budgets, where they would. Nothing in the loop raises an interrupt, and an IRQ
// that waits for I to clear waits on through it, as the loop leaves I alone.
//
// A game waiting for time counts a register down or up in a delay loop: DEX, DEY, INX or INY
// and, right after it, BNE back to it. A pass touches nothing but the register, N, Z and the
// cycle count, so the frame runner makes at once the passes that go round again and start
// before its budget's end: the count moves on by their cycles, the register by their number,
// and N and Z are those of its new value. The pass that falls through, and one the budget
// cuts, run one instruction at a time. Nothing the loop does raises an interrupt, starts a
// DMA or fires a trap, so only the budget bounds it.
//
// Both skips rest on one premise: whatever the CPU can see happens on a budget boundary or at
// an instruction's own access. The vertical-blank flag, the NMI and the frame's end fall
// between budgets (Game::step); a write that raises an interrupt (PPUCTRL in vertical blank)
// makes the frame runner look before the next instruction. An event due at a cycle of its own
// inside a budget (a timer's IRQ) would be run past by a skip, so it must split the budget at
// its cycle. One interrupt can be due at a loop all the same: the runner makes one instruction
// after taking an interrupt before it looks again, and a native routine at the vector may have
// raised another (an NMI by its PPUCTRL write) or returned with I clear under a pending IRQ.
// A skip that finds one due makes no passes: the instruction runs alone, as it would with the
// skips off, and the runner takes the interrupt after it.

#include <cstdint>

#include "qn_core/machine/cpu.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::wait_loop {

// Whether the CPU would take an interrupt before its next instruction.
constexpr bool interrupt_due(const cpu::Cpu& c, uint8_t p) {
  return c.nmi_pending || (c.irq_pending && !(p & cpu::FLAG_I));
}

// Whether `addr` is the PPU status register or one of its mirrors.
constexpr bool is_status(uint16_t addr) { return (addr & 0xE007) == 0x2002; }

// Cycles of one pass of the loop made by the read at `pc` (opcode `op`) and the two bytes
// `branch` that follow it, when they make a wait loop; 0 when they do not.
unsigned pass_cycles(uint16_t pc, uint8_t op, const uint8_t branch[2]);

// Called by the frame runner when the instruction at the CPU's PC, opcode `op`, has read `value`
// from the status register at `addr`; the CPU record holds the registers as they were before
// that instruction. When it and the branch after it make a wait loop that goes round again,
// and no interrupt is due, the passes after this one that read `value` again, and whose reads start before cycle `end`
// (the frame runner's budget), are made at once, and the cycle count is moved on by their
// cycles.
void after_status_read(game::Game& game, uint8_t op, uint16_t addr, uint8_t value, uint64_t end);

// The branch that closes a delay loop: BNE back over itself and the one-byte count.
inline constexpr uint8_t DELAY_BRANCH[2] = {0xD0, 0xFD};

// Whether `op` counts in a delay loop: DEX, DEY, INX or INY.
constexpr bool is_delay_count(uint8_t op) { return op == 0xCA || op == 0x88 || op == 0xE8 || op == 0xC8; }

// Passes of the delay loop at `pc` to make at once: the count `op` (DEX, DEY, INX or INY) is
// about to run with the register at `count` and the cycle count at `cycles`, and the branch
// after it is DELAY_BRANCH. They are the passes whose branch goes round again and whose two
// instructions both start before cycle `end` (the frame runner's budget); each costs
// `*period` cycles.
constexpr uint64_t delay_passes(uint8_t op, uint16_t pc, unsigned count, uint64_t cycles, uint64_t end,
                                unsigned* period) {
  // Counting down from n the branch goes round n - 1 times, up from n 255 - n times (mod 256).
  const unsigned round = (op == 0xCA || op == 0x88) ? (count - 1) & 0xFF : ~count & 0xFF;
  // DEX 2, BNE taken 3, and one more into another page than that of the instruction after it.
  *period = 5 + ((((pc + 3) ^ pc) & 0xFF00) ? 1 : 0);
  // Pass k's branch starts at cycles + (k - 1) * period + 2.
  if (end < cycles + 3) return 0;
  const uint64_t fit = (end - cycles - 3) / *period + 1;
  return fit < round ? fit : round;
}

}  // namespace qn_core::wait_loop
