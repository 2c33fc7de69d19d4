/*
 * Runs one routine twice on two fresh games from the same cartridge: once through its native trap
 * handler and once through its 6502 code, with the target untrapped, and reports every difference
 * as text lines. Differ collects the "name: a vs b" lines. FieldDiffer walks a Game's field lists
 * under a dotted path. diff_state compares two whole states, and NativeVsRom::diff adds the call's
 * fault, cycles, continue address and which run fired the trap. A test may call the align and
 * forget helpers first to accept known differences, then read diff, diff_beside_open_line or the
 * access diffs.
 */
#include "qn_testkit/native_vs_rom.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/fields.hpp"

namespace qn_testkit {

using qn_util::hex_upper;

namespace {

// Accumulates one text line per difference in out_. take hands the text over by move, so it is
// read once, after all comparisons.
class Differ {
 public:
  template <class T>
  void value(const std::string& name, const T& a, const T& b) {
    // Equal values add nothing, so an empty result means no difference was found.
    if (a != b) out_ += name + ": " + show(a) + " vs " + show(b) + "\n";
  }
  void text(const std::string& line) { out_ += line + "\n"; }
  std::string take() { return std::move(out_); }

 protected:
  std::string out_;

  // Byte arrays: each differing cell, at most 16 listed.
  template <class A>
  void byte_cells(const std::string& name, const A& a, const A& b) {
    // Arrays of different length are reported by size alone; no cell is compared.
    if (a.size() != b.size()) {
      out_ += name + ": sizes " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + "\n";
      return;
    }
    size_t listed = 0, total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      // total counts every differing cell, but only the first 16 get a line. For example, 20
      // differing cells give 16 lines and then "4 more differing bytes".
      if (++total > 16) continue;
      ++listed;
      out_ += name + "[$" + hex_upper(i, 4) + "]: " + hex_upper(a[i], 2) + " vs " + hex_upper(b[i], 2) + "\n";
    }
    if (total > listed) out_ += name + ": " + std::to_string(total - listed) + " more differing bytes\n";
  }

 private:
  template <class T>
  static std::string show(const T& x) {
    // Booleans print as words, enums as their underlying number and everything else through
    // std::to_string, so a uint8_t shows in decimal.
    if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
    else if constexpr (std::is_enum_v<T>) return std::to_string(static_cast<std::underlying_type_t<T>>(x));
    else return std::to_string(x);
  }
};

// Walks the field lists of two records side by side (qn_util/fields.hpp) and lists every
// field that differs under its dotted path.
class FieldDiffer : public Differ {
 public:
  // These members are the callbacks the field lists call through T::visit; each one prefixes the
  // field's name with the current path.
  template <class C>
  void bytes(const char* name, const C& a, const C& b) {
    byte_cells(path(name), a, b);
  }
  template <class T>
  void value(const char* name, const T& a, const T& b) {
    Differ::value(path(name), a, b);
  }
  template <class A>
  void values(const char* name, const A& a, const A& b) {
    // Indexes b by a's length, so both arrays are taken to be the same length.
    for (size_t i = 0; i < a.size(); ++i) Differ::value(path(name) + "[" + std::to_string(i) + "]", a[i], b[i]);
  }
  template <class T>
  void checked(const char* name, qn_util::fields::Range, const T& a, const T& b) {
    value(name, a, b);
  }
  template <class T>
  void masked(const char* name, T, const T& a, const T& b) {
    value(name, a, b);
  }
  template <class T>
  void optional(const char* name, const std::optional<T>& a, const std::optional<T>& b) {
    // If only one side is set, one set/none line is written. If both are set, numbers are compared
    // directly and records are walked field by field. If both are empty, nothing is written.
    if (a.has_value() != b.has_value()) {
      text(path(name) + ": " + (a ? "set" : "none") + " vs " + (b ? "set" : "none"));
    } else if (a) {
      if constexpr (std::is_arithmetic_v<T>) value(name, *a, *b);
      else record(name, *a, *b);
    }
  }
  void tristate(const char* name, const char*, const std::optional<bool>& a, const std::optional<bool>& b) {
    optional(name, a, b);
  }
  template <class T>
  void record(const char* name, const T& a, const T& b) {
    nested(name, a, b);
  }
  template <class T>
  void list(const char* name, const std::vector<T>& a, const std::vector<T>& b) {
    // Lists of different length are reported by their entry counts only; no entry is walked.
    if (a.size() != b.size()) {
      text(path(name) + ": " + std::to_string(a.size()) + " vs " + std::to_string(b.size()) + " entries");
      return;
    }
    for (size_t i = 0; i < a.size(); ++i) nested(std::string(name) + "[" + std::to_string(i) + "]", a[i], b[i]);
  }
  // Entries of a repeated record: the first 16 that differ listed in full, the rest counted.
  template <class F>
  void each(const char* name, size_t count, F&& f) {
    // Each entry gets the path "name[i]." on top of the outer prefix, which is restored before
    // every entry and at the end. An entry counts as differing when it grew out_. From the 17th
    // differing entry on, its lines are cut off again and only counted, so 20 differing entries
    // give 16 listed and "4 more differing entries".
    const size_t outer = prefix_.size();
    size_t differing = 0;
    for (size_t i = 0; i < count; ++i) {
      prefix_.resize(outer);
      prefix_ += std::string(name) + "[" + std::to_string(i) + "].";
      const size_t before = out_.size();
      f(*this, i);
      if (out_.size() != before && ++differing > 16) out_.resize(before);
    }
    prefix_.resize(outer);
    if (differing > 16) text(path(name) + ": " + std::to_string(differing - 16) + " more differing entries");
  }

