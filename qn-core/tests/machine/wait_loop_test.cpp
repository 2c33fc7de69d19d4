// The wait-loop skip (wait_loop.hpp), of status waits and of delay loops, against running every
// pass: the same programs in two games, one with the skip and one without, compared field by field after every frame and
// after budgets that end anywhere: CPU registers and cycles, RAM, the picture unit whole, the
// frame records, and every PPU-register access with the cycle it happened at.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/game_fuzz_machine.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_testkit/asm_source.hpp"
#include "qn_testkit/hostile_programs.hpp"
#include "qn_testkit/native_vs_rom.hpp"
#include "qn_testkit/synthetic_cart.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core {
namespace {

using game::Game;
using qn_testkit::SyntheticCart;

// The release tree runs every program; the sanitizer tree, many times slower, a quarter.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned PROGRAMS = 60;
#else
constexpr unsigned PROGRAMS = 240;
#endif

// The set-up every program starts with: OAM from the table at `sprites`, the palette from
// `palette`, the scroll at 0, then PPUCTRL and PPUMASK as the program's CTRL and MASK say.
constexpr std::string_view RESET = R"(
    .org $C000
reset:
    sei
    cld
    ldx #$FF
    txs
    ldx #0
oam:
    lda sprites,x
    sta $0200,x
    inx
    bne oam
    lda #2
    sta $4014
    lda #$3F
    sta $2006
    lda #0
    sta $2006
    ldx #0
pal:
    lda palette,x
    sta $2007
    inx
    cpx #32
    bne pal
    lda #0
    sta $2005
    sta $2005
    lda #CTRL
    sta $2000
    lda #MASK
    sta $2001
main:
)";

// A cartridge around `main` (the main loop's body, which jumps back to `main` itself or
// waits for good) and `nmi` (the NMI handler's body before its RTI); an IRQ counts in $42.
// Sprite 0 sits at (`sprite0_x`, `sprite0_y`) over a background of random tiles, so that it
// hits on most lines it covers; the other sprites are random.
struct Program {
  std::string main;
  std::string nmi;
  uint8_t ctrl = 0x80;
  uint8_t mask = 0x1E;
  uint8_t sprite0_x = 100;
  uint8_t sprite0_y = 40;
  unsigned seed = 0;

  SyntheticCart cart() const {
    std::mt19937 rng(seed);
    std::string source = "CTRL = " + std::to_string(ctrl) + "\nMASK = " + std::to_string(mask) + "\n";
    source += RESET;
    source += main + "\nnmi:\n    pha\n" + nmi + "\n    pla\n    rti\nirq:\n    inc $42\n    rti\n";
    source += "    .org $E000\nsprites:\n";
    for (int i = 0; i < 256; ++i) {
      uint8_t b = static_cast<uint8_t>(rng());
      if (i == 0) b = sprite0_y;
      if (i == 3) b = sprite0_x;
      source += "    .byte " + std::to_string(b) + "\n";
    }
    source += "palette:\n";
    for (int i = 0; i < 32; ++i) source += "    .byte " + std::to_string(rng() & 0x3F) + "\n";
    SyntheticCart c;
    c.chr_banks(2);
    std::vector<uint8_t> chr(2 * 8192);
    // Runs of zero bytes, so that tiles have transparent pixels as well as opaque ones.
    for (auto& b : chr) b = rng() % 10 < 3 ? 0 : static_cast<uint8_t>(rng());
    c.chr(0, qn_util::ByteView(chr));
    qn_testkit::place_asm(c, source);
    c.nmi_vector(qn_testkit::asm_label(source, "nmi"));
    c.irq_vector(qn_testkit::asm_label(source, "irq"));
    return c;
  }
};

// One program in two games, the skip on in the first; each logs its register accesses.
struct Twins {
  std::unique_ptr<Game> fast;
  std::unique_ptr<Game> slow;
  std::vector<bus::IoAccess> fast_log;
  std::vector<bus::IoAccess> slow_log;

  explicit Twins(const Program& p) {
    const SyntheticCart cart = p.cart();
    fast = cart.game();
    slow = cart.game();
    slow->skip_wait_loops = false;
    for (Game* g : {fast.get(), slow.get()}) {
      g->set_record(true);
      g->reset();
    }
    fast->io_log = &fast_log;
    slow->io_log = &slow_log;
  }

