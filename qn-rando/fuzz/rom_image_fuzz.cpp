// The randomizer's ROM image reader: any bytes as a body, and a body of each accepted size
// made by repeating the input, read back through the CPU-address, slice and iNES-offset
// readers at places the input picks, and through the dialog text reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"

namespace {

namespace rom = qn_rando::rom;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

void read_back(const rom::Rom& r, qn_util::ByteView picks) {
  require(r.prg.size() == r.prg_banks() * rom::PRG_BANK_SIZE && r.chr.size() == 16 * rom::CHR_BANK_SIZE);
  for (size_t i = 0; i + 4 <= picks.size() && i < 64; i += 4) {
    const uint8_t bank = picks[i];
    const auto addr = static_cast<uint16_t>(picks[i + 1] << 8 | picks[i + 2]);
    auto offset = r.cpu_offset(bank, addr);
    auto byte = r.read_cpu(bank, addr);
    require(offset.ok() == byte.ok());
    if (offset) require(*offset < r.prg.size() && r.prg[*offset] == *byte);
    const uint32_t at = static_cast<uint32_t>(addr) << 4 | picks[i + 3];
    if (auto slice = r.read_slice(at, picks[i + 3]); slice) require(at + slice->size() <= r.prg.size());
    if (auto prg = r.prg_from_ines(at); prg) require(*prg < r.prg.size());
  }
  if (auto messages = qn_rando::text::read_vanilla_messages(r); messages) {
    require(messages->size() == qn_rando::text::MESSAGE_COUNT);
    for (const qn_util::Bytes& m : *messages) require(!m.empty() && m.back() == qn_rando::text::GLYPH_END);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qn_util::ByteView input(data, size);
  if (auto r = rom::Rom::from_body(input); r) read_back(*r, input);
  if (size < 2) return 0;

  // The first byte picks the size; the body repeats the rest.
  static qn_util::Bytes body;
  body.resize((data[0] & 1) ? rom::BODY_SIZE_16_BANKS : rom::BODY_SIZE_8_BANKS);
  const qn_util::ByteView fill = input.subspan(1);
  size_t have = std::min(fill.size(), body.size());  // copies of the fill, doubling
  std::copy_n(fill.begin(), have, body.begin());
  for (; have < body.size(); have *= 2)
    std::copy_n(body.begin(), std::min(have, body.size() - have), body.begin() + static_cast<long>(have));
  auto r = rom::Rom::from_body(body);
  require(r.ok());
  read_back(*r, fill);
  return 0;
}
