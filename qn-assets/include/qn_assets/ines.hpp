#pragma once
// The iNES file form: a 16-byte header, an optional 512-byte trainer, the PRG banks and the
// CHR banks. The one place that writes a header and the one that reads one, for the ROM
// check, the machine's loader and the images the shell and the tests build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_assets::rom {

inline constexpr size_t INES_HEADER_SIZE = 16;
inline constexpr size_t INES_TRAINER_SIZE = 512;
inline constexpr size_t INES_PRG_BANK_SIZE = 16384;
inline constexpr size_t INES_CHR_BANK_SIZE = 8192;
// The game's mapper, the only one the machine has.
inline constexpr uint8_t MAPPER_MMC1 = 1;

using InesHeader = std::array<uint8_t, INES_HEADER_SIZE>;

// What a mapper-1 header says of the image behind it.
struct InesLayout {
  uint8_t prg_banks = 0;   // of 16 KiB
  uint8_t chr_banks = 0;   // of 8 KiB; none for a cartridge with CHR RAM
  bool vertical = false;   // vertical nametable mirroring, else horizontal
  bool trainer = false;    // 512 bytes before the PRG banks
  friend bool operator==(const InesLayout&, const InesLayout&) = default;
};

// The header of a mapper-1 image: the magic, the bank counts, the flags; the rest zero.
InesHeader ines_header(const InesLayout& layout);

// True when the bytes begin with the magic "NES" $1A.
bool has_ines_magic(qn_util::ByteView bytes);

// Everything after the first 16 bytes when the input starts with the magic and is at least
// 16 bytes long; otherwise the input unchanged.
qn_util::ByteView strip_ines_header(qn_util::ByteView bytes);

struct InesError {
  enum class Kind : uint8_t { ShortHeader, NoMagic, Mapper, Truncated, ZeroPrg };
  Kind kind = Kind::ShortHeader;
  uint8_t mapper = 0;  // Mapper

  std::string message() const;
  friend bool operator==(const InesError&, const InesError&) = default;
};

// A mapper-1 image as its header lays it out; the banks are views into the file. Bytes past
// the declared banks are ignored.
struct InesImage {
  InesLayout layout;
  qn_util::ByteView prg;
  qn_util::ByteView chr;
};

// The file read as a mapper-1 image with at least one PRG bank. What the banks hold is not
// looked at here.
qn_util::Result<InesImage, InesError> read_ines(qn_util::ByteView file);

// What follows a header (the trainer when the layout has one, then the PRG and CHR banks) read
// as `layout` lays it out, for a body whose header was read already or never written: at
// least one PRG bank, and the banks all there.
qn_util::Result<InesImage, InesError> read_ines_body(qn_util::ByteView body, const InesLayout& layout);

}  // namespace qn_assets::rom
