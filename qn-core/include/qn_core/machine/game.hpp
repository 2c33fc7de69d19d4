#pragma once
// The running game: the emulated console (CPU, bus, mapper, RAM, picture unit, trap table),
// driven one video frame at a time, holding the add-ons the system puts beside it (co-op,
// widescreen, the enhancements). The machine knows the add-ons only by name: each keeps its
// record and its code in its own folder, and the Game is made with them in
// session/add_ons.cpp, so no machine header includes one.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qn_assets/ines.hpp"
#include "qn_core/machine/bus.hpp"
#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/mmc1.hpp"
#include "qn_core/machine/ppu_bind.hpp"
#include "qn_core/machine/ram.hpp"
#include "qn_core/machine/traps.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_core::state {
struct GameState;
}

// The add-ons' records and what they answer, by name only.
namespace qn_core::actor_visual {
struct ActorVisual;
}
namespace qn_core::collision_debug {
struct CollisionBox;
struct Geometry;
}  // namespace qn_core::collision_debug
namespace qn_core::coop {
struct CoopState;
struct CoopStatus;
}  // namespace qn_core::coop
namespace qn_core::enh {
struct Enhancements;
struct EnhHooks;
struct EnhState;
}  // namespace qn_core::enh
namespace qn_core::facts {
struct GameFacts;
}
namespace qn_core::actors::player_visuals {
struct PlayerVisual;
}
namespace qn_core::wide::gameplay {
struct WideState;
}
namespace qn_core::wide::margin_sprites {
struct MarginSpriteState;
}

namespace qn_ppu::wide {
struct Margins;
struct WideFrame;
}  // namespace qn_ppu::wide

namespace qn_core::game {

inline constexpr size_t PRG_RAM_SIZE = 8192;
inline constexpr size_t PRG_BANK_SIZE = 16384;
inline constexpr size_t CHR_BANK_SIZE = 8192;
inline constexpr size_t FRAME_BUFFER_SIZE = 256 * 240;
inline constexpr size_t OAM_PALETTE_SNAPSHOT_SIZE = 288;

struct ApuWrite {
  uint16_t addr = 0;
  uint8_t value = 0;
  friend bool operator==(const ApuWrite&, const ApuWrite&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("addr", r.addr...);
    v.value("value", r.value...);
  }
};

// Frame timing, in PPU dots (3 per CPU cycle) and CPU cycles.
inline constexpr uint64_t DOTS_PER_FRAME = 89342;
inline constexpr uint64_t FIRST_FRAME_CYCLES = 27281;
inline constexpr uint64_t LATE_FRAME_CYCLES = 29780;
// What all the ROM runs of one frame may cost together: every native routine's, the co-op
// second hero's, the enhancement pass's, and the margin-sprite shadow's, whose cycles the
// frame's own budget does not see (they are given back, or spent on another machine). A run is
// charged the cycles of its instructions, OAM DMA's 513 included; host work that cycles do not
// measure (the opening of a ROM run, a shadow's state copy, an exchange of the heroes' bytes, a
// reload of pattern memory, a repaint of the overworld map) is charged, wherever it happens, at
// what it costs the host in the same measure (Game::spend_rom_budget). The frame's own
// instructions need no count of their own: each takes cycles of the frame. Whatever the code,
// a frame that spends it all costs the host well under a quarter of a second in a release
// build, at most about 3 ns a charged cycle (the hostile frames' benchmark, the enhancement
// hooks' among them); honest play spends a few thousand.
inline constexpr uint64_t FRAME_ROM_LIMIT = 40'000'000;
// What one native routine's ROM call may cost, in the same measure, before it counts as
// runaway; inside a frame it draws on what the frame has left.
inline constexpr uint64_t ROM_CALL_LIMIT = FRAME_ROM_LIMIT;
// What opening a ROM run costs the budget beside the run's own cycles (Game::run_until_sp): a
// native routine's or a hook's call of ROM code sets up the call, the return it waits for and
// the count of the runs around it, and a hook marks its own address for ROM code meanwhile,
// work that takes the host about as long as this many cycles of interpreted code (the hook
// frames' benchmark). Crafted code can make a routine open a run for a few cycles of its own,
// millions of times in one budget.
inline constexpr uint64_t ROM_RUN_COST = 64;

// Where the current side-view playfield is, for choosing scenery by scene.
struct SideviewScene {
  int32_t x = 0;  // world X of the playfield's left edge
  uint16_t vroom = 0;
  uint8_t world = 0;
  uint8_t region = 0;
  uint8_t scene = 0;
  friend bool operator==(const SideviewScene&, const SideviewScene&) = default;
};

struct Game;

// An add-on's record as the Game holds it: made and destroyed where the record is known
// (session/add_ons.cpp), so that the Game needs only its name. It reads as the record itself
// would as a member: const in a const Game, and not comparable as a pointer, so that two
// Games' records are compared by value (*a.coop == *b.coop).
template <class T>
class AddOn {
 public:
  AddOn(T* record, void (*destroy)(T*)) : held_(record, destroy) {}

