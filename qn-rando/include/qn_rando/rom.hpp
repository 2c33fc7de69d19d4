#pragma once
// The cartridge image the randomizer rewrites. Besides the bytes it records which step
// ("writer") last wrote every byte: two steps writing one byte is a generator defect,
// recorded as a conflict unless a sharing rule allows it, and refused after the step.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/free_space.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::rom {

inline constexpr uint32_t PRG_BANK_SIZE = 16384;
inline constexpr uint32_t CHR_BANK_SIZE = 8192;
inline constexpr size_t BODY_SIZE_8_BANKS = 262144;
inline constexpr size_t BODY_SIZE_16_BANKS = 393216;
inline constexpr size_t MAX_CONFLICTS = 64;

struct WriteConflict {
  std::string first;   // the writer that owned the byte
  std::string second;  // the writer that wrote it again
  uint32_t offset = 0;
  bool chr = false;

  std::string message() const;
  friend bool operator==(const WriteConflict&, const WriteConflict&) = default;
};

struct WriteRun {
  std::string writer;
  uint32_t offset = 0;
  uint32_t length = 0;
  bool chr = false;
  friend bool operator==(const WriteRun&, const WriteRun&) = default;
};

// Where a sharing rule applies.
struct Window {  // PRG bank and CPU addresses, end exclusive
  uint8_t bank;
  uint16_t start;
  uint32_t end;
};
struct ChrRange {  // CHR offsets, end exclusive
  uint32_t start;
  uint32_t end;
};
struct OwnerSpace {  // every free-space row reserved for or pooled to this writer
  std::string_view writer;
};
using ShareArea = std::variant<Window, ChrRange, OwnerSpace>;

// Allows `then` to write a byte inside `area` after `first` wrote it (never the reverse).
struct SharedWrite {
  ShareArea area;
  std::string_view first;
  std::string_view then;
  std::string_view why;
};

extern const std::array<SharedWrite, 10> SHARED_WRITES;

bool share_area_contains(const ShareArea& area, bool chr, uint32_t offset);

bool shared_write_allowed(bool chr, uint32_t offset, std::string_view first, std::string_view then);

struct Rom {
  qn_util::Bytes prg;                    // 8 or 16 banks of 16 KiB
  qn_util::Bytes chr;                    // 16 banks of 8 KiB
  std::vector<std::string> writers;      // writer id = position + 1
  qn_util::Bytes prg_owner;              // writer id per PRG byte; 0 = untouched
  qn_util::Bytes chr_owner;              // writer id per CHR byte
  std::vector<WriteConflict> conflicts;  // at most MAX_CONFLICTS
  std::map<Owner, FreeSpace> reserved;   // free space still available
  uint8_t writer = 0;                    // current writer id; 0 records nothing

  static RandoResult<Rom> from_body(qn_util::ByteView body);

  // An independent deep copy, current writer included.
  Rom clone() const { return *this; }

  uint32_t prg_banks() const { return static_cast<uint32_t>(prg.size() / PRG_BANK_SIZE); }

  // $8000-$BFFF is `bank`; $C000-$FFFF is always the last bank.
  RandoResult<uint32_t> cpu_offset(uint8_t bank, uint16_t addr) const;
  RandoResult<uint8_t> read(uint32_t offset) const;
  RandoResult<std::span<const uint8_t>> read_slice(uint32_t offset, size_t length) const;
  RandoResult<uint8_t> read_cpu(uint8_t bank, uint16_t addr) const;

  // Writes copy the bytes and claim them for the current writer; a failed write changes
  // and claims nothing.
  RandoStatus write(uint32_t offset, qn_util::ByteView bytes);
  RandoStatus write_cpu(uint8_t bank, uint16_t addr, qn_util::ByteView bytes);
  RandoStatus write_chr(uint32_t offset, qn_util::ByteView bytes);

  // Records ownership of bytes already changed directly. The range must lie inside the image.
  void claim(bool chr, uint32_t offset, size_t length);

  // Writes every chunk of an assembled patch (a `chunks` list of `origin` + `bytes`) into
  // `bank`, in order; the first failing chunk ends it and later chunks are not written.
  template <class Assembled>
  RandoStatus apply_asm(uint8_t bank, const Assembled& assembled) {
    for (const auto& chunk : assembled.chunks) {
      RandoStatus r = write_cpu(bank, chunk.origin, chunk.bytes);
      if (!r) return r;
    }
    return qn_util::Status{};
  }

  // PRG offset of a byte given by its offset in the vanilla game's iNES file, so that
  // fixed-bank data is found in the last bank of a 16-bank image too.
  RandoResult<uint32_t> prg_from_ines(uint32_t file_offset) const;

  // `size` bytes from the current writer's pool, then from the shared padding; first fit.
  RandoResult<uint16_t> alloc_vanilla(uint8_t bank, uint64_t size);

  // Registers a writer name (once) and makes it current; returns its id.
  uint8_t register_writer(std::string_view name);

  // Maximal runs of one named writer, all PRG runs by offset, then all CHR runs.
  std::vector<WriteRun> write_runs() const;

 private:
  std::string_view writer_name(uint8_t id) const;
};

}  // namespace qn_rando::rom
