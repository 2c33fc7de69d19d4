#pragma once
// The interpreter's definitions. Include this only where a bus type is instantiated (the
// Game's CPU unit, the flat test bus); everything else calls the Game instantiation.
//
// The frame runner copies the registers and the cycle count into a local `Exec` for its whole
// run: the bus stores bytes through uint8_t pointers, which may alias anything, so registers
// kept in the Cpu record would be reloaded after every store. They are written back when the
// run ends and around every call out of the loop (a trap, an interrupt, a bus access at $2000
// and above, where the bus looks at the cycle count and may add to it), and reloaded after;
// below $2000 every bus has plain RAM. Native routines read and write the real record.
//
// A single step goes through a table of one small function per opcode, each the same switch
// folded to its one case: a call pays only for the registers its instruction touches, not for
// the whole switch's spills.
//
// An instruction's operand bytes are read where they lie when the bus can show them in memory
// (RAM, PRG ROM), and through the bus, in the order the CPU fetches them, where it cannot.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "qn_core/machine/alu.hpp"
#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/wait_loop.hpp"

namespace qn_core::cpu {

namespace detail {

// No budget: a trapped JSR/JMP target always fires.
inline constexpr uint64_t NO_BUDGET = std::numeric_limits<uint64_t>::max();

// Result code of one executed instruction: StepResult's packed form.
inline constexpr uint32_t ILLEGAL = StepResult::ILLEGAL;
inline uint32_t encode_fault(const ExecError& e) { return StepResult::encode(e); }
inline ExecError decode_fault(uint32_t code) { return StepResult::decode(code); }

// Bytes the interpreter reads from the instruction stream for each opcode: the opcode and its
// operand. BRK's padding byte is not read, nor anything after an opcode outside the set.
inline constexpr std::array<uint8_t, 256> FETCH_LENGTH = [] {
  std::array<uint8_t, 256> length{};
  length.fill(1);
  for (const qn_util::Opcode& op : qn_util::OPCODES) length[op.byte] = op.length;
  return length;
}();

// A bus that can show the instruction at `pc` in memory: a pointer to its three bytes when
// all of them are plain memory (reads without side effects) in one consecutive run, else
// nullptr.
template <class Bus>
concept CodeBytes = requires(const Bus& b, uint16_t pc) {
  { b.code_bytes(pc) } -> std::same_as<const uint8_t*>;
};

// A bus whose frame runner makes the passes of a wait loop on the PPU status, or of a delay
// loop, at once (wait_loop.hpp).
template <class Bus>
concept SkipsWaitLoops = requires(Bus& b, uint8_t op, uint16_t addr, uint8_t value, uint64_t end) {
  wait_loop::after_status_read(b, op, addr, value, end);
  { b.skip_wait_loops } -> std::convertible_to<bool>;
  b.skipped_delay_passes += end;
};

// The opcode of an instruction outside the set, read again where it lies. Out of line and
// opaque to the optimiser, so that the frame runner does not carry the byte it dispatched on
// into this one cold case: with that register free, PC stays in a machine register.
[[gnu::noipa, gnu::cold]] inline uint8_t opcode_at(const uint8_t* ins) { return ins[0]; }

// How an `Exec` holds the registers. Local: copies, loaded at the start and stored at the end
// (the frame runner's loop, where they stay in machine registers across instructions).
// InPlace: the Cpu record's own fields (a single step, where copying all of them in and out
// would cost more than the instruction's few register accesses).
enum class Regs : uint8_t { Local, InPlace };

// The instruction at `pc` read through the bus as the CPU fetches it: the opcode, then as many
// operand bytes as it has. Out of line: only code outside memory the bus shows comes here.
template <class Bus>
[[gnu::noinline]] inline void fetch_through_bus(Bus& bus, uint16_t pc, uint8_t* out) {
  out[0] = bus.read(pc);
  for (unsigned i = 1; i < FETCH_LENGTH[out[0]]; ++i) out[i] = bus.read(static_cast<uint16_t>(pc + i));
}

template <class Bus, Regs R = Regs::Local>
struct Exec {
  static constexpr bool IN_PLACE = R == Regs::InPlace;
  // Local registers are each 0..255 but held as full words, so that the compiler keeps them
  // apart in machine registers rather than packed into one word every instruction unpacks.
  using Reg = std::conditional_t<IN_PLACE, uint8_t&, unsigned>;

