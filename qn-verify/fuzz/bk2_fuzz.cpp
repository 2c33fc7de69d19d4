// bk2 reader on arbitrary bytes, and on a well-formed archive built from the input whose
// bytes are then damaged in places the input chooses, so that the archive walk, the
// inflater and the input-log grammar are all reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/zip_builder.hpp"
#include "qn_verify/movie_bk2.hpp"

namespace {

void check(qn_util::ByteView archive) {
  using namespace qn_verify::movie_bk2;
  auto r = parse_bk2_zip(archive);
  if (!r) {
    (void)r.error().message();
    return;
  }
  (void)r->warnings();
  if (r->pad1_track().size() != r->input_log.frames.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn_verify;
  check({data, size});
  if (size < 4) return 0;

  const uint8_t* control = data;
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  const size_t half = text.size() / 2;
  (void)movie_bk2::parse_header_txt(text);
  (void)movie_bk2::parse_input_log(text);

  testing::ZipArchive a;
  const std::string log_text =
      "LogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|\n[Input]\n" +
      text.substr(half);
  a.members = {testing::member("Header.txt", text.substr(0, half), (control[0] & 1) ? 8 : 0),
               testing::member(control[0] & 2 ? "input log.txt" : "Input Log.txt", log_text,
                               (control[0] & 4) ? 0 : 8, (control[0] & 8) ? 8 : 0)};
  qn_util::Bytes zip = testing::build_zip(a);
  check(zip);

  // A few damaged bytes, at positions spread over the whole archive.
  const int damage = control[0] >> 6;
  for (int i = 0; i < damage; ++i) {
    const uint32_t pick = static_cast<uint32_t>(control[1 + i % 3]) * 2654435761u + static_cast<uint32_t>(i) * 40503u;
    zip[pick % zip.size()] ^= static_cast<uint8_t>(control[3] | 1);
  }
  if (damage) check(zip);
  return 0;
}
