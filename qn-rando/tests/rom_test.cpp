/*
 * Tests the Rom image model. It checks how a headerless body splits into PRG and CHR, how a bank
 * number and CPU address map to a PRG offset, and the exact error text of reads and writes that
 * fall out of range. While a writer id is registered, every write stamps that id into the owner
 * arrays. Overwriting a byte owned by a different writer records a WriteConflict unless a
 * directional sharing rule allows it, and write_runs groups the owned bytes into runs. Most tests
 * start from all-zero images built by zero_rom and compare errors as strings through error_of.
 */
#include "qn_rando/rom.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qn_rando::rom {
namespace {

using qn_util::Bytes;

// Records a test failure with the message when from_body rejects the size; callers pass only the
// two accepted body sizes.
Rom zero_rom(size_t body_size) {
  RandoResult<Rom> r = Rom::from_body(Bytes(body_size, 0));
  if (!r) ADD_FAILURE() << r.error().message();
  return std::move(r).value();
}
Rom rom8() { return zero_rom(BODY_SIZE_8_BANKS); }
Rom rom16() { return zero_rom(BODY_SIZE_16_BANKS); }

template <class T>
std::string error_of(const T& result) {
  // Gives "<ok>" for a success, so a call that wrongly succeeds shows up as a string mismatch
  // rather than a crash.
  return result.ok() ? std::string("<ok>") : result.error().message();
}

TEST(RandoRom, FromBodySplitsPrgAndChr) {
  Bytes body(BODY_SIZE_16_BANKS, 0);
  // 16 banks of 16384 bytes make 262144 PRG bytes, and the remaining 131072 are CHR; an 8-bank
  // body of 262144 bytes splits into 131072 bytes of each.
  body[262143] = 0x11;  // last PRG byte of a 16-bank body
  body[262144] = 0x22;  // first CHR byte
  const RandoResult<Rom> rom = Rom::from_body(body);
  ASSERT_TRUE(rom.ok());
  EXPECT_EQ(rom->prg.size(), 262144u);
  EXPECT_EQ(rom->chr.size(), 131072u);
  EXPECT_EQ(rom->prg.back(), 0x11);
  EXPECT_EQ(rom->chr.front(), 0x22);
  EXPECT_EQ(rom->prg_owner.size(), rom->prg.size());
  EXPECT_EQ(rom->chr_owner.size(), rom->chr.size());
  // Writer 0 means no writer is registered, so writes made now record no ownership.
  EXPECT_EQ(rom->writer, 0);
  EXPECT_EQ(rom8().prg_banks(), 8u);

  // Zero, one byte short of the smaller size, 16 bytes over it, and one byte over the larger size
  // are all rejected with the same message.
  for (size_t size : {size_t{0}, size_t{262143}, size_t{262160}, size_t{393217}})
    EXPECT_EQ(error_of(Rom::from_body(Bytes(size, 0))),
              "ROM: unexpected ROM body size " + std::to_string(size) + " (want 262144 or 393216)");
}

TEST(RandoRom, CpuAddressMapping) {
  struct Case {
    bool sixteen;
    uint8_t bank;
    uint16_t addr;
    int64_t offset;  // -1: error below
    const char* error;
  };
  // The window $8000-$BFFF maps to bank * 0x4000 + (addr - 0x8000); for example bank 7 at $BFFF
  // gives 0x1C000 + 0x3FFF = 0x1FFFF. $C000-$FFFF always maps to the last bank (0x1C000 in 8
  // banks, 0x3C000 in 16), so the bank number is not checked there.
  const Case cases[] = {
      {false, 3, 0xC000, 0x1C000, ""},
      {true, 3, 0xC000, 0x3C000, ""},
      {false, 200, 0xFFFF, 0x1FFFF, ""},  // the fixed bank ignores the bank number
      {false, 0, 0x8000, 0, ""},
      {false, 7, 0xBFFF, 0x1FFFF, ""},
      {true, 15, 0x8000, 0x3C000, ""},
      {false, 8, 0x8000, -1, "ROM: bank 8 does not exist (PRG has 8 banks)"},
      {true, 16, 0xBFFF, -1, "ROM: bank 16 does not exist (PRG has 16 banks)"},
      {false, 0, 0x7FFF, -1, "ROM: $7FFF is not a PRG address"},
      {false, 0, 0x0000, -1, "ROM: $0000 is not a PRG address"},
  };
  const Rom r8 = rom8(), r16 = rom16();
  for (const Case& c : cases) {
    const Rom& rom = c.sixteen ? r16 : r8;
    const RandoResult<uint32_t> got = rom.cpu_offset(c.bank, c.addr);
    if (c.offset >= 0) {
      ASSERT_TRUE(got.ok()) << c.bank << " " << c.addr << ": " << error_of(got);
      EXPECT_EQ(*got, c.offset);
    } else {
      EXPECT_EQ(error_of(got), c.error);
      // read_cpu goes through the same mapping and reports the same error text.
      EXPECT_EQ(error_of(rom.read_cpu(c.bank, c.addr)), c.error);
    }
  }
}

TEST(RandoRom, ReadsAndTheirRangeErrors) {
  Rom rom = rom8();
  rom.prg[0x1C000] = 0x5A;
  rom.prg[0x1FFFF] = 0xA5;
  EXPECT_EQ(*rom.read_cpu(3, 0xC000), 0x5A);
  EXPECT_EQ(*rom.read(0x1FFFF), 0xA5);
  // The 8-bank PRG is 0x20000 bytes long, so its size itself is the first offset out of range.
  EXPECT_EQ(error_of(rom.read(0x20000)), "ROM: PRG offset 0x20000 out of range");
  ASSERT_TRUE(rom.read_slice(0x1FFFE, 2).ok());
  EXPECT_EQ(rom.read_slice(0x1FFFE, 2)->back(), 0xA5);
  // A zero-length slice that starts exactly at the end is accepted.
  EXPECT_TRUE(rom.read_slice(0x20000, 0).ok());
  EXPECT_EQ(error_of(rom.read_slice(0x1FFFF, 2)), "ROM: PRG range 0x1FFFF+2 out of range");
  // Offset plus length overflows here; the test expects an out-of-range error rather than a sum
  // that wraps around to a small value.
  EXPECT_EQ(error_of(rom.read_slice(0xFFFFFFFF, SIZE_MAX)),
            "ROM: PRG range 0xFFFFFFFF+" + std::to_string(SIZE_MAX) + " out of range");
}

TEST(RandoRom, FailedWritesChangeAndClaimNothing) {
  struct Case {
    uint8_t bank;
    uint16_t addr;
    size_t length;
    const char* error;
  };
  // $BFFF and $C000 are both valid addresses, but a single write may not cross from the switchable
  // window into the fixed one or run past $FFFF.
  const Case cases[] = {
      {0, 0xBFFF, 2, "ROM: write at $BFFF+2 crosses the bank window"},
      {0, 0xFFFF, 2, "ROM: write at $FFFF+2 crosses the bank window"},
      {0, 0x7FFF, 1, "ROM: $7FFF is not a PRG address"},
      {0, 0x7FFF, 2, "ROM: $7FFF is not a PRG address"},  // reaches $8000 but starts below it
      {9, 0x8000, 1, "ROM: bank 9 does not exist (PRG has 8 banks)"},
  };
  for (const Case& c : cases) {
    Rom rom = rom8();
    rom.register_writer("start");
    // The clone is a snapshot, so any partial write or stray ownership stamp from a failed call
    // would show up as a difference.
    const Rom before = rom.clone();
    EXPECT_EQ(error_of(rom.write_cpu(c.bank, c.addr, Bytes(c.length, 0xEE))), c.error);
    EXPECT_EQ(rom.prg, before.prg);
    EXPECT_EQ(rom.prg_owner, before.prg_owner);
  }
  Rom rom = rom8();
  rom.register_writer("start");
  // CHR is also 0x20000 bytes in an 8-bank image, so both writes overrun by one byte.
  EXPECT_EQ(error_of(rom.write(0x1FFFF, Bytes(2, 1))), "ROM: PRG write 0x1FFFF+2 out of range");
  EXPECT_EQ(error_of(rom.write_chr(0x1FFFF, Bytes(2, 1))), "ROM: CHR write 0x1FFFF+2 out of range");
  // Failed writes leave no owned bytes, so there are no runs.
  EXPECT_EQ(rom.write_runs(), std::vector<WriteRun>{});

  // One-byte writes at the last address of each window succeed; bank 0 at $BFFF is PRG offset
  // 0x3FFF, and it is stamped with id 1, the first registered writer.
  ASSERT_TRUE(rom.write_cpu(0, 0xBFFF, Bytes{0x42}).ok());
  ASSERT_TRUE(rom.write_cpu(0, 0xFFFF, Bytes{0x43}).ok());
  EXPECT_EQ(rom.prg[0x3FFF], 0x42);
  EXPECT_EQ(rom.prg[0x1FFFF], 0x43);
  EXPECT_EQ(rom.prg_owner[0x3FFF], 1);
}

TEST(RandoRom, ApplyAsmStopsAtTheFirstFailingChunk) {
  struct Chunk {
    uint16_t origin;
    Bytes bytes;
  };
  struct Assembled {
    std::vector<Chunk> chunks;
  };
  Rom rom = rom8();
  rom.register_writer("asm_features");
  // apply_asm accepts this locally defined shape: a list of chunks, each with a CPU origin and
  // bytes, written into the given bank.
  const Assembled patch{{{0x8000, {1, 2}}, {0xBFFF, {3, 4}}, {0x9000, {5}}}};
  // Chunks are written in order with no rollback, so the first chunk stays written, the second
  // fails at the window edge, and the third is never tried.
  EXPECT_EQ(error_of(rom.apply_asm(2, patch)), "ROM: write at $BFFF+2 crosses the bank window");
  EXPECT_EQ(rom.prg[2 * PRG_BANK_SIZE], 1);
  EXPECT_EQ(rom.prg[2 * PRG_BANK_SIZE + 0x1000], 0);  // after the failure: not written
}

TEST(RandoRom, WriterZeroRecordsNothing) {
  Rom rom = rom8();
  // Writer 0 still changes the bytes but records no owner, conflict or run.
  ASSERT_TRUE(rom.write(0x100, Bytes(16, 7)).ok());
  ASSERT_TRUE(rom.write_chr(0x100, Bytes(16, 7)).ok());
  EXPECT_EQ(rom.prg[0x10F], 7);
  EXPECT_EQ(rom.prg_owner, Bytes(rom.prg.size(), 0));
  EXPECT_EQ(rom.chr_owner, Bytes(rom.chr.size(), 0));
  EXPECT_TRUE(rom.conflicts.empty());
  EXPECT_TRUE(rom.write_runs().empty());
}

// Writes one byte as `first`, then as `then`, and reports whether a conflict was recorded.
bool conflicts_after(Rom rom, std::string_view first, std::string_view then, uint8_t bank, uint16_t addr) {
  // The Rom is taken by value, so each call starts from the fresh image the caller built.
  rom.register_writer(first);
  EXPECT_TRUE(rom.write_cpu(bank, addr, Bytes{1}).ok());
  rom.register_writer(then);
  EXPECT_TRUE(rom.write_cpu(bank, addr, Bytes{2}).ok());
  return !rom.conflicts.empty();
}

TEST(RandoRom, SharingRulesAreDirectional) {
  struct Case {
    const char* first;
    const char* then;
    uint8_t bank;
    uint16_t addr;
    bool conflict;
  };
  // Each rule lets one named writer overwrite another's bytes inside a half-open area. It works in
  // one direction only, so swapping the two writers, or using a third one, conflicts at the same
  // byte.
  const Case cases[] = {
      {"start", "spells", 5, 0xBAE8, false},
      {"start", "spells", 5, 0xBAE7, false},
      {"start", "spells", 5, 0xBAEF, true},  // end is exclusive
      {"spells", "start", 5, 0xBAE8, true},
      {"start", "stats", 5, 0xBAE8, true},
      {"spells", "stats", 0, 0x8D7B, false},
      {"spells", "stats", 0, 0x8DBA, false},
      {"stats", "spells", 0, 0x8D80, true},
      {"palaces", "items", 4, 0x83DC, false},
      {"palaces", "items", 4, 0x9EE0, false},
      {"palaces", "items", 4, 0x9FC0, true},  // the hints pool right after is not the palaces' space
      {"palaces", "hints", 4, 0x83DC, true},
      {"items", "palaces", 4, 0x83DC, true},
      {"palaces", "items", 4, 0x8409, true},
      {"palaces", "items", 5, 0xBDA1, false},
      {"start", "start", 0, 0x8000, false},  // a writer never conflicts with itself
  };
  for (const Case& c : cases) {
    // Every rule is checked on both image sizes, so the areas must resolve the same way whether
    // the fixed bank is bank 7 or bank 15.
    for (bool sixteen : {false, true})
      EXPECT_EQ(conflicts_after(sixteen ? rom16() : rom8(), c.first, c.then, c.bank, c.addr), c.conflict)
          << c.first << " then " << c.then << " at " << int{c.bank} << ":" << c.addr << (sixteen ? " (16)" : " (8)");
  }
}

TEST(RandoRom, ShareAreaContainment) {
  struct Case {
    ShareArea area;
    bool chr;
    uint32_t offset;
    bool inside;
  };
  // Offsets are PRG or CHR offsets, not CPU addresses; Window{3, 0x8000, 0x8001} covers only PRG
  // offset 3 * 16384 = 49152.
  const Case cases[] = {
      // A fixed-bank window names bank 7 of an 8-bank image and bank 15 of a 16-bank one.
      {Window{7, 0xC010, 0xC020}, false, 7 * 16384 + 0x10, true},
      {Window{7, 0xC010, 0xC020}, false, 15 * 16384 + 0x1F, true},
      {Window{7, 0xC010, 0xC020}, false, 15 * 16384 + 0x20, false},
      {Window{7, 0xC010, 0xC020}, true, 7 * 16384 + 0x10, false},
      {Window{3, 0x8000, 0x8001}, false, 3 * 16384, true},
      {Window{3, 0x8001, 0x8000}, false, 3 * 16384, false},  // reversed: covers nothing
      {ChrRange{0x100, 0x200}, true, 0x1FF, true},
      {ChrRange{0x100, 0x200}, true, 0x200, false},
      {ChrRange{0x100, 0x200}, false, 0x150, false},
      {OwnerSpace{"hints"}, false, 5 * 16384 + 0x3F20, true},  // a pool counts as the writer's space
      {OwnerSpace{"hints"}, true, 5 * 16384 + 0x3F20, false},
      {OwnerSpace{"qol"}, false, 0x2A40, false},  // shared padding belongs to nobody
  };
  // share_area_contains is a free function of area, CHR flag and offset; a Window or OwnerSpace
  // never matches CHR, and a ChrRange never matches PRG.
  for (const Case& c : cases) EXPECT_EQ(share_area_contains(c.area, c.chr, c.offset), c.inside) << c.offset;
}

TEST(RandoRom, ConflictsAreCappedAt64AndDisplayed) {
  Rom rom = rom8();
  rom.register_writer("start");
  // The second writer overwrites 70 bytes that the first one owns, which gives 70 candidate
  // conflicts.
  ASSERT_TRUE(rom.write(0x10, Bytes(70, 1)).ok());
  rom.register_writer("palaces");
  ASSERT_TRUE(rom.write(0x10, Bytes(70, 2)).ok());
  // Only the first 64 are kept, at offsets 0x10 through 0x4F, but ownership still moves for all 70
  // bytes.
  ASSERT_EQ(rom.conflicts.size(), 64u);
  EXPECT_EQ(rom.conflicts[0], (WriteConflict{"start", "palaces", 0x10, false}));
  EXPECT_EQ(rom.conflicts[0].message(), "PRG byte 0x10 written by start and then by palaces");
  EXPECT_EQ(rom.conflicts[63].offset, 0x10u + 63);
  EXPECT_EQ(rom.prg_owner[0x10 + 69], 2);  // the later writer takes every byte over

  Rom chr = rom8();
  // The owner array is set directly to an id that no register_writer call returned.
  chr.chr_owner[0xABC] = 9;  // an id without a name shows as "?"
  chr.register_writer("text");
  ASSERT_TRUE(chr.write_chr(0xABC, Bytes{2}).ok());
  ASSERT_EQ(chr.conflicts.size(), 1u);
  EXPECT_EQ(chr.conflicts[0].message(), "CHR byte 0xABC written by ? and then by text");
}

TEST(RandoRom, WriteRunsWalkPrgThenChr) {
  Rom rom = rom16();
  // register_writer hands out ids from 1 in first-registration order; calling it again with a
  // known name returns the same id.
  EXPECT_EQ(rom.register_writer("start"), 1);
  ASSERT_TRUE(rom.write(0, Bytes(4, 1)).ok());
  ASSERT_TRUE(rom.write_chr(0x20, Bytes(2, 1)).ok());
  EXPECT_EQ(rom.register_writer("palaces"), 2);
  ASSERT_TRUE(rom.write(4, Bytes(3, 1)).ok());
  // In a 16-bank image, bank 0 at $FFFE is the fixed bank, PRG offset 15 * 0x4000 + 0x3FFE =
  // 0x3FFFE.
  ASSERT_TRUE(rom.write_cpu(0, 0xFFFE, Bytes(2, 1)).ok());
  EXPECT_EQ(rom.register_writer("start"), 1);  // registered once, id kept
  ASSERT_TRUE(rom.write(2, Bytes(1, 1)).ok());
  const std::vector<WriteRun> runs = rom.write_runs();
  // Runs list PRG in offset order, then CHR. Neighbouring bytes with the same owner merge into one
  // run, so rewriting byte 2 as "start" leaves the run 0+4 unchanged.
  const std::vector<WriteRun> expected = {
      {"start", 0, 4, false},     {"palaces", 4, 3, false}, {"palaces", 0x3FFFE, 2, false},
      {"start", 0x20, 2, true},
  };
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(rom.conflicts.size(), 0u);
  EXPECT_EQ(rom.prg_owner[2], 1);
}

TEST(RandoRom, ClonesAreIndependent) {
  Rom rom = rom8();
  rom.register_writer("hints");
  Rom copy = rom.clone();
  ASSERT_TRUE(copy.write(0, Bytes{9}).ok());
  // The copy carries its own writer registry, allocation state and arrays.
  ASSERT_TRUE(copy.alloc_vanilla(4, 64).ok());
  EXPECT_EQ(copy.writer, 1);
  EXPECT_EQ(rom.prg[0], 0);
  EXPECT_EQ(rom.prg_owner[0], 0);
  // The original's first 64-byte allocation in bank 4 is still 0x9FC0, so allocating on the copy
  // did not use up the original's space.
  EXPECT_EQ(*rom.alloc_vanilla(4, 64), 0x9FC0);
}

TEST(RandoRom, PrgFromInes) {
  struct Case {
    bool sixteen;
    uint32_t file_offset;
    int64_t want;
  };
  // The 16-byte header is subtracted first; in a 16-bank image the last 8-bank bank moves to bank
  // 15, so file 0x2000F becomes 0x1FFFF and then 0x3C000 + 0x3FFF = 0x3FFFF, while lower banks
  // keep their offsets.
  const Case cases[] = {
      {true, 0x1C010, 0x3C000}, {false, 0x1C010, 0x1C000}, {true, 0x10, 0},        {true, 0x1C00F, 0x1BFFF},
      {true, 0x2000F, 0x3FFFF}, {true, 0x20010, -1},       {false, 0x0F, -1},      {false, 0, -1},
      {false, 0xFFFFFFFF, -1},
  };
  for (const Case& c : cases) {
    // Header bytes and any offset past the 8-bank PRG are rejected with the offset in upper-case
    // hex.
    const RandoResult<uint32_t> got = (c.sixteen ? rom16() : rom8()).prg_from_ines(c.file_offset);
    if (c.want >= 0)
      EXPECT_EQ(*got, c.want) << c.file_offset;
    else
      EXPECT_EQ(error_of(got), "ROM: file offset 0x" + qn_util::hex_upper(c.file_offset, 1) +
                                   " is not a vanilla PRG byte");
  }
}

}  // namespace
}  // namespace qn_rando::rom
