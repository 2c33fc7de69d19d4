/*
 * Checks qn_util's CRC-32, Adler-32, FNV-1a, SHA-1 and hex helpers against published values. It
 * also checks them against zlib and OpenSSL over a range of lengths, both in one call and fed in
 * pieces.
 */
#include <openssl/sha.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

#include "qn_util/adler32.hpp"
#include "qn_util/crc32.hpp"
#include "qn_util/fnv1a.hpp"
#include "qn_util/sha1.hpp"

namespace qn_util {
namespace {

TEST(Checksums, PublishedVectors) {
  EXPECT_EQ(crc32(as_bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
  EXPECT_EQ(adler32(as_bytes("Wikipedia")), 0x11E60398u);
  // Adler-32 of nothing is 1 because its first sum starts at 1, the same seed passed to zlib
  // below.
  EXPECT_EQ(adler32({}), 1u);
  EXPECT_EQ(fnv1a64({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64(as_bytes("a")), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64(as_bytes("foobar")), 0x85944171f73967e8ull);
}

TEST(Checksums, Sha1PublishedDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_lower(sha1(as_bytes(c.input))), c.digest) << c.input.size();
}

// Every length across the block and padding edges, against the reference libraries,
// whole and fed in two pieces.
TEST(Checksums, LengthSweepAgreesWithReferences) {
  Bytes data(131);
  // 37 is odd, so the 131 bytes are all distinct mod 256.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  // Lengths 0 to 130 cross SHA-1's 64-byte blocks twice, and also the 55/56 and 119/120 points
  // where padding spills into another block.
  for (size_t len = 0; len <= 130; ++len) {
    ByteView v(data.data(), len);
    EXPECT_EQ(crc32(v), ::crc32(0, data.data(), static_cast<uInt>(len))) << len;
    EXPECT_EQ(adler32(v), ::adler32(1, data.data(), static_cast<uInt>(len))) << len;
    uint8_t ref[SHA_DIGEST_LENGTH];
    SHA1(data.data(), len, ref);
    EXPECT_EQ(hex_lower(sha1(v)), hex_lower(ByteView(ref, sizeof ref))) << len;

    // Splits at a third: 130 into 43 and 87, and 0 into two empty pieces.
    const size_t half = len / 3;
    Crc32 c;
    Adler32 a;
    Sha1 s;
    c.update(v.first(half));
    c.update(v.subspan(half));
    a.update(v.first(half));
    a.update(v.subspan(half));
    s.update(v.first(half));
    s.update(ByteView{});  // an empty piece, as a caller with nothing to add passes
    s.update(v.subspan(half));
    EXPECT_EQ(c.finish(), crc32(v));
    EXPECT_EQ(a.finish(), adler32(v));
    EXPECT_EQ(s.finish(), sha1(v));
  }
}

TEST(Checksums, AdlerLongInputReducesCorrectly) {
  // 100000 bytes of 0xFF push both sums past the modulus many times, so the reduction must match
  // zlib's.
  Bytes big(100000, 0xFF);
  EXPECT_EQ(adler32(big), ::adler32(1, big.data(), static_cast<uInt>(big.size())));
}

TEST(Hex, Formatting) {
  EXPECT_EQ(hex_upper(0xBA322865, 8), "BA322865");
  EXPECT_EQ(hex_upper(0x0A, 2), "0A");
  EXPECT_EQ(hex_upper(0x3F, 4), "003F");
  // The width is a minimum: a longer value keeps all its digits.
  EXPECT_EQ(hex_upper(0x12345, 4), "12345");
  EXPECT_EQ(hex_lower(0xBEEF, 8), "0000beef");
  EXPECT_EQ(hex_lower(0xFEDCBA9876543210, 16), "fedcba9876543210");
  EXPECT_EQ(hex_lower(0xAB, 16), "00000000000000ab");
}

TEST(Hex, DigitValuesInEitherCaseAndNothingBeside) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(hex_digit_value(c), c - '0') << c;
  for (char c = 'a'; c <= 'f'; ++c) EXPECT_EQ(hex_digit_value(c), c - 'a' + 10) << c;
  for (char c = 'A'; c <= 'F'; ++c) EXPECT_EQ(hex_digit_value(c), c - 'A' + 10) << c;
  // The int cast makes non-printing characters readable in a failure message.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xB0'}) EXPECT_EQ(hex_digit_value(c), std::nullopt) << int(c);
}

}  // namespace
}  // namespace qn_util
