#pragma once
// Writes snapshot images for the tests and the fuzz target. The system itself only reads
// snapshots; this writer exists so that every field can be set, including wrongly.

#include <cstdint>
#include <optional>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util/crc32.hpp"

namespace qn_verify::testing {

struct SnapshotParts {
  std::string magic = "QNSNAP01";
  uint16_t version = 1;
  uint16_t layout = 0;
  qn_util::Bytes ram = qn_util::Bytes(2048, 0x11);
  qn_util::Bytes wram = qn_util::Bytes(8192, 0x22);
  qn_util::Bytes ppu = {1, 2, 3};
  qn_util::Bytes apu = {4, 5};
  qn_util::Bytes mapper = {6};
  qn_util::Bytes input_history = {0x80, 0x00, 0x01};
  std::string label = "boss door";
  std::string source_movie = "run.fm2";
  uint64_t frame_raw = 0x0102030405060708ull;
  uint64_t frame_logic = 4321;
  std::optional<qn_util::Bytes> oracle_blob;  // written when set, whatever the version
  std::optional<uint32_t> ram_count;          // a stored count that differs from ram.size()
  qn_util::Bytes tail;                        // extra bytes before the trailer
};

inline void push_blob(qn_util::Bytes& out, qn_util::ByteView blob, std::optional<uint32_t> count = {}) {
  qn_util::push_u32_le(out, count.value_or(static_cast<uint32_t>(blob.size())));
  out.insert(out.end(), blob.begin(), blob.end());
}

// The body without its trailer.
inline qn_util::Bytes snapshot_body(const SnapshotParts& p) {
  qn_util::Bytes out(p.magic.begin(), p.magic.end());
  qn_util::push_u16_le(out, p.version);
  qn_util::push_u16_le(out, p.layout);
  push_blob(out, p.ram, p.ram_count);
  push_blob(out, p.wram);
  push_blob(out, p.ppu);
  push_blob(out, p.apu);
  push_blob(out, p.mapper);
  push_blob(out, p.input_history);
  push_blob(out, qn_util::as_bytes(p.label));
  push_blob(out, qn_util::as_bytes(p.source_movie));
  qn_util::push_u64_le(out, p.frame_raw);
  qn_util::push_u64_le(out, p.frame_logic);
  if (p.oracle_blob) push_blob(out, *p.oracle_blob);
  out.insert(out.end(), p.tail.begin(), p.tail.end());
  return out;
}

// A body followed by its CRC-32 trailer.
inline qn_util::Bytes seal(qn_util::Bytes body) {
  qn_util::push_u32_le(body, qn_util::crc32(body));
  return body;
}

inline qn_util::Bytes snapshot_image(const SnapshotParts& p) { return seal(snapshot_body(p)); }

}  // namespace qn_verify::testing
