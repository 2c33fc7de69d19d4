// Seeds for the options target: the records as the program writes them (defaults, compact
// and indented, and with options changed), and the other forms the readers take: a group
// as an array of its values, an enumeration as an object with one key.
#include "fuzz_seeds.hpp"
#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_util/json.hpp"

namespace {

template <class Record>
std::string written(const Record& r, bool indent) {
  qn_util::json::Writer w(indent);
  r.write_json(w);
  return w.take();
}

}  // namespace

int main(int argc, char** argv) {
  namespace enh = qn_core::enh;
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  enh::Enhancements e;
  qn_fuzz::write_seed(dir, "enhancements-default.json", written(e, false));
  e.qol.continue_from = enh::qol::ContinueFrom::LastTown;
  e.qol.gameover_keep_xp_pct = 150;
  e.qol.lives_from_dolls = true;
  qn_fuzz::write_seed(dir, "enhancements-changed.json", written(e, true));

  enh::display::DisplayEnh d;
  qn_fuzz::write_seed(dir, "display-default.json", d.to_json());
  d.flash_color = enh::display::FlashColor::Violet;
  d.brightness = -0.25f;
  d.bloom = 0.75f;
  d.music_volume = 3;
  d.camera_zoom = 2.5f;
  qn_fuzz::write_seed(dir, "display-changed.json", written(d, true));

  qn_fuzz::write_seed(dir, "qol-array.json", R"({"qol": [{"Both": null}, 40, true, false, true]})");
  qn_fuzz::write_seed(dir, "numbers.json", R"([0, 255, 256, -1, -0, 65536, 4294967296, 1.5, 3.4028235e38, 1e39, true, "Og"])");
  return 0;
}
