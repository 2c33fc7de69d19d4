#pragma once
// Reader for bk2 movies: a ZIP archive whose "Header.txt" holds the movie's properties and
// whose "Input Log.txt" holds a key line naming the buttons, then one row of glyphs per
// frame. The archive reader is the small part of ZIP that such archives need: one disk,
// no ZIP64, no encryption, stored or raw-DEFLATE members.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_verify::movie_bk2 {

// A deflated member may claim at most this many bytes (exactly this many is accepted).
inline constexpr uint64_t INFLATE_CAP = 64ull << 20;

struct Bk2Error {
  enum class Kind : uint8_t {
    // Archive
    TooShortForEocd,
    EocdNotFound,
    MultiDisk,
    SplitZip,
    Zip64,
    Zip64Entry,
    TruncatedAt,          // offset
    BadCentralSignature,  // offset
    TruncatedCentralName,
    Encrypted,           // entry
    BadLocalSignature,   // entry
    TruncatedEntry,      // entry
    StoredSizeMismatch,  // entry
    UnsupportedMethod,   // entry, a = method
    OverCap,             // entry, a = claimed size
    Deflate,             // entry, detail = the decoder's description
    InflatedSize,        // entry, a = produced, b = promised
    // Movie
    NoInputLog,
    InputLogNotUtf8,  // detail
    HeaderNotUtf8,    // detail
    PadFieldWidth,    // line, text = field, a = characters
    ConsoleButton,    // line, text = lower-cased button name
  };

  Kind kind = Kind::EocdNotFound;
  std::string text;    // the entry name, pad field or button name
  std::string detail;  // a decoder or UTF-8 description
  uint64_t a = 0;
  uint64_t b = 0;
  uint32_t line = 0;

  static Bk2Error of(Kind kind, std::string_view text = {}, uint64_t a = 0, uint64_t b = 0);
  // The failure itself, e.g. "zip entry \"x\" uses unsupported method 12".
  std::string reason() const;
  // "bk2: {}".
  std::string message() const;
};

// ---- Archive ----------------------------------------------------------------------------

struct CentralEntry {
  std::string name;  // UTF-8, invalid sequences replaced by U+FFFD; never used as a path
  uint32_t csize = 0;
  uint32_t usize = 0;
  uint32_t local_offset = 0;
  uint16_t method = 0;  // 0 stored, 8 DEFLATE
  bool encrypted = false;
};

// Little-endian reads that fail with "zip truncated at offset {}".
qn_util::Result<uint16_t, Bk2Error> u16le(qn_util::ByteView data, uint64_t offset);
qn_util::Result<uint32_t, Bk2Error> u32le(qn_util::ByteView data, uint64_t offset);

// Finds and checks the end record, then lists the central directory in its order.
qn_util::Result<std::vector<CentralEntry>, Bk2Error> parse_central(qn_util::ByteView data);
// The entry's uncompressed bytes.
qn_util::Result<qn_util::Bytes, Bk2Error> extract(qn_util::ByteView data, const CentralEntry& entry);
// One raw DEFLATE stream that must yield exactly `usize` bytes; `name` is for messages.
qn_util::Result<qn_util::Bytes, Bk2Error> inflate(qn_util::ByteView compressed, uint32_t usize,
                                                  std::string_view name);

// ---- Movie ------------------------------------------------------------------------------

// Pad bytes: bit 7 Right, 6 Left, 5 Down, 4 Up, 3 Start, 2 Select, 1 B, 0 A.
struct Bk2Frame {
  std::optional<uint64_t> number;  // a leading all-digit field, when the row has one
  std::vector<uint8_t> pads;       // one per pad field; never empty
  uint32_t line = 0;               // 1-based line in "Input Log.txt"
  uint8_t p1 = 0;                  // pads.front()
  uint8_t console = 0;             // bit 0 Reset held, bit 1 Power held

  friend bool operator==(const Bk2Frame&, const Bk2Frame&) = default;
};

struct Bk2InputLog {
  std::vector<Bk2Frame> frames;
  std::optional<std::string> log_key;  // the last key line's text, trimmed
};

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct Bk2Movie {
  std::vector<std::string> entry_names;  // every archive entry, in directory order
  HeaderPairs header;                    // "Header.txt" in line order; empty without one
  Bk2InputLog input_log;

  std::optional<std::string> platform() const;
  std::optional<std::string> game_name() const;
  bool rom_name_looks_like_qn_usa() const;
  // What the replay cannot honour; never a failure.
  std::vector<std::string> warnings() const;
  std::vector<uint8_t> pad1_track() const;
};

qn_util::Result<Bk2Movie, Bk2Error> parse_bk2_zip(qn_util::ByteView data);
HeaderPairs parse_header_txt(std::string_view text);
qn_util::Result<Bk2InputLog, Bk2Error> parse_input_log(std::string_view text);

}  // namespace qn_verify::movie_bk2
