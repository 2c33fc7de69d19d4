#include "qn_core/enh/enhancements.hpp"

#include <array>

#include "qn_util/json.hpp"

namespace qn_core::enh {

namespace {
constexpr std::array<std::string_view, 8> KEYS = {"text",      "qol",   "fixes",  "enemies",
                                                  "abilities", "rando", "cheats", "content"};
}  // namespace

bool Enhancements::any_gameplay_active() const {
  return text.active() || qol.active() || fixes.active() || enemies.active() || abilities.active() || rando.active() ||
         cheats.active() || content.active();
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

qn_util::Result<Enhancements, qn_util::json::Error> Enhancements::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct Enhancements", KEYS);
  Enhancements e;
  fields.read(0, e.text, text::TextHudOpts::read_json);
  fields.read(1, e.qol, qol::QolOpts::read_json);
  fields.read(2, e.fixes, fixes::FixesOpts::read_json);
  fields.read(3, e.enemies, enemies::EnemyOpts::read_json);
  fields.read(4, e.abilities, abilities::AbilityOpts::read_json);
  fields.read(5, e.rando, rando::RandoOpts::read_json);
  fields.read(6, e.cheats, cheats::CheatOpts::read_json);
  fields.read(7, e.content, content::ContentOpts::read_json);
  return fields.finish(e);
}

qn_util::Result<Enhancements, qn_util::Error> Enhancements::from_json(std::string_view text) {
  auto v = qn_util::json::parse(text);
  if (!v) return qn_util::err(qn_util::with_context("enhancements JSON: ", v.error()));
  auto e = read_json(*v);
  if (!e) return qn_util::err(qn_util::with_context("enhancements JSON: ", e.error()));
  return std::move(*e);
}

void Enhancements::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  w.key(KEYS[0]);
  text.write_json(w);
  w.key(KEYS[1]);
  qol.write_json(w);
  w.key(KEYS[2]);
  fixes.write_json(w);
  w.key(KEYS[3]);
  enemies.write_json(w);
  w.key(KEYS[4]);
  abilities.write_json(w);
  w.key(KEYS[5]);
  rando.write_json(w);
  w.key(KEYS[6]);
  cheats.write_json(w);
  w.key(KEYS[7]);
  content.write_json(w);
  w.end_object();
}

}  // namespace qn_core::enh
