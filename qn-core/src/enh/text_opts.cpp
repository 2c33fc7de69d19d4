#include "qn_core/enh/text_opts.hpp"

#include <array>

#include "opt_fields.hpp"

namespace qn_core::enh::text {

namespace {
// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array FIELDS = {
    opt<&TextHudOpts::dialogue_speed>("dialogue_speed"),
    opt<&TextHudOpts::protect_spell_name>("protect_spell_name"),
};
}  // namespace

bool TextHudOpts::active() const { return any_set(*this, FIELDS); }

void TextHudOpts::write_identity(qn_util::Bytes& out) const { write_identity_of(*this, FIELDS, out); }

qn_util::Result<TextHudOpts, qn_util::json::Error> TextHudOpts::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct TextHudOpts", FIELDS);
}

void TextHudOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::text
