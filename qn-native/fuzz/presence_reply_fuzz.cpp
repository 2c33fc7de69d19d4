// Arbitrary bytes as what the chat client sends back: the frame reader and both reply
// checks never crash, and no frame's payload is ever larger than the 64 KiB cap, whatever
// length a header announces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qn_native/presence/ipc.hpp"

namespace {

using namespace qn_native::presence::ipc;

struct MemorySource final : ByteSource {
  const uint8_t* data;
  size_t left;
  MemorySource(const uint8_t* d, size_t n) : data(d), left(n) {}
  qn_util::Result<qn_util::Status, IpcError> read_exact(std::span<uint8_t> out) override {
    if (out.size() > left) return qn_util::err(IpcError{IpcError::Kind::Closed, {}, 0});
    std::memcpy(out.data(), data, out.size());
    data += out.size();
    left -= out.size();
    return qn_util::Status{};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  for (;;) {
    auto frame = read_frame(source);
    if (!frame) {
      if (frame.error().message().empty()) std::abort();
      break;
    }
    if (frame->payload.size() > MAX_FRAME_BYTES) std::abort();
    for (auto reply : {handshake_reply(*frame), activity_reply(*frame, "1")}) {
      if (!reply && reply.error().message().empty()) std::abort();
    }
  }
  return 0;
}
