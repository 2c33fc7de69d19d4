// Seeds for the virtual-room target: entering rooms of several sets and leaving them.
#include "fuzz_seeds.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  // Barrow room 1 (id 29) in West Vandria, shown on its host $1C; side exits and loads.
  qn_fuzz::write_seed(dir, "barrow", qn_util::Bytes{30, 0, 0, 0, 0, 0x1C, 1, 0x40, 0x20, 0, 0, 0, 0x0E, 0x8F, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0x03, 0x03, 0x01, 0x0A});
  // A fall armed in the pit cave (id 33) of East Vandria.
  qn_fuzz::write_seed(dir, "pit", qn_util::Bytes{34, 0, 0x22, 0x80, 2, 0x1C, 0, 120, 240, 2, 0, 0, 0x2E, 0xFF, 0xFC,
                                                 0xFC, 0xFC, 0xFC, 0, 0, 0, 0, 0x08, 0x03, 0x01});
  // A palace entry through scene 62 with a room pending.
  qn_fuzz::write_seed(dir, "palace", qn_util::Bytes{0, 0, 3, 0, 5, 62, 0, 0, 0, 0, 8, 0, 0, 0, 0xF8, 0xF8, 0xF8, 0xF8,
                                                    0, 0, 0, 0, 0x01, 0x02, 0x11});
  return 0;
}
