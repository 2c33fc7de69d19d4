// Arbitrary bytes as a netplay datagram: the decoder never crashes or over-reads, and what
// it accepts is exactly what the encoder writes for the decoded message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qn_net/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto m = qn_net::wire::decode({data, size});
  if (!m) {
    if (m.error().message().empty()) std::abort();
    return 0;
  }
  const qn_util::Bytes again = qn_net::wire::encode(*m);
  if (again != qn_util::Bytes(data, data + size)) std::abort();
  return 0;
}
