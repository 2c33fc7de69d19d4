#include "qn_rando/trap_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qn_rando::trap_policy {
namespace {

using qn_util::Bytes;

constexpr size_t kBody = 262144;
constexpr size_t kFixed = 0x1C000;

// A body whose fixed bank is RTS everywhere but where code is put.
struct Body {
  Bytes bytes = Bytes(kBody, 0x60);
  void put(uint16_t addr, std::initializer_list<uint8_t> code) {
    std::copy(code.begin(), code.end(), bytes.begin() + static_cast<ptrdiff_t>(kFixed + addr - 0xC000));
  }
  Bytes with(std::initializer_list<uint16_t> addrs) const {
    Bytes out = bytes;
    for (uint16_t a : addrs) out[kFixed + a - 0xC000] ^= 0x01;
    return out;
  }
};

Body sample() {
  Body b;
  b.put(0xC000, {0x20, 0x00, 0xC1,    // JSR $C100
                 0xBD, 0x00, 0xD4,    // LDA $D400,X (a table)
                 0xAD, 0x00, 0xD6,    // LDA $D600
                 0x60});              // RTS
  b.put(0xC100, {0xA9, 0x01,          // LDA #1
                 0xD0, 0x03,          // BNE $C107
                 0x4C, 0x00, 0xC3,    // JMP $C300
                 0x4C, 0x00, 0xC2});  // $C107: JMP $C200
  b.put(0xC300, {0xEA, 0xEA});        // NOP NOP, then the RTS at $C302 ends it
  b.put(0xC400, {0xA9, 0x00});        // falls through into $C402
  b.put(0xC402, {0xE8, 0x60});
  b.put(0xC500, {0x6C, 0x10, 0xC5});  // JMP ($C510)
  b.put(0xC510, {0x20, 0xC5});        // the pointer: $C520
  b.put(0xC520, {0xE8, 0x60});        // INX RTS
  b.put(0xD380, {0xB9, 0x90, 0xD3, 0x60});  // LDA $D390,Y: a table reaching the padding
  b.put(0xE000, {0xEA, 0x00});        // BRK: the walk cannot tell
  b.put(0xE100, {0xEA, 0x02});        // an opcode outside the official set
  b.put(0xFE80, {0xE8, 0x60});        // INX RTS, then its data up to the padding at $FEAA
  return b;
}

std::vector<uint16_t> untrap(const Body& b, std::initializer_list<uint16_t> changes, std::vector<uint16_t> traps) {
  return untrap_list(traps, b.bytes, b.with(changes));
}

TEST(TrapPolicy, ChangesReachTheTrapsWhoseCodeOrTablesHoldThem) {
  const Body b = sample();
  struct Case {
    const char* what;
    std::vector<uint16_t> changes;
    std::vector<uint16_t> want;
  };
  const Case cases[] = {
      {"nothing changed", {}, {}},
      {"$C359 alone", {0xC359}, {}},
      {"only never-mattering addresses", {0xC9EA, 0xE8A0, 0xDFB5}, {}},
      {"an operand byte of the trap itself", {0xC001}, {0xC000}},
      {"the trap's data after its RTS", {0xC00A, 0xC0FF}, {0xC000}},
      {"a called routine's branch arm", {0xC108}, {0xC000, 0xC100}},
      {"the other branch arm's jump target", {0xC301}, {0xC000, 0xC100, 0xC300}},
      {"a jump target's final RTS", {0xC200}, {0xC000, 0xC100}},
      {"the data after a jump target", {0xC2FF}, {0xC000, 0xC100}},
      {"a byte of an indexed table", {0xD4FF}, {0xC000}},
      {"past an indexed table's reach", {0xD500}, {}},
      {"a byte an absolute operand names", {0xD600}, {0xC000}},
      {"the next byte after it", {0xD601}, {}},
      {"fall-through into the next routine", {0xC403}, {0xC400}},
      {"the pointer of an indirect jump", {0xC511}, {0xC500}},
      {"the routine the pointer names", {0xC521}, {0xC500}},
      {"the gap just before the padding", {0xD399}, {0xD380}},
      {"inside the padding $D39A-$D3C9", {0xD39A, 0xD3B0, 0xD3C9}, {}},
      {"a routine's data up to the padding", {0xFEA9}, {0xFE80}},
      {"inside the padding $FEAA-$FECF", {0xFEAA, 0xFECF}, {}},
      {"a byte no routine reaches", {0xF000, 0xFED0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(untrap_list(std::vector<uint16_t>{0xC000, 0xC100, 0xC300, 0xC400, 0xC500, 0xD380, 0xFE80}, b.bytes,
                          [&] {
                            Bytes out = b.bytes;
                            for (uint16_t a : c.changes) out[kFixed + a - 0xC000] ^= 0x01;
                            return out;
                          }()),
              c.want);
  }
}

TEST(TrapPolicy, UnknownCoverageUntrapsOnAnyChange) {
  Body b = sample();
  // 4,097 NOPs in a row: longer than any routine of the game.
  std::fill_n(b.bytes.begin() + static_cast<ptrdiff_t>(kFixed + 0x1000), 4097, 0xEA);
  const std::vector<uint16_t> traps = {0xE000, 0xE100, 0xD000, 0xC300};
  EXPECT_EQ(untrap_list(traps, b.bytes, b.with({0xF800})), (std::vector<uint16_t>{0xD000, 0xE000, 0xE100}));
  EXPECT_EQ(untrap_list(traps, b.bytes, b.with({0xC359})), std::vector<uint16_t>{});
  EXPECT_FALSE(trap_coverage(0xE000, *fixed_bank(b.bytes)));
  EXPECT_FALSE(trap_coverage(0xD000, *fixed_bank(b.bytes)));
}

// Flow the walk cannot follow, each case a small bank with the trap at $C000: its coverage
// is unknown, so a change anywhere in the bank (here $F800, which no routine reaches) switches
// it off. The cases beside them are followed and stay on.
TEST(TrapPolicy, UnresolvedJumpsPushedReturnsAndBuiltPointersAreUnknown) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, Bytes>> code;
    bool unknown;
  };
  const Case cases[] = {
      {"an indirect jump through a RAM pointer", {{0xC000, {0x6C, 0x00, 0x03}}}, true},
      {"an indirect jump through a switchable-bank pointer", {{0xC000, {0x6C, 0x00, 0x80}}}, true},
      {"an indirect jump through a pointer in the bank", {{0xC000, {0x6C, 0x10, 0xC0}}, {0xC010, {0x20, 0xC0}}}, false},
      {"a dispatch through a pushed return address",
       {{0xC000, {0xA9, 0xC1, 0x48, 0xA9, 0xFF, 0x48, 0x60}}}, true},  // LDA #$C1 PHA LDA #$FF PHA RTS
      {"pushes pulled again before the RTS", {{0xC000, {0x48, 0x08, 0x28, 0x68, 0x60}}}, false},
      {"a routine that pulls its return address and pushes another",  // to return past inline data
       {{0xC000, {0x68, 0x18, 0x69, 0x02, 0xAA, 0x68, 0x69, 0x00, 0x48, 0x8A, 0x48, 0x60}}}, true},
      {"a dispatch in a called routine", {{0xC000, {0x20, 0x10, 0xC0, 0x60}}, {0xC010, {0x48, 0x48, 0x60}}}, true},
      {"a stack that differs by the road taken",  // BCC to a PHA; both roads jump to one RTS
       {{0xC000, {0x90, 0x03, 0x4C, 0x0A, 0xC0, 0x48, 0x4C, 0x0A, 0xC0}}, {0xC00A, {0x60}}}, true},
      {"a read through a pointer built to the bank",  // LDA #$00 STA $10 LDA #$D0 STA $11 LDY #0 LDA ($10),Y
       {{0xC000, {0xA9, 0x00, 0x85, 0x10, 0xA9, 0xD0, 0x85, 0x11, 0xA0, 0x00, 0xB1, 0x10, 0x60}}}, true},
      {"the high byte from X", {{0xC000, {0xA2, 0xE0, 0x86, 0x11, 0xB1, 0x10, 0x60}}}, true},
      {"the high byte moved through Y", {{0xC000, {0xA9, 0xC4, 0xA8, 0x8C, 0x11, 0x00, 0xB1, 0x10, 0x60}}}, true},
      {"the pointer built in a called routine",
       {{0xC000, {0x20, 0x10, 0xC0, 0xA1, 0x20, 0x60}}, {0xC010, {0xA9, 0xBF, 0x85, 0x31, 0x60}}}, true},
      {"a pointer built to a switchable bank", {{0xC000, {0xA9, 0xBE, 0x85, 0x11, 0xB1, 0x10, 0x60}}}, false},
      {"a store through a pointer built to the bank", {{0xC000, {0xA9, 0xD0, 0x85, 0x11, 0x91, 0x10, 0x60}}}, false},
      {"a read through another pointer", {{0xC000, {0xA9, 0xD0, 0x85, 0x11, 0xB1, 0x20, 0x60}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body b;
    for (const auto& [at, bytes] : c.code)
      std::copy(bytes.begin(), bytes.end(), b.bytes.begin() + static_cast<ptrdiff_t>(kFixed + at - 0xC000));
    EXPECT_EQ(!trap_coverage(0xC000, *fixed_bank(b.bytes)), c.unknown);
    EXPECT_EQ(untrap(b, {0xF800}, {0xC000}), c.unknown ? std::vector<uint16_t>{0xC000} : std::vector<uint16_t>{});
  }
}

TEST(TrapPolicy, AnIndirectJumpAtAPageEndTakesItsHighByteFromThePagesStart) {
  // JMP ($C1FF) reads $C1FF and $C100, as the processor does, and goes on at $D000.
  Body b;
  b.put(0xC080, {0x6C, 0xFF, 0xC1});
  b.put(0xC1FF, {0x00});
  b.put(0xC100, {0xD0});
  b.put(0xD000, {0xE8, 0x60});
  const std::vector<uint16_t> starts = {0xC090, 0xC200, 0xD100};
  const auto cov = trap_coverage(0xC080, *fixed_bank(b.bytes), starts);
  ASSERT_TRUE(cov);
  EXPECT_EQ(*cov, (std::vector<Range>{{0xC080, 0xC090}, {0xC100, 0xC101}, {0xC1FF, 0xC200}, {0xD000, 0xD100}}));
}

TEST(TrapPolicy, TrapsBelowTheFixedBankDuplicatesAndOtherBodies) {
  const Body b = sample();
  EXPECT_EQ(untrap(b, {0xC001}, {0x8000, 0xC000, 0xBFFF, 0xC000}), std::vector<uint16_t>{0xC000});
  EXPECT_EQ(trap_coverage(0x9000, *fixed_bank(b.bytes)), (std::vector<Range>{{0x9000, 0x9001}}));
  const Bytes small(kBody - 1, 0x60);
  const Bytes small2(kBody - 1, 0x61);
  EXPECT_TRUE(untrap_list(std::vector<uint16_t>{0xC000}, small, small2).empty());
  Bytes big(393216, 0x60), big2 = big;
  big2[0x3C000] = 0x00;
  EXPECT_EQ(untrap_list(std::vector<uint16_t>{0xC000}, big, big2), std::vector<uint16_t>{0xC000});
  EXPECT_EQ(changed_fixed_bank_addrs(*fixed_bank(big), *fixed_bank(big2)), std::vector<uint16_t>{0xC000});
  EXPECT_FALSE(fixed_bank(small));
}

TEST(TrapPolicy, CoverageIsSortedMergedAndRunsToTheNextRoutine) {
  const Body b = sample();
  // The routine and its data up to where the next routine begins.
  const std::vector<uint16_t> starts = {0xC400, 0xC480};
  auto cov = trap_coverage(0xC400, *fixed_bank(b.bytes), starts);
  ASSERT_TRUE(cov);
  EXPECT_EQ(*cov, (std::vector<Range>{{0xC400, 0xC480}}));
  cov = trap_coverage(0xC000, *fixed_bank(b.bytes), starts);
  ASSERT_TRUE(cov);
  EXPECT_EQ(*cov, (std::vector<Range>{{0xC000, 0xC400}, {0xD400, 0xD500}, {0xD600, 0xD601}}));
}

// Random banks of routines laid out as the game's are (rows with calls, jumps and
// fall-through, gaps of BRK between them) and one random changed instruction byte: every
// trap whose routines, followed through calls and fall-through, hold it is switched off.
TEST(TrapPolicy, PropertyEveryTrapReachingAChangedInstructionIsSwitchedOff) {
  enum Kind : uint8_t { LoadImm, StoreZp, StoreAbs, BranchOver, Call, Return, Jump, FallThrough };
  struct Instr {
    Kind kind;
    size_t callee = 0;
  };
  const auto length = [](Kind k) -> uint16_t {
    switch (k) {
      case StoreAbs: case Call: case Jump: return 3;
      case BranchOver: return 3;  // BNE +1 and the INX it skips
      case Return: return 1;
      case FallThrough: return 0;
      default: return 2;
    }
  };
  std::mt19937 gen(1234);
  for (int round = 0; round < 300; ++round) {
    const size_t n = 2 + gen() % 24;
    std::vector<std::vector<Instr>> code(n);
    for (size_t i = 0; i < n; ++i) {
      const int count = 1 + static_cast<int>(gen() % 8);
      for (int k = 0; k < count; ++k) {
        const unsigned pick = gen() % 6;
        code[i].push_back(pick < 4 ? Instr{static_cast<Kind>(pick)} : Instr{Call, gen() % n});
      }
      const unsigned end = gen() % 3;
      code[i].push_back(end == 0 ? Instr{Return} : end == 1 || i + 1 == n ? Instr{Jump, gen() % n} : Instr{FallThrough});
    }
    std::vector<uint16_t> start(n), len(n);
    uint32_t at = 0xC000 + gen() % 16;
    for (size_t i = 0; i < n; ++i) {
      start[i] = static_cast<uint16_t>(at);
      for (const Instr& in : code[i]) len[i] = static_cast<uint16_t>(len[i] + length(in.kind));
      at += len[i];
      if (code[i].back().kind != FallThrough) at += gen() % 40;
    }
    Body b;
    std::fill(b.bytes.begin() + kFixed, b.bytes.begin() + kFixed + 0x4000, 0x00);
    for (size_t i = 0; i < n; ++i) {
      Bytes out;
      for (const Instr& in : code[i]) {
        const auto lo = static_cast<uint8_t>(start[in.callee]), hi = static_cast<uint8_t>(start[in.callee] >> 8);
        switch (in.kind) {
          case LoadImm: out.insert(out.end(), {0xA9, static_cast<uint8_t>(gen())}); break;
          case StoreZp: out.insert(out.end(), {0x85, 0x10}); break;
          case StoreAbs: out.insert(out.end(), {0x8D, 0x00, 0x03}); break;
          case BranchOver: out.insert(out.end(), {0xD0, 0x01, 0xE8}); break;
          case Call: out.insert(out.end(), {0x20, lo, hi}); break;
          case Jump: out.insert(out.end(), {0x4C, lo, hi}); break;
          case Return: out.push_back(0x60); break;
          case FallThrough: break;
        }
      }
      std::copy(out.begin(), out.end(), b.bytes.begin() + static_cast<ptrdiff_t>(kFixed + start[i] - 0xC000));
    }

    const size_t hit = gen() % n;
    const auto changed = static_cast<uint16_t>(start[hit] + gen() % len[hit]);
    if (std::ranges::find(UNTRAP_EXCEPTIONS, changed) != UNTRAP_EXCEPTIONS.end()) continue;
    const std::vector<uint16_t> off = untrap_list(start, b.bytes, b.with({changed}));

    for (size_t t = 0; t < n; ++t) {
      std::vector<bool> seen(n);
      std::vector<size_t> work{t};
      bool reaches = false;
      while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        if (seen[i]) continue;
        seen[i] = true;
        reaches |= i == hit;
        for (const Instr& in : code[i])
          if (in.kind == Call || in.kind == Jump) work.push_back(in.callee);
        if (code[i].back().kind == FallThrough) work.push_back(i + 1);
      }
      if (reaches) {
        EXPECT_NE(std::ranges::find(off, start[t]), off.end())
            << "round " << round << ": trap $" << std::hex << start[t] << " reaches $" << changed;
      }
    }
  }
}

}  // namespace
}  // namespace qn_rando::trap_policy
