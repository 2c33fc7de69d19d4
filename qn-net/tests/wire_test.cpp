/*
 * Tests the wire codec, the input log and the state hash. decode checks a packet in a fixed order
 * (empty, over length, wire version, truncation, tag, then per-message fields), and each failure
 * is a DecodeError holding a kind, a value and a message. encode writes the version byte 1, a tag
 * and the fields, and each message kind must decode back to itself at a known size. InputLog keeps
 * one pad per frame in a 1024-frame window above its base and reports how each insert went.
 */
#include "qn_net/wire.hpp"

#include <gtest/gtest.h>

#include "qn_net/hash.hpp"
#include "qn_net/input.hpp"

namespace {

using namespace qn_net::wire;
using qn_util::Bytes;
using K = DecodeError::Kind;

// Appends zeros zero bytes after the given head.
Bytes packet(std::initializer_list<uint8_t> head, size_t zeros = 0) {
  Bytes b(head);
  b.resize(b.size() + zeros, 0);
  return b;
}

TEST(Wire, DecodeErrorsInTheirOrder) {
  struct Case {
    const char* what;
    Bytes bytes;
    DecodeError want;
    const char* text;
  };
  // A Start has a 15-byte head whose last two bytes hold the WRAM length low byte first, so 0x20
  // in byte 14 means 0x2000 = 8192, and 0x10 means 4096.
  Bytes start_short = packet({1, 0x02}, 13);
  start_short[14] = 0x20;  // length 8,192
  start_short.resize(start_short.size() + 100);
  Bytes start_4096 = packet({1, 0x02}, 13);
  start_4096[14] = 0x10;
  // First frame 0xFFFFFFF0 plus count 16 passes 2^32 - 1, so the count is refused even though 16
  // pads follow.
  Bytes inputs_wrap = packet({1, 0x10, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 16}, 16);
  // One byte more than MAX_PACKET, the size of the largest Start: 15 + 8192 = 8207.
  Bytes long_packet(8208, 1);
  const Case cases[] = {
      {"nothing", {}, {K::Empty, 0}, "empty packet"},
      {"8,208 bytes", long_packet, {K::TooLong, 8208}, "packet too long (8208 bytes)"},
      {"version 2", {2}, {K::WireVersion, 2}, "wire version 2, expected 1"},
      {"version only", {1}, {K::Truncated, 1}, "truncated packet"},
      {"tag 0x7f", {1, 0x7f}, {K::UnknownTag, 0x7f}, "unknown tag 0x7f"},
      {"Hello of 23", packet({1, 0x01}, 21), {K::Truncated, 2}, "truncated packet"},
      {"Hello of 25", packet({1, 0x01}, 23), {K::Trailing, 0}, "trailing bytes"},
      {"short Hello, role 2", packet({1, 0x01, 1, 0, 2}), {K::BadRole, 2}, "bad role 2"},
      {"Start, 100 of 8,192", start_short, {K::Truncated, 8192}, "truncated packet"},
      {"Start, length 4,096", start_4096, {K::BadWramLength, 4096}, "bad WRAM length 4096"},
      {"Inputs, 33", packet({1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 33}, 33), {K::BadInputCount, 33}, "bad input count 33"},
      {"Inputs past 2^32", inputs_wrap, {K::BadInputCount, 16}, "bad input count 16"},
      {"Bye 9", {1, 0x40, 9}, {K::BadByeReason, 9}, "bad bye reason 9"},
      {"Ping of 5", {1, 0x30, 0, 0, 0}, {K::Truncated, 4}, "truncated packet"},
  };
  for (const Case& c : cases) {
    auto r = decode(c.bytes);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    EXPECT_EQ(r.error().message(), c.text) << c.what;
  }
  // 8,207 bytes are looked at: this one fails on its content.
  Bytes longest(MAX_PACKET, 0);
  longest[0] = 1;
  longest[1] = 0x01;
  EXPECT_EQ(decode(longest).error().kind, K::Trailing);
}

TEST(Wire, EveryKindRoundTripsAtItsSize) {
  Bytes wram(WRAM_BYTES);
  for (size_t i = 0; i < wram.size(); ++i) wram[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    Message m;
    size_t size;
  };
  // Sizes follow from the layouts: Inputs is 11 bytes plus one per pad, and Start is 15 plus the
  // WRAM if present.
  const Case cases[] = {
      {Hello{PROTO_ROLLBACK, Role::Guest, 0xDEADBEEF, 0x0123456789ABCDEF, 3, 2, 60}, 24},
      {Start{0, 2, 3, 60, {}}, 15},
      {Start{0, 2, 3, 60, wram}, 15 + 8192},
      {Inputs{7, 5, {1, 2, 3}}, 14},
      {Inputs{7, 5, {}}, 11},
      // The last frame carried is 2^32 - 2: first frame + count is 2^32 - 1, the largest window.
      {Inputs{7, 0xFFFFFFEF, Bytes(16, 0x81)}, 11 + 16},
      {Hash{59, 0xFEDCBA9876543210}, 14},
      {Ping{0xFFFFFFFF}, 6},
      {Pong{12}, 6},
      {Advantage{100, -5}, 7},
      {Bye{8}, 3},
  };
  for (const Case& c : cases) {
    const Bytes b = encode(c.m);
    EXPECT_EQ(b.size(), c.size) << c.m.index();
    auto back = decode(b);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.m);
  }
  EXPECT_EQ(encode(Bye{3}), (Bytes{1, 0x40, 3}));
  EXPECT_EQ(role_name(Role::Host), "Host");
  EXPECT_EQ(role_name(Role::Guest), "Guest");
}