  T& operator*() { return *held_; }
  const T& operator*() const { return *held_; }
  T* operator->() { return held_.get(); }
  const T* operator->() const { return held_.get(); }

 private:
  std::unique_ptr<T, void (*)(T*)> held_;
};

// What the add-ons do at two points of every frame, set when the Game is made. The machine
// calls them without knowing what they do.
struct AddOnCalls {
  void (*after_oam_dma)(Game&) = nullptr;  // within the write to $4014, after the copy
  void (*after_frame)(Game&) = nullptr;    // after the frame's picture is complete
};

struct Game {
  ppu_bind::PpuBind ppu_bind;
  cpu::Cpu cpu;
  cpu::Mmc1 mmc1;
  ram::Ram ram;
  std::array<uint8_t, PRG_RAM_SIZE> prg_ram{};
  qn_util::Bytes prg_rom;
  qn_util::Bytes chr_rom;
  traps::TrapTable traps;
  traps::TrapLog trap_log;

  std::vector<ApuWrite> apu_log;  // this frame's APU register writes, in order (bus::APU_LOG_LIMIT)
  uint64_t apu_reads = 0;
  uint64_t apu_writes = 0;
  std::optional<ApuWrite> last_apu_write;

  bool strobe = false;
  uint8_t pad1 = 0;  // this frame's pad bytes (bit 0 A ... bit 7 Right)
  uint8_t pad2 = 0;
  uint8_t pad1_shift = 0;
  uint8_t pad2_shift = 0;

  std::vector<uint8_t> frame_buffer;  // last completed picture, 256 x 240 palette colours
  uint64_t frame = 0;
  uint64_t frame_base = 0;  // dot where the next frame starts
  uint64_t faults = 0;
  std::optional<cpu::ExecError> last_fault;

  // OAM and palette at the end of the last completed frame; its first 256 bytes also stage OAM DMA.
  std::array<uint8_t, OAM_PALETTE_SNAPSHOT_SIZE> oam_palette_snapshot{};
  // RAM at the last OAM DMA (DMA_NEWER) and at the one before (DMA_OLDER).
  static constexpr size_t DMA_NEWER = 0;
  static constexpr size_t DMA_OLDER = 1;
  std::array<std::array<uint8_t, ram::RAM_SIZE>, 2> dma_ram{};
  uint8_t dma_count = 0;  // how many of the two copies are valid

  // --- the add-ons, always present ---
  AddOn<enh::Enhancements> enh;  // the options last applied
  bool enh_active = false;       // some gameplay group is active: the end-of-frame pass runs
  AddOn<enh::EnhHooks> hooks;
  AddOn<enh::EnhState> enh_state;
  AddOn<coop::CoopState> coop;
  AddOn<wide::gameplay::WideState> wide;
  AddOn<wide::margin_sprites::MarginSpriteState> margin_sprites;
  AddOnCalls add_on_calls;

