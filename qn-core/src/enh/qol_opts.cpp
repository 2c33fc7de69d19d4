/*
 * Describes QolOpts' seven options in one field table, and sends its active test, identity bytes
 * and JSON reading and writing through the shared walkers. continue_from is the one enumeration:
 * it is written by name and read back from the same four names.
 */
#include "qn_core/enh/qol_opts.hpp"

#include <array>
#include <string_view>

#include "opt_fields.hpp"

namespace qn_core::enh::qol {

namespace {

// read_continue_from turns a name's index straight into a ContinueFrom value, so this order must
// match the enumeration's values.
constexpr std::array<std::string_view, 4> CONTINUE_NAMES = {"og", "dungeon_entrance", "last_town", "both"};

// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array FIELDS = {
    enum_opt<&QolOpts::continue_from, read_continue_from, continue_from_name>("continue_from"),
    opt<&QolOpts::gameover_keep_xp_pct>("gameover_keep_xp_pct"),
    opt<&QolOpts::lives_from_dolls>("lives_from_dolls"),
    opt<&QolOpts::enter_town_from_side>("enter_town_from_side"),
    opt<&QolOpts::wise_men_restore_mp>("wise_men_restore_mp"),
    opt<&QolOpts::no_mp_requirement_for_spells>("no_mp_requirement_for_spells"),
    opt<&QolOpts::overworld_softlock_warp>("overworld_softlock_warp"),
};

}  // namespace

// Masking with 3 keeps any value inside the table. For example, 5 gives "dungeon_entrance".
const char* continue_from_name(ContinueFrom c) { return CONTINUE_NAMES[static_cast<size_t>(c) & 3].data(); }

qn_util::Result<ContinueFrom, qn_util::json::Error> read_continue_from(const qn_util::json::Value& v) {
  // An error from read_variant is passed on as it is. A matching name's index becomes the value.
  auto i = qn_util::json::read_variant(v, "ContinueFrom", CONTINUE_NAMES);
  if (!i) return qn_util::err(std::move(i.error()));
  return static_cast<ContinueFrom>(*i);
}

// True when any of the seven fields differs from a default-built QolOpts.
bool QolOpts::active() const { return any_set(*this, FIELDS); }

void QolOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<QolOpts, qn_util::json::Error> QolOpts::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct QolOpts", FIELDS);
}

void QolOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::qol
