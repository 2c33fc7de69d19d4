/*
 * Connects the picture unit to the CPU bus and the mapper. Register writes are routed by their low
 * three address bits. CHR banks and mirroring are reloaded from the MMC1 registers only when these
 * differ from the last loaded key. mapper_sync first moves the beam to the access's dot, while
 * sync_from_mapper loads without moving it. Copying a binding walks its field list, and the
 * picture unit is copied by its own method.
 */
#include "qn_core/machine/ppu_bind.hpp"

#include <algorithm>

#include "qn_util/fields.hpp"

namespace qn_core::ppu_bind {

namespace {
constexpr size_t CHR_HALF = 4096;
}  // namespace

namespace {
// Copies a binding's field list, the picture unit through its own copy.
struct BindCopier : qn_util::fields::FieldCopier {
  using FieldCopier::record;
  // This overload takes the Ppu field, so its own copy_state_from runs in place of the generic
  // field record.
  void record(const char*, qn_ppu::state::Ppu& dst, const qn_ppu::state::Ppu& src) { dst.copy_state_from(src); }
};
}  // namespace

void PpuBind::copy_state_from(const PpuBind& other) {
  BindCopier c;
  visit(c, *this, other);
}

void PpuBind::ppu_write(uint16_t reg, uint8_t value) {
  ++ppu_writes;
  last_ppu_write = RegWrite{reg, value};
  // Only the low three bits pick the register, so every address sharing them reaches the same one.
  switch (reg & 7) {
    case 0: ppu.write_ctrl(value); break;
    case 1: ppu.write_mask(value); break;
    case 2: break;
    case 3:
      ppu.oam_addr = value;
      bus_oam_addr = value;
      break;
    case 4:
      ppu.oam[ppu.oam_addr] = value;
      ++ppu.oam_addr;
      ++bus_oam_addr;
      ppu.mark_probe_stale();
      break;
    case 5: ppu.write_scroll(value); break;
    case 6: ppu.write_addr(value); break;
    default: ppu.write_data(value); break;
  }
}

bool PpuBind::mapper_sync(qn_util::ByteView chr, const cpu::Mmc1& mmc1, uint64_t cycle) {
  // When the key is unchanged, nothing in the picture unit is touched and the caller gets false.
  if (chr_key == ChrKey{mmc1.chr0, mmc1.chr1, mmc1.control}) return false;
  // The bus passes its cycle count + 3: dot 3 * cycle is where a register access would be.
  const Beam beam = beam_at(3 * cycle);
  ppu.set_beam_access(beam.line, beam.dot, qn_ppu::state::CATCH_UP_PREFETCH);
  load_from_mapper(chr, mmc1);
  ppu.trace_mapper(mmc1.control, ppu.chr_bank[0], ppu.chr_bank[1]);
  return true;
}

void PpuBind::sync_from_mapper(qn_util::ByteView chr, const cpu::Mmc1& mmc1) {
  if (chr_key == ChrKey{mmc1.chr0, mmc1.chr1, mmc1.control}) return;
  load_from_mapper(chr, mmc1);
}

void PpuBind::load_from_mapper(qn_util::ByteView chr, const cpu::Mmc1& mmc1) {
  chr_key = ChrKey{mmc1.chr0, mmc1.chr1, mmc1.control};
  // A half whose bank lies past the image keeps what it holds.
  auto load = [&](uint8_t half, uint8_t bank, size_t start) {
    if (start + CHR_HALF > chr.size()) return;
    (void)ppu.load_chr_4k(half, bank, chr.subspan(start, CHR_HALF));
  };
  if (mmc1.control & 0x10) {
    load(0, mmc1.chr0, mmc1.chr0 * CHR_HALF);
    load(1, mmc1.chr1, mmc1.chr1 * CHR_HALF);
  } else {
    // 8 KiB mode ignores chr0's low bit: chr0 = 5 loads banks 4 and 5 from offset 16384.
    const size_t base = static_cast<size_t>(mmc1.chr0 / 2) * 2 * CHR_HALF;
    load(0, static_cast<uint8_t>(mmc1.chr0 & 0xFE), base);
    load(1, static_cast<uint8_t>(mmc1.chr0 | 1), base + CHR_HALF);
  }
  ppu.mirroring = mmc1.control & 3;
  ppu.mark_probe_stale();
  ppu.note_midline_change();
}

}  // namespace qn_core::ppu_bind
