// Local co-op's second hero. Its 46 bytes of hero state live in CoopState::p2_ram and are
// exchanged with RAM around every run made for it, so the game's hero routines, ROM code and
// native ports alike, act on it as on the first hero. Every such run's cycles are taken back
// out of the count: the first hero's game, its frame timing and its save states stay those of
// a game without co-op.

#include "qn_core/coop/second_hero.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "qn_core/coop/coop.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_core/routines/player.hpp"

namespace qn_core::coop {

namespace {

using namespace routines::kit;
using cpu::ExecError;

constexpr uint16_t CODE21 = 0xD5A7;
constexpr uint16_t TOVANS_DISPLAY = 0xEBF0;
constexpr uint16_t LE4D9 = 0xE4D9;
constexpr uint16_t TOVAN_COLLISION = 0xD6C1;
constexpr uint16_t SWORD_HIT = 0xE677;
constexpr uint16_t CODE39 = 0xE558;
constexpr uint16_t HERO_HIT = 0xE2EF;
// Where the game calls the gate's hero-hit routine, and the sword and body tests.
constexpr uint16_t GATE_CALL_SITE = 0xD6C7;
constexpr uint16_t TEST_CALL_SITE = 0xDE40;

// The hero's per-frame update: three subroutines and the return words their JSRs push.
struct RomCall {
  uint16_t target;
  uint16_t ret;
};
constexpr std::array<RomCall, 3> UPDATE_CALLS = {{{0xFFC5, 0xD3EB}, {0x903A, 0xD4F5}, {0xFFC9, 0xD503}}};

constexpr uint8_t HIDDEN_Y = 0xF8;
// The second hero is kept between the camera's left edge and this many pixels right of it.
constexpr uint32_t SCREEN_SPAN = 240;
constexpr uint8_t FALL_DEATH_Y = 227;

struct Regs {
  uint8_t a, x, y, p;
};
Regs regs(const Cpu& c) { return {c.a, c.x, c.y, c.p}; }
void set_regs(Cpu& c, const Regs& r) {
  c.a = r.a;
  c.x = r.x;
  c.y = r.y;
  c.p = r.p;
}
uint32_t packed(const Regs& r) { return pack_registers(r.a, r.y, r.p); }

// While a co-op handler runs, a JSR or JMP to its own address reaches the ROM routine. The game
// never calls these routines from inside themselves; crafted code that does would otherwise
// nest the handler in itself without end. An address already left to ROM code stays so.
class OwnAddressToRom {
 public:
  OwnAddressToRom(Game& g, uint16_t addr) : g_(g), addr_(addr), set_(!g.traps.is_untrapped(addr)) {
    if (set_) g_.traps.set_untrapped(addr_, true);
  }
  ~OwnAddressToRom() {
    if (set_) g_.traps.set_untrapped(addr_, false);
  }
  OwnAddressToRom(const OwnAddressToRom&) = delete;
  OwnAddressToRom& operator=(const OwnAddressToRom&) = delete;

