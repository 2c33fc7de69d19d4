#include "qn_core/enh/text_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/json.hpp"

namespace qn_core::enh::text {

namespace {
constexpr std::array<std::string_view, 2> KEYS = {"dialogue_speed", "protect_spell_name"};
}  // namespace

qn_util::Result<TextHudOpts, qn_util::json::Error> TextHudOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct TextHudOpts", KEYS);
  TextHudOpts o;
  fields.read(0, o.dialogue_speed);
  fields.read(1, o.protect_spell_name);
  return fields.finish(o);
}

void TextHudOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  w.key(KEYS[0]);
  w.uint_value(dialogue_speed);
  w.key(KEYS[1]);
  w.bool_value(protect_spell_name);
  w.end_object();
}

}  // namespace qn_core::enh::text
