// Seeds for the minigames target: a gallery in play, a tower with loaded bouncers, and
// crafted bytes.
#include "fuzz_seeds.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  // The gallery playing, one target in slot 5 at spot 1; targets hit as they come.
  qn_fuzz::write_seed(dir, "gallery", qn_util::Bytes{0, 21, 1, 40, 0, 3, 4, 0, 2, 6, 1, 90, 0, 0, 0, 0, 0,
                                                     100, 0, 0, 10, 5, 1,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     1, 6, 32, 0,
                                                     0x00, 0x20, 0x10, 0x20, 0x08, 0x04});
  // The tower just entered: three loaded bouncers, the hero among them.
  qn_fuzz::write_seed(dir, "tower", qn_util::Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0x20, 1, 0, 10, 0, 1,
                                                   1, 6, 32, 7, 1, 6, 32, 9, 1, 6, 32, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0x41, 0x80, 0x43, 0x80, 0x01});
  // Bytes no pass writes: slots 254, spots 255, last spot 200.
  qn_fuzz::write_seed(dir, "crafted", qn_util::Bytes{0, 21, 1, 0, 0, 0, 0, 0, 200, 254, 1, 50, 2, 255, 50, 0, 0,
                                                     100, 0, 1, 10, 5, 1,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0,
                                                     0x45, 0x00});
  return 0;
}
