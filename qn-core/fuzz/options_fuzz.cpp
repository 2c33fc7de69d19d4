// The option records read from the settings file and the command line, on top of the JSON
// reader: the whole enhancement record, each of its groups and the display options, read
// from the input's value and from each value inside it. A record that reads writes back to
// JSON that reads as the same record; every typed reader, given any value, returns a value
// or an error with a message, and integer widths agree with each other.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qn_core/enh/display.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_util/json.hpp"

namespace {

namespace json = qn_util::json;
namespace enh = qn_core::enh;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

template <class Record>
void round_trip(const json::Value& v) {
  auto r = Record::read_json(v);
  if (!r) {
    require(!r.error().message().empty());
    return;
  }
  for (bool indent : {false, true}) {
    json::Writer w(indent);
    r->write_json(w);
    require(w.ok());
    auto text = json::parse(w.text());
    require(text.ok());
    auto again = Record::read_json(*text);
    require(again.ok() && *again == *r);
  }
}

void all_records(const json::Value& v) {
  round_trip<enh::Enhancements>(v);
  round_trip<enh::display::DisplayEnh>(v);
  round_trip<enh::text::TextHudOpts>(v);
  round_trip<enh::qol::QolOpts>(v);
  round_trip<enh::fixes::FixesOpts>(v);
  round_trip<enh::enemies::EnemyOpts>(v);
  round_trip<enh::abilities::AbilityOpts>(v);
  round_trip<enh::rando::RandoOpts>(v);
  round_trip<enh::cheats::CheatOpts>(v);
  round_trip<enh::content::ContentOpts>(v);
}

template <class Narrow, class Wide>
void widths_agree(const json::Value& v) {
  auto narrow = json::read_int<Narrow>(v);
  auto wide = json::read_int<Wide>(v);
  if (!narrow) {
    require(!narrow.error().message().empty());
    return;
  }
  require(wide.ok() && *wide == static_cast<Wide>(*narrow));
}

void typed_readers(const json::Value& v) {
  static constexpr std::string_view kNames[] = {"Og", "None", "Both"};
  for (auto r : {json::read_bool(v).ok(), json::read_string(v).ok(), json::read_f32(v).ok(), json::read_f64(v).ok(),
                 json::read_variant(v, "Fuzz", kNames).ok()})
    (void)r;
  widths_agree<uint8_t, uint16_t>(v);
  widths_agree<uint16_t, uint32_t>(v);
  widths_agree<uint32_t, uint64_t>(v);
  widths_agree<int8_t, int16_t>(v);
  widths_agree<int16_t, int32_t>(v);
  widths_agree<int32_t, int64_t>(v);
  widths_agree<uint32_t, int64_t>(v);
  if (json::read_f32(v).ok()) require(json::read_f64(v).ok());
}

// Every value in the tree, the root included, up to a budget so that a wide input stays fast.
void walk(const json::Value& v, size_t& budget) {
  if (budget == 0) return;
  --budget;
  all_records(v);
  typed_readers(v);
  if (v.kind() == json::Value::Kind::Array)
    for (const json::Value& item : v.items()) walk(item, budget);
  if (v.kind() == json::Value::Kind::Object)
    for (const json::Member& m : v.members()) walk(m.value, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The command line's and the settings file's entry points, messages and all.
  if (auto e = enh::Enhancements::from_json(text); !e) require(!e.error().message().empty());
  if (auto d = enh::display::DisplayEnh::from_json(text); d) {
    auto back = enh::display::DisplayEnh::from_json(d->clamped().to_json());
    require(back.ok() && *back == d->clamped());
  }
  auto v = json::parse(text);
  if (!v) return 0;
  size_t budget = 64;
  walk(*v, budget);
  return 0;
}
