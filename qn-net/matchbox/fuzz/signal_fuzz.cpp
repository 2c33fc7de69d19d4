// Signalling frames come from the network: whatever the text, reading it never crashes, and
// what is read is written back to a frame that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qn_net/matchbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace sig = qn_net::matchbox::signal;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto m = sig::read_server_message(text)) {
    if (sig::read_server_message(sig::write_server_message(*m)) != m) std::abort();
  }
  if (auto m = sig::read_client_message(text)) {
    if (sig::read_client_message(sig::write_client_message(*m)) != m) std::abort();
  }
  return 0;
}