  // Every difference, one per line; "" when the games agree.
  std::string diff() {
    std::string d = qn_testkit::diff_state(*fast, *slow);
    const auto& a = fast->ppu_bind.ppu;
    const auto& b = slow->ppu_bind.ppu;
    if (a.previous_record->lines != b.previous_record->lines || a.previous_record->sprites != b.previous_record->sprites)
      d += "last frame's record\n";
    if (a.current_record->lines != b.current_record->lines || a.current_record->sprites != b.current_record->sprites)
      d += "current frame's record\n";
    auto describe = [](const bus::IoAccess& a) {
      return std::string(a.write ? "write " : "read ") + std::to_string(a.value) + " at $" + std::to_string(a.addr) +
             " at cycle " + std::to_string(a.cycle);
    };
    if (fast_log.size() != slow_log.size())
      d += "access count " + std::to_string(fast_log.size()) + " vs " + std::to_string(slow_log.size()) + "\n";
    for (size_t i = 0; i < std::min(fast_log.size(), slow_log.size()); ++i) {
      if (fast_log[i] == slow_log[i]) continue;
      d += "access " + std::to_string(i) + ": " + describe(fast_log[i]) + " vs " + describe(slow_log[i]) + "\n";
      break;
    }
    fast_log.clear();
    slow_log.clear();
    return d;
  }
};

// Passes the fast twin made at once, of each kind.
struct Skipped {
  uint64_t waits = 0;
  uint64_t delays = 0;
};

// Runs `frames` frames and then budgets of random length, comparing the twins after each;
// answers the passes the fast one skipped.
Skipped run_twins(const Program& p, int frames, std::mt19937& rng, const std::string& what) {
  Twins t(p);
  for (int f = 0; f < frames; ++f) {
    // Nothing in the console raises an IRQ; a test may, and one waiting blocks the skip.
    if (rng() % 8 == 0) t.fast->cpu.irq_pending = t.slow->cpu.irq_pending = true;
    t.fast->step(0);
    t.slow->step(0);
    const std::string d = t.diff();
    EXPECT_EQ(d, "") << what << " after frame " << f;
    if (!d.empty()) return {};
  }
  for (int i = 0; i < 12; ++i) {
    const uint64_t end = t.slow->cpu.cycles + rng() % 3000;
    EXPECT_EQ(t.fast->run_budget(end), t.slow->run_budget(end));
    const std::string d = t.diff();
    EXPECT_EQ(d, "") << what << " after a budget to cycle " << end;
    if (!d.empty()) return {};
  }
  EXPECT_EQ(t.slow->skipped_wait_passes + t.slow->skipped_delay_passes, 0u);
  return {t.fast->skipped_wait_passes, t.fast->skipped_delay_passes};
}

// Random pieces of a main loop or an NMI handler; `n` makes its labels unique.
struct Pieces {
  std::mt19937& rng;
  unsigned n = 0;
  // The next page a loop may be moved to: every piece that moves one takes a page of its own,
  // two apart, far enough behind the code before it.
  unsigned page = 0xC2;

  unsigned below(unsigned k) { return static_cast<unsigned>(rng() % k); }
  std::string label() { return "l" + std::to_string(n++); }
  // The start of a loop at label `l`: where the code stands, or now and then (a jump away) at
  // the end of a page, where the branch after the loop's `length` bytes goes back into the
  // page before the one after it (a cycle more each pass), or just stays in its page.
  std::string loop_at(const std::string& l, unsigned length) {
    if (below(3) != 0 || page > 0xDA) return l + ":\n";
    // The last offset whose branch's next instruction stays in the page, or one after it.
    const unsigned offset = 0xFD - length + below(length + 3);
    const unsigned at = page << 8 | offset;
    page += 2;
    return "    jmp " + l + "\n    .org $" + qn_util::hex_upper(at, 4) + "\n" + l + ":\n";
  }
  std::string byte() { return std::to_string(below(256)); }
  // $2002 or one of its mirrors.
  std::string status() { return below(4) == 0 ? std::to_string(0x2002 + 8 * below(1024)) : "$2002"; }

