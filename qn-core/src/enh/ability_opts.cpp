/*
 * Binds the nine ability options to the shared field helpers through one table, so activity,
 * identity bytes and JSON reading and writing all walk the same fields.
 */
#include "qn_core/enh/ability_opts.hpp"

#include <array>

#include "opt_fields.hpp"

namespace qn_core::enh::abilities {

namespace {
// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array FIELDS = {
    opt<&AbilityOpts::double_jump>("double_jump"),
    opt<&AbilityOpts::stab_frenzy>("stab_frenzy"),
    opt<&AbilityOpts::sword_reach_px>("sword_reach_px"),
    opt<&AbilityOpts::damage_reduction_pct>("damage_reduction_pct"),
    opt<&AbilityOpts::mp_regen>("mp_regen"),
    opt<&AbilityOpts::reflect_more>("reflect_more"),
    opt<&AbilityOpts::dash_speed>("dash_speed"),
    opt<&AbilityOpts::rescue_fairy>("rescue_fairy"),
    opt<&AbilityOpts::flute_warp>("flute_warp"),
};
}  // namespace

// The group counts as active exactly when any_set finds one of the table's fields set.
bool AbilityOpts::active() const { return any_set(*this, FIELDS); }

void AbilityOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<AbilityOpts, qn_util::json::Error> AbilityOpts::read_json(const qn_util::json::Value& v) {
  // Every field is read through the table; the string is the struct's name handed to read_group.
  return read_group(v, "struct AbilityOpts", FIELDS);
}

void AbilityOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::abilities
