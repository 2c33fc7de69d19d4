#include "qn_testkit/hostile_frames.hpp"

#include <algorithm>
#include <string>

#include "qn_core/coop/coop.hpp"
#include "qn_core/coop/second_hero.hpp"
#include "qn_core/machine/bus.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/coop_scene.hpp"
#include "qn_testkit/hostile_programs.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::hostile_frames {

namespace {

using qn_core::game::Game;

// The native routine that runs its ROM body as a JSR in its own body would, the body, the
// long routine and the ROM routine of the bus loops: addresses no native family claims.
constexpr uint16_t NATIVE = 0xC600;
constexpr uint16_t BODY = 0xC700;
constexpr uint16_t LONG_ROUTINE = 0xC680;
constexpr uint16_t BUS_ROUTINE = 0xC800;

// RAM (three bytes, low first) the short display and the bus routines count their calls in: a
// frame makes more than 65,536.
constexpr uint16_t CALLS = 0x0340;
// RAM the CHR routine keeps the bank it switched to last in.
constexpr uint16_t CHR_BANK = 0x0350;

// 20 rounds of 256 DEX.
const char* const HEAVY_UPDATE = R"(
        .org $903A
        LDY #20
outer:  LDX #0
inner:  DEX
        BNE inner
        DEY
        BNE outer
        RTS
)";

// The live game's display routine returns; the shadow's, whose sprite page starts with $F8 in
// every Y byte, spins, idle or making an OAM DMA of the sprite page each round.
const char* const DISPLAY = R"(
        .org $EF11
        LDA $040E,X
        LDA $0200
        CMP #$F8
        BEQ spin
        RTS
spin:   JMP spin
)";
const char* const DMA_DISPLAY = R"(
        .org $EF11
        LDA $040E,X
        LDA $0200
        CMP #$F8
        BEQ spin
        RTS
spin:   LDA #$02
        STA $4014
        JMP spin
)";

// Three-byte call count, then RTS.
const char* const COUNT_CALL = R"(
        INC CALLS
        BNE done
        INC CALLS+1
        BNE done
        INC CALLS+2
done:   RTS
)";

// A display routine that returns at once, on the shadow too, after counting its calls.
const char* const SHORT_DISPLAY_START = R"(
        .org $EF11
        LDA $040E,X
)";

// A hero's display routine that returns at once.
const char* const SHORT_HERO_DISPLAY = R"(
        .org $EBF0
        RTS
)";

std::string hex(unsigned v) { return "$" + qn_util::hex_upper(v, 4); }

// What the bus routine of a bus loop does before it counts the call; none for other loops.
std::string bus_work(Loop loop) {
  switch (loop) {
    case Loop::DmaRam: return "LDA #$02\n STA $4014\n";
    case Loop::DmaPpu: return "LDA #$20\n STA $4014\n";
    case Loop::DmaIo: return "LDA #$40\n STA $4014\n";
    case Loop::ApuWrites: return "LDA #$30\n STA $4000\n";
    // The MMC1's five serial writes to its CHR register at $A000, low bit first.
    case Loop::ChrReloads:
      return "LDA CHR_BANK\n EOR #1\n STA CHR_BANK\n"
             " STA $A000\n LSR A\n STA $A000\n LSR A\n STA $A000\n LSR A\n STA $A000\n LSR A\n STA $A000\n";
    default: break;
  }
  return {};
}
bool uses_observer(Loop loop) {
  return loop == Loop::Observer || loop == Loop::ShadowDma || loop == Loop::ShadowCopies;
}
bool uses_coop(Loop loop) { return loop == Loop::CoopUpdate || loop == Loop::SecondHeroDraws; }

// The bus work of the loop, then the call count.
std::string bus_routine(Loop loop) {
  return "CALLS = " + hex(CALLS) + "\nCHR_BANK = " + hex(CHR_BANK) + "\n        .org " + hex(BUS_ROUTINE) + "\n" +
         bus_work(loop) + COUNT_CALL;
}

void run_body(Game& g) { (void)qn_core::routines::kit::call(g, BODY, static_cast<uint16_t>(NATIVE + 2)); }

void long_routine(Game& g) {
  uint8_t& low = g.ram[LONG_ROUTINE_FIRINGS];
  if (++low == 0) ++g.ram[LONG_ROUTINE_FIRINGS + 1];
}

