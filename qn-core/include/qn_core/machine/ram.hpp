#pragma once
// The console's 2 KiB of RAM, mirrored four times over $0000-$1FFF.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_core::ram {

inline constexpr size_t RAM_SIZE = 2048;

// The cell a CPU address below $2000 reaches: the RAM repeats every 2 KiB.
constexpr size_t cell_index(size_t addr) { return addr & (RAM_SIZE - 1); }

struct RamError {
  size_t wanted = RAM_SIZE;
  size_t given = 0;
  std::string message() const;
  friend bool operator==(const RamError&, const RamError&) = default;
};

struct Ram {
  std::array<uint8_t, RAM_SIZE> bytes{};

  // Exactly 2,048 bytes.
  static qn_util::Result<Ram, RamError> from_slice(qn_util::ByteView image);

  uint8_t& operator[](size_t i) { return bytes[i]; }
  uint8_t operator[](size_t i) const { return bytes[i]; }
  // The cell a CPU address (or a table base plus an index) reaches, through the mirrors.
  uint8_t& cell(size_t addr) { return bytes[cell_index(addr)]; }
  uint8_t cell(size_t addr) const { return bytes[cell_index(addr)]; }
  friend bool operator==(const Ram&, const Ram&) = default;
};

}  // namespace qn_core::ram
