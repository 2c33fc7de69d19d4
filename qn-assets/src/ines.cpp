/*
 * Writes and reads the 16-byte iNES header and slices a ROM image into its banks. ines_header
 * always declares the MMC1 mapper. read_ines checks length, magic and mapper, rebuilds an
 * InesLayout from bytes 4-6 and passes the rest to read_ines_body. read_ines_body returns PRG and
 * CHR as subspans of the caller's bytes, so the input must outlive the image.
 */
#include "qn_assets/ines.hpp"

namespace qn_assets::rom {

using qn_util::ByteView;

namespace {

constexpr uint8_t FLAG_VERTICAL = 0x01;
constexpr uint8_t FLAG_TRAINER = 0x04;

// The mapper's low nibble is the high nibble of byte 6, and its high nibble is the high nibble of
// byte 7. For example, 0x10 and 0x00 give 1. The caller must already have checked the length.
uint8_t mapper_of(ByteView header) { return static_cast<uint8_t>((header[6] >> 4) | (header[7] & 0xF0)); }

}  // namespace

InesHeader ines_header(const InesLayout& layout) {
  // Bytes 0-3 are the magic and bytes 4-5 are the bank counts. Aggregate initialisation zero-fills
  // the remaining ten bytes.
  InesHeader h{'N', 'E', 'S', 0x1A, layout.prg_banks, layout.chr_banks};
  // For example, MMC1 with vertical mirroring and a trainer gives 0x10 | 0x01 | 0x04 = 0x15.
  h[6] = static_cast<uint8_t>((MAPPER_MMC1 << 4) | (layout.vertical ? FLAG_VERTICAL : 0) |
                              (layout.trainer ? FLAG_TRAINER : 0));
  return h;
}

bool has_ines_magic(ByteView bytes) {
  return bytes.size() >= 4 && bytes[0] == 'N' && bytes[1] == 'E' && bytes[2] == 'S' && bytes[3] == 0x1A;
}

ByteView strip_ines_header(ByteView bytes) {
  // Both conditions are needed: 15 bytes with valid magic, or 16 bytes without it, come back
  // unchanged.
  if (bytes.size() >= INES_HEADER_SIZE && has_ines_magic(bytes)) return bytes.subspan(INES_HEADER_SIZE);
  return bytes;
}

std::string InesError::message() const {
  switch (kind) {
    case Kind::ShortHeader: return "iNES file shorter than 16-byte header";
    case Kind::NoMagic: return "missing NES\\x1A magic";
    case Kind::Mapper: return "mapper " + std::to_string(mapper) + " is not MMC1 (1)";
    case Kind::Truncated: return "file ends before declared PRG/CHR payload";
    case Kind::ZeroPrg: return "iNES header declares zero PRG banks";
  }
  return {};
}

qn_util::Result<InesImage, InesError> read_ines(ByteView file) {
  if (file.size() < INES_HEADER_SIZE) return qn_util::err(InesError{InesError::Kind::ShortHeader});
  if (!has_ines_magic(file)) return qn_util::err(InesError{InesError::Kind::NoMagic});
  if (const uint8_t mapper = mapper_of(file); mapper != MAPPER_MMC1)
    return qn_util::err(InesError{InesError::Kind::Mapper, mapper});
  const InesLayout layout = {file[4], file[5], (file[6] & FLAG_VERTICAL) != 0, (file[6] & FLAG_TRAINER) != 0};
  return read_ines_body(file.subspan(INES_HEADER_SIZE), layout);
}

qn_util::Result<InesImage, InesError> read_ines_body(ByteView body, const InesLayout& layout) {
  InesImage image;
  image.layout = layout;
  const size_t prg_size = layout.prg_banks * INES_PRG_BANK_SIZE;
  // This is checked before length, so a body with no PRG is reported as ZeroPrg even when it is
  // also short.
  if (prg_size == 0) return qn_util::err(InesError{InesError::Kind::ZeroPrg});
  const size_t chr_size = layout.chr_banks * INES_CHR_BANK_SIZE;
  const size_t start = layout.trainer ? INES_TRAINER_SIZE : 0;
  // Any trainer comes first. Bytes beyond the trainer, PRG and CHR are ignored rather than
  // refused.
  if (body.size() < start + prg_size + chr_size) return qn_util::err(InesError{InesError::Kind::Truncated});
  image.prg = body.subspan(start, prg_size);
  image.chr = body.subspan(start + prg_size, chr_size);
  return image;
}

}  // namespace qn_assets::rom
