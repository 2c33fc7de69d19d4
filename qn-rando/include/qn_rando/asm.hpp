#pragma once
// A two-pass assembler for the official 6502 instruction set, for the routines and hooks
// the randomizer writes into the game. The dialect: labels ("name:"), constants
// ("NAME = expr"), ";" comments, the directives .org, .byte/.byt/.db, .word/.addr/.dw and
// .res/.ds, the usual operand syntax with an "a:" prefix forcing absolute addressing, and
// expressions that are sums of numbers ($hex, %binary, decimal, 'c'), symbols and "*",
// optionally preceded by "<" (low byte) or ">" (high byte).

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_rando/assembled.hpp"
#include "qn_rando/error.hpp"
#include "qn_util/opcode_table.hpp"
#include "qn_util/result.hpp"

namespace qn_rando::asm6502 {

using Mode = qn_util::AddrMode;

// No display form of its own: it becomes the randomizer's error, which shows the line.
struct AsmError {
  uint32_t line = 0;  // 1-based
  std::string message;

  // "patch assembly: asm line {line}: {message}", so that a step returns an assembler
  // failure as its own error unchanged.
  operator RandoError() const { return RandoError::asm_line(line, message); }
  friend bool operator==(const AsmError&, const AsmError&) = default;
};

template <class T>
using AsmResult = qn_util::Result<T, AsmError>;

class Assembler {
 public:
  // Adds a predefined symbol or replaces its value; returns *this so that calls chain.
  Assembler& define(std::string name, uint16_t value);
  // Assembling never changes the assembler: it may be reused for several sources.
  AsmResult<Assembled> assemble(std::string_view source) const;

 private:
  SymbolTable predefined_;
};

// Assembles with no predefined symbols.
AsmResult<Assembled> assemble(std::string_view source);

// Assembles `source` as if it began with ".org origin" and returns all its bytes. The added
// first line makes the line numbers of its errors one higher than in `source`.
AsmResult<qn_util::Bytes> assemble_at(uint16_t origin, std::string_view source);

}  // namespace qn_rando::asm6502
