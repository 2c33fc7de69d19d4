#include "qn_core/enh/enemy_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::enemies {

namespace {

// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array<std::string_view, 10> KEYS = {
    "ironguard_aggro",      "orbhead_hp_reduced",  "kravesk_upthrust_fix",
    "wizard_teleport_wide", "quessel_balance",     "boss_first_attack_delay",
    "crestmaw_fix",         "wendrel_longer_vuln", "omvex_aim",
    "p5_colthorn"};
constexpr std::array<bool EnemyOpts::*, 10> FLAGS = {
    &EnemyOpts::ironguard_aggro,      &EnemyOpts::orbhead_hp_reduced,  &EnemyOpts::kravesk_upthrust_fix,
    &EnemyOpts::wizard_teleport_wide, &EnemyOpts::quessel_balance,     &EnemyOpts::boss_first_attack_delay,
    &EnemyOpts::crestmaw_fix,         &EnemyOpts::wendrel_longer_vuln, &EnemyOpts::omvex_aim,
    &EnemyOpts::p5_colthorn};

}  // namespace

bool EnemyOpts::active() const {
  for (auto f : FLAGS)
    if (this->*f) return true;
  return false;
}

void EnemyOpts::write_identity(qn_util::Bytes& out) const {
  for (auto f : FLAGS) out.push_back(this->*f);
}

qn_util::Result<EnemyOpts, qn_util::json::Error> EnemyOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct EnemyOpts", KEYS);
  EnemyOpts o;
  for (size_t i = 0; i < FLAGS.size(); ++i) fields.read(i, o.*FLAGS[i]);
  return fields.finish(o);
}

void EnemyOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  for (size_t i = 0; i < FLAGS.size(); ++i) {
    w.key(KEYS[i]);
    w.bool_value(this->*FLAGS[i]);
  }
  w.end_object();
}

}  // namespace qn_core::enh::enemies
