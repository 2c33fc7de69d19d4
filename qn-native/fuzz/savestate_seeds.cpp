// Seeds of the save-state target: the session's own "QNGS" image and a snapshot.
#include <filesystem>
#include <fstream>

#include "qn_core/saves/state_image.hpp"
#include "savestate_session.hpp"
#include "snapshot_image.hpp"

namespace {

// Binary mode keeps the image byte for byte, with no line-ending translation.
void put(const std::filesystem::path& p, const qn_util::Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the seed directory, is expected; anything else exits with 2.
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  qn_native::app::Emu emu = qn_fuzz::savestate::session();
  // The session's own save state, serialized, gives the fuzzer an image the reader accepts.
  put(dir / "state.qngs", emu.game->save_state().to_bytes());
  put(dir / "snapshot.qnsnap", qn_verify::testing::snapshot_image(qn_verify::testing::SnapshotParts{}));
  qn_verify::testing::SnapshotParts small;
  // A second snapshot whose RAM is 1,024 bytes, each 3.
  small.ram = qn_util::Bytes(1024, 3);
  put(dir / "small_ram.qnsnap", qn_verify::testing::snapshot_image(small));
  return 0;
}
