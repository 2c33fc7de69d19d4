/*
 * Lists each EnemyOpts flag once with its JSON key and hands that one table to shared helpers for
 * the active test, the identity bytes and JSON reading and writing, so all four agree on keys and
 * order. A new option needs only its row here; moving a row changes both the key order and the
 * identity bytes.
 */
#include "qn_core/enh/enemy_opts.hpp"

#include <array>

#include "opt_fields.hpp"

namespace qn_core::enh::enemies {

namespace {
// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array FIELDS = {
    opt<&EnemyOpts::ironguard_aggro>("ironguard_aggro"),
    opt<&EnemyOpts::orbhead_hp_reduced>("orbhead_hp_reduced"),
    opt<&EnemyOpts::kravesk_upthrust_fix>("kravesk_upthrust_fix"),
    opt<&EnemyOpts::wizard_teleport_wide>("wizard_teleport_wide"),
    opt<&EnemyOpts::quessel_balance>("quessel_balance"),
    opt<&EnemyOpts::boss_first_attack_delay>("boss_first_attack_delay"),
    opt<&EnemyOpts::crestmaw_fix>("crestmaw_fix"),
    opt<&EnemyOpts::wendrel_longer_vuln>("wendrel_longer_vuln"),
    opt<&EnemyOpts::omvex_aim>("omvex_aim"),
    opt<&EnemyOpts::p5_colthorn>("p5_colthorn"),
};
}  // namespace

// True when any_set finds at least one flag in FIELDS set.
bool EnemyOpts::active() const { return any_set(*this, FIELDS); }

void EnemyOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<EnemyOpts, qn_util::json::Error> EnemyOpts::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct EnemyOpts", FIELDS);
}

void EnemyOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::enemies
