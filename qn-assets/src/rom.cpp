/*
 * Builds and renders ROM check errors, and checks a header-stripped body against an expected size,
 * CRC32 and SHA1. Each named constructor sets kind and only the fields its message reads.
 * message() adds the expected CRC32 and SHA1 to size and mismatch texts so users can compare their
 * dump. verify_body_against stops at the first failure; verify_body applies it to EXPECTED_BODY.
 */
#include "qn_assets/rom.hpp"

#include "qn_util/crc32.hpp"

namespace qn_assets::rom {

using qn_util::ByteView;
using qn_util::hex_upper;

RomError RomError::read(std::string message) {
  RomError e;
  e.kind = Kind::Read;
  e.read_message = std::move(message);
  return e;
}

RomError RomError::wrong_size(size_t got, size_t want, ExpectedBody expected, SizeNote note) {
  RomError e;
  e.kind = Kind::WrongSize;
  e.got_size = got;
  e.want_size = want;
  e.size_note = note;
  e.expected = expected;
  return e;
}

RomError RomError::mismatch(std::string_view what, std::string got, std::string want, ExpectedBody expected) {
  RomError e;
  e.kind = Kind::Mismatch;
  e.what = what;
  e.got = std::move(got);
  e.want = std::move(want);
  e.expected = expected;
  return e;
}

std::string RomError::message() const {
  // These are formatted for every kind, but only WrongSize and Mismatch use them.
  const std::string crc = hex_upper(expected.crc32, 8);
  const std::string sha(expected.sha1_hex);
  switch (kind) {
    case Kind::NotSet:
      return "QN_ROM is not set: point it at your own Quenari II (USA) ROM dump, e.g. "
             "QN_ROM=/path/to/quenari2.nes. The ROM is never committed to this repo (see LEGAL.md).";
    case Kind::Read:
      return "could not read ROM file: " + read_message;
    case Kind::WrongSize: {
      // For example, want_size 262144 gives "want a 262144-byte body (headerless) or a 262160-byte
      // file".
      std::string text = "ROM has unexpected size: got " +
                         std::string(size_note == SizeNote::MoreThan ? "more than " : "") +
                         std::to_string(got_size) + " bytes, want a " + std::to_string(want_size) +
                         "-byte body (headerless) or a " + std::to_string(want_size + 16) +
                         "-byte file (16-byte iNES header + body). Expected No-Intro USA dump: body CRC32 " + crc +
                         ", body SHA1 " + sha + ".";
      // This note is for a file of headered size whose first four bytes are not the magic, so it
      // was not stripped.
      if (size_note == SizeNote::NoHeaderMagic)
        text += " The file has the size of a headered image but does not begin with the iNES magic \"NES\" $1A.";
      // This note is for a body-sized file that starts with the magic, so stripping would leave
      // want_size - 16 bytes, for example 262128.
      if (size_note == SizeNote::HeaderMagicInBody)
        text += " The file begins with the iNES magic \"NES\" $1A, so its body behind the 16-byte header is " +
                std::to_string(want_size - 16) + " bytes.";
      return text;
    }
    case Kind::Mismatch:
      return "ROM " + std::string(what) + " mismatch: got " + got + ", want " + want +
             ". This does not look like Quenari II (USA, No-Intro). Expected body CRC32 " + crc + " and body SHA1 " +
             sha +
             " (verify against the header-stripped image; a 16-byte iNES header is stripped automatically when "
             "present).";
  }
  return {};
}

qn_util::Result<qn_util::Status, RomError> verify_body_against(ByteView body, const ExpectedBody& expected) {
  // Size is checked first. An image still carrying a trainer after its header is stripped fails
  // here, before any hashing.
  if (body.size() != BODY_SIZE) return qn_util::err(RomError::wrong_size(body.size(), BODY_SIZE, expected));
  const uint32_t crc = qn_util::crc32(body);
  if (crc != expected.crc32)
    return qn_util::err(RomError::mismatch("CRC32", hex_upper(crc, 8), hex_upper(expected.crc32, 8), expected));
  // Hashed only once the cheap check has passed.
  std::string sha = sha1_hex(body);
  // This is a plain string comparison against sha1_hex's lowercase form, so expected_sha1 must be
  // written the same way.
  if (sha != expected.sha1_hex)
    return qn_util::err(RomError::mismatch("SHA1", std::move(sha), std::string(expected.sha1_hex), expected));
  return qn_util::Status{};
}

qn_util::Result<qn_util::Status, RomError> verify_body(ByteView body) {
  return verify_body_against(body, EXPECTED_BODY);
}

qn_util::Sha1Digest sha1_digest(ByteView bytes) { return qn_util::sha1(bytes); }

std::string sha1_hex(ByteView bytes) { return qn_util::hex_lower(sha1_digest(bytes)); }

}  // namespace qn_assets::rom
