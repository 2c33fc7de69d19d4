/*
 * Binds the four cheat options to the shared field helpers through one table, which activity,
 * identity bytes and JSON all walk.
 */
#include "qn_core/enh/cheat_opts.hpp"

#include <array>

#include "opt_fields.hpp"

namespace qn_core::enh::cheats {

namespace {
// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array FIELDS = {
    opt<&CheatOpts::invincible>("invincible"),
    opt<&CheatOpts::infinite_magic>("infinite_magic"),
    opt<&CheatOpts::infinite_lives>("infinite_lives"),
    opt<&CheatOpts::max_stats>("max_stats"),
};
}  // namespace

// Active exactly when any_set finds one of the four fields set.
bool CheatOpts::active() const { return any_set(*this, FIELDS); }

void CheatOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<CheatOpts, qn_util::json::Error> CheatOpts::read_json(const qn_util::json::Value& v) {
  // The string is the struct's name handed to read_group.
  return read_group(v, "struct CheatOpts", FIELDS);
}

void CheatOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::cheats
