/*
 * Assembles 6502 twin source with every TWIN_RAM name predefined, and hands the result to tests in
 * one of three forms: code placed in a SyntheticCart, a standalone image, or one label's address.
 * Each public function assembles the source anew. An assembly error, an overlap, or a chunk
 * outside its image stops the run through qn_util::fatal.
 */
#include "qn_testkit/asm_source.hpp"

#include <algorithm>
#include <string>

#include "qn_rando/asm.hpp"
#include "qn_testkit/twin_ram.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_testkit {

namespace {

qn_rando::asm6502::Assembled assemble(std::string_view source) {
  qn_rando::asm6502::Assembler as;
  // The names are defined before assembly, so a twin can use a RAM name without declaring it.
  for (const TwinSymbol& s : TWIN_RAM) as.define(std::string(s.name), s.value);
  auto out = as.assemble(source);
  if (!out) qn_util::fatal("twin source line " + std::to_string(out.error().line) + ": " + out.error().message);
  return std::move(*out);
}

}  // namespace

void place_asm(SyntheticCart& cart, std::string_view source) {
  auto chunks = assemble(source).chunks;
  // An .org that lands inside code already placed would overwrite it silently.
  std::sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.origin < b.origin; });
  // After the sort only neighbours need comparing. A 5-byte chunk at $C000 ends at $C005, so a
  // next chunk at $C004 fails and one at $C005 is accepted.
  for (size_t i = 1; i < chunks.size(); ++i)
    if (chunks[i - 1].origin + chunks[i - 1].bytes.size() > chunks[i].origin)
      qn_util::fatal("twin source: code before $" + qn_util::hex_upper(chunks[i].origin, 4) + " runs into it");
  for (const auto& chunk : chunks) cart.code(chunk.origin, qn_util::ByteView(chunk.bytes));
}

qn_util::Bytes asm_image(std::string_view source, uint16_t origin, size_t size) {
  // Bytes no chunk covers stay $EA, the 6502 NOP opcode.
  qn_util::Bytes image(size, 0xEA);
  for (const auto& chunk : assemble(source).chunks) {
    // Example: with origin $8000 and size $4000, a 3-byte chunk at $BFFE ends at offset $4001 and
    // fails.
    if (chunk.origin < origin || chunk.origin - origin + chunk.bytes.size() > size)
      qn_util::fatal("twin source: code at $" + qn_util::hex_upper(chunk.origin, 4) + " lies outside the image");
    std::copy(chunk.bytes.begin(), chunk.bytes.end(), image.begin() + (chunk.origin - origin));
  }
  return image;
}

uint16_t asm_label(std::string_view source, std::string_view label) {
  const auto at = assemble(source).symbol(label);
  if (!at) qn_util::fatal("twin source has no label " + std::string(label));
  return *at;
}

}  // namespace qn_testkit
