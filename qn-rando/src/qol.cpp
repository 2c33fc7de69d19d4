/*
 * Applies the quality-of-life options to the ROM, either as byte patches guarded by the bytes they
 * expect to find or as assembled routines placed in bank 0's free space. Every patch goes through
 * `patch`: a mismatch records a shortfall against its option and is skipped, while a bad address
 * or failed write ends the step with an error. A routine is assembled once at 0 only to learn its
 * size, then again with HOOK set to the allocated address, together with the call sites that jump
 * to it. The Stormwing option reads `ctx.state.palaces`, so the palaces step must have run first.
 */
#include "qn_rando/qol.hpp"

#include <algorithm>
#include <array>

#include "qn_rando/asm.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/spells.hpp"

namespace qn_rando::qol {

using qn_util::Bytes;

namespace {

constexpr uint8_t kCodeBank = 0;

// Places `routine` in bank 0's free space (sized by a trial assembly at 0) and applies
// `source`, which uses the symbol HOOK for the routine's address.
RandoStatus place_routine(Ctx& ctx, const std::string& routine, const std::string& source) {
  // The size comes from assembly at 0, so the routine must assemble to the same length at HOOK or
  // the allocation will not match.
  auto trial = asm6502::assemble_at(0, routine);
  if (!trial) return qn_util::err(RandoError(trial.error()));
  auto hook = ctx.rom.alloc_vanilla(kCodeBank, trial->size());
  if (!hook) return qn_util::err(hook.error());
  asm6502::Assembler as;
  // The source places the routine with `.org HOOK` and then rewrites its call sites, so HOOK has
  // to be defined before `assemble`.
  as.define("HOOK", *hook);
  auto code = as.assemble(source);
  if (!code) return qn_util::err(RandoError(code.error()));
  return ctx.rom.apply_asm(kCodeBank, *code);
}

RandoResult<Bytes> read_cpu_bytes(const Ctx& ctx, uint8_t bank, uint16_t addr, size_t n) {
  auto at = ctx.rom.cpu_offset(bank, addr);
  if (!at) return qn_util::err(at.error());
  auto bytes = ctx.rom.read_slice(*at, n);
  if (!bytes) return qn_util::err(bytes.error());
  return Bytes(bytes->begin(), bytes->end());
}

// A read failure comes back as an error, not as false; false means only that the bytes differ.
RandoResult<bool> holds(const Ctx& ctx, uint8_t bank, uint16_t addr, const Bytes& expected) {
  auto found = read_cpu_bytes(ctx, bank, addr, expected.size());
  if (!found) return qn_util::err(found.error());
  return *found == expected;
}

// Drops the bool, so a skipped patch (false) counts as success; `patch` has already recorded the
// shortfall.
RandoStatus as_status(const RandoResult<bool>& r) {
  if (!r) return qn_util::err(r.error());
  return qn_util::Status{};
}

// A run of four copies of the first byte found at the site, in place of the flashing colours.
RandoResult<uint8_t> flatten_flash(Ctx& ctx, std::string_view option, std::string_view label, uint8_t bank,
                                   uint16_t addr) {
  // Example: if the site holds 0F 30 0F 30, it becomes 0F 0F 0F 0F and 0x0F is returned. The
  // expected bytes passed on are the ones just read.
  auto found = read_cpu_bytes(ctx, bank, addr, 4);
  if (!found) return qn_util::err(found.error());
  const uint8_t first = (*found)[0];
  if (RandoStatus r = as_status(patch(ctx, option, label, bank, addr, *found, Bytes(4, first))); !r) return qn_util::err(r.error());
  return first;
}

}  // namespace

// Returns true when written and false, after recording the found and expected bytes in hex, when
// the site differs. The replacement is written at the same offset whatever its length.
RandoResult<bool> patch(Ctx& ctx, std::string_view option, std::string_view label, uint8_t bank, uint16_t addr,
                        qn_util::ByteView expected, qn_util::ByteView replacement) {
  auto at = ctx.rom.cpu_offset(bank, addr);
  if (!at) return qn_util::err(at.error());
  auto found = ctx.rom.read_slice(*at, expected.size());
  if (!found) return qn_util::err(found.error());
  if (!std::ranges::equal(*found, expected)) {
    ctx.fell_short({option}, "qol: " + std::string(label) + " skipped: bank " + std::to_string(bank) + " $" +
                                 qn_util::hex_upper(addr, 4) + " holds " + spells::hex_list(*found) + ", expected " +
                                 spells::hex_list(expected));
    return false;
  }
  if (RandoStatus r = ctx.rom.write(*at, replacement); !r) return qn_util::err(r.error());
  return true;
}

// Returns with the zero flag set when $F8 holds $88, or otherwise when $F7 holds $28; callers
// branch on that flag.
std::string up_a_routine() {
  return "up_a_check:\n LDA $F8\n CMP #$88\n BEQ up_a_done\n LDA $F7\n CMP #$28\nup_a_done:\n RTS\n";
}

// Outside WORLD 5 it returns the FLASH value. Otherwise it scans enemy slots 5 down to 0 for an
// active slot with id $20 and returns 0 if it finds one. X is saved and restored on the stack on
// both paths.
std::string tb_flash_routine() {
  return "WORLD = $0707\nFLASH = $074B\nENEMY_STATE = $B6\nENEMY_ID = $A1\n"
         "tb_flash:\n LDA WORLD\n CMP #$05\n BNE tb_plain\n TXA\n PHA\n LDX #$05\n"
         "tb_scan:\n LDA ENEMY_STATE,X\n BEQ tb_next\n LDA ENEMY_ID,X\n CMP #$20\n BEQ tb_dark\n"
         "tb_next:\n DEX\n BPL tb_scan\n PLA\n TAX\n"
         "tb_plain:\n LDA a:FLASH\n RTS\n"
         "tb_dark:\n PLA\n TAX\n LDA #$00\n RTS\n";
}

// Each call site becomes JSR (3 bytes), a branch (2) and a NOP (1).
std::string up_a_source() {
  return ".org HOOK\n" + up_a_routine() + ".org $A19F\n JSR up_a_check\n BNE $A1DC\n NOP\n" +
         ".org $A1DD\n JSR up_a_check\n BEQ $A1A5\n NOP\n";
}

std::string tb_flash_source() { return ".org HOOK\n" + tb_flash_routine() + ".org $9272\n JSR tb_flash\n"; }

RandoStatus apply(Ctx& ctx) {
  const flags::QolFlags& f = ctx.flags.qol;
  const auto step = [&](std::string_view option, std::string_view label, uint8_t bank, uint16_t addr, Bytes expected,
                        Bytes replacement) {
    return as_status(patch(ctx, option, label, bank, addr, expected, replacement));
  };
  // Each patch is checked on its own, so one moved site skips only its own part.
  if (f.fast_text) {
    if (RandoStatus r = step("qol.fast_text", "fast text (open)", 3, 0xB614, {0xA9, 0x2A}, {0xA9, 0x00}); !r) return r;
    if (RandoStatus r = step("qol.fast_text", "fast text (letter)", 3, 0xB74D, {0xA9, 0x05}, {0xA9, 0x00}); !r) return r;
    if (RandoStatus r = step("qol.fast_text", "fast text (line)", 3, 0xB656, {0xA0, 0x0B}, {0xA0, 0x00}); !r) return r;
  }
  if (f.fast_spell_casting)
    if (RandoStatus r = step("qol.fast_spell_casting", "fast spell casting", 0, 0x8E05, {0x8C, 0x4A, 0x07},
                             {0xEA, 0xEA, 0xEA});
        !r)
      return r;
  // Off and threshold both rewrite the compare at $D4D4, so with the beep off the threshold is
  // only reported.
  if (f.beep_frequency == 3) {
    if (RandoStatus r = step("qol.beep_frequency", "beep off", 7, 0xD4D4, {0xC9, 0x20}, {0x38, 0xEA}); !r) return r;
    // Both patch the same compare, and a beep that is off has no threshold.
    if (f.beep_threshold != 0) ctx.fell_short({"qol.beep_threshold"}, "qol: beep threshold not used: the beep is off");
  } else {
    // Index 0 is never used. For example, threshold 2 writes CMP #$08, and values outside 1..3
    // leave the compare as it is.
    static constexpr std::array<uint8_t, 4> kThreshold = {0, 0x10, 0x08, 0x40};
    static constexpr std::array<uint8_t, 3> kPeriod = {0, 0x60, 0xC0};
    if (f.beep_threshold >= 1 && f.beep_threshold <= 3)
      if (RandoStatus r = step("qol.beep_threshold", "beep threshold", 7, 0xD4D4, {0xC9, 0x20},
                               {0xC9, kThreshold[f.beep_threshold]});
          !r)
        return r;
    // Frequency 1 gives $60 and 2 gives $C0; 0 leaves the LDA #$30 as it is.
    if (f.beep_frequency == 1 || f.beep_frequency == 2)
      if (RandoStatus r = step("qol.beep_frequency", "beep frequency", 6, 0x93B1, {0xA9, 0x30},
                               {0xA9, kPeriod[f.beep_frequency]});
          !r)
        return r;
  }
  if (f.remove_flashing) {
    auto b = flatten_flash(ctx, "qol.remove_flashing", "death flash", 7, 0xC9EA);
    if (!b) return qn_util::err(b.error());
    // The end colour reuses the first byte of the death flash, so the flash ends on the same
    // colour it was flattened to.
    if (RandoStatus r = step("qol.remove_flashing", "death flash end", 7, 0xCA08, {0xA9, 0x0F}, {0xA9, *b}); !r)
      return r;
    if (auto c = flatten_flash(ctx, "qol.remove_flashing", "game-over flash", 0, 0xA9F0); !c)
      return qn_util::err(c.error());
  }
  if (f.up_a_on_controller_1) {
    auto one = holds(ctx, kCodeBank, PAUSE_CHECK_1, {0xA5, 0xF8, 0xC9, 0x88, 0xD0, 0x37});
    if (!one) return qn_util::err(one.error());
    auto two = holds(ctx, kCodeBank, PAUSE_CHECK_2, {0xA5, 0xF8, 0xC9, 0x88, 0xF0, 0xC2});
    if (!two) return qn_util::err(two.error());
    // The source rewrites both sites, so the routine is placed only when both still hold the
    // expected code.
    if (*one && *two) {
      if (RandoStatus r = place_routine(ctx, up_a_routine(), up_a_source()); !r) return r;
    } else {
      ctx.fell_short({"qol.up_a_on_controller_1"}, "qol: Up+Select on controller 1 skipped: pause-pane code moved");
    }
  }
  if (f.darken_stormwing) {
    auto site = holds(ctx, kCodeBank, STORMWING_FLASH, {0xAD, 0x4B, 0x07});
    if (!site) return qn_util::err(site.error());
    if (*site) {
      if (RandoStatus r = place_routine(ctx, tb_flash_routine(), tb_flash_source()); !r) return r;
      // The routine darkens only a fight with the Stormwing in it.
      if (ctx.state.palaces.stormwing_removed)
        ctx.fell_short({"qol.darken_stormwing"}, "qol: dark Stormwing room not used: the Gilded Palace has no Stormwing room");
    } else {
      ctx.fell_short({"qol.darken_stormwing"}, "qol: dark Stormwing room skipped: flash code moved");
    }
  }
  if (f.bug_fixes) {
    if (RandoStatus r = step("qol.bug_fixes", "300 experience", 7, 0xDDCC, {0x2D}, {0x2C}); !r) return r;
    if (RandoStatus r = step("qol.bug_fixes", "Colthorn slot clear", 4, 0xBEB1, {0xA2, 0x05}, {0xAA, 0xEA}); !r)
      return r;
  }
  // These options are not carried out; they only leave a shortfall so the spoiler does not list
  // them as applied.
  if (f.updated_hud) ctx.fell_short({"qol.updated_hud"}, "qol: updated HUD is not implemented yet; option ignored");
  if (f.disable_hud_lag)
    ctx.fell_short({"qol.disable_hud_lag"}, "qol: steady HUD on lag is not implemented yet; option ignored");
  return qn_util::Status{};
}

}  // namespace qn_rando::qol