 private:
  std::string path(const char* name) const { return prefix_ + name; }
  template <class T>
  void nested(const std::string& name, const T& a, const T& b) {
    // Pushes "name." onto the path, lets the record's own visit walk its fields, then pops back.
    // This is how paths such as ppu_bind.ppu.beam_line are built.
    const size_t outer = prefix_.size();
    prefix_ += name + ".";
    T::visit(*this, a, b);
    prefix_.resize(outer);
  }

  std::string prefix_;
};

std::string describe(const std::optional<uint16_t>& v) { return v ? "$" + hex_upper(*v, 4) : "none"; }
std::string describe(const std::optional<qn_core::cpu::ExecError>& e) { return e ? e->message() : "none"; }

}  // namespace

// The field walk covers the listed fields; trap_fault is compared after it, with the error's
// message shown rather than the raw value.
std::string diff_state(const Game& a, const Game& b) {
  FieldDiffer d;
  Game::visit(d, a, b);
  if (a.trap_fault != b.trap_fault) d.text("trap_fault: " + describe(a.trap_fault) + " vs " + describe(b.trap_fault));
  return d.take();
}

namespace {

// True if any entry in the game's trap log is at addr.
bool fired(const Game& g, uint16_t addr) {
  for (size_t i = 0; i < g.trap_log.size(); ++i)
    if (g.trap_log[i].addr == addr) return true;
  return false;
}

// Frame order of a beam position: the lines from 241 on come before the pre-render line.
std::pair<int, int> beam_order(const qn_ppu::state::Ppu& p) {
  return {p.beam_line >= 241 ? p.beam_line - 262 : p.beam_line, p.beam_dot};
}

// The picture is drawn lazily, up to wherever the last access looked. A port that makes its
// mapper or PPU writes at its entry cycle leaves it drawn to an earlier dot than the ROM code
// does, which is no difference while rendering is off. Both pictures are drawn on to the end
// of the line the later beam is on, so that they are compared at one point: writes that
// landed at a different dot while rendering was on still differ in the pixels drawn.
void catch_up_pictures(Game& a, Game& b) {
  auto& pa = a.ppu_bind.ppu;
  auto& pb = b.ppu_bind.ppu;
  // On equal positions pa is taken; either choice gives the same line and dot.
  const auto& later = beam_order(pa) < beam_order(pb) ? pb : pa;
  const int16_t line = later.beam_line;
  const uint16_t dot = later.beam_dot;
  pa.set_beam_access(line, dot, qn_ppu::state::CATCH_UP_LINE);
  pb.set_beam_access(line, dot, qn_ppu::state::CATCH_UP_LINE);
}

// Bytes $100 up to $100+SP lie at or below the current stack top, so they hold only values pushed
// and already pulled. They are reset to their values before the call, in the live RAM and in the
// after snapshot, and dropped from the change list. For example, SP = $FD resets $0100..$01FD.
void forget_stack(Game& g, Probe& p) {
  const unsigned top = 0x100u + g.cpu.sp;
  for (unsigned a = 0x100; a <= top; ++a) g.ram.bytes[a] = p.after.ram[a] = p.before.ram[a];
  std::erase_if(p.ram_changes, [&](const RamChange& c) { return c.addr >= 0x100 && c.addr <= top; });
}

}  // namespace