  // A pure wait: a read of the status and a branch straight back to it.
  std::string wait() {
    const std::string l = label();
    static constexpr const char* READS[] = {"bit", "lda", "ldx", "ldy"};
    static constexpr const char* UNTIL[] = {"bvc", "bvs", "bpl", "bmi", "bne", "beq"};
    std::string s;
    const unsigned kind = below(4);
    if (kind == 0) {  // the hit drops at the pre-render line, then comes back
      const std::string drop = label();
      s += loop_at(drop, 3) + "    bit " + status() + "\n    bvs " + drop + "\n";
      s += loop_at(l, 3) + "    bit " + status() + "\n    bvc " + l + "\n";
    } else if (kind == 1) {  // vertical blank
      s += loop_at(l, 3) + "    " + READS[below(4)] + " " + status() + "\n    bpl " + l + "\n";
    } else if (kind == 2) {  // BIT's Z is A AND the status: A = $40 waits for the hit
      s += "    lda #$40\n" + loop_at(l, 3) + "    bit " + status() + "\n    beq " + l + "\n";
    } else {
      s += loop_at(l, 3) + "    " + READS[below(4)] + " " + status() + "\n    " + UNTIL[below(6)] + " " + l + "\n";
    }
    return s;
  }

  // Loops on the status that are not pure waits, and loops on other registers: each pass
  // changes something, or the read has side effects, so every pass must run.
  std::string not_a_wait() {
    const std::string l = label();
    switch (below(6)) {
      case 0: return l + ":\n    lda $2002\n    and #$40\n    beq " + l + "\n";
      case 1: return l + ":\n    inc $40\n    bit $2002\n    bvc " + l + "\n";
      case 2: return "    lda #" + byte() + "\n" + l + ":\n    sta $2001\n    bit $2002\n    bvc " + l + "\n";
      case 3: return "    ldx #" + std::to_string(below(40)) + "\n" + l + ":\n    lda $2007\n    dex\n    bne " + l + "\n";
      case 4: return "    ldx #0\n" + l + ":\n    lda $2002,x\n    bpl " + l + "\n";
      default: return l + ":\n    ldx $2000\n    bne " + l + "\n";
    }
  }

  // A delay: a count and BNE straight back to it, from a start that goes round from none to
  // 255 times, or from whatever the register holds.
  std::string delay() {
    static constexpr const char* COUNT[] = {"dex", "dey", "inx", "iny"};
    static constexpr const char* START[] = {"0", "1", "2", "255", "254"};
    const unsigned c = below(4);
    const std::string l = label();
    std::string s;
    if (below(6) != 0) s += std::string(c % 2 == 0 ? "    ldx #" : "    ldy #") + (below(3) == 0 ? START[below(5)] : byte()) + "\n";
    return s + loop_at(l, 1) + "    " + COUNT[c] + "\n    bne " + l + "\n";
  }

  // Counting loops that are no pure delay: another branch, another instruction in the loop,
  // a branch back past the count, a count in memory.
  std::string not_a_delay() {
    const std::string l = label();
    const std::string count = "    ldx #" + byte() + "\n";
    switch (below(5)) {
      case 0: return "    ldx #" + std::to_string(below(100)) + "\n" + l + ":\n    dex\n    bpl " + l + "\n";
      case 1: return count + l + ":\n    dex\n    nop\n    bne " + l + "\n";
      case 2: return count + l + ":\n    nop\n    dex\n    bne " + l + "\n";
      case 3: return "    lda #" + byte() + "\n    sta $40\n" + l + ":\n    dec $40\n    bne " + l + "\n";
      default: return "    ldy #0\n" + l + ":\n    iny\n    cpy #" + byte() + "\n    bne " + l + "\n";
    }
  }

  // Work between the waits: PPU and mapper writes that move the hit or the picture, DMA,
  // delays that land the next wait anywhere in a line.
  std::string work() {
    switch (below(8)) {
      case 0: return "    lda #" + byte() + "\n    sta $2005\n    lda #" + byte() + "\n    sta $2005\n";
      case 1: return "    lda #" + std::to_string(below(8) == 0 ? 0 : 0x18 | (below(8) << 1)) + "\n    sta $2001\n";
      case 2: return "    lda #" + std::to_string(0x80 * below(2) | below(64)) + "\n    sta $2000\n";
      case 3: return "    lda #" + byte() + "\n    sta $2003\n    lda #" + byte() + "\n    sta $2004\n";
      case 4: return "    lda #2\n    sta $4014\n";
      case 5: {
        std::string s = "    lda #" + std::to_string(below(4)) + "\n";
        for (int i = 0; i < 5; ++i) s += "    sta $A000\n    lsr a\n";
        return s;
      }
      case 6: return below(4) == 0 ? "    cli\n" : "    sei\n";
      default: {
        const std::string l = label();
        return "    ldx #" + byte() + "\n" + l + ":\n    dex\n    bne " + l + "\n";
      }
    }
  }
};

