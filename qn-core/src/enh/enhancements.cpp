#include "qn_core/enh/enhancements.hpp"

#include <array>
#include <type_traits>

#include "qn_util/json.hpp"

namespace qn_core::enh {

namespace {

// The groups in record order, each with its JSON key and identity tag: the one list that the
// reader, the writer, the active test and the identity walk.
template <class E, class Fn>
void for_each_group(E& e, Fn&& fn) {
  fn("text", 'T', e.text);
  fn("qol", 'Q', e.qol);
  fn("fixes", 'F', e.fixes);
  fn("enemies", 'E', e.enemies);
  fn("abilities", 'A', e.abilities);
  fn("rando", 'R', e.rando);
  fn("cheats", 'C', e.cheats);
  fn("content", 'N', e.content);
}

constexpr size_t GROUPS = 8;

std::array<std::string_view, GROUPS> group_keys() {
  std::array<std::string_view, GROUPS> keys;
  size_t i = 0;
  const Enhancements defaults;
  for_each_group(defaults, [&](std::string_view key, char, const auto&) { keys[i++] = key; });
  return keys;
}

}  // namespace

bool Enhancements::any_gameplay_active() const {
  bool any = false;
  for_each_group(*this, [&](std::string_view, char, const auto& g) { any = any || g.active(); });
  return any;
}

qn_util::Bytes Enhancements::identity_bytes() const {
  qn_util::Bytes out;
  if (!any_gameplay_active()) return out;
  out.push_back(0x01);
  // An inactive group adds nothing, not even its tag: settings that change nothing in the
  // game (a seed alone, content switches under a master switch that is off) must not split
  // the identity.
  for_each_group(*this, [&](std::string_view, char tag, const auto& g) {
    if (!g.active()) return;
    out.push_back(static_cast<uint8_t>(tag));
    g.write_identity(out);
  });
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
  static const std::array<std::string_view, GROUPS> keys = group_keys();
  qn_util::json::Fields fields(v, "struct Enhancements", keys);
  Enhancements e;
  size_t i = 0;
  for_each_group(e, [&](std::string_view, char, auto& g) {
    fields.read(i++, g, std::remove_reference_t<decltype(g)>::read_json);
  });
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
  for_each_group(*this, [&](std::string_view key, char, const auto& g) {
    w.key(key);
    g.write_json(w);
  });
  w.end_object();
}

}  // namespace qn_core::enh
