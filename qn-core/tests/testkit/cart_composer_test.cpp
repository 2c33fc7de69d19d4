// The composer of fixture cartridges: a builder that writes over another's bytes is named with
// the first address, unless the range is one it may take.

#include <gtest/gtest.h>

#include "qn_testkit/cart_composer.hpp"

namespace qn_core::natives_test {
namespace {

using qn_testkit::CartComposer;
using qn_testkit::SyntheticCart;

TEST(CartComposer, NamesBuildersThatWriteOverEachOther) {
  const auto code_at = [](uint16_t at, std::initializer_list<uint8_t> bytes) {
    return [at, bytes](SyntheticCart& c) { c.code(at, bytes); };
  };
  CartComposer apart;
  apart.add("twin", code_at(0xE654, {0xA9, 0x02, 0x4C, 0x71, 0xE3})).add("table", code_at(0xE659, {0x04, 0x06}));
  EXPECT_EQ(apart.overlaps(), "");
  EXPECT_EQ(apart.cart().prg_image()[apart.cart().prg_offset(7, 0xE658)], 0xE3);

  CartComposer over;
  over.add("twin", code_at(0xE654, {0xA9, 0x02, 0x4C, 0x71, 0xE3}))
      .add("table", code_at(0xE658, {0x02, 0x04}))
      .add("bank table", [](SyntheticCart& c) { c.code_in_bank(2, 0x8001, {0x01}); })
      .add("bank twin", [](SyntheticCart& c) { c.code_in_bank(2, 0x8000, {0xEA, 0xEA}); });
  EXPECT_EQ(over.overlaps(), "table writes over twin at $E658\nbank twin writes over bank table at bank 2 $8001\n");

  // A live operand the later builder is allowed to patch.
  CartComposer patched;
  patched.add("twin", code_at(0xE9B3, {0xA9, 0x00, 0x60})).add("operand", code_at(0xE9B4, {0x0E}), 0xE9B4, 0xE9B5);
  EXPECT_EQ(patched.overlaps(), "");
}

}  // namespace
}  // namespace qn_core::natives_test