  // --- not console state ---
  // PRG offsets of $8000 and $C000 under the current mapping (see sync_prg_map), and again,
  // so that an address's top two bits index the one it reads from.
  std::array<size_t, 4> prg_window{};
  // Error of ROM code that a native routine ran; the trap firing turns it into the
  // failure of the instruction that fired the trap.
  std::optional<cpu::ExecError> trap_fault;
  // Trap firings under way, one inside another (fire_trap).
  unsigned trap_depth = 0;
  // The ROM runs of native routines under way (run_until_sp): how many, what they have been
  // charged together (cycles, see FRAME_ROM_LIMIT) and the part of it that was host work beside
  // the cycles (spend_rom_budget), the cycles native routines gave back (give_back_cycles),
  // and the charge at which the innermost must stop. While a frame is stepped the charge covers
  // the whole frame, which may not pass frame_rom_limit; it stays for the caller to read until
  // the next frame or run starts.
  struct RomRuns {
    unsigned depth = 0;
    uint64_t charged = 0;
    uint64_t beside = 0;
    uint64_t given_back = 0;
    uint64_t stop_at = 0;
    bool in_frame = false;
  } rom_runs;
  // What a frame's ROM runs may cost together: FRAME_ROM_LIMIT, lowered by netplay, whose
  // rollback may simulate a window of frames again in one tick, and by the fuzz target, which
  // plays far more runaway frames than anyone would.
  uint64_t frame_rom_limit = FRAME_ROM_LIMIT;
  // When set, every PPU-register and mapper access is appended here (tests of access timing).
  std::vector<bus::IoAccess>* io_log = nullptr;
  // Whether the frame runner makes the passes of a wait loop on the PPU status, or of a delay
  // loop, all at once (wait_loop.hpp) rather than one instruction at a time. Either way every
  // cycle, read and picture comes out the same; tests switch it off to show that.
  bool skip_wait_loops = true;
  // Passes it has made so of each kind, for tests and benchmarks to see it at work.
  uint64_t skipped_wait_passes = 0;
  uint64_t skipped_delay_passes = 0;

  // The console's state and the state the system adds to it, in image order (see
  // qn_util/fields.hpp). Not listed: the cartridge, the trap table and its log, the
  // enhancement options and hooks, the margin sprites' shadow game, and what follows from
  // listed fields (prg_window, enh_active), lives only inside one call (trap_fault, rom_runs),
  // bounds a runaway (frame_rom_limit) or only chooses how the frame runner gets to the same
  // state (skip_wait_loops and its counts).
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.record("cpu", r.cpu...);
    v.record("mmc1", r.mmc1...);
    v.bytes("ram", r.ram.bytes...);
    v.bytes("prg_ram", r.prg_ram...);
    v.record("ppu_bind", r.ppu_bind...);
    v.list("apu_log", r.apu_log...);
    v.value("apu_reads", r.apu_reads...);
    v.value("apu_writes", r.apu_writes...);
    v.optional("last_apu_write", r.last_apu_write...);
    v.value("strobe", r.strobe...);
    v.value("pad1", r.pad1...);
    v.value("pad2", r.pad2...);
    v.value("pad1_shift", r.pad1_shift...);
    v.value("pad2_shift", r.pad2_shift...);
    v.bytes("frame_buffer", r.frame_buffer...);
    v.value("frame", r.frame...);
    v.value("frame_base", r.frame_base...);
    v.value("faults", r.faults...);
    v.optional("last_fault", r.last_fault...);
    v.bytes("oam_palette_snapshot", r.oam_palette_snapshot...);
    v.bytes("dma_ram_newer", r.dma_ram[DMA_NEWER]...);
    v.bytes("dma_ram_older", r.dma_ram[DMA_OLDER]...);
    v.value("dma_count", r.dma_count...);
    v.record("enh_state", *r.enh_state...);
    v.record("coop", *r.coop...);
    v.record("wide", *r.wide...);
  }

