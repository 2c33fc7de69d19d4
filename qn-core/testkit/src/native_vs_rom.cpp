#include "qn_testkit/native_vs_rom.hpp"

#include "qn_core/cpu_exec.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit {

using qn_core::cpu::ExecError;
using qn_util::hex_upper;

qn_util::Result<RoutineRun, ExecError> call_routine(Game& game, uint16_t target, uint64_t limit) {
  auto& cpu = game.cpu;
  const size_t stub = qn_core::cpu::Mmc1::map_prg(game.mmc1.control, game.mmc1.prg, CALL_STUB, game.prg_rom.size());
  game.prg_rom[stub] = 0x20;  // JSR target
  game.prg_rom[stub + 1] = static_cast<uint8_t>(target);
  game.prg_rom[stub + 2] = static_cast<uint8_t>(target >> 8);

  const uint16_t saved_pc = cpu.pc;
  const uint8_t marker = cpu.sp;
  const uint64_t start = cpu.cycles;
  cpu.pc = CALL_STUB;
  RoutineRun run;
  do {
    if (run.instructions == limit) {
      cpu.pc = saved_pc;
      return qn_util::err(ExecError::budget_exhausted(saved_pc));
    }
    if (auto fault = cpu.service_pending(game)) return qn_util::err(*fault);
    const auto r = qn_core::cpu::step_instruction(game);
    if (!r.ok()) return qn_util::err(r.error());
    ++run.instructions;
  } while (!(cpu.sp == marker && cpu.pc == CALL_STUB + 3));
  cpu.pc = saved_pc;
  run.cycles = cpu.cycles - start;
  return run;
}