  Bus& bus;
  uint64_t budget;
  std::conditional_t<IN_PLACE, uint16_t&, uint16_t> pc;
  Reg a, x, y, sp;
  std::conditional_t<IN_PLACE, uint8_t&, uint8_t> p;
  std::conditional_t<IN_PLACE, uint64_t&, uint64_t> cycles;
  uint32_t extra = 0;  // cycles beyond the opcode's base count
  // The current instruction's bytes, opcode first: in memory, or in the caller's buffer when
  // the bus showed no memory for them.
  const uint8_t* ins = nullptr;
  // The frame runner runs instructions without a look at the pending interrupts while the
  // cycle count is below `limit`: the run's end, or 0 after something that may have raised one
  // (a write outside RAM, a trap, an interrupt taken), so that its loop makes one test per
  // instruction. An IRQ that waits for I to clear is looked at before every instruction until
  // it is taken.
  uint64_t limit = 0;

  // In the frame runner, a bus that shows its PRG as two 16 KiB halves has reads at $8000 and
  // above served from pointers held here: fetched once, they are not reloaded after every RAM
  // store as the bus's own fields would be (a byte store may alias anything). A single step
  // reads too little PRG data to pay for fetching them. They are indexed by the address's top
  // two bits, the halves at 2 and 3.
  static constexpr bool PRG_HALVES = !IN_PLACE && requires(const Bus& b) {
    { b.prg_half(0u) } -> std::same_as<const uint8_t*>;
  };
  // The frame runner hands a read of the PPU status by BIT, LDA, LDX or LDY abs to the wait
  // loop's skip, and makes a delay loop's passes at once; a single step runs one instruction
  // and nothing more.
  static constexpr bool WAIT_LOOPS = !IN_PLACE && SkipsWaitLoops<Bus>;
  struct NoPrg {};
  [[no_unique_address]] std::conditional_t<PRG_HALVES, std::array<const uint8_t*, 4>, NoPrg> prg{};

  Exec(Bus& b, uint64_t budget_end)
      : bus(b),
        budget(budget_end),
        pc(b.cpu.pc),
        a(b.cpu.a),
        x(b.cpu.x),
        y(b.cpu.y),
        sp(b.cpu.sp),
        p(b.cpu.p),
        cycles(b.cpu.cycles) {
    refresh_prg();
  }

  // After anything that may have written the mapper: a write at $8000 and above, a trap, an
  // interrupt.
  void refresh_prg() {
    if constexpr (PRG_HALVES) prg = {nullptr, nullptr, bus.prg_half(0), bus.prg_half(1)};
  }

  void store() {
    if constexpr (!IN_PLACE) {
      Cpu& c = bus.cpu;
      c.pc = pc;
      c.a = static_cast<uint8_t>(a);
      c.x = static_cast<uint8_t>(x);
      c.y = static_cast<uint8_t>(y);
      c.sp = static_cast<uint8_t>(sp);
      c.p = p;
      c.cycles = cycles;
    }
  }
  // After a trap, an interrupt or a write outside RAM: the registers, PRG and a look at the
  // pending interrupts.
  void load() {
    refresh_prg();
    limit = 0;
    load_registers();
  }
  void load_registers() {
    if constexpr (!IN_PLACE) {
      const Cpu& c = bus.cpu;
      pc = c.pc;
      a = c.a;
      x = c.x;
      y = c.y;
      sp = c.sp;
      p = c.p;
      cycles = c.cycles;
    }
  }

  // Across a bus access at $2000 and above the record holds the registers and the cycle
  // count: the bus looks at the count (the beam's position) and may add to it (OAM DMA). With
  // nothing of the run held across a call, the compiler keeps the registers in machine
  // registers throughout the run rather than in stack slots.
  // LOAD_OP, when given, is the opcode of the BIT, LDA, LDX or LDY abs making the read: a read
  // of the PPU status there may be a wait loop's.
  template <int LOAD_OP = -1>
  uint8_t rd(uint16_t addr) {
    if constexpr (PRG_HALVES) {
      if (addr >= 0x8000) return prg[addr >> 14][addr & 0x3FFF];
    }
    if (addr < 0x2000) return bus.read(addr);
    store();
    const uint8_t v = bus.read(addr);
    if constexpr (WAIT_LOOPS && LOAD_OP >= 0) {
      if (wait_loop::is_status(addr)) wait_loop::after_status_read(bus, LOAD_OP, addr, v, budget);
    }
    load_registers();
    return v;
  }
  void wr(uint16_t addr, uint8_t v) {
    if (addr < 0x2000) {
      bus.write(addr, v);
      return;
    }
    store();
    bus.write(addr, v);
    // It may have raised an interrupt or mapped other PRG.
    load();
  }
  // Points `ins` at the instruction at PC: in PRG or wherever the bus shows it in memory, else
  // read through the bus into `spare` (three bytes).
  void locate(uint8_t* spare) {
    if constexpr (PRG_HALVES) {
      // The offset into the half from $8000 up; below $8000 it wraps far past a half's size,
      // so one comparison finds PRG and an instruction that ends in its half.
      const unsigned offset = (pc & 0xBFFFu) - 0x8000u;
      if (offset <= 0x3FFD) [[likely]] {
        ins = prg[pc >> 14] + offset;
        return;
      }
    }
    if constexpr (CodeBytes<Bus>) {
      if ((ins = bus.code_bytes(pc))) return;
    }
    store();
    // Bytes after the instruction's own are never read through the bus, and none of them may
    // look like a delay loop's branch to the count before them.
    spare[1] = spare[2] = 0;
    fetch_through_bus(bus, pc, spare);
    load_registers();
    ins = spare;
  }