  // Game::new: a blank console with 32 KiB of zero PRG and 8 KiB of zero CHR, and the add-ons,
  // all off (session/add_ons.cpp).
  Game();
  // An iNES image with mapper 1 (qn_assets::rom::read_ines). The ROM's contents are not
  // checked here.
  static qn_util::Result<std::unique_ptr<Game>, qn_assets::rom::InesError> from_ines(qn_util::ByteView bytes);
  // A cartridge body, everything after the header, laid out as `layout` says
  // (qn_assets::rom::read_ines_body): for a ROM whose header was read and checked already.
  static qn_util::Result<std::unique_ptr<Game>, qn_assets::rom::InesError> from_body(
      qn_util::ByteView body, const qn_assets::rom::InesLayout& layout);

  // The CPU's reset sequence through the reset vector (a trap there fires).
  void reset();

  // --- the CPU bus ---
  uint8_t read(uint16_t addr) {
    if (addr < 0x2000) return ram.cell(addr);
    if (addr >= 0x8000) return prg_rom[prg_window[addr >> 14] + (addr & 0x3FFF)];
    return bus::read_io(*this, addr);
  }
  void write(uint16_t addr, uint8_t value) {
    if (addr < 0x2000) {
      ram.cell(addr) = value;
      return;
    }
    bus::write_io(*this, addr, value);
  }
  // The instruction at `pc` in memory, for the interpreter to decode without a call per byte:
  // its three bytes when they lie in one RAM mirror or one PRG half, else nullptr (the bytes
  // are then read through `read`).
  const uint8_t* code_bytes(uint16_t pc) const {
    // The offset into a PRG half from $8000 up; below $8000 it wraps far past a half's size.
    if (const unsigned offset = (pc & 0xBFFFu) - 0x8000u; offset <= 0x3FFD) return prg_half(pc >> 14) + offset;
    if (pc < 0x2000 && ram::cell_index(pc) <= ram::RAM_SIZE - 3) return ram.bytes.data() + ram::cell_index(pc);
    return nullptr;
  }
  // The 16 KiB of PRG that $8000 (half 0) or $C000 (half 1) shows now; halves 2 and 3 are the
  // same again, for an address's top two bits. Valid until the next mapper write; the
  // interpreter keeps these and refreshes them after one.
  const uint8_t* prg_half(unsigned half) const { return prg_rom.data() + prg_window[half & 3]; }
  // Recomputes prg_window from the MMC1 registers and the PRG length. The bus does this after
  // every mapper write; whoever sets `mmc1` or `prg_rom` directly calls it.
  void sync_prg_map();

  // --- traps ---
  bool is_trapped(uint16_t addr) const { return traps.is_trapped(addr); }
  uint64_t trap_cycles(uint16_t addr) const;
  // Fires the trap at `addr` and follows its continue-at chain. Fails with a budget error at
  // `addr` when traps::MAX_TRAP_NESTING firings are already under way.
  cpu::TrapAnswer fire_trap(uint16_t addr);
  void set_untrapped(uint16_t addr, bool on) { traps.set_untrapped(addr, on); }
  // The master switch of the trap table (a run with every routine left to ROM code).
  void set_traps_enabled(bool on) { traps.set_enabled(on); }