uint16_t target(Loop loop) {
  switch (loop) {
    case Loop::CoopUpdate: return 0xD5A7;
    case Loop::Observer:
    case Loop::ShadowDma:
    case Loop::ShadowCopies: return qn_core::wide::margin_sprites::DISPLAY_ROUTINE;
    case Loop::SecondHeroDraws: return 0xEBF0;
    case Loop::EncounterSpawns: return qn_core::wide::gameplay::SPAWN_ROUTINE;
    case Loop::LongRoutine: return LONG_ROUTINE;
    default: break;
  }
  return BUS_ROUTINE;
}

// The ROM body's loop: the routine at TARGET called until the three-byte COUNT, taken down
// once a call, is zero (X is the observer's actor slot; any will do). A count found at zero
// calls nothing.
const char* const BODY_LOOP = R"(
loop:   LDA COUNT
        ORA COUNT+1
        ORA COUNT+2
        BEQ done
        LDX #1
        JSR TARGET
        LDA COUNT
        BNE low
        LDA COUNT+1
        BNE mid
        DEC COUNT+2
mid:    DEC COUNT+1
low:    DEC COUNT
        JMP loop
done:   RTS
)";
// Its cycles a round, the call's JSR included, on the usual path (the low byte not zero).
constexpr uint64_t BODY_LOOP_CYCLES = 4 + 4 + 4 + 2 + 2 + 6 + 4 + 3 + 6 + 3;

// RAM (three bytes, low first) the ROM body counts its calls down in.
constexpr uint16_t BODY_COUNT = 0x0330;

std::string body(Loop loop) {
  return "TARGET = " + hex(target(loop)) + "\nCOUNT = " + hex(BODY_COUNT) + "\n        .org " + hex(BODY) + BODY_LOOP;
}

// Eight sprites of the actor in X at its screen X ($CD), 32 bytes from the page's start, and a
// note on the first square channel.
const char* const EIGHT_SPRITE_DISPLAY = R"(
        .org $EF11
        LDA $040E,X
        LDA #$30
        STA $4000
        LDY #0
sprite: LDA #$80
        STA $0200,Y
        LDA #$10
        STA $0201,Y
        LDA #$00
        STA $0202,Y
        LDA ENEMY_SCREEN_X
        STA $0203,Y
        INY
        INY
        INY
        INY
        CPY #32
        BNE sprite
        RTS
)";

// NMI off, then the pile's loop.
constexpr uint16_t PILE_ORIGIN = 0x0300;
const char* const PILE_START = R"(
        .org $0300
        LDA #0
        STA $2000
)";

}  // namespace

bool hostile(Loop loop, From from) {
  return from == From::NativeRomCall || loop == Loop::CoopUpdate || loop == Loop::Observer || loop == Loop::ShadowDma;
}

uint64_t cost_per_firing(Loop loop) {
  using namespace qn_core::wide::margin_sprites;
  switch (loop) {
    case Loop::CoopUpdate: return 2 * UPDATE_INSTRUCTIONS;
    case Loop::Observer:
    case Loop::ShadowDma: return SHADOW_RUN_LIMIT;
    // The copy and the opening of the shadow's run beside its few instructions, and the loop's
    // round.
    case Loop::ShadowCopies: return SHADOW_COPY_COST + qn_core::game::ROM_RUN_COST + BODY_LOOP_CYCLES;
    case Loop::LongRoutine: return LONG_ROUTINE_CYCLES;
    // The exchanges and the openings of the two display runs.
    case Loop::SecondHeroDraws:
      return qn_core::coop::SECOND_HERO_DRAW_COST + 2 * qn_core::game::ROM_RUN_COST + BODY_LOOP_CYCLES;
    case Loop::ChrReloads: return qn_core::bus::CHR_RELOAD_COST + BODY_LOOP_CYCLES;
    // The opening of the body's run and its RTS.
    case Loop::EncounterSpawns: return qn_core::game::ROM_RUN_COST + 6 + BODY_LOOP_CYCLES;
    case Loop::ApuWrites: return BODY_LOOP_CYCLES;
    case Loop::DmaPpu:
    case Loop::DmaIo: return qn_core::bus::DMA_REGISTER_PAGE_COST + 513 + BODY_LOOP_CYCLES;
    default: break;
  }
  return 513 + BODY_LOOP_CYCLES;
}

