#include "qn_core/enh/enhancements.hpp"

namespace qn_core::enh {

bool Enhancements::any_gameplay_active() const {
  return text.active() || qol.active() || fixes.active() || enemies.active() || abilities.active() ||
         rando.active() || cheats.active() || content.active();
}

qn_util::Bytes Enhancements::identity_bytes() const {
  qn_util::Bytes out;
  if (!any_gameplay_active()) return out;
  out.push_back(0x01);
  // An inactive group adds nothing, not even its tag: settings that change nothing in the
  // game (a seed alone, content switches under a master switch that is off) must not split
  // the identity.
  if (text.active()) out.insert(out.end(), {'T', text.dialogue_speed, text.protect_spell_name});
  if (qol.active()) {
    out.push_back('Q');
    qol.write_identity(out);
  }
  if (fixes.active()) {
    out.push_back('F');
    fixes.write_identity(out);
  }
  if (enemies.active()) {
    out.push_back('E');
    enemies.write_identity(out);
  }
  if (abilities.active()) {
    out.push_back('A');
    abilities.write_identity(out);
  }
  if (rando.active()) {
    out.push_back('R');
    rando.write_identity(out);
  }
  if (cheats.active()) {
    out.push_back('C');
    cheats.write_identity(out);
  }
  if (content.active()) {
    out.push_back('N');
    content.write_identity(out);
  }
  return out;
}

std::vector<std::string_view> Enhancements::rom_conflicts(bool randomized_rom) const {
  std::vector<std::string_view> out;
  if (!randomized_rom) return out;
  if (rando.item_shuffle)
    out.push_back(
        "enhancements: item shuffle (Randomizer group) skipped: the ROM randomizer already placed the items, and "
        "this shuffle assumes the original locations");
  if (content.virtual_rooms)
    out.push_back(
        "enhancements: new areas (Content group) on a randomized ROM: areas whose spare room slot the seed uses are "
        "skipped");
  return out;
}

}  // namespace qn_core::enh