  // --- the frame ---
  // One video frame with player 1's pad byte (bit 0 A ... bit 7 Right).
  void step(uint8_t p1);
  // One frame with both pads; with co-op on, p2 = A+Up ($11) is taken as A alone (coop.cpp).
  void step2(uint8_t p1, uint8_t p2);
  // Runs instructions until `cycles` reaches `end`; false when an interpreter error stopped it
  // (the error is recorded in `faults` and `last_fault`).
  bool run_budget(uint64_t end);
  // Runs the ROM subroutine at `addr` as if called by JSR, charged at most `limit` (cycles,
  // see run_until_sp); answers the number of instructions executed.
  qn_util::Result<uint64_t, cpu::ExecError> try_call_asm(uint16_t addr, uint64_t limit);
  // Runs ROM code from PC, servicing pending interrupts before the first instruction and after
  // each, until SP reaches `marker` (the routine's RTS has popped the return word pushed below
  // it); answers the number of instructions executed. Opening the run is charged ROM_RUN_COST,
  // and each instruction its cycles, with the interrupt taken after it and what a native routine
  // it fired did, or what runs opened inside it were charged, if that is more. PC goes back to
  // `return_pc` when the code returns, and when it has been charged `limit` without returning,
  // which is a budget error at `return_pc`; after an interpreter fault it stays where the fault
  // happened.
  // A run opened inside another (through a trap its code fired) shares the enclosing run's
  // budget: it stops, as a budget error, when the two together reach the enclosing limit. The
  // runs of one frame share the frame's frame_rom_limit in the same way.
  qn_util::Result<uint64_t, cpu::ExecError> run_until_sp(uint8_t marker, uint64_t limit, uint16_t return_pc);
  // What a ROM run opened now could be charged before its enclosing runs or the frame run out:
  // what the innermost run under way has left, else what the frame has left, else (between
  // frames, no run under way) ROM_CALL_LIMIT.
  uint64_t rom_budget_left() const;
  // Charges host work that cycles do not measure, in the runs' measure (cycles), to the same
  // budget, on top of the cycles of the instruction that made it: the next instruction of a ROM
  // run, or the next run, finds it spent.
  void spend_rom_budget(uint64_t cycles) {
    rom_runs.charged += cycles;
    rom_runs.beside += cycles;
  }
  // Takes `cycles` spent back out of the count (the co-op second hero's, which the first
  // hero's game must not see); the ROM run under way is charged them all the same.
  void give_back_cycles(uint64_t cycles) {
    cpu.cycles -= cycles;
    rom_runs.given_back += cycles;
  }

  // What follows the frame is the add-ons' part of the Game, each defined with its add-on.

  // --- save states (saves/state_image.hpp), taken and restored between frames ---
  state::GameState save_state() const;
  // The same into an existing state, reusing its storage: allocates nothing.
  void save_state_into(state::GameState& out) const;
  // Restores a state. The cartridge, the trap table (but for the co-op and widescreen entries
  // the state's switches need), the enhancement options and hooks, the margin-sprite shadow
  // game, the OAM-DMA RAM copies and the APU side stay the running game's. Logged APU writes
  // are dropped, so they are not replayed over the restored game.
  void load_state(const state::GameState& s);

  // --- enhancements ---
  // Applies an options record (enh::apply): the previous record's hooks and patches go, the
  // new record's active groups install theirs.
  void set_enhancements(const enh::Enhancements& options);
  // --- widescreen ---
  // Widescreen play (wide::gameplay::set): the overworld's encounter objects and the side
  // view's spawn window reach `columns` tile columns (at most 20) into each margin.
  void set_wide_gameplay(bool on, uint8_t columns);
  // How far the side view's enemy spawning reaches into each margin, in pixels, while
  // widescreen play is on; none for the game's own window. Read from the widescreen state for
  // the side-view routines, which stand below it.
  std::optional<uint8_t> sideview_spawn_margin() const;
  // The margin-sprite observer (wide::margin_sprites::set_enabled).
  void set_margin_sprites(bool on);
  // The margins of the last completed frame at `tiles` columns a side (at most 20): the
  // background from the game's maps, then the margin sprites. False, and `out` untouched,
  // while the picture unit keeps no frame records.
  bool wide_margins(uint8_t tiles, qn_ppu::wide::Margins& out) const;
  // Margins::sprites: the observer's sprites, then the encounter objects' of widescreen play.
  void margin_sprites_into(qn_ppu::wide::Margins& out) const;
  // wide_margins, and the last picture drawn with them into `frame`. Without frame records:
  // empty margins (the backdrop colour $0F), and false.
  bool compose_wide(uint8_t tiles, qn_ppu::wide::Margins& margins, qn_ppu::wide::WideFrame& frame) const;

  // The netplay check's hash of the enhancement state.
  uint64_t enh_hash() const;

