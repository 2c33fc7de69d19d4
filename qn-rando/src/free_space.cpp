/*
 * Lists the ROM's known free byte ranges, each tagged with the owner allowed to use it, and turns
 * them into per-owner allocators. FreeSpace keeps one sorted, disjoint span list per bank. free
 * inserts a span and merges it with its neighbours, and take_first_fit carves blocks from the
 * lowest-addressed span that is long enough. initial_reserved feeds every table row to its owner's
 * FreeSpace, while claimed_ranges returns an owner's rows as they stand.
 */
#include "qn_rando/free_space.hpp"

#include <algorithm>

namespace qn_rando::rom {

namespace {

constexpr Owner kAsmFeatures = Owner::reserved("asm_features");
constexpr Owner kOverworld = Owner::reserved("overworld");
constexpr Owner kHints = Owner::pool("hints");
constexpr Owner kPalaces = Owner::reserved("palaces");
constexpr std::string_view kKnockback = "knockback trampoline";
constexpr std::string_view kPalacePad = "palace room data padding";
constexpr std::string_view kGildedPad = "Gilded Palace room data padding";

}  // namespace

// Each row holds an owner, a description, a bank, a start and an exclusive end. The hints row
// 0x9FC0–0xA000 is 64 bytes, and the bank 4 palace row before it stops at 0x9FC0, so the two share
// no byte.
const std::array<FreeRange, 33> FREE_SPACE = {{
    {Owner::shared(), "bank 0 padding after the overworld code and tables, up to the reset stub", 0, 0xAA40, 0xBF70},
    {Owner::shared(), "fixed-bank padding between two routines", 7, 0xD39A, 0xD3CA},
    {Owner::shared(), "fixed-bank padding before the bank-switch helpers", 7, 0xFEAA, 0xFED0},
    {kAsmFeatures, "knockback trampoline (bank 0 goes on to call the handler)", 0, 0xBFEC, 0xBFF9},
    {kAsmFeatures, kKnockback, 1, 0xBFEC, 0xBFF2},
    {kAsmFeatures, kKnockback, 2, 0xBFEC, 0xBFF2},
    {kAsmFeatures, kKnockback, 3, 0xBFEC, 0xBFF2},
    {kAsmFeatures, kKnockback, 4, 0xBFEC, 0xBFF2},
    {kAsmFeatures, kKnockback, 5, 0xBFEC, 0xBFF2},
    {kAsmFeatures, kKnockback, 6, 0xBFEC, 0xBFF2},
    {kOverworld, "West Vandria map at $B470, Dark Massif map at $B9F0", 1, 0xB470, 0xBF70},
    {kOverworld, "East Vandria map at $B470, Mist Isle map at $B9F0", 2, 0xB470, 0xBF70},
    {kHints, "last 64 bytes of the bank 4 padding before $A000", 4, 0x9FC0, 0xA000},
    {kHints, "bank 5 padding before the Gilded Palace palette at $BF60", 5, 0xBF20, 0xBF60},
    {kPalaces, kPalacePad, 4, 0x83DC, 0x8409},
    {kPalaces, kPalacePad, 4, 0x84F0, 0x8500},
    {kPalaces, kPalacePad, 4, 0x870E, 0x871B},
    {kPalaces, kPalacePad, 4, 0x8817, 0x88A0},
    {kPalaces, kPalacePad, 4, 0x8EC3, 0x8FB7},
    {kPalaces, "palace room data padding (the last 64 bytes go to hints)", 4, 0x9EE0, 0x9FC0},
    {kPalaces, kPalacePad, 4, 0xA1E3, 0xA1F8},
    {kPalaces, kPalacePad, 4, 0xA3FB, 0xA440},
    {kPalaces, kPalacePad, 4, 0xA539, 0xA610},
    {kPalaces, kPalacePad, 4, 0xA765, 0xA7AB},
    {kPalaces, kGildedPad, 5, 0x84C2, 0x84D0},
    {kPalaces, kGildedPad, 5, 0x84E0, 0x84F0},
    {kPalaces, kGildedPad, 5, 0x84F4, 0x8500},
    {kPalaces, kGildedPad, 5, 0x8705, 0x871B},
    {kPalaces, kGildedPad, 5, 0x8891, 0x88A0},
    {kPalaces, kGildedPad, 5, 0x8B31, 0x8B50},
    {kPalaces, kGildedPad, 5, 0x93AE, 0x9400},
    {kPalaces, kGildedPad, 5, 0xA54F, 0xA5AF},
    {kPalaces, kGildedPad, 5, 0xBDA1, 0xBF00},
}};

void FreeSpace::free(uint8_t bank, uint16_t start, uint32_t end) {
  // Empty or inverted ranges add nothing.
  if (start >= end) return;
  std::vector<Span>& list = banks[bank];
  list.push_back({start, end});
  // Sorting by start lets a single pass merge spans that overlap or only touch. For example,
  // 0x8000–0x8010 and 0x8010–0x8020 become 0x8000–0x8020, which keeps each list sorted and
  // disjoint.
  std::sort(list.begin(), list.end(),
            [](const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  std::vector<Span> merged;
  merged.reserve(list.size());
  for (const Span& s : list) {
    if (!merged.empty() && merged.back().end >= s.start)
      merged.back().end = std::max(merged.back().end, s.end);
    else
      merged.push_back(s);
  }
  list = std::move(merged);
}

std::optional<uint16_t> FreeSpace::take_first_fit(uint8_t bank, uint64_t size) {
  // A zero or over-32-bit request gets nothing.
  if (size == 0 || size > 0xFFFFFFFFull) return std::nullopt;
  auto it = banks.find(bank);
  if (it == banks.end()) return std::nullopt;
  std::vector<Span>& list = it->second;
  // Taking 6 bytes from 0x8000–0x8010 returns 0x8000 and leaves 0x8006–0x8010. An exact fit erases
  // the span, so no empty span remains.
  for (size_t i = 0; i < list.size(); ++i) {
    const uint64_t length = list[i].end - list[i].start;
    if (length < size) continue;
    const auto start = static_cast<uint16_t>(list[i].start);
    if (length == size)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else
      list[i].start += static_cast<uint32_t>(size);
    return start;
  }
  return std::nullopt;
}

std::vector<BankRange> claimed_ranges(Owner owner) {
  std::vector<BankRange> out;
  // One entry per row, in table order, unmerged.
  for (const FreeRange& row : FREE_SPACE)
    if (row.owner == owner) out.push_back({row.bank, row.start, row.end});
  return out;
}

std::map<Owner, FreeSpace> initial_reserved() {
  std::map<Owner, FreeSpace> reserved;
  // Rows of one owner and bank merge, but gaps stay, as between bank 5's 0x84E0–0x84F0 and
  // 0x84F4–0x8500.
  for (const FreeRange& row : FREE_SPACE) reserved[row.owner].free(row.bank, row.start, row.end);
  return reserved;
}

}  // namespace qn_rando::rom
