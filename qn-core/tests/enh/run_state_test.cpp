/*
 * Checks the enhancement state's byte image: read accepts an image cut only where a field ends and
 * leaves the later fields at zero, byte 12 must hold 0 or 1, write and read undo each other, and
 * any single set bit changes the hash, which the game's own hash follows.
 */
#include <gtest/gtest.h>

#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"

namespace qn_core::enh {
namespace {

using qn_util::Bytes;
using qn_util::ByteView;

// An image with every byte set (place_saved 1), so each field read shows.
Bytes full_image() {
  Bytes b(EnhState::IMAGE_SIZE);
  // Bytes run from 0x11 to 0x97 over the 135 positions, all different, so a field read from the
  // wrong offset gives a wrong value.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x11 + i);
  b[12] = 1;
  return b;
}

Bytes image_of(const EnhState& s) {
  Bytes out;
  s.write(out);
  return out;
}

TEST(RunState, FreshStateIsZeroAndHashesAsFnvOfZeros) {
  const EnhState s;
  EXPECT_EQ(image_of(s), Bytes(135, 0));
  // FNV-1a 64 of 135 zero bytes, worked out independently.
  EXPECT_EQ(s.hash(), 0xe74095b373e638a7ull);
}

TEST(RunState, ReadStopsOnlyAtFieldBoundaries) {
  const Bytes full = full_image();
  // The accepted lengths 0, 8, 13, 49 and 135 end on a field; 10, 50, 55 and 134 stop inside one.
  const struct {
    size_t n;
    bool ok;
  } cases[] = {{0, true},  {8, true},   {13, true},   {49, true},  {10, false},
               {50, false}, {55, false}, {134, false}, {135, true}};
  for (const auto& c : cases) {
    const auto r = EnhState::read(ByteView(full.data(), c.n));
    ASSERT_EQ(r.ok(), c.ok) << c.n;
    if (!c.ok) {
      EXPECT_EQ(field_name(r.error()), "enhancement state") << c.n;
      continue;
    }
    // What was there is restored; the fields after the end stay 0.
    Bytes want(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.n));
    // Padding with zeros makes the expected image that of a default state with the prefix read
    // into it.
    want.resize(EnhState::IMAGE_SIZE, 0);
    EXPECT_EQ(image_of(*r), want) << c.n;
  }
}

TEST(RunState, PlaceSavedIsAFlag) {
  Bytes b = full_image();
  b[12] = 2;
  const auto bad = EnhState::read(b);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(field_name(bad.error()), "enhancement flag");
  b[12] = 1;
  ASSERT_TRUE(EnhState::read(b).ok());
  EXPECT_EQ(EnhState::read(b)->place_saved, 1);
}

TEST(RunState, RoundTripAndLongerImages) {
  Bytes b = full_image();
  const auto s = EnhState::read(b);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(image_of(*s), b);
  EXPECT_EQ(EnhState::read(image_of(*s)).value(), *s);
  // Read little-endian from bytes 115 and 116: 0x84 + (0x85 << 8) = 0x8584; the next field gives
  // 0x8786 from bytes 117 and 118.
  EXPECT_EQ(s->pending_room, 0x11 + 115 + ((0x11 + 116) << 8));
  EXPECT_EQ(s->container_snapshot, 0x11 + 117 + ((0x11 + 118) << 8));

  // Bytes past IMAGE_SIZE are ignored by read.
  b.insert(b.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(EnhState::read(b).value(), *s);
}

TEST(RunState, EveryBitChangesTheHash) {
  const uint64_t fresh = EnhState{}.hash();
  for (size_t bit = 0; bit < 8 * EnhState::IMAGE_SIZE; ++bit) {
    Bytes b(EnhState::IMAGE_SIZE, 0);
    b[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
    EnhState s;
    // Only bit 0 of byte 12 gives a value the reader takes, so for all eight bits the field is set
    // directly.
    if (bit / 8 == 12) {
      s.place_saved = b[12];  // the reader refuses anything but 0 and 1 here
    } else {
      auto r = EnhState::read(b);
      ASSERT_TRUE(r.ok()) << bit;
      s = *r;
    }
    // The written image must hold just that one bit, so the hash compared is of exactly that
    // image.
    ASSERT_EQ(image_of(s), b) << bit;
    EXPECT_NE(s.hash(), fresh) << bit;
  }
}

TEST(RunState, GameHashIsTheStateHash) {
  game::Game g;
  EXPECT_EQ(g.enh_hash(), 0xe74095b373e638a7ull);
  g.enh_state->content_bits[15] = 0x80000000u;
  EXPECT_EQ(g.enh_hash(), g.enh_state->hash());
  EXPECT_NE(g.enh_hash(), EnhState{}.hash());
}

}  // namespace
}  // namespace qn_core::enh
