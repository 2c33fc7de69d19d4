#include "qn_core/enh/content_opts.hpp"

#include <array>
#include <string_view>

#include "qn_util/fnv1a.hpp"
#include "qn_util/json.hpp"

namespace qn_core::enh::content {

namespace {

// Our own start value, not the published FNV-1a offset basis: a content identity can then
// never be mistaken for a plain FNV-1a hash of the same bytes.
constexpr uint64_t CONTENT_HASH_START = 0x716E2D636F6E7431ull;  // "qn-cont1"

// Declaration order: JSON keys, array form and identity bytes all follow it.
constexpr std::array<std::string_view, 7> KEYS = {"virtual_rooms", "test_room",    "vossin_annex", "challenge_rooms",
                                                  "minigames",     "hidden_caves", "dark_isle"};
constexpr std::array<bool ContentOpts::*, 7> FLAGS = {
    &ContentOpts::virtual_rooms, &ContentOpts::test_room,    &ContentOpts::vossin_annex, &ContentOpts::challenge_rooms,
    &ContentOpts::minigames,     &ContentOpts::hidden_caves, &ContentOpts::dark_isle};

}  // namespace

uint64_t content_hash() {
  // The FNV-1a steps over the added areas and the added towns' identity bytes start here;
  // this build carries no added-area data yet, so the hash is the start value.
  return CONTENT_HASH_START;
}

uint64_t ContentOpts::write_identity(qn_util::Bytes& out) const {
  for (auto f : FLAGS) out.push_back(this->*f);
  const uint64_t hash = content_hash();
  qn_util::push_u64_le(out, hash);
  return hash;
}

qn_util::Result<ContentOpts, qn_util::json::Error> ContentOpts::read_json(const qn_util::json::Value& v) {
  qn_util::json::Fields fields(v, "struct ContentOpts", KEYS);
  ContentOpts o;
  for (size_t i = 0; i < FLAGS.size(); ++i) fields.read(i, o.*FLAGS[i]);
  return fields.finish(o);
}

void ContentOpts::write_json(qn_util::json::Writer& w) const {
  w.begin_object();
  for (size_t i = 0; i < FLAGS.size(); ++i) {
    w.key(KEYS[i]);
    w.bool_value(this->*FLAGS[i]);
  }
  w.end_object();
}

}  // namespace qn_core::enh::content
