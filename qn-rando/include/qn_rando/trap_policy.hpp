#pragma once
// Which native routines to switch off for a randomized image. A native routine is a port of
// the game's own fixed-bank code and knows nothing of bytes the randomizer changed there,
// so every trap whose code (or code it reaches) changed must leave the work to the ROM.
// Switching a trap off is always safe (the ROM code runs, only slower); a stale trap is not.
//
// Which bytes a trap covers is worked out from the user's own unrandomized fixed bank by
// walking the code from the trap address, rather than from a hand-kept routine table: the
// result is a pure function of (traps, input body, output body), so netplay peers agree.
// Each routine the walk passes through extends over the bytes after its last instruction up
// to the next routine, as its tables do. Where the walk cannot tell what the code reaches (an
// indirect jump through a pointer outside the bank, a return through a pushed address, a read
// through a pointer built to address the bank) the coverage is unknown, and the trap is
// switched off whenever anything in the bank changed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_rando::trap_policy {

inline constexpr uint32_t FIXED_BANK_SIZE = 16384;
inline constexpr uint16_t FIXED_BANK_CPU = 0xC000;
// A walk longer than this is not a routine the game has: its coverage is unknown.
inline constexpr uint32_t MAX_WALK_INSTRUCTIONS = 4096;

// Changed bytes that never matter to a native routine.
inline constexpr std::array<uint16_t, 20> UNTRAP_EXCEPTIONS = {
    0xC359, 0xC9EA, 0xC9EB, 0xC9EC, 0xC9ED, 0xCCB0, 0xCCC4, 0xCCCB, 0xDE0F, 0xDE19,
    0xDF9C, 0xDFA2, 0xDFA6, 0xDFAB, 0xDFB0, 0xDFB5, 0xE2FE, 0xE300, 0xE304, 0xE8A0,
};

struct Range {
  uint16_t start;
  uint32_t end;  // exclusive CPU address
  friend bool operator==(const Range&, const Range&) = default;
};

// The last 16 KiB bank of a 262,144- or 393,216-byte body; nothing for other lengths.
std::optional<qn_util::ByteView> fixed_bank(qn_util::ByteView body);

// $C000 + i for every index where the two banks differ, ascending.
std::vector<uint16_t> changed_fixed_bank_addrs(qn_util::ByteView old_bank, qn_util::ByteView new_bank);

// The fixed-bank bytes the trap at `addr` depends on, sorted and merged; nothing when the
// walk cannot tell (an opcode outside the official set, BRK, a runaway walk, and the cases
// above). `routine_starts` are addresses where other routines begin: no extent runs past one.
std::optional<std::vector<Range>> trap_coverage(uint16_t addr, qn_util::ByteView vanilla_bank,
                                                std::span<const uint16_t> routine_starts = {});

// The ascending, duplicate-free trap addresses to switch off. The traps, and every
// instruction the walk from any of them decodes, begin routines.
std::vector<uint16_t> untrap_list(std::span<const uint16_t> traps, qn_util::ByteView old_body,
                                  qn_util::ByteView new_body);

}  // namespace qn_rando::trap_policy