uint64_t firings(const Game& g, Loop loop) {
  switch (loop) {
    case Loop::CoopUpdate: return g.coop->p2_updates;
    case Loop::Observer:
    case Loop::ShadowDma: return g.margin_sprites->failures;
    case Loop::LongRoutine: return g.ram[LONG_ROUTINE_FIRINGS] + 256u * g.ram[LONG_ROUTINE_FIRINGS + 1];
    case Loop::SecondHeroDraws: return g.coop->p2_draws;
    default: break;
  }
  return g.ram[CALLS] + 256u * g.ram[CALLS + 1] + 65536u * g.ram[CALLS + 2];
}

std::unique_ptr<Game> game(Loop loop, From from) {
  if (!hostile(loop, from)) return nullptr;
  SyntheticCart cart = coop_scene::cart(HEAVY_UPDATE);
  switch (loop) {
    case Loop::Observer: place_asm(cart, DISPLAY); break;
    case Loop::ShadowDma: place_asm(cart, DMA_DISPLAY); break;
    case Loop::ShadowCopies:
      place_asm(cart, "CALLS = " + hex(CALLS) + "\n" + SHORT_DISPLAY_START + COUNT_CALL);
      break;
    case Loop::SecondHeroDraws: place_asm(cart, SHORT_HERO_DISPLAY); break;
    case Loop::EncounterSpawns:
      place_asm(cart, "CALLS = " + hex(CALLS) + "\n        .org " + hex(qn_core::wide::gameplay::SPAWN_ROUTINE) + "\n" +
                          COUNT_CALL);
      break;
    default: break;
  }
  if (!bus_work(loop).empty()) place_asm(cart, bus_routine(loop));
  place_asm(cart, body(loop));
  // The main loop, from its call of the co-op hook on: the routine without end, or the native
  // routine once a frame (after the co-op hook, which puts the second hero in play).
  const uint16_t hook = asm_label(coop_scene::SIDE_VIEW, "hook");
  const uint16_t main = asm_label(coop_scene::SIDE_VIEW, "main");
  auto lo = [](uint16_t a) { return static_cast<uint8_t>(a); };
  auto hi = [](uint16_t a) { return static_cast<uint8_t>(a >> 8); };
  if (from == From::NativeRomCall) {
    cart.code(hook, {0x20, 0xA7, 0xD5, 0x20, lo(NATIVE), hi(NATIVE), 0x4C, lo(main), hi(main)});
  } else {
    const uint16_t t = target(loop);
    cart.code(hook, {0xA2, 0x01, 0x20, lo(t), hi(t), 0x4C, lo(hook), hi(hook)});  // LDX #1; JSR t; JMP hook
  }
  auto g = coop_scene::game(cart, uses_coop(loop));
  if (uses_observer(loop)) g->set_margin_sprites(true);
  if (loop == Loop::EncounterSpawns) g->set_wide_gameplay(true, 8);
  if (from == From::NativeRomCall) {
    g->traps.insert({"hostile_rom_call", run_body, 0, NATIVE, 7});
    const uint64_t calls = 4 * g->frame_rom_limit / cost_per_firing(loop) + 1;
    for (int i = 0; i < 3; ++i) g->ram[BODY_COUNT + i] = static_cast<uint8_t>(calls >> (8 * i));
  }
  if (loop == Loop::LongRoutine) g->traps.insert({"long_routine", long_routine, LONG_ROUTINE_CYCLES, LONG_ROUTINE, 7});
  return g;
}

std::unique_ptr<Game> pile_game() {
  SyntheticCart cart = coop_scene::cart();
  place_asm(cart, EIGHT_SPRITE_DISPLAY);
  auto g = coop_scene::game(cart, false);
  g->set_margin_sprites(true);
  return g;
}

qn_util::Bytes pile_state() {
  auto g = pile_game();
  const qn_util::Bytes code = asm_image(std::string(PILE_START) + hostile_programs::PILE_LOOP, PILE_ORIGIN, 32);
  std::copy(code.begin(), code.end(), g->ram.bytes.begin() + PILE_ORIGIN);
  g->cpu.pc = PILE_ORIGIN;
  return g->save_state().to_bytes();
}

}  // namespace qn_testkit::hostile_frames
