/*
 * Tests snapshot decoding against images built field by field, covering both versions, per-field
 * size caps, truncation, UTF-8 text fields and the CRC-32 trailer. The cases fix the order of
 * checks: length, then CRC, then magic, then the fields as read. Cursor is tested directly,
 * showing that a failed read leaves its position unchanged.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qn_verify/snapshot.hpp"
#include "snapshot_image.hpp"

namespace qn_verify::snapshot {
namespace {

using qn_util::Bytes;
using testing::SnapshotParts;

// "(decoded)" turns an unexpected success into a message mismatch.
std::string decode_error(const Bytes& image) {
  auto r = Snapshot::decode(image);
  return r.ok() ? "(decoded)" : r.error().message();
}

// Version 1 has no oracle blob and decodes it as empty, while version 2 reads one more blob after
// frame_logic. Layouts 0 and 1 read as false and true.
TEST(Snapshot, DecodesBothVersions) {
  SnapshotParts p;
  p.ram[0] = 0xA5;
  p.wram[8191] = 0x5A;
  auto v1 = Snapshot::decode(testing::snapshot_image(p));
  ASSERT_TRUE(v1.ok()) << v1.error().message();
  EXPECT_EQ(v1->version, 1);
  EXPECT_FALSE(v1->layout);
  EXPECT_EQ(v1->ram, p.ram);
  EXPECT_EQ(v1->wram, p.wram);
  EXPECT_EQ(v1->ppu, p.ppu);
  EXPECT_EQ(v1->apu, p.apu);
  EXPECT_EQ(v1->mapper, p.mapper);
  EXPECT_EQ(v1->input_history, p.input_history);
  EXPECT_EQ(v1->label, p.label);
  EXPECT_EQ(v1->source_movie, p.source_movie);
  EXPECT_EQ(v1->frame_raw, p.frame_raw);
  EXPECT_EQ(v1->frame_logic, p.frame_logic);
  EXPECT_TRUE(v1->oracle_blob.empty());

  p.version = 2;
  p.layout = 1;
  p.oracle_blob = Bytes{9, 8, 7};
  p.ppu.clear();
  p.label = "";
  auto v2 = Snapshot::decode(testing::snapshot_image(p));
  ASSERT_TRUE(v2.ok()) << v2.error().message();
  EXPECT_EQ(v2->version, 2);
  EXPECT_TRUE(v2->layout);
  EXPECT_EQ(v2->oracle_blob, (Bytes{9, 8, 7}));
  EXPECT_TRUE(v2->ppu.empty());
  EXPECT_TRUE(v2->label.empty());
}

// Caps are inclusive; one byte more fails in FieldFailures.
TEST(Snapshot, LimitsAcceptTheirOwnSize) {
  SnapshotParts p;
  p.label = std::string(4096, 'x');
  p.source_movie = std::string(4096, 'y');
  p.input_history = Bytes(4194304, 0x80);
  p.ppu = Bytes(65536, 1);
  auto r = Snapshot::decode(testing::snapshot_image(p));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->label.size(), 4096u);
  EXPECT_EQ(r->input_history.size(), 4194304u);
}

// A stored count over its cap fails before data is read: a ram count of 65537 is too large, while
// 60000 passes the cap and then runs out of bytes. Bytes left after the last field, such as the
// tail {5, 0}, are trailing.
TEST(Snapshot, FieldFailures) {
  struct Case {
    std::string_view what;
    std::function<void(SnapshotParts&)> change;
    std::string_view message;
  };
  const Case cases[] = {
      {"magic", [](SnapshotParts& p) { p.magic = "QNSNAP02"; }, "snapshot: bad magic"},
      {"version 0", [](SnapshotParts& p) { p.version = 0; }, "snapshot: unsupported version 0"},
      {"version 3", [](SnapshotParts& p) { p.version = 3; }, "snapshot: unsupported version 3"},
      {"layout", [](SnapshotParts& p) { p.layout = 2; }, "snapshot: bad layout 2"},
      {"short ram", [](SnapshotParts& p) { p.ram.resize(2047); }, "snapshot: bad ram/wram size"},
      {"long wram", [](SnapshotParts& p) { p.wram.resize(8193); }, "snapshot: bad ram/wram size"},
      {"ram count", [](SnapshotParts& p) { p.ram_count = 65537; }, "snapshot: ram too large: 65537"},
      // An oversized wram is reported before the ram size is judged.
      {"both", [](SnapshotParts& p) { p.ram.resize(10), p.wram.resize(65537); }, "snapshot: wram too large: 65537"},
      {"ppu", [](SnapshotParts& p) { p.ppu.resize(65537); }, "snapshot: ppu too large: 65537"},
      {"history", [](SnapshotParts& p) { p.input_history.resize(4194305); },
       "snapshot: input_history too large: 4194305"},
      {"label size", [](SnapshotParts& p) { p.label = std::string(4097, 'x'); }, "snapshot: label too large: 4097"},
      {"label text", [](SnapshotParts& p) { p.label = "ok\xFF"; }, "snapshot: label not UTF-8"},
      {"movie text", [](SnapshotParts& p) { p.source_movie = "\xC3"; }, "snapshot: source_movie not UTF-8"},
      {"v1 with oracle", [](SnapshotParts& p) { p.oracle_blob = Bytes{1}; }, "snapshot: trailing bytes"},
      {"v2 without", [](SnapshotParts& p) { p.version = 2; }, "snapshot: truncated snapshot in oracle_blob"},
      {"v2 short oracle", [](SnapshotParts& p) { p.version = 2, p.oracle_blob = Bytes{1}, p.tail = {5, 0}; },
       "snapshot: trailing bytes"},
      {"ram cut", [](SnapshotParts& p) { p.ram_count = 60000; }, "snapshot: truncated snapshot in ram"},
  };
  for (const Case& c : cases) {
    SnapshotParts p;
    c.change(p);
    EXPECT_EQ(decode_error(testing::snapshot_image(p)), c.message) << c.what;
  }
}

// Cutting before sealing keeps the CRC valid so the decoder reaches the cut. Ram's count sits at
// 12 and its data runs 16 to 2064, then wram's count and 8192 bytes end at 10260. After that come
// ppu 4 + 3, apu 4 + 2, mapper 4 + 1, input_history 4 + 3, label 4 + 9, source_movie 4 + 7, then
// two 8-byte frames.
TEST(Snapshot, TruncationNamesTheFieldBeingRead) {
  const Bytes body = testing::snapshot_body(SnapshotParts{});
  // Cut points inside each field, from the layout of the default parts.
  const size_t ppu_at = 10260;
  struct Case {
    size_t keep;
    std::string_view field;
  };
  const Case cases[] = {
      {8, "version"},         {11, "layout"},         {14, "ram"},
      {2067, "wram"},         {ppu_at + 2, "ppu"},    {ppu_at + 7 + 3, "apu"},
      {ppu_at + 7 + 6 + 4, "mapper"},                 {ppu_at + 7 + 6 + 5 + 6, "input_history"},
      {ppu_at + 25 + 13 - 1, "label"},                {ppu_at + 25 + 13 + 11 - 1, "source_movie"},
      {ppu_at + 25 + 13 + 11 + 7, "frame_raw"},       {ppu_at + 25 + 13 + 11 + 8 + 7, "frame_logic"},
  };
  for (const Case& c : cases) {
    const Bytes image = testing::seal(Bytes(body.begin(), body.begin() + static_cast<long>(c.keep)));
    EXPECT_EQ(decode_error(image), "snapshot: truncated snapshot in " + std::string(c.field)) << c.keep;
  }
}

// Twelve bytes, the magic plus the trailer, is the shortest image that passes the length check.
// The CRC is checked before the magic, so every flipped byte reports a mismatch.
TEST(Snapshot, IntegrityComesFirst) {
  EXPECT_EQ(decode_error(Bytes(11, 0)), "snapshot: too short");
  EXPECT_EQ(decode_error(testing::seal(qn_util::Bytes{'Q', 'N', 'S', 'N', 'A', 'P', '0', '1'})),
            "snapshot: truncated snapshot in version");
  EXPECT_EQ(decode_error(testing::seal(Bytes(8, 'x'))), "snapshot: bad magic");

  const Bytes good = testing::snapshot_image(SnapshotParts{});
  ASSERT_TRUE(Snapshot::decode(good).ok());
  for (size_t at : {size_t{0}, size_t{7}, size_t{9}, size_t{3000}, good.size() - 5, good.size() - 1}) {
    Bytes bad = good;
    bad[at] ^= 0x10;
    EXPECT_EQ(decode_error(bad), "snapshot: CRC32 mismatch") << at;
  }
}

// The cursor starts after the 8-byte magic, so u16 reads 0x1234 little-endian. bytes() checks the
// stored count against its cap before checking what remains, and no failure moves the position off
// 10.
TEST(Snapshot, CursorStopsWhereItFailed) {
  Bytes body{'Q', 'N', 'S', 'N', 'A', 'P', '0', '1', 0x34, 0x12};
  qn_util::push_u32_le(body, 3);
  body.push_back(0xEE);
  Cursor c(body);
  EXPECT_EQ(*c.u16("version"), 0x1234);
  auto too_big = c.bytes("ppu", 2);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().message(), "snapshot: ppu too large: 3");
  auto cut = c.bytes("ppu", 3);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().reason(), "truncated snapshot in ppu");
  EXPECT_EQ(c.position(), 10u);
  EXPECT_FALSE(c.u64("frame_raw").ok());
  EXPECT_EQ(c.position(), 10u);

  // A body shorter than the magic has nothing after it to read.
  const Bytes stub{'Q', 'N', 'S'};
  Cursor s(stub);
  EXPECT_EQ(s.remaining(), 0u);
  EXPECT_EQ(s.u16("version").error().reason(), "truncated snapshot in version");
  EXPECT_EQ(s.bytes("ram", 65536).error().reason(), "truncated snapshot in ram");
}

}  // namespace
}  // namespace qn_verify::snapshot
