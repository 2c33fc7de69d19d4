#pragma once
// A cartridge put together from fixture builders (twins, tables, programs), each of which writes
// bytes at its own addresses. A builder that writes over a byte an earlier one wrote breaks the
// earlier one without any sign at run time, so the composer refuses it: `cart()` stops the test
// program naming both builders and the first address, unless the later builder was allowed that
// range (a live operand a test patches into a twin, say).
//
//   auto cart = CartComposer()
//                   .add("hero", rom_routines::add_hero)
//                   .add("sword", rom_routines::add_sword)
//                   .add("tables", [](SyntheticCart& c) { c.code(0xE66D, {0x04, 0x06}); })
//                   .cart();
//
// A byte counts as written when it differs from a blank cartridge's ($FF in PRG), so a builder's
// own $FF bytes go unseen; every builder runs once more on a blank cartridge to find its bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_testkit/synthetic_cart.hpp"

namespace qn_testkit {

class CartComposer {
 public:
  using Builder = std::function<void(SyntheticCart&)>;

  // Starts from `base`, whose bytes count as written by a builder named "base".
  explicit CartComposer(SyntheticCart base = SyntheticCart());

  // Runs `builder` on the cartridge; it may write over earlier bytes only at fixed-bank CPU
  // addresses [over_from, over_to).
  CartComposer& add(std::string_view name, const Builder& builder, uint16_t over_from = 0, uint16_t over_to = 0);

  // Where builders wrote over each other, one line per pair of builders ("sword writes over
  // tables at $E66C"); empty when the fixtures stand apart.
  const std::string& overlaps() const { return overlaps_; }
  // The cartridge; stops the test program when `overlaps()` is not empty.
  const SyntheticCart& cart() const;

 private:
  std::vector<bool> written_by(const Builder& builder) const;

  SyntheticCart blank_;
  SyntheticCart cart_;
  std::vector<int> owner_;  // per PRG byte: index into names_, or -1
  std::vector<std::string> names_;
  std::string overlaps_;
};

}  // namespace qn_testkit