 private:
  Game& g_;
  uint16_t addr_;
  bool set_;
};

// Exchanges the hero's bytes in RAM with the second hero's, at the cost of its work.
void swap(Game& g) {
  for (size_t i = 0; const uint16_t addr : SWAP_ADDRS) std::swap(g.ram[addr], g.coop->p2_ram[i++]);
  g.spend_rom_budget(SWAP_COST);
}

// The cycles spent since `t0` leave the count and go to the second hero's counters.
void take_p2_cycles(Game& g, uint64_t t0) {
  const uint64_t spent = g.cpu.cycles - std::min(t0, g.cpu.cycles);
  g.give_back_cycles(spent);
  g.coop->p2_cycles_frame += spent;
  g.coop->p2_cycles_total += spent;
}

// The second hero is placed, alive and in a side view.
bool p2_in_play(const Game& g) {
  return g.coop->p2_active && g.coop->respawn_frames == 0 && ram_at(g, GAME_MODE) == MODE_SIDE_VIEW;
}

// It may also touch enemies: not from inside its own update, and only while the option says so.
bool p2_interacts(const Game& g) {
  return g.coop->coop_on && p2_in_play(g) && g.coop->p2_interacts && !g.coop->in_p2_update;
}

uint32_t camera(const Game& g) { return ram_at(g, CAMERA_X_PAGE) * 256u + ram_at(g, CAMERA_X); }

// Clamps the position page:low to the camera's span; answers whether it moved.
bool keep_in_span(const Game& g, uint8_t& page, uint8_t& low) {
  const uint32_t c = camera(g);
  const uint32_t s = page * 256u + low;
  const uint32_t clamped = std::clamp(s, c, c + SCREEN_SPAN);
  if (clamped == s) return false;
  page = static_cast<uint8_t>(clamped >> 8);
  low = static_cast<uint8_t>(clamped);
  return true;
}

// Executes ROM code from PC until SP reaches `until`; a run charged past ROM_CALL_LIMIT is a
// budget error at `entry`, where PC then goes back, as it does when the code returns.
std::optional<ExecError> run_until_sp(Game& g, uint8_t until, uint16_t entry) {
  auto run = g.run_until_sp(until, game::ROM_CALL_LIMIT, entry);
  if (!run) return run.error();
  return std::nullopt;
}

enum class Placement { First, Respawn };

// Puts the second hero beside the first: the first hero's bytes, with the pose, speed, timers
// and position of a fresh hero.
void place(Game& g, Placement kind) {
  auto& co = *g.coop;
  for (size_t i = 0; const uint16_t addr : SWAP_ADDRS) co.p2_ram[i++] = ram_at(g, addr);
  for (uint16_t addr : {HERO_VSTATE, HERO_PLACE_CLEARED, HERO_X_SPEED, DEATH_REQUEST, HIT_TIMER, INVULNERABLE}) co.p2(addr) = 0;
  co.p2(HERO_CONDITION) = 1;

  const unsigned x = ram_at(g, HERO_X) + co.spawn_offset;
  uint8_t page = static_cast<uint8_t>(ram_at(g, HERO_X_PAGE) + (x >> 8));
  uint8_t low = static_cast<uint8_t>(x);
  keep_in_span(g, page, low);
  co.p2(HERO_X_PAGE) = page;
  co.p2(HERO_X) = low;

  if (kind == Placement::First) {
    co.p2(PLACE_TIMER) = 0;
    if (co.saved_hp != 0) co.p2(HP) = co.saved_hp;
  } else {
    co.p2(HP) = static_cast<uint8_t>(ram_at(g, HEART_CONTAINERS) * 32 - 1);
  }
}

void count_down(uint8_t& timer) {
  if (timer != 0) --timer;
}

// The second hero's frame: its timers, then the game's hero update run for it with player 2's
// buttons, then the camera span and the death test.
void update(Game& g) {
  auto& co = *g.coop;
  auto& cpu = g.cpu;
  const Regs entry = regs(cpu);
  const uint8_t entry_sp = cpu.sp;
  co.in_p2_update = true;

  for (uint16_t addr : {SCREEN_TIMER, BLOCK_TIMER, PLACE_TIMER, HERO_AUX_TIMER, HIT_TIMER}) count_down(co.p2(addr));
  if (ram_at(g, TIMER_DIVIDER) == 20) count_down(co.p2(INVULNERABLE));
  if (co.p2(CROUCH_TIMER) != 0) {
    --co.p2(CROUCH_TIMER);
    co.p2(HERO_STATE) = 6;
  }

  swap(g);
  // Player 2's buttons stand in for player 1's.
  auto& ram = g.ram;
  const uint8_t pressed = ram[PAD1_PRESSED];
  const uint8_t held = ram[PAD1_HELD];
  const uint8_t flag = ram[BOSS_PRESENT];
  ram[PAD1_PRESSED] = ram[PAD2_PRESSED];
  ram[PAD1_HELD] = ram[PAD2_HELD];
  ram[BOSS_PRESENT] = 1;
  if (co.block_up && ram[AIRBORNE] == 0) ram[PAD1_HELD] &= static_cast<uint8_t>(~BUTTON_UP);

  // The three subroutines run as ROM code even where they are trapped.
  const uint64_t t0 = cpu.cycles;
  const uint16_t pc = cpu.pc;
  std::optional<ExecError> fault;
  for (const RomCall& call : UPDATE_CALLS) {
    const uint8_t sp = cpu.sp;
    push_word(g, call.ret);
    cpu.pc = call.target;
    fault = run_until_sp(g, sp, pc);
    if (fault) break;
  }
  cpu.pc = pc;
  take_p2_cycles(g, t0);
  ++co.p2_updates;

  ram[PAD1_PRESSED] = pressed;
  ram[PAD1_HELD] = held;
  ram[BOSS_PRESENT] = flag;
  swap(g);

  if (fault) {
    // The run is abandoned where it failed; the frame ends on the fault, so the stack is put
    // back as the trap's JSR left it.
    cpu.sp = entry_sp;
  } else {
    if (keep_in_span(g, co.p2(HERO_X_PAGE), co.p2(HERO_X))) co.p2(HERO_X_SPEED) = 0;
    const bool hit_dead = co.p2(DEATH_REQUEST) != 0 && co.p2(HIT_TIMER) == 0;
    const bool fell = co.p2(HERO_Y) > FALL_DEATH_Y && co.p2(AIRBORNE) != 0;
    if (hit_dead || fell) {
      ++co.p2_deaths;
      co.saved_hp = 0;
      co.respawn_frames = std::max<uint16_t>(co.respawn_delay, 1);
      co.p2(HERO_CONDITION) = 0;
      co.slot_hits = {};
    } else {
      co.saved_hp = co.p2(HP);
    }
  }
  co.in_p2_update = false;
  set_regs(cpu, entry);
  if (fault) record_fault(g, *fault);
}

// The gate's answer for the first hero: to the hit routine when enemy X's touch bit is set.
void gate(Game& g, uint8_t touched, uint8_t p) {
  auto& cpu = g.cpu;
  cpu.a = touched;
  cpu.p = p & static_cast<uint8_t>(~(cpu::FLAG_N | cpu::FLAG_Z));
  if (touched) {
    redirect(g, HERO_HIT);
    add_cycles(g, 11);
  } else {
    cpu.p |= cpu::FLAG_Z;
    add_cycles(g, 15);
  }
}

// The first hero's test at `entry`, then the same test for the second hero.
void test_both(Game& g, traps::Handler routine, bool watch_slot) {
  auto& cpu = g.cpu;
  const Regs entry = regs(cpu);
  const uint16_t slot_state = static_cast<uint16_t>(ENEMY_SLOT_STATE + entry.x);
  const uint8_t slot_before = ram_at(g, slot_state);
  routine(g);
  if (faulted(g) || cpu.continue_at || !p2_interacts(g)) return;
  if (watch_slot && (ram_at(g, slot_state) != slot_before || ram_at(g, SOUND_HERO_EVENT) == 2)) return;
  const Regs kept = regs(cpu);
  p2_shim_pass(g, entry.x, packed(entry), TEST_CALL_SITE, routine);
  if (cpu.p & cpu::FLAG_C) {
    ++g.coop->p2_interactions;
  } else {
    set_regs(cpu, kept);
  }
}

}  // namespace

void register_traps(Game& g) {
  if (const traps::TrapInfo* e = g.traps.get(CODE21); e && e->name == "coop_code21") return;
  g.traps.insert({"coop_code21", coop_frame_hook, 0, CODE21, FIXED_BANK});
  g.traps.insert({"coop_tovans_display", coop_tovans_display, 0, TOVANS_DISPLAY, FIXED_BANK});
  g.traps.insert({"coop_le4d9", coop_enemy_collision, 0, LE4D9, FIXED_BANK});
  const traps::TrapInfo wrappers[] = {
      {"coop_tovan_collision", coop_tovan_collision, 0, TOVAN_COLLISION, FIXED_BANK},
      {"coop_sword_hit", coop_sword_hit, 0, SWORD_HIT, FIXED_BANK},
      {"coop_code39", coop_enemy_contact, 0, CODE39, FIXED_BANK},
  };
  for (traps::TrapInfo w : wrappers) {
    const traps::TrapInfo* wrapped = g.traps.get(w.addr);
    if (!wrapped) continue;
    w.cycles = wrapped->cycles;
    g.traps.insert(w);
  }
}

void p2_shim_pass(Game& g, uint8_t x, uint32_t packed_regs, uint16_t call_site, traps::Handler routine) {
  auto& cpu = g.cpu;
  swap(g);
  cpu.a = static_cast<uint8_t>(packed_regs);
  cpu.y = static_cast<uint8_t>(packed_regs >> 16);
  cpu.p = static_cast<uint8_t>(packed_regs >> 24);
  cpu.x = x;
  const uint64_t t0 = cpu.cycles;
  const uint8_t marker = cpu.sp;
  push_word(g, static_cast<uint16_t>(call_site + 2));
  routine(g);
  const std::optional<uint16_t> next = cpu.continue_at;
  cpu.continue_at.reset();
  // A routine that returns leaves its return word on the stack, one that goes on elsewhere
  // may leave more. One that leaves through its caller's caller (a deflected sword) has taken
  // it off already: for the second hero that caller is the first hero's routine, still under
  // way, so the pass ends here rather than popping the first hero's return word or running its
  // code on.
  const auto depth = static_cast<uint8_t>(marker - cpu.sp);
  if (next && depth != 0 && depth < 0x80) {
    continue_in_frame(g, *next, marker);
  } else {
    cpu.sp = marker;
  }
  take_p2_cycles(g, t0);
  cpu.continue_at.reset();
  swap(g);
}

bool run_rom_in_frame(Game& g, uint16_t addr) {
  if (faulted(g)) return false;
  auto& cpu = g.cpu;
  const uint16_t pc = cpu.pc;
  const uint8_t sp = cpu.sp;
  cpu.pc = addr;
  // Done when the routine's RTS has popped the return word the trap's JSR pushed.
  const std::optional<ExecError> fault = run_until_sp(g, static_cast<uint8_t>(sp + 2), pc);
  cpu.pc = pc;
  cpu.sp = sp;
  if (fault) record_fault(g, *fault);
  return !fault;
}

void coop_frame_hook(Game& g) {
  const OwnAddressToRom own(g, CODE21);
  auto& co = *g.coop;
  if (co.coop_on && ram_at(g, GAME_MODE) == MODE_SIDE_VIEW) {
    co.p2_cycles_frame = 0;
    bool present = true;
    if (co.p2_active) {
      if (co.respawn_frames != 0 && --co.respawn_frames == 0) place(g, Placement::Respawn);
    } else if (ram_at(g, HERO_CONDITION) == 1 && ram_at(g, PLACE_TIMER) == 0) {
      place(g, Placement::First);
      co.p2_active = true;
      co.slot_hits = {};
    } else {
      present = false;
    }
    if (present && co.respawn_frames == 0) update(g);
  }
  run_rom_in_frame(g, CODE21);
}

void coop_enemy_collision(Game& g) {
  const OwnAddressToRom own(g, LE4D9);
  auto& co = *g.coop;
  auto& cpu = g.cpu;
  const uint8_t x = cpu.x;
  if (x > 5 || !co.coop_on) {
    run_rom_in_frame(g, LE4D9);
    return;
  }
  const Regs entry = regs(cpu);
  const auto flags = static_cast<uint16_t>(ENEMY_FLAGS + x);
  const uint8_t slot_state = ram_at(g, ENEMY_SLOT_STATE + x);
  const uint8_t r049c = ram_at(g, ITEM_GET);
  if (!run_rom_in_frame(g, LE4D9)) return;
  const bool h1 = ram_at(g, flags) & 0x10;
  bool h2 = false;
  if (ram_at(g, ENEMY_SLOT_STATE + x) == slot_state && ram_at(g, ITEM_GET) == r049c && p2_interacts(g)) {
    const Regs kept = regs(cpu);
    swap(g);
    set_regs(cpu, entry);
    const uint64_t t0 = cpu.cycles;
    const bool ran = run_rom_in_frame(g, LE4D9);
    take_p2_cycles(g, t0);
    h2 = ran && (ram_at(g, flags) & 0x10);
    co.p2_interactions += h2;
    swap(g);
    g.ram[flags] = static_cast<uint8_t>((ram_at(g, flags) & ~0x10) | (h1 || h2 ? 0x10 : 0));
    set_regs(cpu, kept);
  }
  co.slot_hits[x] = static_cast<uint8_t>(h1 + 2 * h2);
}

void coop_tovan_collision(Game& g) {
  const OwnAddressToRom own(g, TOVAN_COLLISION);
  auto& co = *g.coop;
  auto& cpu = g.cpu;
  const Regs entry = regs(cpu);
  const uint8_t touched = ram_at(g, static_cast<uint8_t>(ENEMY_FLAGS + entry.x)) & 0x10;
  if (entry.x > 5 || !touched || !co.coop_on) {
    gate(g, touched, entry.p);
    return;
  }
  // A touch nobody recorded counts as the first hero's.
  uint8_t who = co.slot_hits[entry.x];
  co.slot_hits[entry.x] = 0;
  if (who < 2) who = 1;
  if ((who & 2) && p2_interacts(g)) {
    p2_shim_pass(g, entry.x, packed(entry), GATE_CALL_SITE, routines::player::pl_tovan_hit);
    if (faulted(g)) return;
    ++co.p2_interactions;
    cpu.x = entry.x;
    cpu.y = entry.y;
  }
  if (who & 1) {
    gate(g, ram_at(g, ENEMY_FLAGS + entry.x) & 0x10, entry.p);
  } else {
    // Only the second hero was touched: the first is not sent to the hit routine.
    cpu.a = 0x10;
    cpu.p = entry.p & static_cast<uint8_t>(~(cpu::FLAG_N | cpu::FLAG_Z));
    add_cycles(g, 15);
  }
}

void coop_sword_hit(Game& g) {
  const OwnAddressToRom own(g, SWORD_HIT);
  test_both(g, routines::player::pl_sword_hit, false);
}

void coop_enemy_contact(Game& g) {
  const OwnAddressToRom own(g, CODE39);
  test_both(g, routines::player::pl_enemy_contact, true);
}

void coop_tovans_display(Game& g) {
  const OwnAddressToRom own(g, TOVANS_DISPLAY);
  auto& co = *g.coop;
  auto& cpu = g.cpu;
  if (co.in_p2_update) {
    // The second hero's own update draws it; what it draws is taken by the pass below.
    ++co.draws_in_update;
    run_rom_in_frame(g, TOVANS_DISPLAY);
    return;
  }
  if (co.in_p2_draw || !co.coop_on || !p2_in_play(g)) {
    run_rom_in_frame(g, TOVANS_DISPLAY);
    return;
  }
  co.in_p2_draw = true;
  const bool drawn = run_rom_in_frame(g, TOVANS_DISPLAY);
  const Regs kept = regs(cpu);
  std::array<uint8_t, 32> first{};
  std::array<uint8_t, 32> second{};
  auto& ram = g.ram.bytes;
  std::copy_n(ram.begin() + HERO_SPRITES, 32, first.begin());
  swap(g);
  for (size_t i = 0; i < 8; ++i) ram[HERO_SPRITES + 4 * i] = HIDDEN_Y;
  // The first hero's flashing hides the second on odd frames too.
  const uint8_t flashing = co.p2(INVULNERABLE);
  const bool hidden = (flashing == 1 || flashing == 2) && (ram[FRAME_COUNTER] & 1);
  if (drawn && !hidden) {
    const uint64_t t0 = cpu.cycles;
    run_rom_in_frame(g, TOVANS_DISPLAY);
    take_p2_cycles(g, t0);
  }
  std::copy_n(ram.begin() + HERO_SPRITES, 32, second.begin());
  swap(g);
  std::copy(first.begin(), first.end(), ram.begin() + HERO_SPRITES);
  relocate_p2_oam(g.ram, second, co.palette_xor);
  ++co.p2_draws;
  co.in_p2_draw = false;
  set_regs(cpu, kept);
}

}  // namespace qn_core::coop
