#pragma once
// The console's 6502: the register file, the interpreter's error, and the interpreter entry
// points. The interpreter is a template over its bus (see CpuBus below) so that the production
// bus, the Game, and the flat 64 KiB bus of the tests and benchmarks both get a fully inlined
// instruction loop; the definitions live in cpu_exec.hpp.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "qn_util/opcode_table.hpp"
#include "qn_util/result.hpp"

namespace qn_core::cpu {

// Status flag bits.
inline constexpr uint8_t FLAG_C = 0x01;
inline constexpr uint8_t FLAG_Z = 0x02;
inline constexpr uint8_t FLAG_I = 0x04;
inline constexpr uint8_t FLAG_D = 0x08;
inline constexpr uint8_t FLAG_B = 0x10;
inline constexpr uint8_t FLAG_U = 0x20;
inline constexpr uint8_t FLAG_V = 0x40;
inline constexpr uint8_t FLAG_N = 0x80;

// The page the stack lives in: a push writes $0100 + SP.
inline constexpr uint16_t STACK_PAGE = 0x0100;

inline constexpr uint16_t NMI_VECTOR = 0xFFFA;
inline constexpr uint16_t RESET_VECTOR = 0xFFFC;
inline constexpr uint16_t IRQ_VECTOR = 0xFFFE;

struct ExecError {
  enum class Kind : uint8_t { IllegalOpcode, BudgetExhausted };

  Kind kind = Kind::IllegalOpcode;
  uint8_t opcode = 0;  // IllegalOpcode
  uint16_t addr = 0;   // the opcode's address, or where the budget ran out

  static ExecError illegal_opcode(uint8_t opcode, uint16_t addr) { return {Kind::IllegalOpcode, opcode, addr}; }
  static ExecError budget_exhausted(uint16_t addr) { return {Kind::BudgetExhausted, 0, addr}; }

  std::string message() const;
  friend bool operator==(const ExecError&, const ExecError&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("kind", r.kind...);
    v.value("opcode", r.opcode...);
    v.value("addr", r.addr...);
  }
};

// Success or an ExecError, with the interface of qn_util::Result. It is one 32-bit word so
// that a step returned from a call comes back in a register: a Result record would be
// assembled on the stack and read back at once, stalling store forwarding on every
// instruction.
class [[nodiscard]] StepResult {
 public:
  StepResult() = default;
  StepResult(qn_util::Err<ExecError> e) : code_(encode(e.error)) {}
  static StepResult from_code(uint32_t code) {
    StepResult r;
    r.code_ = code;
    return r;
  }

  bool ok() const { return code_ == 0; }
  explicit operator bool() const { return ok(); }
  // Only for a failed step: every caller tests the step first, whatever the code ran.
  ExecError error() const {
    if (ok()) qn_util::fatal("StepResult::error() on a success value");
    return decode(code_);
  }
  uint32_t code() const { return code_; }

  // 0, or ILLEGAL | opcode << 16 | address, or BUDGET | address.
  static constexpr uint32_t ILLEGAL = 1u << 24;
  static constexpr uint32_t BUDGET = 2u << 24;
  static uint32_t encode(const ExecError& e) {
    return e.kind == ExecError::Kind::IllegalOpcode ? ILLEGAL | static_cast<uint32_t>(e.opcode) << 16 | e.addr
                                                    : BUDGET | e.addr;
  }
  static ExecError decode(uint32_t code) {
    if (code & BUDGET) return ExecError::budget_exhausted(static_cast<uint16_t>(code));
    return ExecError::illegal_opcode(static_cast<uint8_t>(code >> 16), static_cast<uint16_t>(code));
  }

 private:
  uint32_t code_ = 0;
};

// What a trap firing answers: go on at `addr` (cont), or the routine returned and the
// interpreter performs the RTS/RTI that ends it. `fault` is set when ROM code that the native
// routine ran failed; the instruction then fails with that error.
struct TrapAnswer {
  bool cont = false;
  uint16_t addr = 0;
  std::optional<ExecError> fault;

  static TrapAnswer returned() { return {false, 0, std::nullopt}; }
  static TrapAnswer go_on(uint16_t addr) { return {true, addr, std::nullopt}; }
  static TrapAnswer failed(ExecError error) { return {false, 0, error}; }
  friend bool operator==(const TrapAnswer&, const TrapAnswer&) = default;
};

struct Cpu {
  uint16_t pc = 0x0000;
  uint8_t a = 0, x = 0, y = 0;
  uint8_t sp = 0xFD;
  uint8_t p = 0x24;
  uint64_t cycles = 0;
  bool nmi_pending = false;
  bool irq_pending = false;
  std::optional<uint16_t> continue_at;

  // Whether either interrupt is raised. The service below is out of line and seldom needed:
  // the loops that run instructions look here first.
  bool interrupt_raised() const { return nmi_pending || irq_pending; }
  // Takes at most one pending interrupt (an NMI whatever I says, else an IRQ while I is clear).
  // The error, if any, is that of ROM code run by a trapped interrupt routine.
  template <class Bus>
  std::optional<ExecError> service_pending(Bus& bus);
  // The reset sequence: SP $FD, I set, 7 cycles, PC from the reset vector (a trap there fires).
  template <class Bus>
  std::optional<ExecError> reset(Bus& bus);

  friend bool operator==(const Cpu&, const Cpu&) = default;

  // In the order of the save-state image.
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("a", r.a...);
    v.value("x", r.x...);
    v.value("y", r.y...);
    v.value("sp", r.sp...);
    v.value("pc", r.pc...);
    v.value("p", r.p...);
    v.value("cycles", r.cycles...);
    v.value("nmi_pending", r.nmi_pending...);
    v.value("irq_pending", r.irq_pending...);
    v.optional("continue_at", r.continue_at...);
  }
};

// What the interpreter needs of a bus. `cpu` is the register file the instructions act on.
// A bus without traps answers false from is_trapped and is never asked to fire.
template <class B>
concept CpuBus = requires(B& b, uint16_t addr, uint8_t value) {
  requires std::same_as<decltype(b.cpu), Cpu>;
  { b.read(addr) } -> std::same_as<uint8_t>;
  b.write(addr, value);
  { b.is_trapped(addr) } -> std::same_as<bool>;
  { b.trap_cycles(addr) } -> std::same_as<uint64_t>;
  { b.fire_trap(addr) } -> std::same_as<TrapAnswer>;
};

// Executes the one instruction at PC, including any trap it fires, and adds its cycles.
template <CpuBus Bus>
StepResult step_instruction(Bus& bus);

// Two reads through the bus, low byte first; the second address wraps at 16 bits.
template <CpuBus Bus>
uint16_t bus_read16(Bus& bus, uint16_t addr) {
  const uint8_t lo = bus.read(addr);
  const uint8_t hi = bus.read(static_cast<uint16_t>(addr + 1));
  return static_cast<uint16_t>(lo | (hi << 8));
}

// Base cycle count of each opcode byte, taken from the shared opcode table; 0 marks an opcode
// outside the official set, which this interpreter does not implement.
inline constexpr std::array<uint8_t, 256> OPCODE_CYCLES = [] {
  std::array<uint8_t, 256> cycles{};
  for (const qn_util::Opcode& op : qn_util::OPCODES) cycles[op.byte] = op.cycles;
  return cycles;
}();

inline bool is_official_opcode(uint8_t opcode) { return OPCODE_CYCLES[opcode] != 0; }

}  // namespace qn_core::cpu
