#include "qn_testkit/hostile_frames.hpp"

#include <string>

#include "qn_core/coop/coop.hpp"
#include "qn_core/machine/traps.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_core/wide/margin_sprites.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/coop_scene.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit::hostile_frames {

namespace {

using qn_core::game::Game;

// The native routine that runs its ROM body as a JSR in its own body would, the body, and the
// long routine: addresses no native family claims.
constexpr uint16_t NATIVE = 0xC600;
constexpr uint16_t BODY = 0xC700;
constexpr uint16_t LONG_ROUTINE = 0xC680;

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
// every Y byte, spins.
const char* const DISPLAY = R"(
        .org $EF11
        LDA $040E,X
        LDA $0200
        CMP #$F8
        BEQ spin
        RTS
spin:   JMP spin
)";

// A display routine that returns at once, on the shadow too, after counting its calls in three
// bytes of RAM (a frame makes more than 65,536).
const char* const SHORT_DISPLAY = R"(
        .org $EF11
        LDA $040E,X
        INC $0340
        BNE done
        INC $0341
        BNE done
        INC $0342
done:   RTS
)";
constexpr uint16_t SHORT_DISPLAY_CALLS = 0x0340;

// RAM (three bytes, low first) the ROM body counts its calls down in.
constexpr uint16_t BODY_COUNT = 0x0330;

void run_body(Game& g) { (void)qn_core::bank7_common::call(g, BODY, static_cast<uint16_t>(NATIVE + 2)); }

void long_routine(Game& g) {
  uint8_t& low = g.ram[LONG_ROUTINE_FIRINGS];
  if (++low == 0) ++g.ram[LONG_ROUTINE_FIRINGS + 1];
}

uint16_t target(Loop loop) {
  switch (loop) {
    case Loop::CoopUpdate: return 0xD5A7;
    case Loop::Observer:
    case Loop::ShadowCopies: return qn_core::wide_sprites::DISPLAY_ROUTINE;
    case Loop::LongRoutine: break;
  }
  return LONG_ROUTINE;
}

std::string hex(unsigned v) { return "$" + qn_util::hex_upper(v, 4); }

// The ROM body's loop: the routine at TARGET called until the three-byte COUNT, taken down
// once a call, reaches zero (X is the observer's actor slot; any will do).
const char* const BODY_LOOP = R"(
loop:   LDX #1
        JSR TARGET
        LDA COUNT
        BNE low
        LDA COUNT+1
        BNE mid
        DEC COUNT+2
mid:    DEC COUNT+1
low:    DEC COUNT
        LDA COUNT
        ORA COUNT+1
        ORA COUNT+2
        BNE loop
        RTS
)";

std::string body(Loop loop) {
  return "TARGET = " + hex(target(loop)) + "\nCOUNT = " + hex(BODY_COUNT) + "\n        .org " + hex(BODY) + BODY_LOOP;
}

}  // namespace

uint64_t cost_per_firing(Loop loop) {
  switch (loop) {
    case Loop::CoopUpdate: return UPDATE_INSTRUCTIONS;
    case Loop::Observer: return qn_core::wide_sprites::SHADOW_STEP_LIMIT;
    // The copy, the shadow's four instructions, the loop's, and the live routine's three.
    case Loop::ShadowCopies: return qn_core::wide_sprites::SHADOW_COPY_COST + 4 + BODY_LOOP_INSTRUCTIONS + 3;
    case Loop::LongRoutine: break;
  }
  return LONG_ROUTINE_CYCLES / qn_core::traps::CYCLES_PER_COUNTED_INSTRUCTION;
}

uint64_t firings(const Game& g, Loop loop) {
  switch (loop) {
    case Loop::CoopUpdate: return g.coop->p2_updates;
    case Loop::Observer: return g.margin_sprites->failures;
    case Loop::ShadowCopies:
      return g.ram[SHORT_DISPLAY_CALLS] + 256u * g.ram[SHORT_DISPLAY_CALLS + 1] + 65536u * g.ram[SHORT_DISPLAY_CALLS + 2];
    case Loop::LongRoutine: break;
  }
  return g.ram[LONG_ROUTINE_FIRINGS] + 256u * g.ram[LONG_ROUTINE_FIRINGS + 1];
}

std::unique_ptr<Game> game(Loop loop, From from) {
  if (from == From::Frame && (loop == Loop::LongRoutine || loop == Loop::ShadowCopies)) return nullptr;
  SyntheticCart cart = coop_scene::cart(HEAVY_UPDATE);
  place_asm(cart, loop == Loop::ShadowCopies ? SHORT_DISPLAY : DISPLAY);
  place_asm(cart, body(loop));
  // The main loop, from its call of the co-op hook on: the routine without end, or the native
  // routine once a frame.
  const uint16_t hook = asm_label(coop_scene::SIDE_VIEW, "hook");
  const uint16_t main = asm_label(coop_scene::SIDE_VIEW, "main");
  auto lo = [](uint16_t a) { return static_cast<uint8_t>(a); };
  auto hi = [](uint16_t a) { return static_cast<uint8_t>(a >> 8); };
  if (from == From::NativeRomCall) {
    cart.code(hook, {0x20, lo(NATIVE), hi(NATIVE), 0x4C, lo(main), hi(main)});
  } else {
    const uint16_t t = target(loop);
    cart.code(hook, {0xA2, 0x01, 0x20, lo(t), hi(t), 0x4C, lo(hook), hi(hook)});  // LDX #1; JSR t; JMP hook
  }
  auto g = coop_scene::game(cart, loop == Loop::CoopUpdate);
  if (loop == Loop::Observer || loop == Loop::ShadowCopies) g->set_margin_sprites(true);
  if (from == From::NativeRomCall) {
    g->traps.insert({"hostile_rom_call", run_body, 0, NATIVE, 7});
    // Four times what the frame's budget pays for: the frames after a fault go on with the rest.
    const uint64_t calls = 4 * qn_core::game::FRAME_ROM_LIMIT / cost_per_firing(loop) + 1;
    for (int i = 0; i < 3; ++i) g->ram[BODY_COUNT + i] = static_cast<uint8_t>(calls >> (8 * i));
  }
  if (loop == Loop::LongRoutine) g->traps.insert({"long_routine", long_routine, LONG_ROUTINE_CYCLES, LONG_ROUTINE, 7});
  return g;
}

}  // namespace qn_testkit::hostile_frames
