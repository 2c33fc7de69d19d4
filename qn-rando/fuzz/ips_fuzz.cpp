// Arbitrary bytes into the IPS reader: records or an error, never a crash. Records written
// back in the plain form must read back the same.
#include <cstddef>
#include <cstdint>

#include "qn_rando/ips.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn_rando::ips;
  auto records = parse({data, size});
  if (!records) return 0;
  qn_util::Bytes out = {'P', 'A', 'T', 'C', 'H'};
  size_t total = 0;
  for (const Record& r : *records) {
    if (r.offset > 0xFFFFFF) __builtin_trap();
    total += r.data.size();
    if (r.data.empty() || r.data.size() > 0xFFFF || r.offset == 0x454F46) continue;
    for (int s = 16; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(r.offset >> s));
    out.push_back(static_cast<uint8_t>(r.data.size() >> 8));
    out.push_back(static_cast<uint8_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  if (total > MAX_EXPANDED_BYTES) __builtin_trap();
  out.insert(out.end(), {'E', 'O', 'F'});
  auto again = parse(out);
  if (!again) __builtin_trap();
  size_t j = 0;
  for (const Record& r : *records) {
    if (r.data.empty() || r.offset == 0x454F46) continue;
    if (j >= again->size() || (*again)[j] != r) __builtin_trap();
    ++j;
  }
  if (j != again->size()) __builtin_trap();
  return 0;
}
