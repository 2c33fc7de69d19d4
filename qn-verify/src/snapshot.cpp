/*
 * Decodes a snapshot image that ends in a little-endian CRC32 of all the bytes before it.
 * Snapshot::decode checks the length, the checksum and the magic, then walks the body with a
 * Cursor reading little-endian fields in file order: version and layout, six length-prefixed
 * blobs, two UTF-8 strings, two 64-bit frame counters and, in version 2 only, an oracle blob. Each
 * Cursor read fails with Truncated, TooLarge or NotUtf8 naming its field, the first failure ends
 * the decode, and bytes left over are an error.
 */
#include "qn_verify/snapshot.hpp"

#include <algorithm>
#include <optional>

#include "qn_util/crc32.hpp"
#include "text.hpp"

namespace qn_verify::snapshot {

using qn_util::err;
using Kind = SnapshotError::Kind;

SnapshotError SnapshotError::of(Kind kind, std::string_view field, uint64_t value) {
  SnapshotError e;
  e.kind = kind;
  e.field = std::string(field);
  e.value = value;
  return e;
}

std::string SnapshotError::reason() const {
  switch (kind) {
    case Kind::TooShort: return "too short";
    case Kind::CrcMismatch: return "CRC32 mismatch";
    case Kind::BadMagic: return "bad magic";
    case Kind::Truncated: return "truncated snapshot in " + field;
    case Kind::UnsupportedVersion: return "unsupported version " + std::to_string(value);
    case Kind::BadLayout: return "bad layout " + std::to_string(value);
    case Kind::TooLarge: return field + " too large: " + std::to_string(value);
    case Kind::BadRamWramSize: return "bad ram/wram size";
    case Kind::NotUtf8: return field + " not UTF-8";
    case Kind::TrailingBytes: return "trailing bytes";
  }
  return {};
}

std::string SnapshotError::message() const { return "snapshot: " + reason(); }

// Reads only when two bytes remain; the position moves only on success.
qn_util::Result<uint16_t, SnapshotError> Cursor::u16(std::string_view name) {
  if (remaining() < 2) return err(SnapshotError::of(Kind::Truncated, name));
  const uint16_t v = qn_util::read_u16_le(body_.data() + pos_);
  pos_ += 2;
  return v;
}

qn_util::Result<uint64_t, SnapshotError> Cursor::u64(std::string_view name) {
  if (remaining() < 8) return err(SnapshotError::of(Kind::Truncated, name));
  // Two 32-bit halves, low first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
  const uint64_t lo = qn_util::read_u32_le(body_.data() + pos_);
  const uint64_t hi = qn_util::read_u32_le(body_.data() + pos_ + 4);
  pos_ += 8;
  return lo | hi << 32;
}

// A 32-bit little-endian count followed by that many bytes.
qn_util::Result<qn_util::Bytes, SnapshotError> Cursor::bytes(std::string_view name, uint32_t limit) {
  if (remaining() < 4) return err(SnapshotError::of(Kind::Truncated, name));
  const uint32_t count = qn_util::read_u32_le(body_.data() + pos_);
  // The limit is tested before the remaining length, so a huge count is reported as TooLarge with
  // its value rather than as Truncated.
  if (count > limit) return err(SnapshotError::of(Kind::TooLarge, name, count));
  // remaining() is at least 4 here, so the subtraction cannot wrap.
  if (remaining() - 4 < count) return err(SnapshotError::of(Kind::Truncated, name));
  const uint8_t* data = body_.data() + pos_ + 4;
  pos_ += 4 + size_t{count};
  return qn_util::Bytes(data, data + count);
}

qn_util::Result<std::string, SnapshotError> Cursor::string(std::string_view name) {
  // Strings share the blob format, capped at STRING_LIMIT, and must also be valid UTF-8.
  auto blob = bytes(name, STRING_LIMIT);
  if (!blob) return err(std::move(blob.error()));
  if (text::utf8_error(*blob)) return err(SnapshotError::of(Kind::NotUtf8, name));
  return std::string(blob->begin(), blob->end());
}

qn_util::Result<Snapshot, SnapshotError> Snapshot::decode(qn_util::ByteView image) {
  // Images under 12 bytes are refused before the checksum is looked at.
  if (image.size() < 12) return err(SnapshotError::of(Kind::TooShort));
  // Integrity first: no field of a damaged image is believed.
  const qn_util::ByteView body = image.first(image.size() - 4);
  if (qn_util::crc32(body) != qn_util::read_u32_le(image.data() + body.size()))
    return err(SnapshotError::of(Kind::CrcMismatch));
  if (!std::equal(MAGIC.begin(), MAGIC.end(), body.begin())) return err(SnapshotError::of(Kind::BadMagic));

  Cursor c(body);
  Snapshot s;
  // Each field is read into the record in file order; the first failure ends the decode.
  auto take = [](auto result, auto& into) -> std::optional<SnapshotError> {
    // Returns the error of a failed read, or moves the value into its field and returns nothing,
    // so each read below is one if-statement.
    if (!result) return std::move(result.error());
    into = std::move(*result);
    return std::nullopt;
  };

  if (auto e = take(c.u16("version"), s.version)) return err(std::move(*e));
  // Only versions 1 and 2 are decoded; version 2 adds the oracle blob at the end.
  if (s.version != 1 && s.version != 2) return err(SnapshotError::of(Kind::UnsupportedVersion, {}, s.version));
  uint16_t layout = 0;
  if (auto e = take(c.u16("layout"), layout)) return err(std::move(*e));
  if (layout > 1) return err(SnapshotError::of(Kind::BadLayout, {}, layout));
  // The layout field is 0 or 1 in the image and becomes a bool.
  s.layout = layout == 1;

  if (auto e = take(c.bytes("ram", BLOB_LIMIT), s.ram)) return err(std::move(*e));
  if (auto e = take(c.bytes("wram", BLOB_LIMIT), s.wram)) return err(std::move(*e));
  // Checked only after both blobs are read, so a ram blob of the wrong length is reported here,
  // not as Truncated.
  if (s.ram.size() != RAM_SIZE || s.wram.size() != WRAM_SIZE) return err(SnapshotError::of(Kind::BadRamWramSize));
  if (auto e = take(c.bytes("ppu", BLOB_LIMIT), s.ppu)) return err(std::move(*e));
  if (auto e = take(c.bytes("apu", BLOB_LIMIT), s.apu)) return err(std::move(*e));
  if (auto e = take(c.bytes("mapper", BLOB_LIMIT), s.mapper)) return err(std::move(*e));
  if (auto e = take(c.bytes("input_history", INPUT_HISTORY_LIMIT), s.input_history)) return err(std::move(*e));
  if (auto e = take(c.string("label"), s.label)) return err(std::move(*e));
  if (auto e = take(c.string("source_movie"), s.source_movie)) return err(std::move(*e));
  if (auto e = take(c.u64("frame_raw"), s.frame_raw)) return err(std::move(*e));
  if (auto e = take(c.u64("frame_logic"), s.frame_logic)) return err(std::move(*e));
  if (s.version == 2) {
    if (auto e = take(c.bytes("oracle_blob", BLOB_LIMIT), s.oracle_blob)) return err(std::move(*e));
  }
  // Every byte of the body must be used; extra bytes, even after a complete version 1 record, are
  // TrailingBytes.
  if (c.remaining() != 0) return err(SnapshotError::of(Kind::TrailingBytes));
  return s;
}

}  // namespace qn_verify::snapshot