Program random_program(unsigned seed) {
  std::mt19937 rng(seed);
  Pieces pieces{rng};
  Program p;
  p.seed = seed;
  p.ctrl = static_cast<uint8_t>((pieces.below(5) == 0 ? 0 : 0x80) | (pieces.below(4) == 0 ? 0x20 : 0));
  p.mask = static_cast<uint8_t>(pieces.below(8) == 0 ? pieces.below(256) : 0x18 | (pieces.below(4) << 1));
  p.sprite0_x = static_cast<uint8_t>(pieces.below(256));
  p.sprite0_y = static_cast<uint8_t>(pieces.below(8) == 0 ? pieces.below(256) : pieces.below(220));
  for (unsigned i = 1 + pieces.below(8); i > 0; --i) {
    const unsigned kind = pieces.below(14);
    p.main += kind < 5    ? pieces.wait()
              : kind < 7  ? pieces.not_a_wait()
              : kind < 10 ? pieces.work()
              : kind < 13 ? pieces.delay()
                          : pieces.not_a_delay();
  }
  p.main += "    inc $41\n    jmp main\n";
  // A handler that counts in X or Y changes the count of a delay it interrupts.
  for (unsigned i = pieces.below(4); i > 0; --i) {
    const unsigned kind = pieces.below(6);
    p.nmi += kind < 2 ? pieces.wait() : kind < 4 ? pieces.delay() : pieces.work();
  }
  p.nmi += "    inc $43\n";
  return p;
}

TEST(WaitLoop, RandomProgramsRunAsWithEveryPass) {
  std::mt19937 rng(77);
  Skipped skipped;
  for (unsigned seed = 1; seed <= PROGRAMS; ++seed) {
    const Program p = random_program(seed);
    const Skipped s = run_twins(p, 6, rng, "program " + std::to_string(seed) + ":\n" + p.main + "nmi:\n" + p.nmi);
    if (HasFailure()) return;
    skipped.waits += s.waits;
    skipped.delays += s.delays;
  }
  // The runs are no copies of each other: most of the waiting is skipped.
  EXPECT_GT(skipped.waits, PROGRAMS * 1000u);
  EXPECT_GT(skipped.delays, PROGRAMS * 1000u);
}

// One shape of loop at $C100 (or where its own .org puts it), then `after`, round and round:
// the twins compared as run_twins does.
struct LoopCase {
  const char* loop;
  bool skipped;
};
Skipped run_loop(const LoopCase& c, const std::string& after) {
  const std::string loop = c.loop;
  Program p;
  p.main = "    jmp loop\n" + (loop.starts_with("    .org") ? loop : "    .org $C100\nloop:\n" + loop) + after +
           "    inc $41\n    jmp loop\n";
  p.nmi = "    inc $43\n";
  std::mt19937 rng(1);
  return run_twins(p, 4, rng, loop);
}

// Each shape of loop on its own, after a set-up that puts the sprite-0 hit at line 41: the
// outcome is that of every pass, and the skip takes the pure waits and nothing else.
TEST(WaitLoop, ThePureWaitsAreSkippedAndNothingElse) {
  const LoopCase cases[] = {
      {"w:  bit $2002\n    bvc w\n", true},
      {"w:  lda $2002\n    bpl w\n", true},
      {"w:  ldx $3FFA\n    bpl w\n", true},
      {"w:  ldy $2002\n    bpl w\n", true},
      {"    lda #$40\nw:  bit $2002\n    beq w\n", true},
      {"    clc\nw:  bit $2002\n    bcc w\n", true},
      // The branch goes back into the page before the one after it: a cycle more each pass.
      {"    .org $C0FC\nloop:\nw:  bit $2002\n    bvc w\n", true},
      {"w:  lda $2002\n    and #$40\n    beq w\n", false},
      {"w:  inc $40\n    bit $2002\n    bvc w\n", false},
      {"w:  lda $2007\n    bne w\n", false},
      {"    ldx #0\nw:  lda $2002,x\n    bpl w\n", false},
      {"w:  bit $2002\n    nop\n    bvc w\n", false},
      {"    nop\nw:  bit $2002\n    bvc loop\n", false},
  };
  for (const LoopCase& c : cases) EXPECT_EQ(run_loop(c, "").waits > 0, c.skipped) << c.loop;
}

