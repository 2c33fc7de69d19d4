/*
 * Applies a sprite IPS patch to the ROM, letting through only bytes that land in CHR graphics or
 * in a short list of palette bytes in PRG. Each patch byte's iNES file offset is classified.
 * Header bytes are skipped. CHR bytes are written with write_chr unless they are item graphics
 * being kept. Allowed PRG bytes are mapped to a PRG offset and written. Everything else is counted
 * as ignored. The counts make up the returned SpriteReport.
 */
#include <algorithm>

#include "qn_rando/cosmetic.hpp"
#include "qn_rando/ips.hpp"
#include "qn_rando/rom.hpp"

namespace qn_rando::cosmetic {

namespace {

// iNES file offsets of the vanilla file.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kPrgEnd = 0x20010;
constexpr uint32_t kFixedBankStart = 0x1C010;
constexpr uint32_t kChrEnd = 0x40010;
constexpr uint32_t kLastItemChr = 0x3A00F;  // CHR banks 0-12

// Addresses at 0xC000 and above are always read from bank 7, whatever bank is passed. For example,
// bank 2 at 0x8100 gives 16 + 0x8000 + 0x100 = 0x8110.
constexpr uint32_t file_offset(uint8_t bank, uint16_t addr) {
  return addr >= 0xC000 ? kHeader + 7 * 0x4000u + (addr - 0xC000u) : kHeader + bank * 0x4000u + (addr - 0x8000u);
}

// Accepts the three bytes starting at each hero palette entry, plus the two single tunic colour
// bytes in bank 0.
bool allowed_prg(uint32_t j) {
  for (const auto& [bank, addr] : HERO_PALETTES) {
    const uint32_t at = file_offset(bank, addr);
    if (j >= at && j < at + 3) return true;
  }
  return j == file_offset(0, SHIELD_TUNIC_COLOUR) || j == file_offset(0, TUNIC_COLOUR);
}

bool item_tile(uint32_t tile) {
  return (tile >= 0x66 && tile <= 0x67) || (tile >= 0x6E && tile <= 0x75) || (tile >= 0x8A && tile <= 0x9B) ||
         (tile >= 0xAC && tile <= 0xAD);
}

// The item tiles the items step copies into the upper halves of seven pattern banks.
constexpr std::array<uint32_t, 7> kItemCopies = {0x9800, 0xB800, 0xD800, 0x13800, 0x15800, 0x17800, 0x19800};
constexpr uint32_t kItemCopySize = 64;

// chr is an offset into CHR. A clear 0x1000 bit selects the first 4 KiB pattern table of an 8 KiB
// block, and (chr / 16) % 256 is the tile number in that table; for example, chr 0x0670 is tile
// 0x67.
bool item_graphics(uint32_t chr) {
  if ((chr & 0x1000) == 0 && item_tile((chr / 16) % 256)) return true;
  return std::ranges::any_of(kItemCopies, [&](uint32_t at) { return chr >= at && chr < at + kItemCopySize; });
}

}  // namespace

std::string SpriteReport::summary() const {
  std::string out = std::to_string(records) + " records, " + std::to_string(graphics) + " graphics bytes, " +
                    std::to_string(palette) + " palette bytes";
  if (kept != 0) out += ", " + std::to_string(kept) + " item-graphics bytes kept original";
  if (ignored != 0) out += ", WARNING: " + std::to_string(ignored) + " bytes outside graphics and Tovan's palette ignored";
  return out;
}

RandoResult<SpriteReport> apply_sprite_ips(rom::Rom& rom, qn_util::ByteView patch, bool change_item_sprites) {
  auto records = ips::parse(patch);
  if (!records) return qn_util::err(records.error());
  SpriteReport report;
  report.records = static_cast<uint32_t>(records->size());
  // Offset of the last 16 KiB bank in the ROM's PRG, where the vanilla fixed bank's bytes are
  // written, however large PRG is.
  const uint32_t last_bank = static_cast<uint32_t>(rom.prg.size()) - 0x4000;
  for (const ips::Record& record : *records)
    for (size_t i = 0; i < record.data.size(); ++i) {
      const uint32_t j = record.offset + static_cast<uint32_t>(i);
      const uint8_t byte = record.data[i];
      // Header bytes are dropped without being counted anywhere.
      if (j < kHeader) continue;
      if (j >= kChrEnd) {
        ++report.ignored;
      } else if (j >= kPrgEnd) {
        const uint32_t l = j - kPrgEnd;
        // Item-graphics protection applies only up to kLastItemChr; CHR bytes beyond it are always
        // written.
        if (!change_item_sprites && j <= kLastItemChr && item_graphics(l)) {
          ++report.kept;
          continue;
        }
        if (RandoStatus r = rom.write_chr(l, {&byte, 1}); !r) return qn_util::err(r.error());
        ++report.graphics;
      } else if (allowed_prg(j)) {
        // For example, file offset 0x1C020 lies past the fixed-bank start, so it maps to last_bank
        // + 0x10.
        const uint32_t o = j < kFixedBankStart ? j - kHeader : j - kFixedBankStart + last_bank;
        if (RandoStatus r = rom.write(o, {&byte, 1}); !r) return qn_util::err(r.error());
        ++report.palette;
      } else {
        ++report.ignored;
      }
    }
  return report;
}

}  // namespace qn_rando::cosmetic
