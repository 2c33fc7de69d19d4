// Seeds for the ROM file target: a control byte (bit 0 a header, bits 2 and 3 checksums that
// match, bits 4 to 6 a byte short, a byte over, a spoilt first byte), then the bytes the
// body repeats.
#include "fuzz_seeds.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  for (uint8_t control : {0x00, 0x01, 0x05, 0x0C, 0x0D, 0x11, 0x20, 0x41, 0x4D})
    qn_fuzz::write_seed(dir, "file-" + std::to_string(control), qn_util::Bytes{control, 0x4E, 0x45, 0x53, 0x1A, 0x00});
  qn_fuzz::write_seed(dir, "header-only", qn_util::Bytes{'N', 'E', 'S', 0x1A, 8, 16, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return 0;
}
