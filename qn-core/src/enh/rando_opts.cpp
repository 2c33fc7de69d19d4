#include "qn_core/enh/rando_opts.hpp"

#include <array>

#include "opt_fields.hpp"

namespace qn_core::enh::rando {

namespace {
// Declaration order: JSON keys, array form and identity bytes all follow it. The seed alone
// changes nothing in the game, so it never makes the group active.
constexpr std::array FIELDS = {
    opt<&RandoOpts::seed>("seed", false),
    opt<&RandoOpts::start_attack>("start_attack"),
    opt<&RandoOpts::start_magic>("start_magic"),
    opt<&RandoOpts::start_life>("start_life"),
    opt<&RandoOpts::start_spells>("start_spells"),
    opt<&RandoOpts::start_items>("start_items"),
    opt<&RandoOpts::start_containers_heart>("start_containers_heart"),
    opt<&RandoOpts::start_containers_magic>("start_containers_magic"),
    opt<&RandoOpts::enemy_hp_pct>("enemy_hp_pct"),
    opt<&RandoOpts::enemy_dmg_pct>("enemy_dmg_pct"),
    opt<&RandoOpts::xp_pct>("xp_pct"),
    opt<&RandoOpts::level_cost_pct>("level_cost_pct"),
    opt<&RandoOpts::spell_cost_pct>("spell_cost_pct"),
    opt<&RandoOpts::palette_rando>("palette_rando"),
    opt<&RandoOpts::item_shuffle>("item_shuffle"),
};
}  // namespace

bool RandoOpts::active() const { return any_set(*this, FIELDS); }

void RandoOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<RandoOpts, qn_util::json::Error> RandoOpts::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct RandoOpts", FIELDS);
}

void RandoOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::rando