// The native run is expected to have fired the trap at target, and the ROM run, where target is
// untrapped, is expected not to. Either case failing adds a line. The whole-state diff follows the
// call-level lines.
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

// With at_entry set, every native access must be at ENTRY_CYCLE and the ROM access times are
// ignored; otherwise both times must match. Only pairs up to the shorter log are compared, a
// length difference gets its own line, and listing stops after 16 differing pairs.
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

std::string NativeVsRom::diff_beside_open_line() const {
  // Path prefixes of the PPU's per-line drawing state. Any diff line that starts with one of these
  // is dropped.
  static constexpr std::string_view OPEN_LINE[] = {
      "ppu_bind.ppu.render_line:",  "ppu_bind.ppu.beam_line:",         "ppu_bind.ppu.beam_dot:",
      "ppu_bind.ppu.line[",         "ppu_bind.ppu.fetches[",           "ppu_bind.ppu.line_x:",
      "ppu_bind.ppu.fetch_count:",  "ppu_bind.ppu.line_started:",      "ppu_bind.ppu.line_start_v:",
      "ppu_bind.ppu.line_start_fine_x:", "ppu_bind.ppu.midline_write:", "ppu_bind.ppu.midline_colour:",
  };
  std::string kept;
  const std::string all = diff();
  size_t start = 0;
  while (start < all.size()) {
    // Every line diff writes ends in a newline, so each search finds one, and start steps past it
    // to the next line.
    const size_t end = all.find('\n', start);
    const std::string_view line(all.data() + start, end - start);
    const bool open_line = std::any_of(std::begin(OPEN_LINE), std::end(OPEN_LINE),
                                       [&](std::string_view p) { return line.substr(0, p.size()) == p; });
    if (!open_line) kept += std::string(line) + "\n";
    start = end + 1;
  }
  return kept;
}

std::string NativeVsRom::access_diff() const { return compare_accesses(native, rom, false); }
std::string NativeVsRom::access_diff_at_entry() const { return compare_accesses(native, rom, true); }

// Shifts the ROM game's clock by the native-minus-ROM cycle count, in modular uint64 arithmetic.
// For example, native 40 and ROM 43 take 3 off. The snapshot and the call count then match the
// native run.
void NativeVsRom::align_rom_cycles() {
  rom_game->cpu.cycles += native.cycles - rom.cycles;
  rom.after.cpu.cycles = rom_game->cpu.cycles;
  rom.cycles = native.cycles;
}

// A, Y and P are copied from the native run into both the live ROM CPU and its after snapshot; X
// and SP are left as they are.
void NativeVsRom::align_rom_a_y_flags() {
  auto& cpu = rom_game->cpu;
  cpu.a = rom.after.cpu.a = native.after.cpu.a;
  cpu.y = rom.after.cpu.y = native.after.cpu.y;
  cpu.p = rom.after.cpu.p = native.after.cpu.p;
}

void NativeVsRom::forget_stale_stack() {
  forget_stack(*native_game, native);
  forget_stack(*rom_game, rom);
}

// Each run gets its own fresh game from cart.game(). The pictures are caught up only after both
// runs, so the beam positions they are drawn to are the final ones.
NativeVsRom run_native_vs_rom(const SyntheticCart& cart, uint16_t target,
                              const std::function<void(Game&, bool native)>& setup, std::optional<uint16_t> stop) {
  NativeVsRom out{target, cart.game(), cart.game(), {}, {}};
  // Each run right after its own setup: a setup may reset state its routines share.
  setup(*out.native_game, true);
  out.native = run_call(*out.native_game, target, stop);
  setup(*out.rom_game, false);
  out.rom = run_rom(*out.rom_game, target, stop);
  catch_up_pictures(*out.native_game, *out.rom_game);
  return out;
}

// Runs both sides through run_call: the second at twin, a separate 6502 copy, so nothing is
// untrapped. No picture catch-up is done.
NativeVsRom run_native_vs_twin_at(const SyntheticCart& cart, uint16_t target, uint16_t twin,
                                  const std::function<void(Game&, bool native)>& setup) {
  NativeVsRom out{target, cart.game(), cart.game(), {}, {}};
  setup(*out.native_game, true);
  out.native = run_call(*out.native_game, target);
  setup(*out.rom_game, false);
  out.rom = run_call(*out.rom_game, twin);
  return out;
}

// Both games get the trap, but the ROM game marks it untrapped for the whole run, so its 6502 code
// runs in place of the native handler. prepare is optional.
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
