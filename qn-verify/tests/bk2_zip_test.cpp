/*
 * Exercises the BK2 zip reader on archives built in memory by testing::build_zip, where each case
 * bends one header field. outcome() turns a parse into "ok" when the first pad track is 0x81,
 * "(wrong track)" when it parses to anything else, or the error message, so every case is one
 * string comparison. The tests follow the reader's checks in turn: the search for the end record,
 * its fields, each central entry and its local header, the inflate step and the bounded field
 * reads underneath.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qn_verify/movie_bk2.hpp"
#include "zip_builder.hpp"

namespace qn_verify::movie_bk2 {
namespace {

using qn_util::Bytes;
using testing::member;
using testing::ZipArchive;

// One row with a console field; "...R...A" gives the 0x81 that outcome() expects. Its 14 bytes are
// the length the size cases below rely on.
constexpr std::string_view kLog = "|..|...R...A|\n";

// Method 8 is deflate and 0 is stored.
ZipArchive one_log(uint16_t method = 8) {
  ZipArchive a;
  a.members = {member("Input Log.txt", kLog, method)};
  return a;
}

std::string outcome(const Bytes& zip) {
  auto r = parse_bk2_zip(zip);
  if (!r) return r.error().message();
  return r->pad1_track() == std::vector<uint8_t>{0x81} ? "ok" : "(wrong track)";
}

TEST(Bk2Zip, EndRecordSearch) {
  // An end record is at least 22 bytes, so 21 bytes fail before any search and 22 zero bytes fail
  // for lack of a signature.
  EXPECT_EQ(outcome(Bytes(21, 0)), "bk2: zip too short for EOCD");
  EXPECT_EQ(outcome(Bytes(22, 0)), "bk2: zip End-of-Central-Directory not found");

  ZipArchive a = one_log();
  // 65535 is the largest comment an end record can declare, putting the signature 65557 bytes from
  // the end, the far edge of the search.
  a.comment = std::string(65535, 'c');
  Bytes zip = testing::build_zip(a);
  EXPECT_EQ(outcome(zip), "ok");
  // One more byte puts the signature 65,558 bytes before the end, outside the window.
  zip.push_back('c');
  EXPECT_EQ(outcome(zip), "bk2: zip End-of-Central-Directory not found");

  // A comment that itself ends in an end record: the one nearer the end is used.
  ZipArchive decoy = one_log();
  decoy.comment = "note:";
  // The fake record starts with the end signature and has disk number 1, so the multi-disk error
  // shows it was chosen over the real record before it.
  Bytes fake = {0x50, 0x4B, 0x05, 0x06, 1, 0};
  fake.resize(22, 0);
  decoy.comment.append(fake.begin(), fake.end());
  EXPECT_EQ(outcome(testing::build_zip(decoy)), "bk2: multi-disk zip not supported");
  // Junk before the archive and a plain end record in an earlier position are harmless.
  ZipArchive prefixed = one_log();
  // This signature lies only four bytes from the end, too close for a whole record, and the real
  // record is still read.
  prefixed.comment = "PK\x05\x06";
  EXPECT_EQ(outcome(testing::build_zip(prefixed)), "ok");
}

TEST(Bk2Zip, EndRecordChecks) {
  struct Case {
    std::string what;
    std::function<void(ZipArchive&)> change;
    std::string_view message;
  };
  // 0xFFFF counts and 0xFFFFFFFF sizes or offsets are the ZIP64 markers and are refused; other
  // values with a 0xFFFF half are not.
  const Case cases[] = {
      {"disk 1", [](ZipArchive& a) { a.this_disk = 1; }, "bk2: multi-disk zip not supported"},
      {"directory disk 1", [](ZipArchive& a) { a.directory_disk = 1; }, "bk2: multi-disk zip not supported"},
      {"split", [](ZipArchive& a) { a.entries_here = 3, a.entries_total = 4; }, "bk2: split zip not supported"},
      {"zip64 counts", [](ZipArchive& a) { a.entries_here = a.entries_total = 0xFFFF; }, "bk2: ZIP64 not supported"},
      {"zip64 size", [](ZipArchive& a) { a.directory_size = 0xFFFFFFFF; }, "bk2: ZIP64 not supported"},
      {"zip64 offset", [](ZipArchive& a) { a.directory_offset = 0xFFFFFFFF; }, "bk2: ZIP64 not supported"},
      // A size with a 0xFFFF half is only a size (and the reader needs none).
      {"size half 0xFFFF", [](ZipArchive& a) { a.directory_size = 0x0001FFFF; }, "ok"},
      {"size low half 0xFFFF", [](ZipArchive& a) { a.directory_size = 0xFFFF; }, "ok"},
      {"directory past the end", [](ZipArchive& a) { a.directory_offset = 1000000; },
       "bk2: zip truncated at offset 1000000"},
      {"directory at a local header", [](ZipArchive& a) { a.directory_offset = 0; },
       "bk2: bad central-directory signature at offset 0"},
      {"more entries claimed", [](ZipArchive& a) { a.entries_here = a.entries_total = 2; },
       "bk2: bad central-directory signature at offset 116"},
      {"no entries", [](ZipArchive& a) { a.entries_here = a.entries_total = 0; }, "bk2: zip has no Input Log.txt"},
  };
  for (const Case& c : cases) {
    // Stored members fix the sizes: the local header (30 + 13 name + 14 data = 57 bytes) and one
    // central entry (46 + 13 = 59) put the end record at 116, the offset reported when a second
    // entry is claimed.
    ZipArchive a = one_log(0);
    c.change(a);
    EXPECT_EQ(outcome(testing::build_zip(a)), c.message) << c.what;
  }
}

TEST(Bk2Zip, EntryChecks) {
  struct Case {
    std::string what;
    std::function<void(testing::ZipMember&)> change;
    std::string_view message;
  };
  const Case cases[] = {
      {"zip64 csize", [](auto& m) { m.csize = 0xFFFFFFFF; }, "bk2: ZIP64 entry not supported"},
      {"zip64 usize", [](auto& m) { m.usize = 0xFFFFFFFF; }, "bk2: ZIP64 entry not supported"},
      {"zip64 offset", [](auto& m) { m.local_offset = 0xFFFFFFFF; }, "bk2: ZIP64 entry not supported"},
      {"name past the end", [](auto& m) { m.name_length = 200; }, "bk2: zip truncated in central-directory name"},
      // Encryption is refused before the (here missing) local header is looked at.
      {"encrypted", [](auto& m) { m.flags = 1, m.local_offset = 0xFFFFFF00; },
       R"(bk2: zip entry "Input Log.txt" is encrypted)"},
      {"local header past the end", [](auto& m) { m.local_offset = 0xFFFFFF00; },
       "bk2: zip truncated at offset 4294967040"},
      {"local header elsewhere", [](auto& m) { m.local_offset = 1; },
       R"(bk2: bad local-header signature for "Input Log.txt")"},
      {"data past the end", [](auto& m) { m.csize = 5000; }, R"(bk2: zip truncated in "Input Log.txt")"},
      // 30 + name + csize passes 32 bits: offsets are added in 64 bits.
      {"data far past the end", [](auto& m) { m.csize = 0xFFFFFFF0, m.method = 0; },
       R"(bk2: zip truncated in "Input Log.txt")"},
      {"stored sizes differ", [](auto& m) { m.method = 0, m.payload = Bytes(10, '.'), m.usize = 11; },
       R"(bk2: Stored entry "Input Log.txt" has csize != usize)"},
      {"bzip2", [](auto& m) { m.method = 12; }, R"(bk2: zip entry "Input Log.txt" uses unsupported method 12)"},
      {"over the cap", [](auto& m) { m.usize = 67108865; },
       R"(bk2: zip entry "Input Log.txt" claims 67108865 uncompressed bytes (over the 64 MiB cap))"},
      {"longer than promised", [](auto& m) { m.usize = 5; },
       R"(bk2: zip entry "Input Log.txt" inflated to 6 bytes, directory says 5)"},
      {"shorter than promised", [](auto& m) { m.usize = 100; },
       R"(bk2: zip entry "Input Log.txt" inflated to 14 bytes, directory says 100)"},
      {"data descriptor", [](auto& m) { m.flags = 8; }, "ok"},
  };
  for (const Case& c : cases) {
    // With deflate, kLog inflates to 14 bytes; inflation stops one byte past a smaller promise, so
    // usize 5 reports 6 and usize 100 reports 14. 67108865 is one more than 64 MiB, the cap.
    ZipArchive a = one_log(8);
    c.change(a.members[0]);
    EXPECT_EQ(outcome(testing::build_zip(a)), c.message) << c.what;
  }
}

TEST(Bk2Zip, LocalHeaderCutShort) {
  // A local signature at the very end (in the archive comment), with no room for the rest.
  ZipArchive a = one_log();
  a.comment = "PK\x03\x04xx";
  // The comment's six bytes are the last in the file, and the member's local header is moved onto
  // them.
  const size_t at = testing::build_zip(a).size() - 6;
  a.members[0].local_offset = static_cast<uint32_t>(at);
  // The error names at + 26, where the local header's name-length field would lie, past the six
  // bytes present.
  EXPECT_EQ(outcome(testing::build_zip(a)), "bk2: zip truncated at offset " + std::to_string(at + 26));
}

TEST(Bk2Zip, InvalidNameBytesAreReplaced) {
  ZipArchive a = one_log();
  // Byte FF is never valid in UTF-8 and C3 lacks its continuation byte; each becomes U+FFFD,
  // encoded EF BF BD.
  a.members.insert(a.members.begin(), member("bad\xFF\xC3.txt", "x"));
  auto entries = parse_central(testing::build_zip(a));
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "bad\xEF\xBF\xBD\xEF\xBF\xBD.txt");
  EXPECT_EQ((*entries)[1].name, "Input Log.txt");
}

TEST(Bk2Zip, InflateOutcomes) {
  std::string text;
  // 150 characters cycling through a to g, so the text repeats and the stream is short.
  for (int i = 0; i < 150; ++i) text.push_back(static_cast<char>('a' + i % 7));
  const Bytes stream = testing::raw_deflate(qn_util::as_bytes(text));
  auto inflate_message = [](qn_util::ByteView s, uint32_t usize) {
    auto r = inflate(s, usize, "m");
    return r.ok() ? "ok " + std::to_string(r->size()) : r.error().message();
  };
  EXPECT_EQ(inflate_message(stream, 150), "ok 150");
  // Inflation stops one byte past the promised size, so an overlong stream reports usize + 1
  // rather than its full 150.
  EXPECT_EQ(inflate_message(stream, 100), R"(bk2: zip entry "m" inflated to 101 bytes, directory says 100)");
  EXPECT_EQ(inflate_message(stream, 151), R"(bk2: zip entry "m" inflated to 150 bytes, directory says 151)");
  EXPECT_EQ(inflate_message(qn_util::ByteView(stream).first(stream.size() - 2), 150),
            R"(bk2: zip entry "m" deflate error: incomplete deflate stream)");
  EXPECT_EQ(inflate_message({}, 0), R"(bk2: zip entry "m" deflate error: incomplete deflate stream)");
  // In DEFLATE, 0x07 sets the final-block bit and block type 3, which is reserved.
  const Bytes reserved_block_type = {0x07, 0x00};
  EXPECT_EQ(inflate_message(reserved_block_type, 1), R"(bk2: zip entry "m" deflate error: corrupt deflate stream)");
  // Bytes after the end of the stream are ignored.
  Bytes padded = stream;
  padded.insert(padded.end(), {0xFF, 0xFF, 0xFF});
  EXPECT_EQ(inflate_message(padded, 150), "ok 150");

  // Exactly the cap is allowed; the output still grows only with the stream.
  const Bytes zeros(INFLATE_CAP, 0);
  const Bytes big = testing::raw_deflate(zeros, 1, Z_RLE);
  auto r = inflate(big, static_cast<uint32_t>(INFLATE_CAP), "big");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->size(), INFLATE_CAP);
}

TEST(Bk2Zip, FieldReadsAreBounded) {
  const Bytes four = {1, 2, 3, 4};
  EXPECT_EQ(*u16le(four, 2), 0x0403);
  EXPECT_EQ(*u32le(four, 0), 0x04030201u);
  // Two bytes at offset 3 of four overrun, and the error names the starting offset.
  EXPECT_EQ(u16le(four, 3).error().message(), "bk2: zip truncated at offset 3");
  EXPECT_EQ(u32le(four, 1).error().message(), "bk2: zip truncated at offset 1");
  // An offset near the top of the 64-bit range must not wrap when the field size is added.
  EXPECT_EQ(u32le(four, UINT64_MAX - 1).error().message(), "bk2: zip truncated at offset 18446744073709551614");
  EXPECT_FALSE(u16le({}, 0).ok());
}

}  // namespace
}  // namespace qn_verify::movie_bk2