namespace {

class Differ {
 public:
  template <class T>
  void value(const std::string& name, const T& a, const T& b) {
    if (a != b) out_ += name + ": " + std::to_string(a) + " vs " + std::to_string(b) + "\n";
  }
  void flag(const std::string& name, bool a, bool b) {
    if (a != b) out_ += name + ": " + (a ? "true" : "false") + " vs " + (b ? "true" : "false") + "\n";
  }
  // Byte arrays: each differing cell, at most 16 listed.
  template <class A>
  void bytes(const std::string& name, const A& a, const A& b, uint32_t base = 0) {
    if (a.size() != b.size()) {
      out_ += name + ": sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + "\n";
      return;
    }
    size_t listed = 0, total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (++total > 16) continue;
      ++listed;
      out_ += name + "[$" + hex_upper(base + i, 4) + "]: " + hex_upper(a[i], 2) + " vs " + hex_upper(b[i], 2) + "\n";
    }
    if (total > listed) out_ += name + ": " + std::to_string(total - listed) + " more differing bytes\n";
  }
  void text(const std::string& line) { out_ += line + "\n"; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string describe(const std::optional<uint16_t>& v) { return v ? "$" + hex_upper(*v, 4) : "none"; }

}  // namespace

std::string diff_state(const Game& a, const Game& b) {
  Differ d;
  d.value("pc", a.cpu.pc, b.cpu.pc);
  d.value("a", a.cpu.a, b.cpu.a);
  d.value("x", a.cpu.x, b.cpu.x);
  d.value("y", a.cpu.y, b.cpu.y);
  d.value("sp", a.cpu.sp, b.cpu.sp);
  d.value("p", a.cpu.p, b.cpu.p);
  d.value("cycles", a.cpu.cycles, b.cpu.cycles);
  d.flag("nmi_pending", a.cpu.nmi_pending, b.cpu.nmi_pending);
  d.flag("irq_pending", a.cpu.irq_pending, b.cpu.irq_pending);
  if (a.cpu.continue_at != b.cpu.continue_at)
    d.text("continue_at: " + describe(a.cpu.continue_at) + " vs " + describe(b.cpu.continue_at));
  d.bytes("ram", a.ram.bytes, b.ram.bytes);
  d.bytes("prg_ram", a.prg_ram, b.prg_ram, 0x6000);
  if (a.mmc1 != b.mmc1) d.text("mmc1 registers differ");
  d.value("pad1", a.pad1, b.pad1);
  d.value("pad2", a.pad2, b.pad2);
  d.value("pad1_shift", a.pad1_shift, b.pad1_shift);
  d.value("pad2_shift", a.pad2_shift, b.pad2_shift);
  d.flag("strobe", a.strobe, b.strobe);
  if (a.apu_log != b.apu_log)
    d.text("apu_log: " + std::to_string(a.apu_log.size()) + " vs " + std::to_string(b.apu_log.size()) +
           " writes, contents differ");
  // Bus side effects a routine could skip while leaving memory alike: register reads and
  // writes it did not make, or a DMA it left out.
  d.value("apu_reads", a.apu_reads, b.apu_reads);
  d.value("apu_writes", a.apu_writes, b.apu_writes);
  if (a.last_apu_write != b.last_apu_write) d.text("last_apu_write differs");
  d.value("ppu_reads", a.ppu_bind.ppu_reads, b.ppu_bind.ppu_reads);
  d.value("ppu_writes", a.ppu_bind.ppu_writes, b.ppu_bind.ppu_writes);
  if (a.ppu_bind.last_ppu_write != b.ppu_bind.last_ppu_write) d.text("last_ppu_write differs");
  d.value("bus_oam_addr", a.ppu_bind.bus_oam_addr, b.ppu_bind.bus_oam_addr);
  d.value("dma_count", a.dma_count, b.dma_count);
  d.bytes("dma_ram[0]", a.dma_ram[0], b.dma_ram[0]);
  d.bytes("dma_ram[1]", a.dma_ram[1], b.dma_ram[1]);
  d.bytes("oam_palette_snapshot", a.oam_palette_snapshot, b.oam_palette_snapshot);
  const auto& pa = a.ppu_bind.ppu;
  const auto& pb = b.ppu_bind.ppu;
  d.bytes("nametables", pa.nametables, pb.nametables, 0x2000);
  d.bytes("palette", pa.palette, pb.palette, 0x3F00);
  d.bytes("oam", pa.oam, pb.oam);
  d.value("ppu.ctrl", pa.ctrl, pb.ctrl);
  d.value("ppu.mask", pa.mask, pb.mask);
  d.value("ppu.status", pa.status, pb.status);
  d.value("ppu.v", pa.v, pb.v);
  d.value("ppu.t", pa.t, pb.t);
  d.value("ppu.fine_x", pa.fine_x, pb.fine_x);
  d.value("ppu.write_toggle", pa.write_toggle, pb.write_toggle);
  d.value("ppu.read_buffer", pa.read_buffer, pb.read_buffer);
  d.value("ppu.oam_addr", pa.oam_addr, pb.oam_addr);
  d.value("ppu.mirroring", pa.mirroring, pb.mirroring);
  d.bytes("frame_buffer", a.frame_buffer, b.frame_buffer);
  d.value("frame", a.frame, b.frame);
  d.value("frame_base", a.frame_base, b.frame_base);
  d.value("faults", a.faults, b.faults);
  return d.take();
}

NativeVsRom run_native_vs_rom(const SyntheticCart& cart, const std::vector<qn_core::traps::TrapInfo>& traps,
                              uint16_t target, const std::function<void(Game&)>& prepare) {
  NativeVsRom out{cart.game(), cart.game(), {}};
  for (const auto& trap : traps) {
    out.native->traps.insert(trap);
    out.rom->traps.insert(trap);
    out.rom->set_untrapped(trap.addr, true);
  }
  if (prepare) {
    prepare(*out.native);
    prepare(*out.rom);
  }
  const auto native = call_routine(*out.native, target);
  const auto rom = call_routine(*out.rom, target);
  if (!native.ok()) out.diff += "native run failed: " + native.error().message() + "\n";
  if (!rom.ok()) out.diff += "ROM run failed: " + rom.error().message() + "\n";
  if (out.native->trap_log.empty()) out.diff += "no trap fired in the native run\n";
  if (!out.rom->trap_log.empty()) out.diff += "a trap fired in the ROM run\n";
  out.diff += diff_state(*out.native, *out.rom);
  return out;
}

std::string native_vs_rom(const SyntheticCart& cart, const qn_core::traps::TrapInfo& trap,
                          const std::function<void(Game&)>& prepare) {
  return run_native_vs_rom(cart, {trap}, trap.addr, prepare).diff;
}

}  // namespace qn_testkit
