// Seeds for the overworld paint target: a whole region-0 map with the edits of two entrances
// and a tile edit, and the same map with the undo record painting leaves.
#include "fuzz_seeds.hpp"
#include "qn_core/enh/content_overworld.hpp"

int main(int argc, char** argv) {
  namespace ow = qn_core::enh::content_overworld;
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  qn_util::Bytes map;
  for (unsigned r = 0; r < 75; ++r)
    for (unsigned k = 0; k < 4; ++k) map.push_back(static_cast<uint8_t>(0xF0 | ((r + k) & 15)));
  map.resize(map.size() + 64, ow::PAD_BYTE);
  const std::vector<ow::Edit> edits = {{39, 20, 0x0B}, {40, 20, 1}, {40, 23, 1}};

  qn_util::Bytes fresh = {0, static_cast<uint8_t>(edits.size())};
  for (const ow::Edit& e : edits) fresh.insert(fresh.end(), {e.row, e.col, e.tile});
  qn_util::Bytes with_undo = fresh;
  fresh.resize(fresh.size() + ow::UNDO_LIMIT, 0);
  fresh.insert(fresh.end(), map.begin(), map.end());
  qn_fuzz::write_seed(dir, "fresh", fresh);

  const ow::Painted p = ow::paint_window(map, 75, edits);
  qn_util::Bytes undo = p.undo;
  undo.resize(ow::UNDO_LIMIT, 0);
  with_undo.insert(with_undo.end(), undo.begin(), undo.end());
  with_undo.insert(with_undo.end(), p.window.begin(), p.window.end());
  qn_fuzz::write_seed(dir, "painted", with_undo);
  return 0;
}
