/*
 * Looks up assembled symbols by name, and concatenates the assembled chunks' bytes in stored order
 * into one buffer.
 */
#include "qn_rando/assembled.hpp"

namespace qn_rando::asm6502 {

std::optional<uint16_t> Assembled::symbol(std::string_view name) const {
  auto it = symbols.find(name);
  if (it == symbols.end()) return std::nullopt;
  return it->second;
}

qn_util::Bytes Assembled::bytes() const {
  qn_util::Bytes out;
  for (const Chunk& c : chunks) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
  return out;
}

}  // namespace qn_rando::asm6502
