#pragma once
// The assembler's parsing and evaluation steps, exposed to its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/asm.hpp"

namespace qn_rando::asm6502 {

struct Operand {
  enum class Kind : uint8_t {
    None,
    Accumulator,
    Immediate,        // #e
    Address,          // e, e,X, e,Y
    Indirect,         // (e)
    IndexedIndirect,  // (e,X)
    IndirectIndexed,  // (e),Y
  };
  Kind kind = Kind::None;
  std::string expr;
  char index = 0;  // Address only: 0, 'X' or 'Y'
  bool force_absolute = false;
};

struct Item {
  enum class Kind : uint8_t { Org, Label, Const, Instr, Bytes, Words, Res };
  Kind kind = Kind::Org;
  uint32_t line = 0;
  std::string name;                 // Label, Const; Instr: the mnemonic in upper case
  std::string expr;                 // Org, Const; Res: the count
  std::optional<std::string> fill;  // Res
  Operand operand;                  // Instr
  std::vector<std::string> args;    // Bytes, Words
};

// What an expression may see: unknown symbols are errors in the second pass only.
struct EvalEnv {
  const SymbolTable& symbols;
  uint32_t pc;  // may be $10000 right after a program that fills $FFFF
  uint32_t line;
  bool unknown_is_error;
};

bool is_symbol(std::string_view text);
bool has_mode(std::string_view mnemonic, Mode mode);
std::vector<std::string> split_args(std::string_view text);
AsmResult<Operand> parse_operand(std::string_view text, uint32_t line);
// The value, or nothing when it needs a symbol not yet known.
AsmResult<std::optional<uint16_t>> eval(std::string_view text, const EvalEnv& env);

struct ResolvedMode {
  Mode mode;
  std::optional<uint16_t> value;  // set for a known zero-page or absolute operand
};
AsmResult<ResolvedMode> resolve_mode(std::string_view mnemonic, const Operand& operand, const EvalEnv& env);

AsmResult<std::vector<Item>> parse(std::string_view source);

}  // namespace qn_rando::asm6502
