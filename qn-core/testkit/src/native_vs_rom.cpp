#include "qn_testkit/native_vs_rom.hpp"

#include <algorithm>

#include "qn_util/bytes.hpp"

namespace qn_testkit {

using qn_util::hex_upper;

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
std::string describe(const std::optional<qn_core::cpu::ExecError>& e) { return e ? e->message() : "none"; }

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
  if (a.last_fault != b.last_fault) d.text("last_fault: " + describe(a.last_fault) + " vs " + describe(b.last_fault));
  if (a.trap_fault != b.trap_fault) d.text("trap_fault: " + describe(a.trap_fault) + " vs " + describe(b.trap_fault));
  if (a.coop != b.coop) d.text("co-op state differs");
  if (a.wide != b.wide) d.text("widescreen play state differs");
  if (a.enh_state != b.enh_state) d.text("enhancement state differs");
  return d.take();
}

namespace {

bool fired(const Game& g, uint16_t addr) {
  for (size_t i = 0; i < g.trap_log.size(); ++i)
    if (g.trap_log[i].addr == addr) return true;
  return false;
}

void forget_stack(Game& g, Probe& p) {
  const unsigned top = 0x100u + g.cpu.sp;
  for (unsigned a = 0x100; a <= top; ++a) g.ram.bytes[a] = p.after.ram[a] = p.before.ram[a];
  std::erase_if(p.ram_changes, [&](const RamChange& c) { return c.addr >= 0x100 && c.addr <= top; });
}

}  // namespace

std::string NativeVsRom::diff() const {
  Differ d;
  if (native.fault != rom.fault) d.text("fault: " + describe(native.fault) + " vs " + describe(rom.fault));
  d.value("call cycles", native.cycles, rom.cycles);
  if (native.continue_at != rom.continue_at)
    d.text("continue_at: " + describe(native.continue_at) + " vs " + describe(rom.continue_at));
  if (!fired(*native_game, target)) d.text("no trap fired at $" + hex_upper(target, 4) + " in the native run");
  if (fired(*rom_game, target)) d.text("the trap at $" + hex_upper(target, 4) + " fired in the ROM run");
  return d.take() + diff_state(*native_game, *rom_game);
}

namespace {

// A native routine fires inside the calling JSR, whose 6 cycles the interpreter adds after it:
// the routine's entry count is the JSR's first cycle.
constexpr uint64_t ENTRY_CYCLE = 0;

std::string describe(const qn_core::bus::IoAccess& a) {
  return std::string(a.write ? "write $" : "read $") + hex_upper(a.value, 2) + (a.write ? " to $" : " of $") +
         hex_upper(a.addr, 4) + " at cycle " + std::to_string(a.cycle);
}

std::string compare_accesses(const Probe& native, const Probe& rom, bool at_entry) {
  Differ d;
  const auto& a = native.accesses;
  const auto& b = rom.accesses;
  if (a.size() != b.size())
    d.text("accesses: " + std::to_string(a.size()) + " vs " + std::to_string(b.size()));
  size_t listed = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()) && listed < 16; ++i) {
    const bool same_access = a[i].addr == b[i].addr && a[i].value == b[i].value && a[i].write == b[i].write;
    const bool same_time = at_entry ? a[i].cycle == ENTRY_CYCLE : a[i].cycle == b[i].cycle;
    if (same_access && same_time) continue;
    ++listed;
    d.text("access " + std::to_string(i) + ": " + describe(a[i]) + " vs " + describe(b[i]));
  }
  return d.take();
}

}  // namespace

std::string NativeVsRom::access_diff() const { return compare_accesses(native, rom, false); }
std::string NativeVsRom::access_diff_at_entry() const { return compare_accesses(native, rom, true); }

void NativeVsRom::align_rom_cycles() {
  rom_game->cpu.cycles += native.cycles - rom.cycles;
  rom.after.cpu.cycles = rom_game->cpu.cycles;
  rom.cycles = native.cycles;
}

void NativeVsRom::forget_stale_stack() {
  forget_stack(*native_game, native);
  forget_stack(*rom_game, rom);
}

NativeVsRom run_native_vs_rom(const SyntheticCart& cart, uint16_t target,
                              const std::function<void(Game&, bool native)>& setup, std::optional<uint16_t> stop) {
  NativeVsRom out{target, cart.game(), cart.game(), {}, {}};
  // Each run right after its own setup: a setup may reset state its routines share.
  setup(*out.native_game, true);
  out.native = run_call(*out.native_game, target, stop);
  setup(*out.rom_game, false);
  out.rom = run_rom(*out.rom_game, target, stop);
  return out;
}

NativeVsRom run_native_vs_twin_at(const SyntheticCart& cart, uint16_t target, uint16_t twin,
                                  const std::function<void(Game&, bool native)>& setup) {
  NativeVsRom out{target, cart.game(), cart.game(), {}, {}};
  setup(*out.native_game, true);
  out.native = run_call(*out.native_game, target);
  setup(*out.rom_game, false);
  out.rom = run_call(*out.rom_game, twin);
  return out;
}

std::string native_vs_rom(const SyntheticCart& cart, const qn_core::traps::TrapInfo& trap,
                          const std::function<void(Game&)>& prepare) {
  const auto setup = [&](Game& g, bool native) {
    g.traps.insert(trap);
    if (!native) g.set_untrapped(trap.addr, true);
    if (prepare) prepare(g);
  };
  return run_native_vs_rom(cart, trap.addr, setup).diff();
}

}  // namespace qn_testkit
