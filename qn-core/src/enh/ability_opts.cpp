#include "qn_core/enh/ability_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::abilities {

namespace {
constexpr std::array<std::string_view, 9> KEYS = {"double_jump",          "stab_frenzy",  "sword_reach_px",
                                                  "damage_reduction_pct", "mp_regen",     "reflect_more",
                                                  "dash_speed",           "rescue_fairy", "flute_warp"};
}  // namespace

bool AbilityOpts::active() const {
  return double_jump || stab_frenzy || sword_reach_px != 0 || damage_reduction_pct != 0 || mp_regen || reflect_more ||
         dash_speed || rescue_fairy || flute_warp;
}

void AbilityOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {double_jump, stab_frenzy, sword_reach_px, damage_reduction_pct, mp_regen, reflect_more,
                         dash_speed, rescue_fairy, flute_warp});
}

qn_util::Result<AbilityOpts, qn_util::json::Error> AbilityOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct AbilityOpts", KEYS);
  AbilityOpts o;
  fields.read(0, o.double_jump);
  fields.read(1, o.stab_frenzy);
  fields.read(2, o.sword_reach_px);
  fields.read(3, o.damage_reduction_pct);
  fields.read(4, o.mp_regen);
  fields.read(5, o.reflect_more);
  fields.read(6, o.dash_speed);
  fields.read(7, o.rescue_fairy);
  fields.read(8, o.flute_warp);
  return fields.finish(o);
}

void AbilityOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  w.key(KEYS[0]);
  w.bool_value(double_jump);
  w.key(KEYS[1]);
  w.bool_value(stab_frenzy);
  w.key(KEYS[2]);
  w.uint_value(sword_reach_px);
  w.key(KEYS[3]);
  w.uint_value(damage_reduction_pct);
  w.key(KEYS[4]);
  w.bool_value(mp_regen);
  w.key(KEYS[5]);
  w.bool_value(reflect_more);
  w.key(KEYS[6]);
  w.bool_value(dash_speed);
  w.key(KEYS[7]);
  w.bool_value(rescue_fairy);
  w.key(KEYS[8]);
  w.bool_value(flute_warp);
  w.end_object();
}

}  // namespace qn_core::enh::abilities
