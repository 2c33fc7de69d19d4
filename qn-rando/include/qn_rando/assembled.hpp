#pragma once
// The output of the 6502 assembler: what the ROM image writes into a bank. Kept apart
// from the assembler itself so that the image needs only this record.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_rando::asm6502 {

using SymbolTable = std::map<std::string, uint16_t, std::less<>>;

// Bytes that belong at consecutive CPU addresses from `origin`; never empty.
struct Chunk {
  uint16_t origin = 0;
  qn_util::Bytes bytes;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

struct Assembled {
  std::vector<Chunk> chunks;  // in the order the source opened them
  SymbolTable symbols;        // predefined symbols, labels and constants

  std::optional<uint16_t> symbol(std::string_view name) const;
  // Every chunk's bytes in chunk order, origins dropped.
  qn_util::Bytes bytes() const;
};

}  // namespace qn_rando::asm6502
