/*
 * Composes a SyntheticCart from named builders and records which builder last wrote each PRG byte,
 * so that fixtures writing over each other are reported. Each builder first runs alone on a blank
 * cart with the same bank count, to find the bytes it changes. The ownership map is then checked
 * and updated, and only after that does the builder run on the real cart. Overlaps collect as text
 * and stop the run when cart() is asked for.
 */
#include "qn_testkit/cart_composer.hpp"

#include <set>
#include <utility>

#include "qn_util/result.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit {

namespace {

// The byte's CPU address: $C000-$FFFF in the fixed bank, else "bank N $8000-$BFFF".
std::string where(const SyntheticCart& cart, size_t offset) {
  const size_t fixed = cart.prg_offset(0, 0xC000);
  if (offset >= fixed) return "$" + qn_util::hex_upper(static_cast<uint16_t>(0xC000 + (offset - fixed)), 4);
  // Example: offset $4123 reads as "bank 1 $8123".
  return "bank " + std::to_string(offset / 0x4000) + " $" + qn_util::hex_upper(static_cast<uint16_t>(0x8000 + offset % 0x4000), 4);
}

}  // namespace

CartComposer::CartComposer(SyntheticCart base) : cart_(std::move(base)) {
  blank_.prg_banks(cart_.prg_bank_count());
  // An owner of -1 means nobody. Owner 0 is "base", which owns each byte of the starting cart that
  // differs from a blank one.
  owner_.assign(cart_.prg_image().size(), -1);
  const auto& mine = cart_.prg_image();
  names_.emplace_back("base");
  for (size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != blank_.prg_image()[i]) owner_[i] = 0;
}

std::vector<bool> CartComposer::written_by(const Builder& builder) const {
  SyntheticCart alone = blank_;
  builder(alone);
  const auto& before = blank_.prg_image();
  const auto& after = alone.prg_image();
  std::vector<bool> used(after.size());
  // A builder that writes the same value a blank cart already holds is not seen as writing that
  // byte.
  for (size_t i = 0; i < used.size(); ++i) used[i] = after[i] != before[i];
  return used;
}

CartComposer& CartComposer::add(std::string_view name, const Builder& builder, uint16_t over_from, uint16_t over_to) {
  const auto mine = written_by(builder);
  const auto me = static_cast<int>(names_.size());
  names_.emplace_back(name);
  const size_t fixed = cart_.prg_offset(0, 0xC000);
  std::set<int> reported;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (!mine[i]) continue;
    // Only fixed-bank bytes in [over_from, over_to) may be overwritten without a report, and the
    // byte still passes to the new owner.
    const bool allowed = i >= fixed && 0xC000 + (i - fixed) >= over_from && 0xC000 + (i - fixed) < over_to;
    // The reported set keeps one line per earlier owner, however many of its bytes get
    // overwritten.
    if (owner_[i] >= 0 && !allowed && reported.insert(owner_[i]).second)
      overlaps_ += names_[static_cast<size_t>(me)] + " writes over " + names_[static_cast<size_t>(owner_[i])] + " at " + where(cart_, i) + "\n";
    owner_[i] = me;
  }
  builder(cart_);
  return *this;
}

const SyntheticCart& CartComposer::cart() const {
  if (!overlaps_.empty()) qn_util::fatal("fixtures write over each other: " + overlaps_);
  return cart_;
}

}  // namespace qn_testkit
