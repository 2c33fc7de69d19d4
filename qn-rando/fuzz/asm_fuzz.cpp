// Arbitrary text into the assembler: a result or an error, never a crash, and a result
// always keeps its chunks inside the 64 KiB address space.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qn_rando/asm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn_rando::asm6502;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto check = [](const Assembled& a) {
    for (const Chunk& c : a.chunks)
      if (c.bytes.empty() || c.origin + c.bytes.size() > 0x10000) __builtin_trap();
  };
  if (auto a = Assembler().define("base", 0x8000).define("zp", 0x10).assemble(source)) check(*a);
  if (auto b = assemble_at(0xC000, source); b && b->size() > 0x4000 + 0x10000) __builtin_trap();
  return 0;
}
