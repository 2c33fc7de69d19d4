#pragma once
// Stretches of PRG padding the game never reads, and who may put new code or data there.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace qn_rando::rom {

// Who may use a stretch of free space. Ordered by kind, then by name, so maps keyed by
// it iterate the same way everywhere.
struct Owner {
  enum class Kind : uint8_t {
    Shared,    // padding any writer may allocate from
    Reserved,  // set aside for one writer, used at fixed addresses; never allocated
    Pool,      // a writer's own pool, searched before the shared padding
  };
  Kind kind = Kind::Shared;
  std::string_view name;  // the writer (step) name; empty for Shared

  static constexpr Owner shared() { return {Kind::Shared, {}}; }
  static constexpr Owner reserved(std::string_view writer) { return {Kind::Reserved, writer}; }
  static constexpr Owner pool(std::string_view writer) { return {Kind::Pool, writer}; }

  friend constexpr bool operator==(const Owner&, const Owner&) = default;
  friend constexpr auto operator<=>(const Owner&, const Owner&) = default;
};

struct FreeRange {
  Owner owner;
  std::string_view why;
  uint8_t bank;    // 7 is the fixed bank whatever the image size
  uint16_t start;  // CPU address
  uint32_t end;    // CPU address, exclusive; may be $10000 in the fixed bank
};

// One row of `claimed_ranges`.
struct BankRange {
  uint8_t bank;
  uint16_t start;
  uint32_t end;
  friend bool operator==(const BankRange&, const BankRange&) = default;
};

// Free CPU address ranges per PRG bank, sorted by start, merged so that none overlap or touch.
struct FreeSpace {
  struct Span {
    uint32_t start;
    uint32_t end;  // exclusive
    friend bool operator==(const Span&, const Span&) = default;
  };
  std::map<uint8_t, std::vector<Span>> banks;

  // An empty or reversed range adds nothing.
  void free(uint8_t bank, uint16_t start, uint32_t end);
  // The first range of the bank that holds `size` bytes is cut from its front.
  std::optional<uint16_t> take_first_fit(uint8_t bank, uint64_t size);

  friend bool operator==(const FreeSpace&, const FreeSpace&) = default;
};

extern const std::array<FreeRange, 33> FREE_SPACE;

// The static table's rows of exactly that owner, in table order (not what is still free).
std::vector<BankRange> claimed_ranges(Owner owner);

// The map a fresh image starts from: every row of FREE_SPACE under its owner.
std::map<Owner, FreeSpace> initial_reserved();

}  // namespace qn_rando::rom
