// Seeds for the save-chunk target, in its edit form: a first byte (0xFF resizes the chunk
// to the input's length), then three bytes per edit. Edits with an odd first byte land in
// the line state at the chunk's end, where the field checks are; a second bit cuts the value
// to 0 or 1 so that flags stay valid.
#include "fuzz_seeds.hpp"

namespace {

// One edit of field `at` (0..908) of the line state.
void edit(qn_util::Bytes& out, unsigned at, bool flag, uint8_t value) {
  const unsigned pick = at << 2 | (flag ? 2u : 0u) | 1u;
  out.insert(out.end(), {static_cast<uint8_t>(pick >> 8), static_cast<uint8_t>(pick), value});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  qn_fuzz::write_seed(dir, "unchanged", qn_util::Bytes{0x00});
  for (uint8_t value : {0, 1, 0x7F, 0xFF}) {
    qn_util::Bytes s = {0x00};
    for (unsigned at = 0; at < 909; at += 29) edit(s, at, value <= 1, value);
    qn_fuzz::write_seed(dir, "line-state-" + std::to_string(value), s);
  }
  qn_util::Bytes picture = {0x00};  // body bytes: pattern and name tables, sprite memory
  for (unsigned i = 0; i < 40; ++i) {
    const unsigned pick = (i * 1777) << 2;
    picture.insert(picture.end(), {static_cast<uint8_t>(pick >> 8), static_cast<uint8_t>(pick), static_cast<uint8_t>(i * 37)});
  }
  qn_fuzz::write_seed(dir, "picture", picture);
  qn_fuzz::write_seed(dir, "cut", qn_util::Bytes(97, 0xFF));
  return 0;
}