// Each shape of counting loop on its own, between two frames' waits for vertical blank: the
// outcome is that of every pass, and the skip takes the pure delays and nothing else.
TEST(WaitLoop, ThePureDelaysAreSkippedAndNothingElse) {
  const LoopCase cases[] = {
      {"    ldx #200\nd:  dex\n    bne d\n", true},
      {"    ldy #0\nd:  dey\n    bne d\n", true},
      {"    ldx #3\nd:  inx\n    bne d\n", true},
      {"    ldy #2\nd:  iny\n    bne d\n", true},
      // The branch goes back into the page before the one after it: a cycle more each pass.
      {"    .org $C0FB\nloop:\n    ldx #100\nd:  dex\n    bne d\n", true},
      // Loops whose branch never goes round.
      {"    ldx #1\nd:  dex\n    bne d\n", false},
      {"    ldy #255\nd:  iny\n    bne d\n", false},
      {"    ldx #100\nd:  dex\n    bpl d\n", false},
      {"    ldx #100\nd:  dex\n    nop\n    bne d\n", false},
      {"    ldx #100\nd:  nop\n    dex\n    bne d\n", false},
      {"    lda #100\n    sta $40\nd:  dec $40\n    bne d\n", false},
  };
  for (const LoopCase& c : cases) {
    EXPECT_EQ(run_loop(c, "w:  bit $2002\n    bpl w\n").delays > 0, c.skipped) << c.loop;
  }
}

// Code outside memory the bus shows is read through the bus, a byte at a time, and its
// bytes are not looked at past an instruction's own: a count in PRG RAM after an instruction
// whose operand reads like a delay's branch runs as a count.
TEST(WaitLoop, ACountReadThroughTheBusIsNoDelay) {
  Program p;
  // LDA $FDD0, DEX, RTS copied to $6000, then called with X at 200.
  p.main = R"(
    ldx #0
copy:
    lda code,x
    sta $6000,x
    inx
    cpx #5
    bne copy
again:
    ldx #200
    jsr $6000
    stx $41
    jmp again
code:
    .byte $AD, $D0, $FD, $CA, $60
)";
  p.nmi = "    inc $43\n";
  std::mt19937 rng(1);
  run_twins(p, 3, rng, p.main);
  Twins t(p);
  t.fast->step(0);
  t.fast->step(0);
  EXPECT_EQ(t.fast->ram[0x41], 199);
}

// A save state may hold a pre-render line that starts well after the beam: until then every
// access finds the beam in vertical blank, and then the frame starts and sprite 0 hits.
TEST(WaitLoop, TheBeamLeavesVerticalBlankWhereThePreRenderLineStarts) {
  Program p;
  p.ctrl = 0;
  p.main = "w:  bit $2002\n    bvc w\n    inc $41\n    jmp w\n";
  Twins t(p);
  for (int f = 0; f < 3; ++f) {
    t.fast->step(0);
    t.slow->step(0);
  }
  for (Game* g : {t.fast.get(), t.slow.get()}) {
    auto& bind = g->ppu_bind;
    bind.render_start = 3 * g->cpu.cycles + 3000;
    bind.prerender_len = 341;
    bind.ppu.status = 0;
    bind.ppu.sprite0_hit.reset();
    bind.ppu.mark_probe_stale();
  }
  t.diff();
  const uint64_t skipped_before = t.fast->skipped_wait_passes;
  const uint64_t end = t.slow->cpu.cycles + 20000;
  EXPECT_TRUE(t.fast->run_budget(end));
  EXPECT_TRUE(t.slow->run_budget(end));
  EXPECT_EQ(t.diff(), "");
  EXPECT_NE(t.fast->ram[0x41], 0) << "sprite 0 hit";
  EXPECT_GT(t.fast->skipped_wait_passes, skipped_before);
}

