/*
 * Parses an IPS patch into records. After the "PATCH" header, each record is a three-byte
 * big-endian offset and a two-byte size followed by that many bytes. When the size is zero, the
 * record instead holds a two-byte count and one byte repeated count times. Reading stops at "EOF"
 * where a record would start, and every read is bounds-checked first, so a short patch fails with
 * a message. Bytes after EOF are never read.
 */
#include "qn_rando/ips.hpp"

#include <algorithm>

namespace qn_rando::ips {

namespace {

constexpr std::string_view kHeader = "PATCH";
constexpr std::string_view kEof = "EOF";
// Five header bytes plus three EOF bytes: the size of an empty patch.
constexpr size_t kMinPatch = 8;

// Big-endian read, e.g. bytes 01 02 03 with n = 3 give 0x010203.
uint32_t be(qn_util::ByteView b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

bool has_text(qn_util::ByteView b, size_t at, std::string_view text) {
  return at + text.size() <= b.size() && std::equal(text.begin(), text.end(), b.begin() + static_cast<ptrdiff_t>(at));
}

qn_util::Err<RandoError> fail(const char* text) { return qn_util::err(RandoError::ips(text)); }

}  // namespace

RandoResult<std::vector<Record>> parse(qn_util::ByteView patch) {
  if (patch.size() < kMinPatch || !has_text(patch, 0, kHeader))
    return fail("not an IPS patch (missing PATCH header)");
  std::vector<Record> records;
  size_t p = kHeader.size();
  size_t expanded = 0;
  while (!has_text(patch, p, kEof)) {
    if (p + 5 > patch.size()) return fail("truncated record");
    Record r;
    r.offset = be(patch, p, 3);
    const size_t size = be(patch, p + 3, 2);
    if (size != 0) {
      if (p + 5 + size > patch.size()) return fail("truncated data");
      r.data.assign(patch.begin() + static_cast<ptrdiff_t>(p + 5),
                    patch.begin() + static_cast<ptrdiff_t>(p + 5 + size));
      p += 5 + size;
    } else {
      if (p + 8 > patch.size()) return fail("truncated RLE record");
      const size_t count = be(patch, p + 5, 2);
      // Only run-length records count toward the limit, and the total runs across the whole patch,
      // e.g. two records of 0x8000 each add up to 0x10000.
      if ((expanded += count) > MAX_EXPANDED_BYTES)
        return qn_util::err(RandoError::ips("patch expands to more than " + std::to_string(MAX_EXPANDED_BYTES) +
                                            " bytes"));
      r.data.assign(count, patch[p + 7]);
      p += 8;
    }
    records.push_back(std::move(r));
    // At least three bytes must follow every record for the EOF marker, so a patch that ends right
    // after a record counts as truncated.
    if (p + 3 > patch.size()) return fail("truncated record");
  }
  return records;
}

}  // namespace qn_rando::ips
