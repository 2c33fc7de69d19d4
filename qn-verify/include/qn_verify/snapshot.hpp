#pragma once
// Snapshots: self-checking files that hold the console's CPU RAM and cartridge RAM at one
// frame, with opaque state blobs, the input history, frame counters and labels. The
// system only reads them; of a decoded snapshot only `ram` and `wram` reach a game.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_verify::snapshot {

inline constexpr std::string_view MAGIC = "QNSNAP01";
inline constexpr size_t RAM_SIZE = 2048;
inline constexpr size_t WRAM_SIZE = 8192;
inline constexpr uint32_t BLOB_LIMIT = 65536;
inline constexpr uint32_t INPUT_HISTORY_LIMIT = 4194304;
inline constexpr uint32_t STRING_LIMIT = 4096;

struct SnapshotError {
  enum class Kind : uint8_t {
    TooShort,
    CrcMismatch,
    BadMagic,
    Truncated,
    UnsupportedVersion,
    BadLayout,
    TooLarge,
    BadRamWramSize,
    NotUtf8,
    TrailingBytes,
  };

  Kind kind = Kind::TooShort;
  std::string field;  // Truncated, TooLarge, NotUtf8
  uint64_t value = 0;  // UnsupportedVersion, BadLayout: the stored value; TooLarge: the count

  static SnapshotError of(Kind kind, std::string_view field = {}, uint64_t value = 0);
  // The failure itself, e.g. "ram too large: 65537".
  std::string reason() const;
  // "snapshot: {}".
  std::string message() const;
};

// Reads the body (the file without its CRC trailer) forward from just after the magic.
// Every read names its field for the messages and fails without moving further.
class Cursor {
 public:
  explicit Cursor(qn_util::ByteView body) : body_(body) {}

  qn_util::Result<uint16_t, SnapshotError> u16(std::string_view name);
  qn_util::Result<uint64_t, SnapshotError> u64(std::string_view name);
  // A 32-bit count then that many bytes; the count is tested against `limit` before the
  // data is looked at, so a lying count never allocates.
  qn_util::Result<qn_util::Bytes, SnapshotError> bytes(std::string_view name, uint32_t limit);
  // A blob of at most STRING_LIMIT bytes that must be UTF-8.
  qn_util::Result<std::string, SnapshotError> string(std::string_view name);

  size_t position() const { return pos_; }
  size_t remaining() const { return pos_ < body_.size() ? body_.size() - pos_ : 0; }

 private:
  qn_util::ByteView body_;
  size_t pos_ = MAGIC.size();
};

struct Snapshot {
  uint16_t version = 1;  // 1 or 2
  bool layout = false;   // stored as 0 or 1
  qn_util::Bytes ram;    // the console's CPU RAM, RAM_SIZE bytes
  qn_util::Bytes wram;   // the cartridge RAM, WRAM_SIZE bytes
  qn_util::Bytes ppu;
  qn_util::Bytes apu;
  qn_util::Bytes mapper;
  qn_util::Bytes input_history;
  std::string label;
  std::string source_movie;
  uint64_t frame_raw = 0;
  uint64_t frame_logic = 0;
  qn_util::Bytes oracle_blob;  // empty for version 1

  // Validates a whole file image; nothing of a failed decode survives.
  static qn_util::Result<Snapshot, SnapshotError> decode(qn_util::ByteView image);
};

}  // namespace qn_verify::snapshot
