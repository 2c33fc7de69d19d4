/*
 * Builds ZIP archives byte by byte: each member's local header and data go straight to the output,
 * while its central-directory record collects in a second buffer. That buffer is appended after
 * the last member, followed by the end record. Optional fields override only the central directory
 * or end record, so tests can make them disagree with the local headers and the real layout.
 * Deflated members use zlib in raw mode.
 */
#pragma once
// Writes small ZIP archives for the tests and the fuzz target, with knobs for each field
// the reader checks, so that a malformed archive is described rather than hand-patched.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_verify::testing {

// A raw DEFLATE stream (no zlib or gzip wrapper).
inline qn_util::Bytes raw_deflate(qn_util::ByteView data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
  // Negative window bits request raw DEFLATE; deflateBound sizes the buffer so one Z_FINISH call
  // holds the whole stream, and total_out trims it.
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  qn_util::Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct ZipMember {
  std::string name;
  qn_util::Bytes data;    // uncompressed
  uint16_t method = 0;    // 0 stores, 8 deflates; any other value stores the bytes as they are
  uint16_t flags = 0;     // bit 0 encrypted, bit 3 data descriptor (zero sizes locally)
  std::optional<uint32_t> csize, usize, local_offset;  // central-directory overrides
  std::optional<uint16_t> name_length;
  std::optional<qn_util::Bytes> payload;                // the stored bytes, instead of `data`
};

// Leaves every override unset, so the central record matches the local header.
inline ZipMember member(std::string name, std::string_view data, uint16_t method = 0, uint16_t flags = 0) {
  ZipMember m;
  m.name = std::move(name);
  m.data.assign(data.begin(), data.end());
  m.method = method;
  m.flags = flags;
  return m;
}

struct ZipArchive {
  std::vector<ZipMember> members;
  std::string comment;
  uint16_t this_disk = 0, directory_disk = 0;
  std::optional<uint16_t> entries_here, entries_total;
  std::optional<uint32_t> directory_size, directory_offset;
  size_t prefix = 0;  // junk bytes before the first member
};

inline qn_util::Bytes build_zip(const ZipArchive& a) {
  using qn_util::push_u16_le;
  using qn_util::push_u32_le;
  // Prefix bytes shift every offset, since offsets are taken from out.size().
  qn_util::Bytes out(a.prefix, 0xAA);
  qn_util::Bytes central;
  for (const ZipMember& m : a.members) {
    // An explicit payload wins even for method 8, and any method other than 8 stores the data
    // unchanged.
    const qn_util::Bytes payload = m.payload ? *m.payload : m.method == 8 ? raw_deflate(m.data) : m.data;
    // The CRC always covers the uncompressed data, even when a payload override makes it disagree
    // with what is stored; :: selects zlib's crc32.
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
    // With bit 3 set, the local header carries zero CRC and sizes, and the real values follow the
    // data in a signed descriptor.
    const bool descriptor = (m.flags & 8) != 0;
    const uint32_t local = static_cast<uint32_t>(out.size());
    push_u32_le(out, 0x04034B50);
    push_u16_le(out, 20);
    push_u16_le(out, m.flags);
    push_u16_le(out, m.method);
    push_u32_le(out, 0);  // time and date
    push_u32_le(out, descriptor ? 0 : crc);
    push_u32_le(out, descriptor ? 0 : static_cast<uint32_t>(payload.size()));
    push_u32_le(out, descriptor ? 0 : static_cast<uint32_t>(m.data.size()));
    // The local name length is always the real one; name_length overrides only the central copy.
    push_u16_le(out, static_cast<uint16_t>(m.name.size()));
    push_u16_le(out, 0);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), payload.begin(), payload.end());
    if (descriptor) {
      push_u32_le(out, 0x08074B50);
      push_u32_le(out, crc);
      push_u32_le(out, static_cast<uint32_t>(payload.size()));
      push_u32_le(out, static_cast<uint32_t>(m.data.size()));
    }

    push_u32_le(central, 0x02014B50);
    push_u16_le(central, 20);
    push_u16_le(central, 20);
    push_u16_le(central, m.flags);
    push_u16_le(central, m.method);
    push_u32_le(central, 0);
    push_u32_le(central, crc);
    push_u32_le(central, m.csize.value_or(static_cast<uint32_t>(payload.size())));
    push_u32_le(central, m.usize.value_or(static_cast<uint32_t>(m.data.size())));
    push_u16_le(central, m.name_length.value_or(static_cast<uint16_t>(m.name.size())));
    push_u16_le(central, 0);  // extra
    push_u16_le(central, 0);  // comment
    push_u16_le(central, 0);  // disk
    push_u16_le(central, 0);  // internal attributes
    push_u32_le(central, 0);  // external attributes
    push_u32_le(central, m.local_offset.value_or(local));
    central.insert(central.end(), m.name.begin(), m.name.end());
  }
  // Counted from the start of the output, prefix included.
  const uint32_t directory_at = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  const auto count = static_cast<uint16_t>(a.members.size());
  push_u32_le(out, 0x06054B50);
  push_u16_le(out, a.this_disk);
  push_u16_le(out, a.directory_disk);
  push_u16_le(out, a.entries_here.value_or(count));
  push_u16_le(out, a.entries_total.value_or(count));
  push_u32_le(out, a.directory_size.value_or(static_cast<uint32_t>(central.size())));
  push_u32_le(out, a.directory_offset.value_or(directory_at));
  push_u16_le(out, static_cast<uint16_t>(a.comment.size()));
  out.insert(out.end(), a.comment.begin(), a.comment.end());
  return out;
}

inline qn_util::Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace qn_verify::testing
