#include "qn_core/enh/fixes_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::fixes {

namespace {

// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array<std::string_view, 6> KEYS = {"levelup_softlocks",      "iframe_update_skip",
                                                  "jump_direction_balance", "shield_hitbox_symmetry",
                                                  "crumble_both_feet",      "xp_drain_fix"};
constexpr std::array<bool FixesOpts::*, 6> FLAGS = {
    &FixesOpts::levelup_softlocks,      &FixesOpts::iframe_update_skip, &FixesOpts::jump_direction_balance,
    &FixesOpts::shield_hitbox_symmetry, &FixesOpts::crumble_both_feet,  &FixesOpts::xp_drain_fix};

}  // namespace

bool FixesOpts::active() const {
  for (auto f : FLAGS)
    if (this->*f) return true;
  return false;
}

void FixesOpts::write_identity(qn_util::Bytes& out) const {
  for (auto f : FLAGS) out.push_back(this->*f);
}

qn_util::Result<FixesOpts, qn_util::json::Error> FixesOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct FixesOpts", KEYS);
  FixesOpts o;
  for (size_t i = 0; i < FLAGS.size(); ++i) fields.read(i, o.*FLAGS[i]);
  return fields.finish(o);
}

void FixesOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  for (size_t i = 0; i < FLAGS.size(); ++i) {
    w.key(KEYS[i]);
    w.bool_value(this->*FLAGS[i]);
  }
  w.end_object();
}

}  // namespace qn_core::enh::fixes
