#pragma once
// The ROM acceptance check: the program runs only the one dump it was built for.

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_assets/ines.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"
#include "qn_util/sha1.hpp"

namespace qn_assets::rom {

inline constexpr size_t BODY_SIZE = 262144;

// What a body must hash to.
struct ExpectedBody {
  uint32_t crc32;
  std::string_view sha1_hex;  // 40 lower-case hexadecimal digits
};

// The USA dump (PRG followed by CHR, no header).
inline constexpr ExpectedBody EXPECTED_BODY{0xBA322865u, "11333adb723a5975e0ecca3aee8f4747aa8d2d26"};

struct RomError {
  enum class Kind : uint8_t { NotSet, Read, WrongSize, Mismatch };
  // What a file-size refusal adds so that it never contradicts itself: a file of one of the
  // accepted sizes is refused only because the header magic is missing or unexpected, and a
  // file that streams past the limit has no size to name.
  enum class SizeNote : uint8_t { None, MoreThan, NoHeaderMagic, HeaderMagicInBody };

  Kind kind = Kind::NotSet;
  std::string read_message;  // Read
  size_t got_size = 0;       // WrongSize
  size_t want_size = 0;      // WrongSize
  SizeNote size_note = SizeNote::None;  // WrongSize; MoreThan: got_size is a lower bound
  std::string_view what;     // Mismatch: "CRC32" or "SHA1"
  std::string got;           // Mismatch
  std::string want;          // Mismatch
  ExpectedBody expected = EXPECTED_BODY;

  static RomError not_set() { return RomError{}; }
  static RomError read(std::string message);
  static RomError wrong_size(size_t got, size_t want, ExpectedBody expected = EXPECTED_BODY,
                             SizeNote note = SizeNote::None);
  static RomError mismatch(std::string_view what, std::string got, std::string want,
                           ExpectedBody expected = EXPECTED_BODY);

  // A Read error: the file could not be read (qn_util::Error::Kind).
  bool unreadable() const { return kind == Kind::Read; }
  std::string message() const;
};

qn_util::Result<qn_util::Status, RomError> verify_body(qn_util::ByteView body);
qn_util::Result<qn_util::Status, RomError> verify_body_against(qn_util::ByteView body, const ExpectedBody& expected);

qn_util::Sha1Digest sha1_digest(qn_util::ByteView bytes);
std::string sha1_hex(qn_util::ByteView bytes);

}  // namespace qn_assets::rom
