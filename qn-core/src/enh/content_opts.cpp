#include "qn_core/enh/content_opts.hpp"

#include "qn_util/fnv1a.hpp"

namespace qn_core::enh::content {

namespace {
// Our own start value, not the published FNV-1a offset basis: a content identity can then
// never be mistaken for a plain FNV-1a hash of the same bytes.
constexpr uint64_t CONTENT_HASH_START = 0x716E2D636F6E7431ull;  // "qn-cont1"
}  // namespace

uint64_t content_hash() {
  // The FNV-1a steps over the added areas and the added towns' identity bytes start here;
  // this build carries no added-area data yet, so the hash is the start value.
  return CONTENT_HASH_START;
}

uint64_t ContentOpts::write_identity(qn_util::Bytes& out) const {
  out.insert(out.end(), {virtual_rooms, test_room, vossin_annex, challenge_rooms, minigames, hidden_caves, dark_isle});
  const uint64_t hash = content_hash();
  qn_util::push_u64_le(out, hash);
  return hash;
}

}  // namespace qn_core::enh::content