  // The operand: one byte, or an absolute address.
  uint8_t imm() const { return ins[1]; }
  uint16_t operand16() const { return static_cast<uint16_t>(ins[1] | (ins[2] << 8)); }
  void push(uint8_t v) {
    wr(static_cast<uint16_t>(0x100 | sp), v);
    sp = (sp - 1) & 0xFF;
  }
  uint8_t pull() {
    sp = (sp + 1) & 0xFF;
    return rd(static_cast<uint16_t>(0x100 | sp));
  }
  void push16(uint16_t v) {
    push(static_cast<uint8_t>(v >> 8));
    push(static_cast<uint8_t>(v));
  }
  uint16_t pull16() {
    const uint8_t lo = pull();
    const uint8_t hi = pull();
    return static_cast<uint16_t>(lo | (hi << 8));
  }

  uint8_t nz(uint8_t v) { return alu::nz(p, v); }

  // --- addressing ---------------------------------------------------------------------------
  struct Ea {
    uint16_t addr;
    bool crossed;
  };
  uint16_t ea_zp() { return imm(); }
  uint16_t ea_zpx() { return static_cast<uint8_t>(imm() + x); }
  uint16_t ea_zpy() { return static_cast<uint8_t>(imm() + y); }
  uint16_t ea_abs() { return operand16(); }
  Ea indexed(uint16_t base, uint8_t index) {
    const auto addr = static_cast<uint16_t>(base + index);
    return {addr, ((base ^ addr) & 0xFF00) != 0};
  }
  Ea ea_absx() { return indexed(operand16(), x); }
  Ea ea_absy() { return indexed(operand16(), y); }
  uint16_t zp_pointer(uint8_t zp) {
    const uint8_t lo = rd(zp);
    const uint8_t hi = rd(static_cast<uint8_t>(zp + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  uint16_t ea_indx() { return zp_pointer(static_cast<uint8_t>(imm() + x)); }
  Ea ea_indy() { return indexed(zp_pointer(imm()), y); }

  // Indexed reads pay one cycle when the index carries into the high byte.
  uint8_t rd_crossing(Ea ea) {
    extra += ea.crossed;
    return rd(ea.addr);
  }

  // --- ALU (qn_core/machine/alu.hpp, on the local status register) ---------------------------------
  void alu_adc(uint8_t m) { a = alu::adc(p, a, m); }
  void alu_sbc(uint8_t m) { a = alu::sbc(p, a, m); }
  void compare(uint8_t reg, uint8_t m) { alu::compare(p, reg, m); }
  void bit(uint8_t m) { alu::bit(p, a, m); }

  // One read and one write of the new value; no dummy write of the old one.
  template <uint8_t (*Op)(uint8_t&, uint8_t)>
  void rmw(uint16_t addr) {
    wr(addr, Op(p, rd(addr)));
  }

  // A branch at PC: PC moves past it or to its target. Answers the extra cycles: 0 not taken,
  // 1 taken, 2 taken into another page.
  uint32_t branch(bool taken) {
    const auto next = static_cast<uint16_t>(pc + 2);
    if (!taken) {
      pc = next;
      return 0;
    }
    const auto target = static_cast<uint16_t>(next + static_cast<int8_t>(imm()));
    pc = target;
    return ((target ^ next) & 0xFF00) ? 2 : 1;
  }

  // --- traps ----------------------------------------------------------------------------------
  [[gnu::always_inline]] TrapAnswer fire(uint16_t target) {
    store();
    const TrapAnswer answer = bus.fire_trap(target);
    load();
    return answer;
  }

  // JSR abs, JMP abs and JMP (ind): a trapped target runs its native routine unless it would
  // carry the cycle count past the frame runner's budget, in which case the ROM code runs.
  // Answers 0 or the fault code of ROM code the routine ran.
  [[gnu::always_inline]] uint32_t enter(uint16_t target, uint64_t cost) {
    if (!bus.is_trapped(target)) {
      pc = target;
      return 0;
    }
    store();
    const bool fits = bus.cpu.cycles + cost + bus.trap_cycles(target) <= budget;
    const TrapAnswer answer = fits ? bus.fire_trap(target) : TrapAnswer::go_on(target);
    load();
    if (answer.fault) return encode_fault(*answer.fault);
    pc = answer.cont ? answer.addr : static_cast<uint16_t>(pull16() + 1);
    return 0;
  }

  void rti() {
    p = static_cast<uint8_t>((pull() & ~FLAG_B) | FLAG_U);
    pc = pull16();
  }

  // Vector dispatch of BRK and the interrupts; on a trapped target a routine that returns
  // ends like RTI. Answers 0 or a fault code as `enter` does.
  [[gnu::always_inline]] uint32_t vector_trap(uint16_t vector) {
    const uint8_t lo = rd(vector);
    const uint16_t target = static_cast<uint16_t>(lo | (rd(static_cast<uint16_t>(vector + 1)) << 8));
    if (bus.is_trapped(target)) {
      const TrapAnswer answer = fire(target);
      if (answer.fault) return encode_fault(*answer.fault);
      if (answer.cont)
        pc = answer.addr;
      else
        rti();
      return 0;
    }
    pc = target;
    return 0;
  }

  // The end of an instruction that succeeded and left PC at its opcode: PC moves past it, by a
  // constant in each case, so that the next instruction's address never waits for this one's
  // bytes to be loaded.
  template <uint8_t OP>
  uint32_t done() {
    pc = static_cast<uint16_t>(pc + FETCH_LENGTH[OP]);
    return done_at<OP>();
  }
  // The end of an instruction that succeeded: its opcode's base cycles, a constant in each
  // case, and the extra ones. The registers stay here; the caller stores them (a run of
  // instructions only at its end).
  template <uint8_t OP>
  uint32_t done_at() {
    cycles += OPCODE_CYCLES[OP] + extra;
    return 0;
  }

  // A failed instruction adds no cycles.
  uint32_t fail(uint32_t code) {
    store();
    return code;
  }
  // An opcode outside the set, which the CPU has read alone.
  uint32_t illegal(uint8_t opcode) {
    const uint16_t at = pc;
    pc = static_cast<uint16_t>(at + 1);
    return fail(ILLEGAL | static_cast<uint32_t>(opcode) << 16 | at);
  }

  // The count OP (DEX, DEY, INX or INY) of `reg` at PC, in the frame runner: when the bytes
  // after it in memory are a BNE back to it, the delay loop's passes that go round again and
  // start before the budget's end are made at once (wait_loop.hpp), and PC stays at the count
  // for the interpreter to go on from. With an interrupt due it makes none: the count runs
  // alone, and the runner takes the interrupt after it. Answers whether it made any.
  template <uint8_t OP>
  [[gnu::always_inline]] bool delay_loop(Reg& reg) {
    if constexpr (WAIT_LOOPS) {
      static_assert(wait_loop::is_delay_count(OP));
      if (ins[1] != wait_loop::DELAY_BRANCH[0] || ins[2] != wait_loop::DELAY_BRANCH[1]) [[likely]]
        return false;
      if (!bus.skip_wait_loops || wait_loop::interrupt_due(bus.cpu, p)) return false;
      unsigned period = 0;
      const uint64_t passes = wait_loop::delay_passes(OP, pc, reg, cycles, budget, &period);
      if (passes == 0) return false;
      constexpr bool DOWN = OP == 0xCA || OP == 0x88;
      reg = nz(static_cast<uint8_t>(DOWN ? reg - passes : reg + passes));
      cycles += passes * period;
      bus.skipped_delay_passes += passes;
      return true;
    } else {
      (void)reg;
      return false;
    }
  }

  // The instruction at PC; `spare` holds its bytes if they are read through the bus.
  uint32_t run(uint8_t* spare) {
    locate(spare);
    return run_op(ins[0]);
  }
  // The instruction whose bytes `ins` holds, opcode `op`. Inlined with a constant `op`, the
  // switch folds to its one case.
  uint32_t run_op(uint8_t op);
};

template <class Bus, Regs R>
[[gnu::always_inline]] inline uint32_t Exec<Bus, R>::run_op(uint8_t op) {
  // PC stays at the opcode until the instruction ends (`done`), but for the instructions that
  // move it themselves (`done_at`).
  const uint16_t at = pc;
  switch (op) {
    // Loads and stores
    case 0xA9: a = nz(imm()); return done<0xA9>();
    case 0xA5: a = nz(rd(ea_zp())); return done<0xA5>();
    case 0xB5: a = nz(rd(ea_zpx())); return done<0xB5>();
    case 0xAD: a = nz(rd<0xAD>(ea_abs())); return done<0xAD>();
    case 0xBD: a = nz(rd_crossing(ea_absx())); return done<0xBD>();
    case 0xB9: a = nz(rd_crossing(ea_absy())); return done<0xB9>();
    case 0xA1: a = nz(rd(ea_indx())); return done<0xA1>();
    case 0xB1: a = nz(rd_crossing(ea_indy())); return done<0xB1>();
    case 0xA2: x = nz(imm()); return done<0xA2>();
    case 0xA6: x = nz(rd(ea_zp())); return done<0xA6>();
    case 0xB6: x = nz(rd(ea_zpy())); return done<0xB6>();
    case 0xAE: x = nz(rd<0xAE>(ea_abs())); return done<0xAE>();
    case 0xBE: x = nz(rd_crossing(ea_absy())); return done<0xBE>();
    case 0xA0: y = nz(imm()); return done<0xA0>();
    case 0xA4: y = nz(rd(ea_zp())); return done<0xA4>();
    case 0xB4: y = nz(rd(ea_zpx())); return done<0xB4>();
    case 0xAC: y = nz(rd<0xAC>(ea_abs())); return done<0xAC>();
    case 0xBC: y = nz(rd_crossing(ea_absx())); return done<0xBC>();
    case 0x85: wr(ea_zp(), a); return done<0x85>();
    case 0x95: wr(ea_zpx(), a); return done<0x95>();
    case 0x8D: wr(ea_abs(), a); return done<0x8D>();
    case 0x9D: wr(ea_absx().addr, a); return done<0x9D>();
    case 0x99: wr(ea_absy().addr, a); return done<0x99>();
    case 0x81: wr(ea_indx(), a); return done<0x81>();
    case 0x91: wr(ea_indy().addr, a); return done<0x91>();
    case 0x86: wr(ea_zp(), x); return done<0x86>();
    case 0x96: wr(ea_zpy(), x); return done<0x96>();
    case 0x8E: wr(ea_abs(), x); return done<0x8E>();
    case 0x84: wr(ea_zp(), y); return done<0x84>();
    case 0x94: wr(ea_zpx(), y); return done<0x94>();
    case 0x8C: wr(ea_abs(), y); return done<0x8C>();

    // Transfers
    case 0xAA: x = nz(a); return done<0xAA>();
    case 0xA8: y = nz(a); return done<0xA8>();
    case 0x8A: a = nz(x); return done<0x8A>();
    case 0x98: a = nz(y); return done<0x98>();
    case 0xBA: x = nz(sp); return done<0xBA>();
    case 0x9A: sp = x; return done<0x9A>();

    // Stack
    case 0x48: push(a); return done<0x48>();
    case 0x68: a = nz(pull()); return done<0x68>();
    case 0x08: push(static_cast<uint8_t>(p | FLAG_B | FLAG_U)); return done<0x08>();
    case 0x28: p = static_cast<uint8_t>((pull() & ~FLAG_B) | FLAG_U); return done<0x28>();

    // Logic and arithmetic
    case 0x09: a = nz(a | imm()); return done<0x09>();
    case 0x05: a = nz(a | rd(ea_zp())); return done<0x05>();
    case 0x15: a = nz(a | rd(ea_zpx())); return done<0x15>();
    case 0x0D: a = nz(a | rd(ea_abs())); return done<0x0D>();
    case 0x1D: a = nz(a | rd_crossing(ea_absx())); return done<0x1D>();
    case 0x19: a = nz(a | rd_crossing(ea_absy())); return done<0x19>();
    case 0x01: a = nz(a | rd(ea_indx())); return done<0x01>();
    case 0x11: a = nz(a | rd_crossing(ea_indy())); return done<0x11>();
    case 0x29: a = nz(a & imm()); return done<0x29>();
    case 0x25: a = nz(a & rd(ea_zp())); return done<0x25>();
    case 0x35: a = nz(a & rd(ea_zpx())); return done<0x35>();
    case 0x2D: a = nz(a & rd(ea_abs())); return done<0x2D>();
    case 0x3D: a = nz(a & rd_crossing(ea_absx())); return done<0x3D>();
    case 0x39: a = nz(a & rd_crossing(ea_absy())); return done<0x39>();
    case 0x21: a = nz(a & rd(ea_indx())); return done<0x21>();
    case 0x31: a = nz(a & rd_crossing(ea_indy())); return done<0x31>();
    case 0x49: a = nz(a ^ imm()); return done<0x49>();
    case 0x45: a = nz(a ^ rd(ea_zp())); return done<0x45>();
    case 0x55: a = nz(a ^ rd(ea_zpx())); return done<0x55>();
    case 0x4D: a = nz(a ^ rd(ea_abs())); return done<0x4D>();
    case 0x5D: a = nz(a ^ rd_crossing(ea_absx())); return done<0x5D>();
    case 0x59: a = nz(a ^ rd_crossing(ea_absy())); return done<0x59>();
    case 0x41: a = nz(a ^ rd(ea_indx())); return done<0x41>();
    case 0x51: a = nz(a ^ rd_crossing(ea_indy())); return done<0x51>();
    case 0x69: alu_adc(imm()); return done<0x69>();
    case 0x65: alu_adc(rd(ea_zp())); return done<0x65>();
    case 0x75: alu_adc(rd(ea_zpx())); return done<0x75>();
    case 0x6D: alu_adc(rd(ea_abs())); return done<0x6D>();
    case 0x7D: alu_adc(rd_crossing(ea_absx())); return done<0x7D>();
    case 0x79: alu_adc(rd_crossing(ea_absy())); return done<0x79>();
    case 0x61: alu_adc(rd(ea_indx())); return done<0x61>();
    case 0x71: alu_adc(rd_crossing(ea_indy())); return done<0x71>();
    case 0xE9: alu_sbc(imm()); return done<0xE9>();
    case 0xE5: alu_sbc(rd(ea_zp())); return done<0xE5>();
    case 0xF5: alu_sbc(rd(ea_zpx())); return done<0xF5>();
    case 0xED: alu_sbc(rd(ea_abs())); return done<0xED>();
    case 0xFD: alu_sbc(rd_crossing(ea_absx())); return done<0xFD>();
    case 0xF9: alu_sbc(rd_crossing(ea_absy())); return done<0xF9>();
    case 0xE1: alu_sbc(rd(ea_indx())); return done<0xE1>();
    case 0xF1: alu_sbc(rd_crossing(ea_indy())); return done<0xF1>();
    case 0xC9: compare(a, imm()); return done<0xC9>();
    case 0xC5: compare(a, rd(ea_zp())); return done<0xC5>();
    case 0xD5: compare(a, rd(ea_zpx())); return done<0xD5>();
    case 0xCD: compare(a, rd(ea_abs())); return done<0xCD>();
    case 0xDD: compare(a, rd_crossing(ea_absx())); return done<0xDD>();
    case 0xD9: compare(a, rd_crossing(ea_absy())); return done<0xD9>();
    case 0xC1: compare(a, rd(ea_indx())); return done<0xC1>();
    case 0xD1: compare(a, rd_crossing(ea_indy())); return done<0xD1>();
    case 0xE0: compare(x, imm()); return done<0xE0>();
    case 0xE4: compare(x, rd(ea_zp())); return done<0xE4>();
    case 0xEC: compare(x, rd(ea_abs())); return done<0xEC>();
    case 0xC0: compare(y, imm()); return done<0xC0>();
    case 0xC4: compare(y, rd(ea_zp())); return done<0xC4>();
    case 0xCC: compare(y, rd(ea_abs())); return done<0xCC>();
    case 0x24: bit(rd(ea_zp())); return done<0x24>();
    case 0x2C: bit(rd<0x2C>(ea_abs())); return done<0x2C>();

    // Increments, decrements and shifts
    case 0xE8: if (delay_loop<0xE8>(x)) return 0; x = nz(static_cast<uint8_t>(x + 1)); return done<0xE8>();
    case 0xC8: if (delay_loop<0xC8>(y)) return 0; y = nz(static_cast<uint8_t>(y + 1)); return done<0xC8>();
    case 0xCA: if (delay_loop<0xCA>(x)) return 0; x = nz(static_cast<uint8_t>(x - 1)); return done<0xCA>();
    case 0x88: if (delay_loop<0x88>(y)) return 0; y = nz(static_cast<uint8_t>(y - 1)); return done<0x88>();
    case 0xE6: rmw<alu::inc>(ea_zp()); return done<0xE6>();
    case 0xF6: rmw<alu::inc>(ea_zpx()); return done<0xF6>();
    case 0xEE: rmw<alu::inc>(ea_abs()); return done<0xEE>();
    case 0xFE: rmw<alu::inc>(ea_absx().addr); return done<0xFE>();
    case 0xC6: rmw<alu::dec>(ea_zp()); return done<0xC6>();
    case 0xD6: rmw<alu::dec>(ea_zpx()); return done<0xD6>();
    case 0xCE: rmw<alu::dec>(ea_abs()); return done<0xCE>();
    case 0xDE: rmw<alu::dec>(ea_absx().addr); return done<0xDE>();
    case 0x0A: a = alu::asl(p, a); return done<0x0A>();
    case 0x06: rmw<alu::asl>(ea_zp()); return done<0x06>();
    case 0x16: rmw<alu::asl>(ea_zpx()); return done<0x16>();
    case 0x0E: rmw<alu::asl>(ea_abs()); return done<0x0E>();
    case 0x1E: rmw<alu::asl>(ea_absx().addr); return done<0x1E>();
    case 0x4A: a = alu::lsr(p, a); return done<0x4A>();
    case 0x46: rmw<alu::lsr>(ea_zp()); return done<0x46>();
    case 0x56: rmw<alu::lsr>(ea_zpx()); return done<0x56>();
    case 0x4E: rmw<alu::lsr>(ea_abs()); return done<0x4E>();
    case 0x5E: rmw<alu::lsr>(ea_absx().addr); return done<0x5E>();
    case 0x2A: a = alu::rol(p, a); return done<0x2A>();
    case 0x26: rmw<alu::rol>(ea_zp()); return done<0x26>();
    case 0x36: rmw<alu::rol>(ea_zpx()); return done<0x36>();
    case 0x2E: rmw<alu::rol>(ea_abs()); return done<0x2E>();
    case 0x3E: rmw<alu::rol>(ea_absx().addr); return done<0x3E>();
    case 0x6A: a = alu::ror(p, a); return done<0x6A>();
    case 0x66: rmw<alu::ror>(ea_zp()); return done<0x66>();
    case 0x76: rmw<alu::ror>(ea_zpx()); return done<0x76>();
    case 0x6E: rmw<alu::ror>(ea_abs()); return done<0x6E>();
    case 0x7E: rmw<alu::ror>(ea_absx().addr); return done<0x7E>();

    // Flags
    case 0x18: p &= static_cast<uint8_t>(~FLAG_C); return done<0x18>();
    case 0x38: p |= FLAG_C; return done<0x38>();
    case 0x58: p &= static_cast<uint8_t>(~FLAG_I); return done<0x58>();
    case 0x78: p |= FLAG_I; return done<0x78>();
    case 0xB8: p &= static_cast<uint8_t>(~FLAG_V); return done<0xB8>();
    case 0xD8: p &= static_cast<uint8_t>(~FLAG_D); return done<0xD8>();
    case 0xF8: p |= FLAG_D; return done<0xF8>();
    case 0xEA: return done<0xEA>();

    // Branches
    case 0x10: extra += branch(!(p & FLAG_N)); return done_at<0x10>();
    case 0x30: extra += branch(p & FLAG_N); return done_at<0x30>();
    case 0x50: extra += branch(!(p & FLAG_V)); return done_at<0x50>();
    case 0x70: extra += branch(p & FLAG_V); return done_at<0x70>();
    case 0x90: extra += branch(!(p & FLAG_C)); return done_at<0x90>();
    case 0xB0: extra += branch(p & FLAG_C); return done_at<0xB0>();
    case 0xD0: extra += branch(!(p & FLAG_Z)); return done_at<0xD0>();
    case 0xF0: extra += branch(p & FLAG_Z); return done_at<0xF0>();

    // Jumps, subroutines and interrupts
    // A trap fires with PC past the instruction's bytes, where the CPU has it then.
    case 0x4C: {
      const uint16_t target = ea_abs();
      pc = static_cast<uint16_t>(at + 3);
      if (const uint32_t fault = enter(target, 3)) return fail(fault);
      return done_at<0x4C>();
    }
    case 0x6C: {
      const uint16_t ptr = operand16();
      const uint8_t lo = rd(ptr);
      const uint8_t hi = rd(static_cast<uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0xFF)));
      pc = static_cast<uint16_t>(at + 3);
      if (const uint32_t fault = enter(static_cast<uint16_t>(lo | (hi << 8)), 5)) return fail(fault);
      return done_at<0x6C>();
    }
    case 0x20: {
      const uint16_t target = operand16();
      push16(static_cast<uint16_t>(at + 2));
      pc = static_cast<uint16_t>(at + 3);
      if (const uint32_t fault = enter(target, 6)) return fail(fault);
      return done_at<0x20>();
    }
    case 0x60: pc = static_cast<uint16_t>(pull16() + 1); return done_at<0x60>();
    case 0x40: rti(); return done_at<0x40>();
    case 0x00:
      push16(static_cast<uint16_t>(at + 2));
      push(static_cast<uint8_t>(p | FLAG_B | FLAG_U));
      p |= FLAG_I;
      pc = static_cast<uint16_t>(at + 1);
      if (const uint32_t fault = vector_trap(IRQ_VECTOR)) return fail(fault);
      return done_at<0x00>();

    // $FF apart, so that the jump table covers every byte and needs no range check: a case
    // whose code is the default's own is left out of the table.
    case 0xFF: return illegal(0xFF);
    // The byte read again rather than op: the other opcodes outside the set share the step
    // table's one function, $02's.
    default: return illegal(opcode_at(ins));
  }
}

// One instruction of opcode OP whose bytes are at `ins`, with the registers used in place: an
// entry of the step table. No budget: a trapped JSR/JMP target always fires.
// It answers a StepResult, as the step does, so that the step's call of it is a jump.
template <class Bus, uint8_t OP>
StepResult step_op(Bus& bus, const uint8_t* ins) {
  Exec<Bus, Regs::InPlace> exec(bus, NO_BUDGET);
  exec.ins = ins;
  return StepResult::from_code(exec.run_op(OP));
}

// Opcodes outside the set but $FF share one entry, $02's.
template <class Bus, uint8_t OP>
constexpr auto step_entry() {
  if constexpr (OPCODE_CYCLES[OP] != 0 || OP == 0xFF)
    return &step_op<Bus, OP>;
  else
    return &step_op<Bus, 0x02>;
}

template <class Bus, size_t... OP>
constexpr std::array<StepResult (*)(Bus&, const uint8_t*), 256> make_step_table(std::index_sequence<OP...>) {
  return {{step_entry<Bus, static_cast<uint8_t>(OP)>()...}};
}

template <class Bus>
inline constexpr std::array<StepResult (*)(Bus&, const uint8_t*), 256> STEP_TABLE =
    make_step_table<Bus>(std::make_index_sequence<256>{});

// An instruction outside memory the bus shows, read through the bus first.
template <class Bus>
[[gnu::noinline]] StepResult execute_through_bus(Bus& bus) {
  uint8_t bytes[3];
  fetch_through_bus(bus, bus.cpu.pc, bytes);
  return STEP_TABLE<Bus>[bytes[0]](bus, bytes);
}

// One instruction outside the frame runner (no budget): the instruction's bytes are found,
// then its opcode's entry of the step table runs it. An instruction in PRG, where nearly all
// of them lie, is found as in the frame runner, with no test of the pointer found.
template <class Bus>
[[gnu::always_inline]] inline StepResult execute(Bus& bus) {
  if constexpr (requires(const Bus& b) { b.prg_half(0u); }) {
    const uint16_t pc = bus.cpu.pc;
    const unsigned offset = (pc & 0xBFFFu) - 0x8000u;
    if (offset <= 0x3FFD) [[likely]] {
      const uint8_t* ins = bus.prg_half(pc >> 14) + offset;
      return STEP_TABLE<Bus>[ins[0]](bus, ins);
    }
  }
  if constexpr (CodeBytes<Bus>) {
    if (const uint8_t* ins = bus.code_bytes(bus.cpu.pc)) return STEP_TABLE<Bus>[ins[0]](bus, ins);
  }
  return execute_through_bus(bus);
}

// Instructions until the cycle count reaches `end`, servicing pending interrupts before each
// and applying the budget rule to trapped JSR/JMP targets; the frame runner's loop. One
// `Exec` serves the whole run, so the registers stay in machine registers between
// instructions. Answers 0 or the first fault's code.
template <class Bus>
[[gnu::flatten]] inline uint32_t run_until(Bus& bus, uint64_t end) {
  Exec<Bus> exec(bus, end);
  uint8_t spare[3];
  while (exec.cycles < end) {
    exec.limit = end;
    if (bus.cpu.interrupt_raised()) {
      exec.store();
      const std::optional<ExecError> fault = bus.cpu.service_pending(bus);
      // load() lowers the limit: the routine may have raised another, and an IRQ that I
      // masks is still pending.
      exec.load();
      if (fault) return encode_fault(*fault);
    }
    do {
      exec.extra = 0;
      if (const uint32_t fault = exec.run(spare)) return fault;
    } while (exec.cycles < exec.limit);
  }
  exec.store();
  return 0;
}

// Interrupt entry shared by NMI and IRQ: the 7 cycles come before a native routine runs.
template <class Bus>
inline std::optional<ExecError> interrupt(Bus& bus, uint16_t vector) {
  Exec<Bus> exec(bus, NO_BUDGET);
  exec.push16(exec.pc);
  exec.push(static_cast<uint8_t>((exec.p & ~FLAG_B) | FLAG_U));
  exec.p |= FLAG_I;
  exec.cycles += 7;
  const uint32_t fault = exec.vector_trap(vector);
  exec.store();
  if (fault) return decode_fault(fault);
  return std::nullopt;
}

}  // namespace detail

template <class Bus>
std::optional<ExecError> Cpu::service_pending(Bus& bus) {
  if (nmi_pending) {
    nmi_pending = false;
    return detail::interrupt(bus, NMI_VECTOR);
  }
  if (irq_pending && !(p & FLAG_I)) {
    irq_pending = false;
    return detail::interrupt(bus, IRQ_VECTOR);
  }
  return std::nullopt;
}

template <class Bus>
std::optional<ExecError> Cpu::reset(Bus& bus) {
  sp = 0xFD;
  p |= FLAG_I;
  cycles += 7;
  const uint16_t target = bus_read16(bus, RESET_VECTOR);
  pc = target;
  if (!bus.is_trapped(target)) return std::nullopt;
  const TrapAnswer answer = bus.fire_trap(target);
  if (answer.fault) return answer.fault;
  // A routine that returns leaves the reset target's own code to run next.
  pc = answer.cont ? answer.addr : target;
  return std::nullopt;
}

template <CpuBus Bus>
StepResult step_instruction(Bus& bus) {
  return detail::execute(bus);
}

}  // namespace qn_core::cpu
