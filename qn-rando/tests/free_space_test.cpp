/*
 * Tests the vanilla free-space table and how Rom hands it out. FreeSpace keeps, per bank, sorted
 * spans that free merges. Owners order by kind, then by name. alloc_vanilla serves the current
 * writer, set by register_writer, from that writer's pool first and then from the same bank's
 * shared padding, never from reserved rows. Allocating reserves bytes without claiming them; a
 * later write_cpu claims them. claimed_ranges reads the static table rather than what is left
 * after allocations.
 */
#include "qn_rando/free_space.hpp"

#include <gtest/gtest.h>

#include "qn_rando/rom.hpp"

namespace qn_rando::rom {
namespace {

using Span = FreeSpace::Span;

// Builds a Rom from an all-zero body of the given size and takes value() directly, so from_body
// has to accept that size.
Rom fresh(size_t body_size = BODY_SIZE_8_BANKS) { return std::move(Rom::from_body(qn_util::Bytes(body_size, 0))).value(); }

TEST(FreeSpaceTable, RowLengths) {
  // Row lengths (end minus start) in table order. The first row's 5424 bytes are handed out whole
  // in bank 0 at 0xAA40 below, and 0xAA40 + 5424 = 0xBF70.
  const uint32_t lengths[FREE_SPACE.size()] = {5424, 48,  38,  13,  6,  6,  6,   6,   6,  6,  2816,
                                               2816, 64,  64,  45,  16, 13, 137, 244, 224, 21, 69,
                                               215,  70,  14,  16,  12, 22, 15,  31,  82,  96, 351};
  for (size_t i = 0; i < FREE_SPACE.size(); ++i) {
    const FreeRange& row = FREE_SPACE[i];
    EXPECT_EQ(row.end - row.start, lengths[i]) << "row " << i + 1;
    // Rows for bank 7, and only those, start at 0xC000 or above.
    EXPECT_EQ(row.bank == 7, row.start >= 0xC000) << "row " << i + 1;
  }
}

TEST(FreeSpaceTable, OwnersOrderByKindThenName) {
  // Owners compare first by kind, in the order shared, reserved, pool, and then by name. The same
  // name under two kinds gives two different owners.
  EXPECT_LT(Owner::shared(), Owner::reserved("a"));
  EXPECT_LT(Owner::reserved("z"), Owner::pool("a"));
  EXPECT_LT(Owner::pool("hints"), Owner::pool("items"));
  EXPECT_NE(Owner::reserved("hints"), Owner::pool("hints"));
}

// free sorts spans and merges touching or overlapping ones, while gaps stay separate. Empty or
// reversed ranges are dropped. The end is 32-bit, so a span may end at 0x10000.
TEST(FreeSpaceMerge, SortsMergesAndIgnoresEmptyRanges) {
  struct Case {
    std::vector<std::pair<uint16_t, uint32_t>> added;
    std::vector<Span> want;
  };
  const Case cases[] = {
      {{{0x8000, 0x8010}, {0x8010, 0x8020}}, {{0x8000, 0x8020}}},
      {{{0x9000, 0x9000}}, {}},
      {{{0x9010, 0x9000}}, {}},
      {{{0x8020, 0x8030}, {0x8000, 0x8010}}, {{0x8000, 0x8010}, {0x8020, 0x8030}}},
      {{{0x8000, 0x8040}, {0x8010, 0x8020}}, {{0x8000, 0x8040}}},
      {{{0x8000, 0x8010}, {0x8008, 0x8030}, {0x8030, 0x8031}}, {{0x8000, 0x8031}}},
      {{{0xFF00, 0x10000}, {0xFEFF, 0xFF00}}, {{0xFEFF, 0x10000}}},
  };
  for (const Case& c : cases) {
    FreeSpace space;
    for (const auto& [start, end] : c.added) space.free(4, start, end);
    const auto it = space.banks.find(4);
    // A bank where nothing was freed can lack a map entry, which reads as empty.
    const std::vector<Span> got = it == space.banks.end() ? std::vector<Span>{} : it->second;
    EXPECT_EQ(got, c.want);
  }
}

TEST(FreeSpaceAlloc, PoolFirstThenShared) {
  struct Step {
    const char* writer;  // nullptr: no current writer
    uint8_t bank;
    uint64_t size;
    int32_t want;  // -1: no space
  };
  struct Case {
    std::vector<Step> steps;
  };
  // For example, the qol writer in bank 7 gets 48 bytes at 0xD39A, is refused 40, gets 38 at
  // 0xFEAA, and is then refused even 1. A size of 0 fails, as does any size beyond the largest
  // span, including one above 32 bits.
  const Case cases[] = {
      // The hints pool of bank 4 is used up whole; bank 4 has no shared padding.
      {{{"hints", 4, 64, 0x9FC0}, {"hints", 4, 1, -1}}},
      {{{"qol", 0, 16, 0xAA40}, {"qol", 0, 16, 0xAA50}}},
      // Reserved rows are never handed out, not even to their own writer.
      {{{"palaces", 4, 10, -1}, {"overworld", 1, 1, -1}, {"asm_features", 0, 1, 0xAA40}}},
      {{{"qol", 7, 48, 0xD39A}, {"qol", 7, 40, -1}, {"qol", 7, 38, 0xFEAA}, {"qol", 7, 1, -1}}},
      {{{nullptr, 0, 5424, 0xAA40}, {nullptr, 0, 1, -1}}},
      {{{nullptr, 0, 0, -1}, {nullptr, 0, 5425, -1}, {nullptr, 0, 0x100000000ull, -1}}},
      // The pool is searched first, then the shared padding of the same bank.
      {{{"hints", 5, 60, 0xBF20}, {"hints", 5, 8, -1}, {"hints", 0, 8, 0xAA40}}},
  };
  for (const Case& c : cases) {
    Rom rom = fresh();
    for (const Step& s : c.steps) {
      if (s.writer != nullptr) rom.register_writer(s.writer);
      // A failure message names the requested size and the bank.
      const RandoResult<uint16_t> got = rom.alloc_vanilla(s.bank, s.size);
      if (s.want >= 0) {
        ASSERT_TRUE(got.ok()) << got.error().message();
        EXPECT_EQ(*got, s.want);
      } else {
        ASSERT_FALSE(got.ok()) << *got;
        EXPECT_EQ(got.error().message(), "ROM: no vanilla free space for " + std::to_string(s.size) +
                                              " bytes in bank " + std::to_string(s.bank));
      }
    }
  }
}

// In a 16-bank image, CPU bank 7 maps to PRG bank 15, the last one, so 0xD39A lands at 15 *
// PRG_BANK_SIZE + 0x139A.
TEST(FreeSpaceAlloc, ExactFitRemovesTheRangeAndFixedBankMapsToTheLastBank) {
  Rom rom = fresh(BODY_SIZE_16_BANKS);
  rom.register_writer("hints");
  ASSERT_EQ(*rom.alloc_vanilla(4, 64), 0x9FC0);
  // An exact fit leaves the pool's bank entry in place with an empty span list.
  EXPECT_EQ(rom.reserved.at(Owner::pool("hints")).banks.at(4), std::vector<Span>{});
  // Bank 0's shared padding is still whole, because the hints request was served from its pool.
  EXPECT_EQ(rom.reserved.at(Owner::shared()).banks.at(0), (std::vector<Span>{{0xAA40, 0xBF70}}));
  const uint16_t at = *rom.alloc_vanilla(7, 4);
  ASSERT_TRUE(rom.write_cpu(7, at, qn_util::Bytes{1, 2, 3, 4}).ok());
  EXPECT_EQ(rom.prg[15 * PRG_BANK_SIZE + (0xD39A - 0xC000)], 1);
  // Allocation itself owns nothing; the write claims.
  EXPECT_EQ(rom.prg_owner[15 * PRG_BANK_SIZE + (0xD39A - 0xC000)], 1);
  // Only the four bytes written are claimed; the byte just past them stays 0.
  EXPECT_EQ(rom.prg_owner[15 * PRG_BANK_SIZE + (0xD39E - 0xC000)], 0);
  // Banks 8 to 14 of a 16-bank image are nobody's space.
  for (uint8_t bank = 8; bank < 15; ++bank) EXPECT_FALSE(rom.alloc_vanilla(bank, 1).ok());
}

// Returns the table rows of exactly the given owner in row order, regardless of any Rom's
// allocations.
TEST(FreeSpaceClaimed, RowsOfExactlyThatOwnerInTableOrder) {
  const std::vector<BankRange> palaces = claimed_ranges(Owner::reserved("palaces"));
  ASSERT_EQ(palaces.size(), 19u);
  EXPECT_EQ(palaces.front(), (BankRange{4, 0x83DC, 0x8409}));
  EXPECT_EQ(palaces[5], (BankRange{4, 0x9EE0, 0x9FC0}));
  EXPECT_EQ(palaces.back(), (BankRange{5, 0xBDA1, 0xBF00}));
  EXPECT_EQ(claimed_ranges(Owner::pool("hints")).size(), 2u);
  EXPECT_TRUE(claimed_ranges(Owner::reserved("hints")).empty());
  EXPECT_EQ(claimed_ranges(Owner::reserved("asm_features")).size(), 7u);
  EXPECT_EQ(claimed_ranges(Owner::shared()).size(), 3u);

  Rom rom = fresh();
  rom.register_writer("hints");
  ASSERT_TRUE(rom.alloc_vanilla(4, 64).ok());
  EXPECT_EQ(claimed_ranges(Owner::pool("hints")).size(), 2u);  // the table, not what is left
}

}  // namespace
}  // namespace qn_rando::rom