// A native routine at an interrupt vector that raises another interrupt (the enemy spawn, whose
// enemy table a program aimed at PPUCTRL) leaves it due at the one instruction the frame runner
// makes after a service before it looks again: there a delay loop's count finds it due and
// makes no passes. The fuzz target's machine plays the program alone, and from a save state
// that has an IRQ pending with I set at the loop that clears it; with the skips on and off the
// two games agree after every frame.
TEST(WaitLoop, AnInterruptDueAtALoopIsTakenAsWithEveryPass) {
  const qn_util::Bytes nmi_program = qn_testkit::hostile_programs::nmi_raised_in_service();
  const qn_util::Bytes irq_program = qn_testkit::hostile_programs::irq_service_program();
  auto saved = qn_fuzz::game::machine(irq_program);
  for (int f = 0; f < 3; ++f) saved->step(0);
  qn_testkit::hostile_programs::irq_pending_at_loop(*saved);
  const qn_util::Bytes image = saved->save_state().to_bytes();

  for (const bool from_state : {false, true}) {
    SCOPED_TRACE(from_state ? "the IRQ program from a save state" : "the NMI program alone");
    const qn_util::Bytes& program = from_state ? irq_program : nmi_program;
    auto fast = qn_fuzz::game::machine(program);
    auto slow = qn_fuzz::game::machine(program);
    slow->skip_wait_loops = false;
    if (from_state) {
      const auto state = state::GameState::from_bytes(image);
      ASSERT_TRUE(state.ok());
      fast->load_state(*state);
      slow->load_state(*state);
    }
    std::vector<bus::IoAccess> fast_log;
    std::vector<bus::IoAccess> slow_log;
    fast->io_log = &fast_log;
    slow->io_log = &slow_log;
    uint64_t serviced = 0;
    for (int f = 0; f < 8; ++f) {
      fast->step(0);
      slow->step(0);
      ASSERT_EQ(qn_testkit::diff_state(*fast, *slow), "") << "after frame " << f;
      ASSERT_TRUE(fast_log == slow_log) << "the register accesses of frame " << f;
      for (size_t i = 0; i < fast->trap_log.size(); ++i) serviced += fast->trap_log[i].addr == 0xD625;
    }
    EXPECT_EQ(fast->faults, 0u);
    EXPECT_GT(serviced, 0u);
    EXPECT_GT(fast->skipped_delay_passes, 0u);
  }
}

// A delay loop and a wait for vertical blank, entered with an interrupt pending whose handler,
// a native routine at both vectors, raises another and returns with I clear: the loop's first
// instruction runs with that one due, and the handler notes how its second call finds the
// machine.
const char* const LOOPS_UNDER_INTERRUPTS = R"(
        .org $C100
delay:  DEX
        BNE delay
        JMP delay
        .org $C200
wait:   LDA $2002
        BPL wait
        JMP wait
)";
constexpr uint16_t RAISING_HANDLER = 0xD000;

enum class Due : uint8_t { Nothing, Nmi, Irq };
struct Noted {
  unsigned calls = 0;
  uint64_t cycles = 0;  // at the second call, its sequence's 7 taken
  uint64_t waits = 0;   // passes skipped until then
  uint64_t delays = 0;
  uint8_t x = 0;
  uint16_t returns = 0;
};
Due raised_by_handler = Due::Nothing;
Noted noted;

void raise_then_note(Game& g) {
  if (noted.calls++ == 0) {
    if (raised_by_handler == Due::Nmi) g.cpu.nmi_pending = true;
    if (raised_by_handler == Due::Irq) g.cpu.irq_pending = true;
    return;
  }
  if (noted.calls > 2) return;
  const auto stacked = [&](unsigned k) { return g.ram[static_cast<uint16_t>(0x100 | ((g.cpu.sp + k) & 0xFF))]; };
  noted.cycles = g.cpu.cycles;
  noted.waits = g.skipped_wait_passes;
  noted.delays = g.skipped_delay_passes;
  noted.x = g.cpu.x;
  noted.returns = static_cast<uint16_t>(stacked(2) | stacked(3) << 8);
}

