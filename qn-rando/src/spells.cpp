#include "qn_rando/spells.hpp"

#include <algorithm>

#include "qn_rando/pipeline.hpp"

namespace qn_rando::spells {

namespace {

std::string byte_list(qn_util::ByteView bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) out += (i == 0 ? "" : ", ") + qn_util::hex_upper(bytes[i], 2);
  return out + "]";
}

}  // namespace

RandoResult<bool> site(const Ctx& ctx, uint8_t bank, uint16_t addr, qn_util::ByteView expected,
                       std::string_view name) {
  auto offset = ctx.rom.cpu_offset(bank, addr);
  if (!offset) return qn_util::err(offset.error());
  auto found = ctx.rom.read_slice(*offset, expected.size());
  if (!found) return qn_util::err(found.error());
  if (std::ranges::equal(*found, expected)) return true;
  auto vanilla = ctx.vanilla.read_slice(*offset, expected.size());
  if (!vanilla || !std::ranges::equal(*vanilla, expected)) return false;
  return qn_util::err(RandoError::rom(std::string(name) + ": " + std::to_string(bank) + ":$" +
                                      qn_util::hex_upper(addr, 4) + " was already patched (" + byte_list(*found) +
                                      ", want " + byte_list(expected) + ")"));
}

}  // namespace qn_rando::spells
