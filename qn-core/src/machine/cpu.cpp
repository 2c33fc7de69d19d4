/*
 * Formats an execution error as text: an illegal opcode gives the byte and its address, and an
 * exhausted budget gives only the address.
 */
#include "qn_core/machine/cpu.hpp"

#include "qn_util/bytes.hpp"

namespace qn_core::cpu {

std::string ExecError::message() const {
  switch (kind) {
    case Kind::IllegalOpcode:
      return "illegal 6502 opcode $" + qn_util::hex_upper(opcode, 2) + " at $" + qn_util::hex_upper(addr, 4);
    case Kind::BudgetExhausted:
      return "instruction budget exhausted at $" + qn_util::hex_upper(addr, 4);
  }
  return {};
}

}  // namespace qn_core::cpu
