/*
 * Tests the in-memory body checks. It covers verify_body_against with expectations computed from a
 * synthetic body, the edge cases of header stripping, CRC32 being checked before SHA1, and the
 * exact RomError texts. expected_for stores the SHA1 hex in caller-provided storage, which each
 * test keeps alive beside the ExpectedBody it returns. The message tests go through verify_body
 * and so use the built-in expectation.
 */
#include <gtest/gtest.h>

#include "qn_assets/rom.hpp"
#include "qn_util/crc32.hpp"

namespace qn_assets::rom {
namespace {

using qn_util::Bytes;

Bytes synthetic_body() {
  Bytes body(BODY_SIZE);
  // The fill only needs to be deterministic and to vary across the body; the expected hashes are
  // derived from it.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return body;
}

ExpectedBody expected_for(const Bytes& body, std::string& sha_storage) {
  sha_storage = sha1_hex(body);
  return {qn_util::crc32(body), sha_storage};
}

Bytes with_ines_header(const Bytes& body, bool trainer = false) {
  // Bit 2 of byte 6 marks a trainer. When it is set, 512 trainer bytes go between header and body.
  Bytes file = {'N', 'E', 'S', 0x1A, 8, 16, static_cast<uint8_t>(0x10 | (trainer ? 4 : 0)), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (trainer) file.insert(file.end(), 512, 0xEA);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(RomCheck, AcceptsMatchingBodyWithOrWithoutHeader) {
  const Bytes body = synthetic_body();
  std::string sha;
  const ExpectedBody expected = expected_for(body, sha);
  EXPECT_TRUE(verify_body_against(body, expected).ok());
  const Bytes file = with_ines_header(body);
  // The file is a 16-byte header plus a 262144-byte body.
  ASSERT_EQ(file.size(), 262160u);
  EXPECT_TRUE(verify_body_against(strip_ines_header(file), expected).ok());
}

TEST(RomCheck, TrainerLeavesWrongSize) {
  const Bytes body = synthetic_body();
  std::string sha;
  const ExpectedBody expected = expected_for(body, sha);
  // Stripping removes only the 16 header bytes and leaves the 512 trainer bytes in front, giving
  // 512 + 262144 = 262656, so the size check refuses it.
  auto r = verify_body_against(strip_ines_header(with_ines_header(body, true)), expected);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, RomError::Kind::WrongSize);
  EXPECT_EQ(r.error().got_size, 262656u);
}

TEST(RomCheck, StripOnlyWithFullHeader) {
  // These 15 bytes have valid magic but are too short for a header, so nothing is stripped.
  const Bytes short_input = {'N', 'E', 'S', 0x1A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(strip_ines_header(short_input).size(), 15u);
  const Bytes not_ines(20, 0);
  EXPECT_EQ(strip_ines_header(not_ines).size(), 20u);
  const Bytes header_only = {'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Exactly a header strips to an empty view.
  EXPECT_TRUE(strip_ines_header(header_only).empty());
  // Each of the four magic bytes counts: "NES" alone, or with another fourth byte, is no header.
  for (size_t i = 0; i < 4; ++i) {
    // Both zero and a one-bit flip of the correct byte must break the magic at every position.
    for (const uint8_t other : {uint8_t{0x00}, static_cast<uint8_t>(header_only[i] ^ 0x01)}) {
      Bytes near = header_only;
      near[i] = other;
      EXPECT_EQ(strip_ines_header(near).size(), 16u) << "byte " << i << " = " << int{other};
    }
  }
}

TEST(RomCheck, OneChangedByteFailsOnCrcFirst) {
  Bytes body = synthetic_body();
  std::string sha;
  const ExpectedBody expected = expected_for(body, sha);
  // Any CRC32 change stops the check there, so the reported value is the changed body's CRC32.
  body[1000] ^= 1;
  auto r = verify_body_against(body, expected);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, RomError::Kind::Mismatch);
  EXPECT_EQ(r.error().what, "CRC32");
  EXPECT_EQ(r.error().got, qn_util::hex_upper(qn_util::crc32(body), 8));
}

TEST(RomCheck, ShaMismatchWhenCrcAgrees) {
  const Bytes body = synthetic_body();
  // The CRC32 is correct but the expected SHA1 string differs, so only the second comparison can
  // fail.
  const ExpectedBody expected{qn_util::crc32(body), "0000000000000000000000000000000000000000"};
  auto r = verify_body_against(body, expected);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().what, "SHA1");
  EXPECT_EQ(r.error().got, sha1_hex(body));
}

TEST(RomCheck, MessagesNameTheExpectedDump) {
  // A wrong size against the built-in expectation must still print that expectation's CRC32 and
  // SHA1.
  auto size = verify_body(Bytes(100));
  ASSERT_FALSE(size.ok());
  EXPECT_EQ(size.error().message(),
            "ROM has unexpected size: got 100 bytes, want a 262144-byte body (headerless) or a 262160-byte file "
            "(16-byte iNES header + body). Expected No-Intro USA dump: body CRC32 BA322865, body SHA1 "
            "11333adb723a5975e0ecca3aee8f4747aa8d2d26.");
  // This body has the correct length, so the check reaches the CRC32 comparison, and the message
  // shows the computed value.
  auto crc = verify_body(Bytes(BODY_SIZE, 0));
  ASSERT_FALSE(crc.ok());
  EXPECT_EQ(crc.error().message(),
            "ROM CRC32 mismatch: got " + qn_util::hex_upper(qn_util::crc32(Bytes(BODY_SIZE, 0)), 8) +
                ", want BA322865. This does not look like Quenari II (USA, No-Intro). Expected body CRC32 BA322865 "
                "and body SHA1 11333adb723a5975e0ecca3aee8f4747aa8d2d26 (verify against the header-stripped image; "
                "a 16-byte iNES header is stripped automatically when present).");
  EXPECT_EQ(RomError::read("No such file or directory").message(),
            "could not read ROM file: No such file or directory");
  EXPECT_EQ(RomError::not_set().message(),
            "QN_ROM is not set: point it at your own Quenari II (USA) ROM dump, e.g. QN_ROM=/path/to/quenari2.nes. "
            "The ROM is never committed to this repo (see LEGAL.md).");
}

TEST(RomCheck, Sha1Hex) {
  EXPECT_EQ(sha1_hex(qn_util::as_bytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // The digest's first byte must equal the first two hex digits above, which ties sha1_digest to
  // sha1_hex.
  EXPECT_EQ(sha1_digest(qn_util::as_bytes("abc"))[0], 0xA9);
}

}  // namespace
}  // namespace qn_assets::rom
