#include "qn_core/enh/qol_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::qol {

namespace {

constexpr std::array<std::string_view, 4> CONTINUE_NAMES = {"og", "dungeon_entrance", "last_town", "both"};

constexpr std::array<std::string_view, 7> KEYS = {
    "continue_from",       "gameover_keep_xp_pct",         "lives_from_dolls",       "enter_town_from_side",
    "wise_men_restore_mp", "no_mp_requirement_for_spells", "overworld_softlock_warp"};
// The five switches that follow the two valued options, in declaration order.
constexpr std::array<bool QolOpts::*, 5> FLAGS = {&QolOpts::lives_from_dolls, &QolOpts::enter_town_from_side,
                                                  &QolOpts::wise_men_restore_mp, &QolOpts::no_mp_requirement_for_spells,
                                                  &QolOpts::overworld_softlock_warp};

}  // namespace

const char* continue_from_name(ContinueFrom c) { return CONTINUE_NAMES[static_cast<size_t>(c) & 3].data(); }

qn_util::Result<ContinueFrom, qn_util::json::Error> read_continue_from(const qn_util::json::Value& v) {
  auto i = qn_util::json::read_variant(v, "ContinueFrom", CONTINUE_NAMES);
  if (!i) return qn_util::err(std::move(i.error()));
  return static_cast<ContinueFrom>(*i);
}

bool QolOpts::active() const {
  if (continue_from != ContinueFrom::Og || gameover_keep_xp_pct != 0) return true;
  for (auto f : FLAGS)
    if (this->*f) return true;
  return false;
}

void QolOpts::write_identity(qn_util::Bytes& out) const {
  out.push_back(static_cast<uint8_t>(continue_from));
  out.push_back(gameover_keep_xp_pct);
  for (auto f : FLAGS) out.push_back(this->*f);
}

qn_util::Result<QolOpts, qn_util::json::Error> QolOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct QolOpts", KEYS);
  QolOpts o;
  fields.read(0, o.continue_from, read_continue_from);
  fields.read(1, o.gameover_keep_xp_pct);
  for (size_t i = 0; i < FLAGS.size(); ++i) fields.read(2 + i, o.*FLAGS[i]);
  return fields.finish(o);
}

void QolOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  w.key(KEYS[0]);
  w.string_value(continue_from_name(continue_from));
  w.key(KEYS[1]);
  w.uint_value(gameover_keep_xp_pct);
  for (size_t i = 0; i < FLAGS.size(); ++i) {
    w.key(KEYS[2 + i]);
    w.bool_value(this->*FLAGS[i]);
  }
  w.end_object();
}

}  // namespace qn_core::enh::qol
