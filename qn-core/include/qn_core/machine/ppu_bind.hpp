#pragma once
// The picture unit as attached to the CPU bus: where the beam stands for a given CPU cycle,
// the register writes' PPU side, and pattern memory kept in step with the mapper.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "qn_core/machine/mmc1.hpp"
#include "qn_ppu/state.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_core::cpu {

// The PPU as seen from the bus: the one operation a register write needs.
template <class P>
concept PpuBus = requires(P& p, uint16_t reg, uint8_t value) { p.ppu_write(reg, value); };

}  // namespace qn_core::cpu

namespace qn_core::ppu_bind {

struct RegWrite {
  uint16_t addr = 0;
  uint8_t value = 0;
  friend bool operator==(const RegWrite&, const RegWrite&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("addr", r.addr...);
    v.value("value", r.value...);
  }
};

// The MMC1 values pattern memory was last loaded from.
struct ChrKey {
  uint8_t chr0 = 0;
  uint8_t chr1 = 0;
  uint8_t control = 0;
  friend bool operator==(const ChrKey&, const ChrKey&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("chr0", r.chr0...);
    v.value("chr1", r.chr1...);
    v.value("control", r.control...);
  }
};

using Beam = qn_ppu::state::Beam;

// A register access at CPU cycle count c happens at this many dots past 3c.
inline constexpr uint64_t ACCESS_DOT_OFFSET = 9;
inline constexpr uint64_t DOTS_PER_LINE = 341;
// Lines past the last one all count as this one.
inline constexpr int16_t LAST_LINE = 260;

struct PpuBind {
  qn_ppu::state::Ppu ppu;
  uint64_t ppu_reads = 0;
  uint64_t ppu_writes = 0;
  uint64_t render_start = 0;     // dot at which the current frame's pre-render line begins
  uint16_t prerender_len = 341;  // 340 on a frame that skips a dot
  std::optional<RegWrite> last_ppu_write;
  uint8_t bus_oam_addr = 0;
  std::optional<bool> sprite0_override;  // only a loaded save state sets it
  bool sprite0_at_frame_end = false;
  std::optional<ChrKey> chr_key;

  // In the order of the save-state image: the bus header, then the picture unit's chunk.
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("ppu_reads", r.ppu_reads...);
    v.value("ppu_writes", r.ppu_writes...);
    v.optional("last_ppu_write", r.last_ppu_write...);
    v.value("bus_oam_addr", r.bus_oam_addr...);
    v.tristate("sprite0_override", "sprite-0 override", r.sprite0_override...);
    v.optional("chr_key", r.chr_key...);
    v.value("sprite0_at_frame_end", r.sprite0_at_frame_end...);
    v.value("render_start", r.render_start...);
    v.value("prerender_len", r.prerender_len...);
    v.record("ppu", r.ppu...);
  }

  // Every saved field of `other`: the picture unit through Ppu::copy_state_from (this one's
  // frame records are emptied), then the bus side. Allocates nothing.
  void copy_state_from(const PpuBind& other);

  // Line and dot of an absolute dot position: line 241 before the pre-render line, -1 on it.
  Beam beam_at(uint64_t dot) const {
    if (dot < render_start) return {241, 0};
    const uint64_t into = dot - render_start;
    if (into < prerender_len) return {-1, static_cast<uint16_t>(into)};
    const uint64_t visible = into - prerender_len;
    // One division gives both: the dot is the remainder even where the line is held at the last.
    const uint64_t lines = visible / DOTS_PER_LINE;
    return {static_cast<int16_t>(std::min<uint64_t>(lines, LAST_LINE)),
            static_cast<uint16_t>(visible - lines * DOTS_PER_LINE)};
  }
  // The first dot at which the beam stands at `b` in the current frame's timing: beam_at's
  // inverse on lines -1 to 259.
  uint64_t dot_of(Beam b) const {
    if (b.line < 0) return render_start + b.dot;
    return render_start + prerender_len + static_cast<uint64_t>(b.line) * DOTS_PER_LINE + b.dot;
  }
  // Brings the picture up to a register access at CPU cycle count `cycles`. Inline, as the
  // accesses that find nothing to draw cost no more than working out the beam.
  void catch_up(uint64_t cycles, uint8_t mode) {
    const Beam beam = beam_at(3 * cycles + ACCESS_DOT_OFFSET);
    ppu.set_beam_access(beam.line, beam.dot, mode);
  }

  // The PPU side of a register write ($2000-$2007).
  void ppu_write(uint16_t reg, uint8_t value);
  // After an MMC1 write: reloads pattern memory when the CHR-relevant registers changed,
  // first catching the picture up to dot 3 * `cycle` (the bus passes its count + 3). Answers
  // whether it reloaded.
  bool mapper_sync(qn_util::ByteView chr, const cpu::Mmc1& mmc1, uint64_t cycle);
  // The same without catch-up (frame end, after loading a ROM).
  void sync_from_mapper(qn_util::ByteView chr, const cpu::Mmc1& mmc1);

 private:
  void load_from_mapper(qn_util::ByteView chr, const cpu::Mmc1& mmc1);
};

static_assert(cpu::PpuBus<PpuBind>);

}  // namespace qn_core::ppu_bind