  // --- local co-op ---
  // On: installs the co-op entries (once) and, when co-op was off and its option asks for it,
  // lifts the PPU's sprite limit, remembering the setting. Off: puts the setting back and takes
  // the second hero out of play. The entries stay; they test the switch themselves.
  void set_coop(bool on);
  // The netplay check's hash of the co-op state.
  uint64_t coop_hash() const;

  // --- accessors ---
  void set_record(bool on) { ppu_bind.ppu.set_record(on); }
  std::optional<coop::CoopStatus> coop_status() const;
  std::optional<SideviewScene> sideview_scene() const;

  // The game's own state for verification runs, from the live RAM.
  facts::GameFacts facts() const;

  // --- what the actor model reads (the machine is left as it is) ---
  // The side view's hit boxes and the hero's terrain probe points as the game's collision code
  // builds them; empty outside a side view.
  collision_debug::Geometry collision_geometry() const;
  // The same into kept lists (emptied first): a frame allocates nothing once they have grown.
  void collision_geometry_into(collision_debug::Geometry& out) const;
  // The box of enemy `slot` drawn at screen x, from the slot's bytes in `ram` (live RAM or an
  // OAM-DMA copy); none for a free slot or an x off the screen.
  std::optional<collision_debug::CollisionBox> enemy_box_at(std::span<const uint8_t, ram::RAM_SIZE> ram, uint8_t slot,
                                                            int32_t x) const;
  // Whether an 8x16 sprite tile is transparent throughout in the CHR mapped for it now.
  bool blank_sprite_tile(uint8_t tile) const;
  // The enemies and townsfolk of a side view as the HD renderer draws them, in slot order;
  // empty elsewhere. Reads the RAM as of this frame's OAM DMA.
  std::vector<actor_visual::ActorVisual> actor_visuals() const;
  // The same into a kept list, reusing its storage.
  void actor_visuals_into(std::vector<actor_visual::ActorVisual>& out) const;
  // The hero and the co-op second hero as the HD renderer and the camera see them.
  std::array<std::optional<actors::player_visuals::PlayerVisual>, 2> player_visuals() const;

 private:
  // Services pending interrupts; false (fault recorded) when a trapped handler's ROM code failed.
  bool service_recorded();
  void record_fault(const cpu::ExecError& error);
  void end_frame(uint64_t end);
  // fire_trap's chain, inside the nesting bound it checks.
  cpu::TrapAnswer fire_chain(uint16_t addr);
  // run_until_sp's loop, inside the bounds it has set.
  qn_util::Result<uint64_t, cpu::ExecError> run_rom_code(uint8_t marker, uint16_t return_pc);
  // Where an instruction of a ROM run started: the cycle count and the runs' counts.
  struct ChargeMark {
    uint64_t cycles = 0;
    uint64_t charged = 0;
    uint64_t beside = 0;
    uint64_t given_back = 0;
  };
  ChargeMark charge_mark() const { return {cpu.cycles, rom_runs.charged, rom_runs.beside, rom_runs.given_back}; }
  // Charges the ROM run what happened since `mark`: the cycles spent, those given back
  // included, less what runs opened inside were charged for them, and the host work beside,
  // which spend_rom_budget has charged already.
  void charge_since(const ChargeMark& mark);
};

}  // namespace qn_core::game

namespace qn_core::bus {
inline uint8_t bus_read(game::Game& game, uint16_t addr) { return game.read(addr); }
inline void bus_write(game::Game& game, uint16_t addr, uint8_t value) { game.write(addr, value); }
}  // namespace qn_core::bus

namespace qn_core::cpu {
// The Game's instantiation of the interpreter, compiled once in the CPU unit.
extern template std::optional<ExecError> Cpu::service_pending<game::Game>(game::Game&);
extern template std::optional<ExecError> Cpu::reset<game::Game>(game::Game&);
extern template StepResult step_instruction<game::Game>(game::Game&);
}  // namespace qn_core::cpu