// encode keeps only the first 32 pads and writes 32 in the count byte at offset 10, so a longer
// input still decodes.
TEST(Wire, InputsEncodeAtMost32Pads) {
  Bytes pads(40);
  for (size_t i = 0; i < pads.size(); ++i) pads[i] = static_cast<uint8_t>(i);
  const Bytes b = encode(Inputs{0, 0, pads});
  EXPECT_EQ(b.size(), 11u + 32);
  EXPECT_EQ(b[10], 32);
  EXPECT_EQ(std::get<Inputs>(*decode(b)).pads, Bytes(pads.begin(), pads.begin() + 32));
}

using qn_net::input::InputLog;
using qn_net::input::InsertOutcome;

// end is the first frame missing from the unbroken run above the base: frame 1 alone leaves it 0,
// and adding frame 0 moves it to 2. A repeated equal pad is Duplicate, while a different one is
// Conflict and leaves the first in place.
TEST(InputLog, EndAdvancesOverKnownFrames) {
  InputLog log;
  EXPECT_EQ(log.insert(1, 5), InsertOutcome::Stored);
  EXPECT_EQ(log.end(), 0u);
  EXPECT_EQ(log.insert(0, 4), InsertOutcome::Stored);
  EXPECT_EQ(log.end(), 2u);
  EXPECT_EQ(log.insert(0, 4), InsertOutcome::Duplicate);
  EXPECT_EQ(log.insert(1, 9), InsertOutcome::Conflict);
  EXPECT_EQ(log.get(1), 5);
  EXPECT_EQ(log.get(2), std::nullopt);
}

// Inserts reach base + 1023 at most, and prune_below raises the base but never past end: pruning a
// log of frames 0..39 to 100 stops at 40.
TEST(InputLog, WindowOf1024FromBase) {
  InputLog log;
  EXPECT_EQ(log.insert(1023, 1), InsertOutcome::Stored);
  EXPECT_EQ(log.insert(1024, 1), InsertOutcome::TooFar);
  for (uint32_t f = 0; f < 10; ++f) ASSERT_EQ(log.insert(f, 2), InsertOutcome::Stored);
  log.prune_below(10);
  EXPECT_EQ(log.base(), 10u);
  EXPECT_EQ(log.insert(9, 2), InsertOutcome::BelowBase);
  EXPECT_EQ(log.insert(1033, 3), InsertOutcome::Stored);
  EXPECT_EQ(log.get(1023), 1);
  EXPECT_EQ(log.get(1033), 3);

  InputLog short_log;
  for (uint32_t f = 0; f < 40; ++f) ASSERT_EQ(short_log.insert(f, 0), InsertOutcome::Stored);
  short_log.prune_below(100);
  EXPECT_EQ(short_log.base(), 40u);
}

// Storage is reused as a ring, so 5000 frames pass through while at most 66 are held.
TEST(InputLog, RunsFarPastTheWindowAsARing) {
  InputLog log;
  for (uint32_t f = 0; f < 5000; ++f) {
    ASSERT_EQ(log.insert(f, static_cast<uint8_t>(f)), InsertOutcome::Stored);
    log.prune_below(f > 64 ? f - 64 : 0);
  }
  EXPECT_EQ(log.end(), 5000u);
  EXPECT_EQ(log.get(4990), static_cast<uint8_t>(4990));
  EXPECT_LE(log.len(), 66u);
}

// The hash depends only on the concatenated bytes: no slices equals one empty slice, and any split
// of "foobar" hashes like the whole.
TEST(HashState, Fnv1aVectorsAndSlicing) {
  using qn_net::hash::hash_state;
  auto v = [](std::string_view s) { return qn_util::as_bytes(s); };
  EXPECT_EQ(hash_state({}), 0xcbf29ce484222325ull);
  EXPECT_EQ(hash_state({v("")}), 0xcbf29ce484222325ull);
  EXPECT_EQ(hash_state({v("a")}), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(hash_state({v("foobar")}), 0x85944171f73967e8ull);
  EXPECT_EQ(hash_state({v("a"), v("bc")}), hash_state({v("abc")}));
  EXPECT_EQ(hash_state({v("foo"), v(""), v("bar")}), hash_state({v("foobar")}));
}

}  // namespace
