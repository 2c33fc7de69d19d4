// Seeds for the enhancement state target: images as the state's own writer makes them, fresh
// and with every field set, whole, cut at a field boundary and with bytes after the end.
#include "fuzz_seeds.hpp"
#include "qn_core/enh/run_state.hpp"

int main(int argc, char** argv) {
  using qn_core::enh::EnhState;
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  qn_util::Bytes fresh;
  EnhState{}.write(fresh);
  qn_fuzz::write_seed(dir, "fresh", fresh);

  EnhState busy;
  busy.frame = 0x0123456789ABCDEFull;
  busy.continue_places = 0x04030201;
  busy.place_saved = 1;
  busy.softlock_frames = 300;
  busy.boss_delay = 0x8010;
  busy.flags = 0x07FF0001;
  busy.bytes[5] = 0x22;
  busy.content_room = 3;
  busy.content_bits[15] = 0x80000001u;
  busy.pending_room = 0x9002;
  busy.container_snapshot = 0x0804;
  busy.minigame[1] = 2;
  qn_util::Bytes image;
  busy.write(image);
  qn_fuzz::write_seed(dir, "busy", image);
  qn_fuzz::write_seed(dir, "up-to-bytes", qn_util::ByteView(image).first(49));
  image.insert(image.end(), {0xAA, 0xBB, 0xCC, 0xDD, 0xEE});
  qn_fuzz::write_seed(dir, "longer", image);
  return 0;
}
