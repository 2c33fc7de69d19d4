// fm2 reader on arbitrary bytes, and on the same bytes framed as an input line so that
// the line grammar is reached more often than random text would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn_verify/movie_fm2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn_verify::movie_fm2;
  const qn_util::ByteView bytes(data, size);
  auto check = [](const qn_util::Result<Fm2Movie, Fm2Error>& r) {
    if (!r) {
      (void)r.error().message();
      return;
    }
    const auto track = r->pad1_track();
    if (track.size() != r->frames.size()) __builtin_trap();
    for (const Fm2Frame& f : r->frames)
      if (f.pads.empty() || f.pads.size() > r->max_pads) __builtin_trap();
  };
  check(parse_fm2_bytes(bytes));
  const std::string line = "version 3\n|0|" + std::string(reinterpret_cast<const char*>(data), size) + "|\n";
  check(parse_fm2_bytes(qn_util::as_bytes(line)));
  return 0;
}
