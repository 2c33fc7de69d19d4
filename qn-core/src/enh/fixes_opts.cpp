/*
 * Ties each FixesOpts option to its JSON key in one field table, and sends the group's active
 * test, identity bytes and JSON reading and writing through the shared table walkers, so all four
 * use the same field order.
 */
#include "qn_core/enh/fixes_opts.hpp"

#include <array>

#include "opt_fields.hpp"

namespace qn_core::enh::fixes {

namespace {
// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array FIELDS = {
    opt<&FixesOpts::levelup_softlocks>("levelup_softlocks"),
    opt<&FixesOpts::iframe_update_skip>("iframe_update_skip"),
    opt<&FixesOpts::jump_direction_balance>("jump_direction_balance"),
    opt<&FixesOpts::shield_hitbox_symmetry>("shield_hitbox_symmetry"),
    opt<&FixesOpts::crumble_both_feet>("crumble_both_feet"),
    opt<&FixesOpts::xp_drain_fix>("xp_drain_fix"),
};
}  // namespace

// True once any of the six fields differs from its value in a default-built FixesOpts, since every
// row leaves activates at true.
bool FixesOpts::active() const { return any_set(*this, FIELDS); }

void FixesOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<FixesOpts, qn_util::json::Error> FixesOpts::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct FixesOpts", FIELDS);
}

void FixesOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::fixes
