/*
 * Tests the IPS patch reader against patches the Python oracle writes into a temporary directory
 * and against malformed patches built in memory. Well-formed files must parse to exact record
 * lists, and each broken one must fail with its exact error text. The first test is skipped when
 * python3 is absent.
 */
#include "qn_rando/ips.hpp"

#include <gtest/gtest.h>

#include "oracle.hpp"

namespace qn_rando::ips {
namespace {

using qn_rando::testing::TempDir;

TEST(Ips, PatchesWrittenByPython) {
  if (!qn_rando::testing::have_python()) GTEST_SKIP() << "python3 not found: Python-written patches not read";
  const TempDir dir;
  // The oracle must finish first: every fixture read below is one of the files it wrote into this
  // directory.
  ASSERT_TRUE(qn_rando::testing::run_oracle({"ips", dir.path.string()}));

  auto empty = parse(dir.read("empty.ips"));
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->empty());

  // Records in file order, overlapping and repeated offsets kept; RLE expanded, count 0 empty.
  auto recs = parse(dir.read("records.ips"));
  ASSERT_TRUE(recs) << recs.error().message();
  ASSERT_EQ(recs->size(), 4u);
  EXPECT_EQ((*recs)[0], (Record{{1, 2, 3}, 0x10}));
  // An RLE record comes back expanded, here to 256 bytes of 0xFF at offset 0x123456.
  EXPECT_EQ((*recs)[1], (Record{qn_util::Bytes(256, 0xFF), 0x123456}));
  EXPECT_EQ((*recs)[2], (Record{{9}, 0x10}));
  EXPECT_EQ((*recs)[3], (Record{{}, 0x20}));

  // An offset spelling "EOF" reads as the end marker; bytes after the marker are ignored.
  auto eof = parse(dir.read("eof_offset.ips"));
  ASSERT_TRUE(eof);
  EXPECT_EQ(*eof, (std::vector<Record>{{{0xAA}, 1}}));
  auto trailing = parse(dir.read("trailing.ips"));
  ASSERT_TRUE(trailing);
  EXPECT_EQ(*trailing, (std::vector<Record>{{{0xCC}, 2}}));

  // Each fixture is paired with the exact message its parse failure must carry.
  const std::pair<const char*, const char*> failures[] = {
      {"header_only.ips", "IPS: not an IPS patch (missing PATCH header)"},
      {"header_eo.ips", "IPS: not an IPS patch (missing PATCH header)"},
      {"no_eof.ips", "IPS: truncated record"},
      {"short_record.ips", "IPS: truncated record"},
      {"short_data.ips", "IPS: truncated data"},
      {"short_rle.ips", "IPS: truncated RLE record"},
  };
  for (const auto& [name, message] : failures) {
    auto r = parse(dir.read(name));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), message) << name;
  }
}

TEST(Ips, WrongHeaderAndRunawayExpansionAreRefused) {
  // The header is off by its last letter, so the trailing "EOF" is never reached.
  const std::string not_patch = "PATCX" "EOF";
  EXPECT_EQ(parse(qn_util::as_bytes(not_patch)).error().message(), "IPS: not an IPS patch (missing PATCH header)");

  // Each 8-byte RLE record asks for 65,535 bytes: the reader stops before allocating them all.
  qn_util::Bytes bomb = {'P', 'A', 'T', 'C', 'H'};
  // With the 67108864 of the expected message, 67108864 / 65535 is 1024, so 1025 records ask for
  // 67173375 bytes, just past the limit.
  const size_t records = MAX_EXPANDED_BYTES / 0xFFFF + 1;
  // Each record holds offset 0x000100, size 0 (which marks RLE), count 0xFFFF and fill byte 0x42.
  for (size_t i = 0; i < records; ++i) bomb.insert(bomb.end(), {0, 0, 1, 0, 0, 0xFF, 0xFF, 0x42});
  bomb.insert(bomb.end(), {'E', 'O', 'F'});
  auto r = parse(bomb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "IPS: patch expands to more than 67108864 bytes");
}

}  // namespace
}  // namespace qn_rando::ips
