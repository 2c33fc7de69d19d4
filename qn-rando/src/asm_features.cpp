/*
 * Patches the game's code with assembled routines for three options: Fire replaced by Dash, Dash
 * speed always on, and a random knockback distance per enemy. apply checks each group of target
 * sites with spells::site and skips a feature without error when the sites don't hold their
 * expected bytes. Routines are generated as assembly text by dash_source, recoil_source and
 * byte_rows, and placed in bank 0 space obtained from alloc_vanilla by place_in_bank0. Short JSR
 * hooks are then assembled over the original code with put, using symbol addresses read back from
 * the placed routines. The knockback handler is reached from any mapped bank through a trampoline
 * at one fixed address in each of banks 0 to 6.
 */
#include "qn_rando/asm_features.hpp"

#include "qn_rando/pipeline.hpp"
#include "qn_rando/spells.hpp"

namespace qn_rando::asm_features {

namespace {

using qn_util::Bytes;
using qn_util::err;

constexpr uint8_t kBank0 = 0;
constexpr uint8_t kFixedBank = 7;
constexpr uint8_t kTrampolineBanks = 7;  // banks 0 to 6 each hold one
// Origin for the measuring pass only; the bytes assembled there are thrown away once their length
// is known.
constexpr uint16_t kScratchOrigin = 0x8000;

std::string hex4(uint32_t v) { return "$" + qn_util::hex_upper(v, 4); }
std::string hex2(uint32_t v) { return "$" + qn_util::hex_upper(v, 2); }

Bytes ff(size_t n) { return Bytes(n, 0xFF); }

// Bytes that must already sit at the speed hook sites before any hook is written; consecutive
// entries with the same name cover neighbouring addresses of one site.
const std::array<Site, 6>& speed_site_table() {
  static const std::array<Site, 6> table = {{
      {"speed compare 1", kBank0, 0x93FD, {0xA5, 0x70, 0xD9}},
      {"speed compare 1", kBank0, 0x9400, {0xB3, 0x93}},
      {"speed compare 2", kBank0, 0x940E, {0xD9}},
      {"speed compare 2", kBank0, 0x940F, {0xB3, 0x93}},
      {"walk animation lookup", kBank0, 0x9458, {0xB9}},
      {"walk animation lookup", kBank0, 0x9459, {0xB7, 0x93}},
  }};
  return table;
}

// The three hook sites in the fixed bank must hold their original bytes, and each trampoline slot
// must still be erased to $FF. Bank 0 needs 13 bytes: LDA #imm (2) + PHA (1) + JSR (3), plus the
// tail JSR (3) + PLA (1) + JMP (3). Every other bank needs only the first 6.
const std::array<Site, 10>& knockback_site_table() {
  static const std::array<Site, 10> table = {{
      {"hurt pop", kFixedBank, HURT_POP, {0xA9, 0xFE, 0x8D, 0x7D, 0x05}},
      {"recoil", kFixedBank, RECOIL_LOAD, {0xB9, 0x6C, 0xE3, 0x85, 0x70}},
      {"boss pop", kFixedBank, BOSS_POP, {0x0E, 0x7D, 0x05}},
      {"knockback trampoline space", 0, TRAMPOLINE, ff(13)},
      {"knockback trampoline space", 1, TRAMPOLINE, ff(6)},
      {"knockback trampoline space", 2, TRAMPOLINE, ff(6)},
      {"knockback trampoline space", 3, TRAMPOLINE, ff(6)},
      {"knockback trampoline space", 4, TRAMPOLINE, ff(6)},
      {"knockback trampoline space", 5, TRAMPOLINE, ff(6)},
      {"knockback trampoline space", 6, TRAMPOLINE, ff(6)},
  }};
  return table;
}

// True when every site holds its bytes; false as soon as one is foreign in both images.
RandoResult<bool> all_hold(const Ctx& ctx, std::span<const Site> sites) {
  // Checks stop at the first error or the first site that fails, so later sites are never read
  // after a mismatch.
  for (const Site& s : sites) {
    RandoResult<bool> held = spells::site(ctx, s.bank, s.addr, s.expected, s.name);
    if (!held || !*held) return held;
  }
  return true;
}

// Turns a missing label into an assembly error so callers can propagate it with a single check.
RandoResult<uint16_t> symbol(const asm6502::Assembled& a, std::string_view name) {
  if (std::optional<uint16_t> v = a.symbol(name)) return *v;
  return err(RandoError::assembly("missing symbol " + std::string(name)));
}

// Assembles at $8000 to learn the length, takes that much of bank 0 and assembles there.
// Every label lies at $8000 or above, so both passes give the same length.
template <class Source>
RandoResult<asm6502::Assembled> place_in_bank0(Ctx& ctx, const Source& source) {
  // The measuring pass uses the free asm6502::assemble, while the final pass goes through put,
  // which also writes the bytes into the ROM.
  auto measured = asm6502::assemble(source(kScratchOrigin));
  if (!measured) return err(RandoError(measured.error()));
  // The space is reserved before the final assembly, so a failed second pass still leaves that
  // range allocated.
  auto origin = ctx.rom.alloc_vanilla(kBank0, measured->bytes().size());
  if (!origin) return err(origin.error());
  return put(ctx, kBank0, source(*origin));
}

RandoStatus install_speed_hooks(Ctx& ctx, bool fire_to_dash) {
  // The lambda rebuilds the source for whichever origin it receives, so the two passes differ only
  // in their .org line.
  auto routines = place_in_bank0(ctx, [&](uint16_t org) { return dash_source(org, fire_to_dash); });
  if (!routines) return err(routines.error());
  std::string hooks;
  const std::pair<uint16_t, std::string_view> sites[] = {
      {SPEED_HOOK_1, "speed_cmp_1"}, {SPEED_HOOK_2, "speed_cmp_2"}, {ANIM_HOOK, "anim_lookup"}};
  for (const auto& [addr, name] : sites) {
    auto target = symbol(*routines, name);
    if (!target) return err(target.error());
    // Each hook is a 3-byte JSR to the routine of the same name. All three are assembled together
    // in one put call, so one error writes none of them.
    hooks += "        .org " + hex4(addr) + "\n        JSR " + hex4(*target) + "\n";
  }
  auto written = put(ctx, kBank0, hooks);
  if (!written) return err(written.error());
  return qn_util::Status{};
}

RandoStatus install_recoil(Ctx& ctx) {
  // Each y value is a negative 16-bit number split into bytes. If the roll gives 80, y is -80 =
  // $FFB0, which stores $B0 in kb_ylo and $FF in kb_yhi.
  const Knockback kb = roll_knockback(ctx.rng);
  Bytes lo, hi;
  for (uint16_t v : kb.y) {
    lo.push_back(static_cast<uint8_t>(v));
    hi.push_back(static_cast<uint8_t>(v >> 8));
  }
  // The tables are appended after the routine so the kb_x, kb_ylo and kb_yhi labels fall inside
  // the same assembly and resolve in both passes.
  const std::string tables = byte_rows("kb_x", kb.x) + byte_rows("kb_ylo", lo) + byte_rows("kb_yhi", hi);
  auto routine = place_in_bank0(ctx, [&](uint16_t org) { return recoil_source(org) + tables; });
  if (!routine) return err(routine.error());
  const std::optional<uint16_t> recoil = routine->symbol("recoil");
  if (!recoil) return err(RandoError::assembly("missing symbol recoil"));

  // Each bank in turn pushes its own number, then maps bank 0. Only bank 0's copy continues into
  // the handler, pulls the pushed number back into A and jumps to MAP_BANK_A.
  for (uint8_t bank = 0; bank < kTrampolineBanks; ++bank) {
    // The hook calls $BFEC in whatever bank is mapped; each bank's trampoline remembers its
    // number and maps bank 0, whose trampoline tail runs the handler and maps it back.
    std::string src = "        .org " + hex4(TRAMPOLINE) + "\n        LDA #" + hex2(bank) +
                      "\n        PHA\n        JSR " + hex4(MAP_BANK_0) + "\n";
    // In the other banks execution never returns past the JSR to MAP_BANK_0, because bank 0 is
    // mapped by then and bank 0's code at the same address continues.
    if (bank == 0) src += "        JSR " + hex4(*recoil) + "\n        PLA\n        JMP " + hex4(MAP_BANK_A) + "\n";
    auto t = put(ctx, bank, src);
    if (!t) return err(t.error());
  }
  // The replacements match the lengths of the original bytes. The first hook is LDY #$00 (2) + JSR
  // (3) = 5, which selects the vertical pop. The second is JSR (3) + two NOPs = 5, and the boss
  // pop's 3 bytes become three NOPs.
  const std::string hooks = "        .org " + hex4(HURT_POP) + "\n        LDY #$00\n        JSR " + hex4(TRAMPOLINE) +
                            "\n        .org " + hex4(RECOIL_LOAD) + "\n        JSR " + hex4(TRAMPOLINE) +
                            "\n        NOP\n        NOP\n        .org " + hex4(BOSS_POP) +
                            "\n        NOP\n        NOP\n        NOP\n";
  auto h = put(ctx, kFixedBank, hooks);
  if (!h) return err(h.error());
  return qn_util::Status{};
}

}  // namespace

std::span<const Site> speed_sites() { return speed_site_table(); }

const Site& sword_site() {
  static const Site site{"sword", kBank0, 0x984A, {0x29, 0x10}};
  return site;
}

std::span<const Site> knockback_sites() { return knockback_site_table(); }

RandoResult<asm6502::Assembled> put(Ctx& ctx, uint8_t bank, std::string_view source) {
  auto assembled = asm6502::Assembler{}.assemble(source);
  if (!assembled) return err(RandoError(assembled.error()));
  RandoStatus written = ctx.rom.apply_asm(bank, *assembled);
  if (!written) return err(written.error());
  return std::move(*assembled);
}

RandoStatus apply(Ctx& ctx) {
  // Nothing is touched unless at least one of the three options is on.
  const bool fire_to_dash = ctx.state.fire.kind == FireOutcome::Kind::Dash;
  const bool always_dash = ctx.flags.spells.dash_always_on;
  const bool knockback = ctx.flags.enemies.randomize_knockback;
  if (!fire_to_dash && !always_dash && !knockback) return qn_util::Status{};

  RandoResult<bool> speed = all_hold(ctx, speed_sites());
  if (!speed) return err(speed.error());
  if (!*speed) return qn_util::Status{};
  // The speed hooks are installed even for always-dash alone. In that case dash_source's condition
  // is a constant zero, so the routines read NORMAL_CAPS, which are overwritten with the dash caps
  // below.
  if (RandoStatus r = install_speed_hooks(ctx, fire_to_dash); !r) return r;

  if (fire_to_dash) {
    const Site& s = sword_site();
    RandoResult<bool> sword = spells::site(ctx, s.bank, s.addr, s.expected, s.name);
    if (!sword) return err(sword.error());
    if (*sword) {
      // Zeroing the byte at SWORD_FIRE_MASK changes the byte read at that point in bank 0; this
      // write happens only when the sword site still holds its expected bytes.
      const uint8_t never[] = {0x00};
      if (RandoStatus r = ctx.rom.write_cpu(kBank0, SWORD_FIRE_MASK, never); !r) return r;
      ctx.spoiler.line("Spells", "Fire is replaced by Dash (double running speed)");
    }
  }
  if (always_dash) {
    // Writing the dash caps over the normal caps makes the normal path of the speed routines use
    // dash speed.
    const uint8_t caps[] = {DASH_RIGHT, DASH_LEFT};
    if (RandoStatus r = ctx.rom.write_cpu(kBank0, NORMAL_CAPS, caps); !r) return r;
    ctx.spoiler.line("Spells", "Dash speed is always on");
  }
  if (knockback) {
    // Knockback needs its own sites to hold; when they don't, the feature is silently left out
    // with no spoiler line.
    RandoResult<bool> held = all_hold(ctx, knockback_sites());
    if (!held) return err(held.error());
    if (*held) {
      if (RandoStatus r = install_recoil(ctx); !r) return r;
      ctx.spoiler.line("Enemies", "Knockback: every enemy throws Tovan its own distance (chaotic knockback)");
    }
  }
  return qn_util::Status{};
}

std::string dash_source(uint16_t origin, bool fire_to_dash) {
  // With fire_to_dash the condition is bit 4 of $076F. Otherwise A is loaded with 0, so BEQ always
  // takes the normal branch.
  const std::string cond = fire_to_dash ? "        LDA $076F\n        AND #$10\n" : "        LDA #$00\n";
  const std::string caps = hex4(NORMAL_CAPS);
  // clamp reads the sign of $70 with BIT. Moving right, a cap of $30 with speed $40 stores $30.
  // Moving left, a cap of $D0 with speed $C0 passes CMP with carry set and stores $D0. A cap whose
  // sign differs from the speed's leaves $70 alone.
  return "        .org " + hex4(origin) +
         "\n"
         "; Entered from the first speed compare with A = speed ($70), Y = 0 right, 1 left.\n"
         "speed_cmp_1:\n" +
         cond +
         "        BEQ speed_cmp_1_normal\n"
         "        LDA dash_caps,Y\n"
         "        JSR clamp\n"
         "        LDA $70\n"
         "        CMP dash_caps,Y\n"
         "        RTS\n"
         "speed_cmp_1_normal:\n"
         "        LDA " + caps + ",Y\n"
         "        JSR clamp\n"
         "        LDA $70\n"
         "        CMP " + caps + ",Y\n"
         "        RTS\n"
         "; Entered from the second compare with A = the speed after one step; A is kept.\n"
         "speed_cmp_2:\n"
         "        PHA\n" + cond +
         "        BEQ speed_cmp_2_normal\n"
         "        PLA\n"
         "        CMP dash_caps,Y\n"
         "        RTS\n"
         "speed_cmp_2_normal:\n"
         "        PLA\n"
         "        CMP " + caps + ",Y\n"
         "        RTS\n"
         "; Pulls $70 back to the cap in A when the speed lies beyond it in the cap's direction.\n"
         "clamp:\n"
         "        BIT $70\n"
         "        BMI clamp_left\n"
         "        CMP #$80\n"
         "        BCS clamp_done\n"
         "        CMP $70\n"
         "        BCS clamp_done\n"
         "        STA $70\n"
         "clamp_done:\n"
         "        RTS\n"
         "clamp_left:\n"
         "        CMP #$80\n"
         "        BCC clamp_done\n"
         "        CMP $70\n"
         "        BCC clamp_done\n"
         "        STA $70\n"
         "        RTS\n"
         "; Y = |speed| / 8; Dash speeds would read past the five-entry walk animation table.\n"
         "anim_lookup:\n"
         "        CPY #$05\n"
         "        BCC anim_lookup_read\n"
         "        LDY #$04\n"
         "anim_lookup_read:\n"
         "        LDA " + hex4(WALK_ANIM_TABLE) + ",Y\n"
         "        RTS\n"
         "dash_caps:\n"
         "        .byte " + hex2(DASH_RIGHT) + ", " + hex2(DASH_LEFT) + "\n";
}

std::string recoil_source(uint16_t origin) {
  // For a sideways push, LSR moves bit 0 of Y into carry, and PHP/PLP keep it across kb_index.
  // With carry clear the kb_x value is negated, so 20 ($14) becomes $EC. The vertical path stores
  // both bytes, then reloads Y from $070F.
  return "        .org " + hex4(origin) +
         "\n"
         "; X = enemy slot; Y = 0 for the vertical pop, else the push direction (bit 0: right).\n"
         "recoil:\n"
         "        CPY #$00\n"
         "        BEQ recoil_vertical\n"
         "        TYA\n"
         "        LSR A\n"
         "        PHP\n"
         "        JSR kb_index\n"
         "        LDA kb_x,Y\n"
         "        PLP\n"
         "        BCS recoil_store\n"
         "        EOR #$FF\n"
         "        CLC\n"
         "        ADC #$01\n"
         "recoil_store:\n"
         "        STA $70\n"
         "        RTS\n"
         "recoil_vertical:\n"
         "        JSR kb_index\n"
         "        LDA kb_ylo,Y\n"
         "        STA $03E6\n"
         "        LDA kb_yhi,Y\n"
         "        STA $057D\n"
         "        LDY $070F\n"
         "        RTS\n"
         "; Y = the table entry of this enemy kind in this area bank's row.\n"
         "kb_index:\n"
         "        LDA $0769\n"
         "        AND #$07\n"
         "        TAY\n"
         "        LDA $A1,X\n"
         "        CMP #36\n"
         "        BCC kb_index_kind\n"
         "        LDA #$00\n"
         "kb_index_kind:\n"
         "        CLC\n"
         "        ADC kb_base,Y\n"
         "        TAY\n"
         "        RTS\n"
         "kb_base:\n"
         "        .byte 0, 36, 72, 108, 144, 180, 216, 0\n";
}

// Each x is 1 plus the roll from index(63), and each y is minus (80 plus the roll from
// index(1712)). A roll of 0 gives x = 1 and y = $FFB0.
Knockback roll_knockback(rng::Rng& rng) {
  Knockback kb;
  for (size_t i = 0; i < KNOCKBACK_ENTRIES; ++i) {
    kb.x[i] = static_cast<uint8_t>(1 + rng.index(63));
    kb.y[i] = static_cast<uint16_t>(-static_cast<int32_t>(80 + rng.index(1712)));
  }
  return kb;
}

std::string byte_rows(std::string_view label, qn_util::ByteView bytes) {
  std::string out = std::string(label) + ":\n";
  // Writes 16 values per .byte row, so 20 bytes give rows of 16 and 4. Empty input yields just the
  // label line.
  for (size_t i = 0; i < bytes.size(); i += 16) {
    out += "        .byte ";
    for (size_t j = i; j < std::min(bytes.size(), i + 16); ++j) out += (j == i ? "" : ", ") + hex2(bytes[j]);
    out += "\n";
  }
  return out;
}

}  // namespace qn_rando::asm_features
