#include "qn_core/enh/rando_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::rando {

namespace {
constexpr std::array<std::string_view, 15> KEYS = {"seed",
                                                   "start_attack",
                                                   "start_magic",
                                                   "start_life",
                                                   "start_spells",
                                                   "start_items",
                                                   "start_containers_heart",
                                                   "start_containers_magic",
                                                   "enemy_hp_pct",
                                                   "enemy_dmg_pct",
                                                   "xp_pct",
                                                   "level_cost_pct",
                                                   "spell_cost_pct",
                                                   "palette_rando",
                                                   "item_shuffle"};
}  // namespace

bool RandoOpts::active() const {
  return start_attack != 0 || start_magic != 0 || start_life != 0 || start_spells != 0 || start_items != 0 ||
         start_containers_heart != 0 || start_containers_magic != 0 || enemy_hp_pct != 0 || enemy_dmg_pct != 0 ||
         xp_pct != 0 || level_cost_pct != 0 || spell_cost_pct != 0 || palette_rando != 0 || item_shuffle;
}

void RandoOpts::write_identity(qn_util::Bytes& out) const {
  qn_util::push_u64_le(out, seed);
  out.insert(out.end(), {start_attack, start_magic, start_life, start_spells});
  qn_util::push_u16_le(out, start_items);
  out.insert(out.end(),
             {start_containers_heart, start_containers_magic, static_cast<uint8_t>(enemy_hp_pct),
              static_cast<uint8_t>(enemy_dmg_pct), static_cast<uint8_t>(xp_pct), static_cast<uint8_t>(level_cost_pct),
              static_cast<uint8_t>(spell_cost_pct), palette_rando, item_shuffle});
}

qn_util::Result<RandoOpts, qn_util::json::Error> RandoOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct RandoOpts", KEYS);
  RandoOpts o;
  fields.read(0, o.seed);
  fields.read(1, o.start_attack);
  fields.read(2, o.start_magic);
  fields.read(3, o.start_life);
  fields.read(4, o.start_spells);
  fields.read(5, o.start_items);
  fields.read(6, o.start_containers_heart);
  fields.read(7, o.start_containers_magic);
  fields.read(8, o.enemy_hp_pct);
  fields.read(9, o.enemy_dmg_pct);
  fields.read(10, o.xp_pct);
  fields.read(11, o.level_cost_pct);
  fields.read(12, o.spell_cost_pct);
  fields.read(13, o.palette_rando);
  fields.read(14, o.item_shuffle);
  return fields.finish(o);
}

void RandoOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  w.key(KEYS[0]);
  w.uint_value(seed);
  const uint8_t starts[] = {start_attack, start_magic, start_life, start_spells};
  for (size_t i = 0; i < 4; ++i) {
    w.key(KEYS[1 + i]);
    w.uint_value(starts[i]);
  }
  w.key(KEYS[5]);
  w.uint_value(start_items);
  w.key(KEYS[6]);
  w.uint_value(start_containers_heart);
  w.key(KEYS[7]);
  w.uint_value(start_containers_magic);
  const int8_t pcts[] = {enemy_hp_pct, enemy_dmg_pct, xp_pct, level_cost_pct, spell_cost_pct};
  for (size_t i = 0; i < 5; ++i) {
    w.key(KEYS[8 + i]);
    w.int_value(pcts[i]);
  }
  w.key(KEYS[13]);
  w.uint_value(palette_rando);
  w.key(KEYS[14]);
  w.bool_value(item_shuffle);
  w.end_object();
}

}  // namespace qn_core::enh::rando
