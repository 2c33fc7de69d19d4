#include "qn_core/enh/content_opts.hpp"

#include <array>

#include "opt_fields.hpp"
#include "qn_content/content_hash.hpp"

namespace qn_core::enh::content {

namespace {

// Declaration order: JSON keys, array form and identity bytes all follow it. Only the master
// switch makes the group active: the others alone install nothing.
constexpr std::array FIELDS = {
    opt<&ContentOpts::virtual_rooms>("virtual_rooms"),
    opt<&ContentOpts::test_room>("test_room", false),
    opt<&ContentOpts::vossin_annex>("vossin_annex", false),
    opt<&ContentOpts::challenge_rooms>("challenge_rooms", false),
    opt<&ContentOpts::minigames>("minigames", false),
    opt<&ContentOpts::hidden_caves>("hidden_caves", false),
    opt<&ContentOpts::dark_isle>("dark_isle", false),
};

}  // namespace

uint64_t content_hash() { return qn_content::content_hash(); }

bool ContentOpts::active() const { return any_set(*this, FIELDS); }

uint64_t ContentOpts::write_identity(qn_util::Bytes& out) const {
  write_identity_of(*this, FIELDS, out);
  const uint64_t hash = content_hash();
  qn_util::push_u64_le(out, hash);
  return hash;
}

qn_util::Result<ContentOpts, qn_util::json::Error> ContentOpts::read_json(const qn_util::json::Value& v) {
  return read_group(v, "struct ContentOpts", FIELDS);
}

void ContentOpts::write_json(qn_util::json::Writer& w) const { write_group(w, *this, FIELDS); }

}  // namespace qn_core::enh::content