// Every skip with every kind of interrupt due, after either kind's service: the loop's first
// instruction runs alone, as it would with the skips off, and the interrupt is taken after it;
// with nothing due the same instruction makes its passes at once. The twins, skips on and off,
// agree throughout.
TEST(WaitLoop, EverySkipWithEveryKindOfInterruptDueRunsOneInstruction) {
  enum class Skip { Delay, Wait };
  for (const Skip skip : {Skip::Delay, Skip::Wait}) {
    for (const Due first : {Due::Nmi, Due::Irq}) {
      for (const Due due : {Due::Nothing, Due::Nmi, Due::Irq}) {
        const char* const names[] = {"nothing", "an NMI", "an IRQ"};
        SCOPED_TRACE(std::string(skip == Skip::Delay ? "delay loop" : "status wait") + " after " +
                     names[static_cast<int>(first)] + "'s service, " + names[static_cast<int>(due)] + " due");
        SyntheticCart cart;
        qn_testkit::place_asm(cart, LOOPS_UNDER_INTERRUPTS);
        cart.nmi_vector(RAISING_HANDLER).irq_vector(RAISING_HANDLER);
        const uint16_t loop = qn_testkit::asm_label(LOOPS_UNDER_INTERRUPTS, skip == Skip::Delay ? "delay" : "wait");
        Noted seen[2];
        std::unique_ptr<Game> twins[2];
        for (const bool skips : {true, false}) {
          auto g = cart.game();
          g->skip_wait_loops = skips;
          g->traps.insert(traps::TrapInfo{"raise_then_note", raise_then_note, 0, RAISING_HANDLER, 7});
          g->cpu.pc = loop;
          g->cpu.p = cpu::FLAG_U;
          g->cpu.x = 200;
          (first == Due::Nmi ? g->cpu.nmi_pending : g->cpu.irq_pending) = true;
          raised_by_handler = due;
          noted = {};
          const uint64_t start = g->cpu.cycles;
          ASSERT_TRUE(g->run_budget(start + 3000));
          seen[skips ? 0 : 1] = noted;
          if (due == Due::Nothing) {
            EXPECT_EQ(noted.calls, 1u);
            if (skips) {
              EXPECT_GT(skip == Skip::Delay ? g->skipped_delay_passes : g->skipped_wait_passes, 0u);
            }
          } else {
            ASSERT_EQ(noted.calls, 2u);
            EXPECT_EQ(noted.waits + noted.delays, 0u);
            EXPECT_EQ(noted.cycles, start + 7 + (skip == Skip::Delay ? 2 : 4) + 7);
            EXPECT_EQ(noted.returns, loop + (skip == Skip::Delay ? 1 : 3));
            if (skip == Skip::Delay) {
              EXPECT_EQ(noted.x, 199);
            }
          }
          twins[skips ? 0 : 1] = std::move(g);
        }
        EXPECT_EQ(qn_testkit::diff_state(*twins[0], *twins[1]), "");
        EXPECT_EQ(seen[0].cycles, seen[1].cycles);
        EXPECT_EQ(seen[0].x, seen[1].x);
      }
    }
  }
}

// The skips' premise (wait_loop.hpp) where the source raises an interrupt: today the NMI at
// the vertical-blank point, between budgets, and the NMI of a PPUCTRL write in vertical blank,
// after which the frame runner looks at once. Whatever else comes to raise one must keep the
// premise (an event at a cycle of its own splits the frame's budgets there) and join the list.
TEST(WaitLoop, InterruptsAreRaisedOnlyWhereTheFrameRunnerLooks) {
  const std::map<std::string, int> expected = {{"qn-core/src/machine/run.cpp", 1}, {"qn-core/src/machine/bus.cpp", 1}};
  std::map<std::string, int> found;
  const std::filesystem::path root = std::filesystem::path(QN_TEST_SOURCE_DIR).parent_path().parent_path();
  for (const auto& library : std::filesystem::directory_iterator(root)) {
    if (!library.path().filename().string().starts_with("qn-")) continue;
    for (const char* part : {"src", "include"}) {
      if (!std::filesystem::is_directory(library.path() / part)) continue;
      for (const auto& file : std::filesystem::recursive_directory_iterator(library.path() / part)) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
          for (const char* flag : {"nmi_pending", "irq_pending"}) {
            for (size_t at = line.find(flag); at != std::string::npos; at = line.find(flag, at + 1)) {
              size_t op = line.find_first_not_of(' ', at + std::strlen(flag));
              if (op == std::string::npos) continue;
              if (line.compare(op, 2, "|=") == 0) ++op;
              if (line[op] != '=' || line.compare(op, 2, "==") == 0) continue;
              const size_t value = line.find_first_not_of(' ', op + 1);
              if (value != std::string::npos && line.compare(value, 5, "false") == 0) continue;
              ++found[std::filesystem::relative(file.path(), root).string()];
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace qn_core
