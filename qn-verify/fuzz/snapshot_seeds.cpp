// Seeds for the snapshot target: whole snapshots of each version, and control inputs for
// the target's own builder — version and layout bytes, then everything after the two RAM
// images (the PPU, APU and mapper blobs, input history, label, movie name, frame counters).
#include "../tests/snapshot_image.hpp"
#include "fuzz_seeds.hpp"

int main(int argc, char** argv) {
  namespace t = qn_verify::testing;
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  for (uint16_t version : {1, 2}) {
    t::SnapshotParts p;
    p.version = version;
    if (version >= 2) p.oracle_blob = qn_util::Bytes{9, 8, 7, 6};
    const qn_util::Bytes body = t::snapshot_body(p);
    qn_fuzz::write_seed(dir, "snapshot-v" + std::to_string(version), t::seal(body));

    constexpr size_t kHead = 8 + 2 + 2 + 4 + 2048 + 4 + 8192;
    qn_util::Bytes control = {static_cast<uint8_t>(version), 0};
    control.insert(control.end(), body.begin() + kHead, body.end());
    qn_fuzz::write_seed(dir, "fields-v" + std::to_string(version), control);
  }
  return 0;
}
