#include "qn_core/enh/rando_opts.hpp"

namespace qn_core::enh::rando {

bool RandoOpts::active() const {
  return start_attack != 0 || start_magic != 0 || start_life != 0 || start_spells != 0 || start_items != 0 ||
         start_containers_heart != 0 || start_containers_magic != 0 || enemy_hp_pct != 0 || enemy_dmg_pct != 0 ||
         xp_pct != 0 || level_cost_pct != 0 || spell_cost_pct != 0 || palette_rando != 0 || item_shuffle;
}

void RandoOpts::write_identity(qn_util::Bytes& out) const {
  qn_util::push_u64_le(out, seed);
  out.insert(out.end(), {start_attack, start_magic, start_life, start_spells});
  qn_util::push_u16_le(out, start_items);
  out.insert(out.end(), {start_containers_heart, start_containers_magic, static_cast<uint8_t>(enemy_hp_pct),
                         static_cast<uint8_t>(enemy_dmg_pct), static_cast<uint8_t>(xp_pct),
                         static_cast<uint8_t>(level_cost_pct), static_cast<uint8_t>(spell_cost_pct), palette_rando,
                         item_shuffle});
}

}  // namespace qn_core::enh::rando
