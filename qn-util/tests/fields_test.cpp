/*
 * Round-trip tests for the field-walk helpers. Each record names its fields once in a static visit
 * that expands the record pack after every field, so one list drives write_image, an ImageReader
 * filling one record, and copy_fields from one record into another. The tests fix the exact byte
 * image, show that a reader keeps only the first failure in image order, and cover optional,
 * masked, stepped-range and three-state fields.
 */
#include "qn_util/fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace qn_util::fields {
namespace {

// Reached through an optional in Sample; its image is a as one byte and then b as two
// little-endian bytes, so Inner{7, -1} gives 7, FF, FF.
struct Inner {
  uint8_t a = 0;
  int16_t b = 0;
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("a", r.a...);
    v.value("b", r.b...);
  }
};

// Byte offsets in its image, as the expected image below fixes them: counter 0-7, xs 8-11, on 12,
// level 13, low 14, inner's presence 15 and body 16-18, mark's presence 19 and value 20-23, raw
// 24-26.
struct Sample {
  uint64_t counter = 0;
  std::array<int16_t, 2> xs{};
  bool on = false;
  uint8_t level = 0;
  uint8_t low = 0;
  std::optional<Inner> inner;
  std::optional<uint32_t> mark;
  std::array<uint8_t, 3> raw{};
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("counter", r.counter...);
    v.values("xs", r.xs...);
    v.value("on", r.on...);
    // A byte outside 1 to 5 makes the reader fail with the name carried by the Range.
    v.checked("level", Range{1, 5, "level"}, r.level...);
    // Reading keeps only the bits of 0x0F, so 0xFF at offset 14 is no failure and 0xF3 reads as
    // 0x03.
    v.masked("low", uint8_t{0x0F}, r.low...);
    v.optional("inner", r.inner...);
    v.optional("mark", r.mark...);
    v.bytes("raw", r.raw...);
  }
};

TEST(FieldWalks, ImageLayoutRoundTripAndCopy) {
  Sample s;
  s.counter = 0x0102030405060708;
  s.xs = {-2, 0x1234};
  s.on = true;
  s.level = 5;
  s.low = 0x0A;
  s.inner = Inner{7, -1};
  s.raw = {0xAA, 0xBB, 0xCC};
  Bytes image;
  write_image(s, image);
  const Bytes want = {8, 7, 6, 5, 4, 3, 2, 1, 0xFE, 0xFF, 0x34, 0x12, 1, 5, 0x0A,
                      1, 7, 0xFF, 0xFF,  // inner, present
                      0, 0, 0, 0, 0,     // mark, absent: a zero value follows
                      0xAA, 0xBB, 0xCC};
  EXPECT_EQ(image, want);

  Sample back;
  back.mark = 9;  // replaced by the image's absent value
  ImageReader r(image);
  Sample::visit(r, back);
  EXPECT_EQ(r.failure(), nullptr);
  // The position reaches the image size only because the absent mark's four zero bytes are
  // consumed as well.
  EXPECT_EQ(r.position(), image.size());
  Bytes again;
  write_image(back, again);
  EXPECT_EQ(again, image);
  EXPECT_FALSE(back.mark.has_value());

  Sample copy;
  copy_fields(copy, s);
  Bytes copied;
  write_image(copy, copied);
  EXPECT_EQ(copied, image);
}

TEST(FieldWalks, ReaderKeepsTheFirstFailureInImageOrder) {
  Sample s;
  s.level = 3;
  Bytes good;
  write_image(s, good);
  struct Case {
    std::vector<std::pair<size_t, uint8_t>> edits;
    const char* failure;
  };
  // A bool or presence byte other than 0 or 1 fails as "flag", not under the field's name. The
  // last case breaks the presence byte at 15 and a byte of mark's value at 20, and only the
  // earlier one is reported.
  const Case cases[] = {
      {{}, nullptr},
      {{{14, 0xFF}}, nullptr},            // masked: the reader keeps the low bits
      {{{12, 2}}, "flag"},                // bool
      {{{13, 0}}, "level"},               // below the range
      {{{13, 6}, {15, 2}}, "level"},      // the earlier of two
      {{{15, 2}, {20, 3}}, "flag"},       // optional presence bytes are flags
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    for (const auto& [at, value] : c.edits) bad[at] = value;
    ImageReader r(bad);
    Sample out;
    Sample::visit(r, out);
    EXPECT_EQ(std::string(r.failure() ? r.failure() : "none"), c.failure ? c.failure : "none");
  }
  Bytes lenient = good;
  lenient[14] = 0xF3;
  ImageReader r(lenient);
  Sample out;
  Sample::visit(r, out);
  EXPECT_EQ(out.low, 0x03);
}

// An optional bool in one byte, and a range of every eighth value.
struct Stepped {
  // Written as one byte: absent as 0, false as 1 and true as 2, which is its index in overrides
  // below. A 3 fails as "override".
  std::optional<bool> override_;
  uint8_t width = 0;
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.tristate("override", "override", r.override_...);
    // The step of 8 admits only 0, 8, 16, 24 and 32, so 12 (off the step) and 40 (above the top)
    // both fail as "width".
    v.checked("width", Range{0, 32, "width", 8}, r.width...);
  }
};

TEST(FieldWalks, TristateAndSteppedRange) {
  const std::optional<bool> overrides[] = {std::nullopt, false, true};
  for (uint8_t i = 0; i < 3; ++i) {
    const Stepped s{overrides[i], 24};
    Bytes image;
    write_image(s, image);
    EXPECT_EQ(image, (Bytes{i, 24}));
    Stepped back{true, 0};
    ImageReader r(image);
    Stepped::visit(r, back);
    EXPECT_EQ(r.failure(), nullptr);
    EXPECT_EQ(back.override_, s.override_);
    Stepped copy;
    copy_fields(copy, s);
    EXPECT_EQ(copy.override_, s.override_);
  }
  const std::pair<Bytes, const char*> bad[] = {
      {{3, 0}, "override"}, {{0, 12}, "width"}, {{0, 40}, "width"}, {{3, 12}, "override"}};
  for (const auto& [image, failure] : bad) {
    ImageReader r(image);
    Stepped out;
    Stepped::visit(r, out);
    EXPECT_STREQ(r.failure(), failure);
  }
}

}  // namespace
}  // namespace qn_util::fields
