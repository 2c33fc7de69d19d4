// Built like every library of the fuzz tree, so finding this fault proves that libFuzzer's
// address checks reach into the libraries and not only into the entry points.
#include "planted_overread.hpp"

#include <cstring>
#include <memory>

namespace qn_util::planted {

uint8_t read_one_past(ByteView input) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size()]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  return copy[input.size()];  // one byte past the end, on purpose
}

}  // namespace qn_util::planted
