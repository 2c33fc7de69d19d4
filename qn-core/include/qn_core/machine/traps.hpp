#pragma once
// Native routines bound to the CPU addresses of ROM routines ("traps"), the log of fired
// traps, and the kit with which a native routine runs ROM code itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qn_core::game {
struct Game;
}

namespace qn_core::traps {

// Routines one firing runs when each continues into the next; beyond this the firing fails
// with "instruction budget exhausted" at the address it reached.
inline constexpr size_t MAX_TRAP_CHAIN = 1024;
// Firings open one inside another: a routine that fires a trap itself, or runs ROM code that
// fires one. Each is a host call frame; the game's own routines go a few deep, and crafted code
// can lead a routine back into itself without end. Beyond this the innermost firing fails with
// "instruction budget exhausted" at its address.
inline constexpr unsigned MAX_TRAP_NESTING = 64;

using Handler = void (*)(game::Game&);

struct TrapInfo {
  std::string_view name;  // the ROM routine's label; static text
  Handler handler = nullptr;
  uint64_t cycles = 0;  // added after the handler returns
  uint16_t addr = 0;
  std::optional<uint8_t> bank;  // identification only; never consulted when firing

  friend bool operator==(const TrapInfo&, const TrapInfo&) = default;
};

// One bit per CPU address.
class AddressSet {
 public:
  bool contains(uint16_t addr) const { return (words_[addr >> 6] >> (addr & 63)) & 1; }
  void set(uint16_t addr, bool on) {
    const uint64_t bit = uint64_t{1} << (addr & 63);
    words_[addr >> 6] = on ? (words_[addr >> 6] | bit) : (words_[addr >> 6] & ~bit);
  }
  friend bool operator==(const AddressSet&, const AddressSet&) = default;

 private:
  std::array<uint64_t, 1024> words_{};
};

// Address -> native routine, with the set of addresses left to ROM code and the master switch.
// The interpreter asks `is_trapped` on every JSR and JMP and the frame runner before every
// instruction, so the answer is kept precomputed in a bitmap.
class TrapTable {
 public:
  bool is_trapped(uint16_t addr) const { return enabled_ && live_.contains(addr); }
  // The entry registered at `addr`, whatever `enabled` and the untrapped set say.
  const TrapInfo* get(uint16_t addr) const;
  // Registers `info` at info.addr and hands back the entry it replaces.
  std::optional<TrapInfo> insert(TrapInfo info);
  std::optional<TrapInfo> remove(uint16_t addr);
  // All entries, unordered.
  const std::unordered_map<uint16_t, TrapInfo>& entries() const { return map_; }
  size_t size() const { return map_.size(); }

  bool is_untrapped(uint16_t addr) const { return untrapped_.contains(addr); }
  const AddressSet& untrapped() const { return untrapped_; }
  void set_untrapped(uint16_t addr, bool on);
  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }

 private:
  void refresh(uint16_t addr) { live_.set(addr, map_.count(addr) != 0 && !untrapped_.contains(addr)); }

  std::unordered_map<uint16_t, TrapInfo> map_;
  AddressSet untrapped_;
  AddressSet live_;  // registered and not untrapped
  bool enabled_ = true;
};

// One fired trap. The name is the entry's static label, so a record copies no text.
struct TrapRecord {
  std::string_view name;
  uint16_t addr = 0;
  uint64_t frame = 0;
  friend bool operator==(const TrapRecord&, const TrapRecord&) = default;
};

// The last 64 fired traps, oldest first.
class TrapLog {
 public:
  static constexpr size_t CAPACITY = 64;

  void push(uint16_t addr, std::string_view name, uint64_t frame);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // i = 0 is the oldest record held.
  const TrapRecord& operator[](size_t i) const { return ring_[(start_ + i) % CAPACITY]; }
  const TrapRecord& back() const { return (*this)[size_ - 1]; }
  void clear() {
    start_ = 0;
    size_ = 0;
  }

 private:
  std::array<TrapRecord, CAPACITY> ring_{};
  size_t start_ = 0;
  size_t size_ = 0;
};

// --- running ROM code from a native routine ---
//
// ROM code run here that faults, or that does not close its frame within ROM_CALL_LIMIT (or
// what the frame has left of its budget), does not stop the program: crafted save states and battery RAM can drive
// the game there. The error is left in `Game::trap_fault`; the trap firing that is under way
// turns it into the failure of its instruction, so the frame ends as for any interpreter
// fault. Once a fault is pending these calls run nothing more.

// Runs ROM code at `target` as part of a native routine until the stack pointer returns to
// `marker` (its value before the routine's return address was pushed). When the frame is
// already closed, sets `continue_at` instead, so the caller's own firing continues there.
void continue_in_frame(game::Game& game, uint16_t target, uint8_t marker);

// Calls a native routine body where the ROM routine makes a JSR at `jsr_addr`: pushes the
// return address that JSR would, runs the body, and follows a `continue_at` it sets as ROM
// code. Adds no cycles.
void inner_jsr_frame(game::Game& game, uint16_t jsr_addr, Handler body);

}  // namespace qn_core::traps
