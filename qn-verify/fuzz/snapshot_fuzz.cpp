// Snapshot decoder on arbitrary bytes, on the bytes with a matching CRC trailer, and on a
// well-formed head followed by the input, so that every field after the checksum and the
// fixed-size RAM images is reached.
#include <cstddef>
#include <cstdint>

#include "../tests/snapshot_image.hpp"
#include "qn_verify/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qn_verify::snapshot::Snapshot;
  const qn_util::ByteView input(data, size);
  auto check = [](qn_util::ByteView image) {
    auto r = Snapshot::decode(image);
    if (!r) {
      (void)r.error().message();
      return;
    }
    if (r->ram.size() != 2048 || r->wram.size() != 8192) __builtin_trap();
  };
  check(input);
  check(qn_verify::testing::seal({input.begin(), input.end()}));

  if (size < 2) return 0;
  qn_util::Bytes body{'Q', 'N', 'S', 'N', 'A', 'P', '0', '1'};
  qn_util::push_u16_le(body, static_cast<uint16_t>(data[0] % 4));
  qn_util::push_u16_le(body, static_cast<uint16_t>(data[1] % 3));
  qn_verify::testing::push_blob(body, qn_util::Bytes(2048));
  qn_verify::testing::push_blob(body, qn_util::Bytes(8192));
  body.insert(body.end(), input.begin() + 2, input.end());
  check(qn_verify::testing::seal(std::move(body)));
  return 0;
}
