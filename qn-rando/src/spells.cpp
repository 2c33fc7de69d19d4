/*
 * Randomizes spell behaviour. apply draws each option from the flags and the generator and patches
 * single code sites through site, which writes only where the expected vanilla bytes are still
 * present. A new wizard order or a fire change goes to write_menu, which permutes the spell tables
 * and places new tables in free space for flash colours and linked fire. The world model, hint
 * spots, spoiler, state.fire and state.spell_order are then brought in line. Generator calls
 * happen in a fixed order, so reordering steps changes what a given seed produces.
 */
#include "qn_rando/spells.hpp"

#include <algorithm>
#include <cctype>

#include "qn_rando/asm.hpp"
#include "qn_rando/hints.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/text.hpp"

namespace qn_rando::spells {

using qn_util::Bytes;
using world::ItemId;
using world::LocKey;

namespace {

constexpr uint8_t kCodeBank = 0;
constexpr uint8_t kTownBank = 3;
constexpr uint8_t kTemplateBank = 5;
constexpr std::string_view kSection = "Spells";
constexpr uint8_t kBlankGlyph = 0xCF;
constexpr uint8_t kFlashBright = 0xA0, kFlashPlain = 0x20;

constexpr std::array<uint8_t, 8> kIdentity = {0, 1, 2, 3, 4, 5, 6, 7};

RandoResult<Bytes> read_cpu_bytes(const rom::Rom& rom, uint8_t bank, uint16_t addr, size_t n) {
  auto at = rom.cpu_offset(bank, addr);
  if (!at) return qn_util::err(at.error());
  auto bytes = rom.read_slice(*at, n);
  if (!bytes) return qn_util::err(bytes.error());
  return Bytes(bytes->begin(), bytes->end());
}

// Every entry of `table` (entries of `width` bytes, `used` of them moved) goes to the slot
// of its spell.
Bytes permuted(const Bytes& table, size_t width, size_t used, const std::array<uint8_t, 8>& perm) {
  // Starts from a full copy, so the bytes past used in each entry keep that slot's old content.
  // Example: with width 8 and perm[0] = 3, slot 0 gets table bytes 24 to 31.
  Bytes out = table;
  for (size_t slot = 0; slot < 8; ++slot)
    std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(perm[slot] * width), used,
                out.begin() + static_cast<std::ptrdiff_t>(slot * width));
  return out;
}

std::string spell_name(uint8_t spell, const FireOutcome& fire) {
  if (spell == FIRE && fire.kind == FireOutcome::Kind::Dash) return "Dash";
  return std::string(SPELL_NAMES[spell]);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Returns 8 when the spell is not in perm.
size_t slot_of(const std::array<uint8_t, 8>& perm, uint8_t spell) {
  return static_cast<size_t>(std::find(perm.begin(), perm.end(), spell) - perm.begin());
}

// Keeps the reachability model teaching what the wizards now teach.
void update_world(Ctx& ctx, const std::array<uint8_t, 8>& perm, const FireOutcome& fire) {
  // Both item and vanilla_item are set, so each town location reads as if it had always taught its
  // new spell. With Dash, Fire is replaced by Dash in the start inventory bits and in every
  // location that holds it.
  world::World& w = ctx.state.world;
  const bool dash = fire.kind == FireOutcome::Kind::Dash;
  for (uint8_t slot = 0; slot < 8; ++slot) {
    world::ItemLoc* loc = w.loc_mut(LocKey::town(slot));
    if (loc == nullptr) continue;
    const ItemId item = dash && perm[slot] == FIRE ? ItemId::Dash : ItemId{static_cast<uint8_t>(28 + perm[slot])};
    loc->item = loc->vanilla_item = item;
  }
  if (!dash) return;
  if (w.start_inventory.has(ItemId::Fire)) {
    w.start_inventory.items &= ~(uint64_t{1} << ItemId::Fire.value);
    w.start_inventory.items |= uint64_t{1} << ItemId::Dash.value;
  }
  for (world::ItemLoc& l : w.locs) {
    if (l.item == ItemId::Fire) l.item = ItemId::Dash;
    if (l.vanilla_item == ItemId::Fire) l.vanilla_item = ItemId::Dash;
  }
}

void update_hint_spots(Ctx& ctx, const std::array<uint8_t, 8>& perm, const FireOutcome& fire, bool stab_swap) {
  // Names change when the order moved or Fire became Dash. With neither of those and no stab swap,
  // the spots are left alone; otherwise an empty list is first filled with the vanilla spots so it
  // can be edited.
  const bool renamed = perm != kIdentity || fire.kind == FireOutcome::Kind::Dash;
  if (!renamed && !stab_swap) return;
  if (ctx.state.hint_spots.empty()) ctx.state.hint_spots = hints::vanilla_spots();
  for (hints::Spot& s : ctx.state.hint_spots) {
    if (s.kind == 0 && s.index < 8 && renamed) s.name = upper(spell_name(perm[s.index], fire));
    if (s.kind == 1 && stab_swap && s.index == 3) s.name = "UPSTAB";
    if (s.kind == 1 && stab_swap && s.index == 5) s.name = "DOWNSTAB";
  }
}

RandoStatus stab_swap(Ctx& ctx) {
  // Every site is checked before any is written. If a site's bytes match neither now nor in the
  // vanilla image, the whole swap does nothing. Otherwise the four operand bytes trade 0x10 and
  // 0x04, and town locations 12 and 13 are set to Upstab and Downstab.
  constexpr std::array<std::array<uint8_t, 2>, 4> kExpected = {{{0x29, 0x10}, {0x09, 0x10}, {0x29, 0x04}, {0x09, 0x04}}};
  for (size_t i = 0; i < STAB_SITES.size(); ++i) {
    auto ok = site(ctx, kTownBank, STAB_SITES[i], kExpected[i], "stab teacher");
    if (!ok) return qn_util::err(ok.error());
    if (!*ok) return qn_util::Status{};
  }
  for (size_t i = 0; i < STAB_SITES.size(); ++i) {
    const uint8_t bit = i < 2 ? 0x04 : 0x10;
    if (RandoStatus r = ctx.rom.write_cpu(kTownBank, static_cast<uint16_t>(STAB_SITES[i] + 1), {&bit, 1}); !r) return r;
  }
  if (ctx.state.world.check_logic) {
    for (auto [index, item] : {std::pair{uint8_t{12}, ItemId::Upstab}, std::pair{uint8_t{13}, ItemId::Downstab}})
      if (world::ItemLoc* loc = ctx.state.world.loc_mut(LocKey::town(index))) loc->item = loc->vanilla_item = item;
  }
  ctx.spoiler.line(kSection, "Kembry teaches upstab, Velmark teaches downstab");
  return qn_util::Status{};
}

RandoStatus jump_always_on(Ctx& ctx) {
  auto heights = read_cpu_bytes(ctx.rom, kCodeBank, JUMP_HEIGHTS, 8);
  if (!heights) return qn_util::err(heights.error());
  Bytes h = *heights;
  h[2] = h[0], h[3] = h[1], h[6] = h[4], h[7] = h[5];
  if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, JUMP_HEIGHTS, h); !r) return r;
  ctx.spoiler.line(kSection, "Jump spell height is always on");
  return qn_util::Status{};
}

// Places `bytes` in bank 0's free space; returns their address.
RandoResult<uint16_t> place_table(Ctx& ctx, const Bytes& bytes) {
  // Space comes from bank 0, from the current writer's pool and then the shared pool. The bytes go
  // through write_cpu, so the current writer claims them.
  auto at = ctx.rom.alloc_vanilla(kCodeBank, bytes.size());
  if (!at) return qn_util::err(at.error());
  if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, *at, bytes); !r) return qn_util::err(r.error());
  return *at;
}

}  // namespace

// Formats bytes for error text, for example {0x0A, 0xFF} as "[0A, FF]".
std::string hex_list(qn_util::ByteView bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) out += (i == 0 ? "" : ", ") + qn_util::hex_upper(bytes[i], 2);
  return out + "]";
}

// Returns true when the current ROM still holds expected at the address. Returns false when the
// vanilla image lacks it too, so the caller skips its patch. Returns an error when vanilla held
// the bytes but an earlier write changed them.
RandoResult<bool> site(const Ctx& ctx, uint8_t bank, uint16_t addr, qn_util::ByteView expected,
                       std::string_view name) {
  auto offset = ctx.rom.cpu_offset(bank, addr);
  if (!offset) return qn_util::err(offset.error());
  auto found = ctx.rom.read_slice(*offset, expected.size());
  if (!found) return qn_util::err(found.error());
  if (std::ranges::equal(*found, expected)) return true;
  auto vanilla = ctx.vanilla.read_slice(*offset, expected.size());
  if (!vanilla || !std::ranges::equal(*vanilla, expected)) return false;
  return qn_util::err(RandoError::rom(std::string(name) + ": " + std::to_string(bank) + ":$" +
                                      qn_util::hex_upper(addr, 4) + " was already patched (" + hex_list(*found) +
                                      ", want " + hex_list(expected) + ")"));
}

// Pads the encoded name with the blank glyph up to NAME_GLYPHS; a name that encodes longer than
// that fails rather than being cut.
RandoResult<Bytes> name_row() {
  constexpr std::string_view kName = "DASH";
  auto glyphs = text::encode(kName);
  if (!glyphs) return qn_util::err(glyphs.error());
  if (glyphs->size() > NAME_GLYPHS)
    return qn_util::err(RandoError::text_error("spell name \"" + std::string(kName) + "\" too long"));
  Bytes row = *glyphs;
  row.resize(NAME_GLYPHS, kBlankGlyph);
  return row;
}

// Option 3 draws a mode from 0 to 2. Mode 1 also draws a partner spell and mode 2 makes Fire into
// Dash; any other mode leaves the FireOutcome as default-built. Only option 3 and mode 1 draw from
// the generator.
FireOutcome resolve_fire(Ctx& ctx) {
  uint8_t mode = ctx.flags.spells.fire_option;
  if (mode == 3) mode = static_cast<uint8_t>(ctx.rng.index(3));
  FireOutcome fire;
  if (mode == 1) {
    fire.kind = FireOutcome::Kind::Paired;
    fire.partner = *ctx.rng.pick(PARTNERS);
  } else if (mode == 2) {
    fire.kind = FireOutcome::Kind::Dash;
  }
  return fire;
}

RandoStatus write_menu(Ctx& ctx, const std::array<uint8_t, 8>& perm, const FireOutcome& fire) {
  rom::Rom& rom = ctx.rom;
  // All five tables are read and checked before anything is written, so a failed read leaves the
  // ROM unchanged.
  auto costs = read_cpu_bytes(rom, kCodeBank, COST_TABLE, 64);
  auto effects = read_cpu_bytes(rom, kCodeBank, EFFECT_TABLE, 8);
  auto pairs = read_cpu_bytes(rom, kCodeBank, PAIR_TABLE, 16);
  auto names = read_cpu_bytes(rom, kCodeBank, NAME_TABLE, 8 * NAME_ROW);
  auto known_at = rom.cpu_offset(kTemplateBank, KNOWN_TABLE);
  if (!known_at) return qn_util::err(known_at.error());
  auto known = read_cpu_bytes(rom, kTemplateBank, KNOWN_TABLE, 8);
  for (const auto* t : {&costs, &effects, &pairs, &names, &known})
    if (!*t) return qn_util::err(t->error());

  const Bytes new_costs = permuted(*costs, 8, 8, perm);
  const Bytes new_effects = permuted(*effects, 1, 1, perm);
  const Bytes new_pairs = permuted(*pairs, 2, 2, perm);
  Bytes new_names = permuted(*names, NAME_ROW, NAME_GLYPHS, perm);
  const Bytes new_known = permuted(*known, 1, 1, perm);
  // The Dash name goes into the row of the slot that Fire moved to, after the permutation, so it
  // follows Fire.
  if (fire.kind == FireOutcome::Kind::Dash) {
    auto row = name_row();
    if (!row) return qn_util::err(row.error());
    std::copy(row->begin(), row->end(), new_names.begin() + static_cast<std::ptrdiff_t>(slot_of(perm, FIRE) * NAME_ROW));
  }
  for (auto [addr, bytes] : {std::pair{COST_TABLE, &new_costs}, std::pair{EFFECT_TABLE, &new_effects},
                             std::pair{PAIR_TABLE, &new_pairs}, std::pair{NAME_TABLE, static_cast<const Bytes*>(&new_names)}})
    if (RandoStatus r = rom.write_cpu(kCodeBank, addr, *bytes); !r) return r;
  if (RandoStatus r = rom.write(*known_at, new_known); !r) return r;

  // Flash colours are patched only when the order changed and both the load and store sites still
  // hold their vanilla opcodes. Slots now holding Reflect, Spell or Thunder get kFlashBright, and
  // the rest get kFlashPlain.
  if (perm != kIdentity) {
    const uint8_t lda = 0xA9, sta = 0x8D;
    auto load = site(ctx, kCodeBank, FLASH_LOAD, {&lda, 1}, "flash LDA");
    if (!load) return qn_util::err(load.error());
    auto store = *load ? site(ctx, kCodeBank, FLASH_STORE, {&sta, 1}, "flash STA") : RandoResult<bool>(false);
    if (!store) return qn_util::err(store.error());
    if (*store) {
      Bytes flash(8);
      for (size_t slot = 0; slot < 8; ++slot)
        flash[slot] = perm[slot] == REFLECT || perm[slot] == SPELL || perm[slot] == THUNDER ? kFlashBright : kFlashPlain;
      auto table = place_table(ctx, flash);
      if (!table) return qn_util::err(table.error());
      // The cast routine counts slots from 1 in Y.
      const std::string source = ".org $" + qn_util::hex_upper(FLASH_LOAD, 4) + "\n LDA $" +
                                  qn_util::hex_upper(static_cast<uint16_t>(*table - 1), 4) + ",Y\n JMP $" +
                                  qn_util::hex_upper(FLASH_STORE, 4) + "\n";
      // With the table at T the operand is T - 1, so Y = 1 reads T and Y = 8 reads T + 7. The load
      // site becomes this indexed load plus a jump to the store site.
      auto code = asm6502::assemble(source);
      if (!code) return qn_util::err(RandoError(code.error()));
      if (RandoStatus r = rom.apply_asm(kCodeBank, *code); !r) return r;
    }
  }

  // The effect bytes of Fire's slot and its partner's slot are ORed, and the result is put into
  // both slots of a copy placed in free space. Only the cast load's operand is pointed at the
  // copy, low byte first, so the permuted EFFECT_TABLE written above stays in place.
  if (fire.kind == FireOutcome::Kind::Paired) {
    const uint8_t lda_y = 0xB9;
    auto cast = site(ctx, kCodeBank, CAST_LOAD, {&lda_y, 1}, "cast LDA abs,Y");
    if (!cast) return qn_util::err(cast.error());
    if (*cast) {
      Bytes linked = new_effects;
      const size_t a = slot_of(perm, FIRE), b = slot_of(perm, fire.partner);
      linked[a] = linked[b] = static_cast<uint8_t>(new_effects[a] | new_effects[b]);
      auto table = place_table(ctx, linked);
      if (!table) return qn_util::err(table.error());
      const Bytes operand = {static_cast<uint8_t>(*table & 0xFF), static_cast<uint8_t>(*table >> 8)};
      if (RandoStatus r = rom.write_cpu(kCodeBank, CAST_LOAD + 1, operand); !r) return r;
    }
  }
  return qn_util::Status{};
}

RandoStatus apply(Ctx& ctx) {
  // Each decide call is handed the generator, and fire is resolved after them, so these draws come
  // before all other draws in apply.
  const flags::SpellFlags& f = ctx.flags.spells;
  const bool shuffle = ctx.flags.decide(f.shuffle_spell_locations, ctx.rng);
  const bool no_containers = ctx.flags.decide(f.disable_magic_container_requirements, ctx.rng);
  const bool spell_enemy = ctx.flags.decide(f.randomize_spell_spell_enemy, ctx.rng);
  const bool swap_stabs = ctx.flags.decide(f.swap_up_and_down_stab, ctx.rng);
  const FireOutcome fire = resolve_fire(ctx);

  if (f.shuffle_life_refill) {
    // The refill is 1 to 5 bars, written into the ADC operand as bars times 16, so 3 bars give
    // 0x30. The bar count is drawn even when the site is absent.
    const auto bars = static_cast<uint8_t>(ctx.rng.index(5) + 1);
    const uint8_t adc = 0x69;
    auto ok = site(ctx, kCodeBank, LIFE_REFILL, {&adc, 1}, "Life refill ADC");
    if (!ok) return qn_util::err(ok.error());
    if (*ok) {
      const uint8_t amount = static_cast<uint8_t>(bars * 16);
      if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, LIFE_REFILL + 1, {&amount, 1}); !r) return r;
      ctx.spoiler.line(kSection, "Life spell refill: " + std::to_string(bars) + " bars");
    }
  }

  std::array<uint8_t, 8> perm = kIdentity;
  // With shuffling off the identity stays; perm[slot] is the spell now taught in that slot.
  if (shuffle) ctx.rng.shuffle(perm);

  if (spell_enemy) {
    // The enemy id is drawn before the site check, so the generator moves on whether or not the
    // patch is made.
    const uint8_t id = *ctx.rng.pick(SPELL_ENEMIES);
    const uint8_t lda = 0xA9;
    auto ok = site(ctx, kCodeBank, SPELL_ENEMY, {&lda, 1}, "Spell enemy LDA");
    if (!ok) return qn_util::err(ok.error());
    if (*ok) {
      if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, SPELL_ENEMY + 1, {&id, 1}); !r) return r;
      ctx.spoiler.line(kSection, "Spell spell creates enemy id $" + qn_util::hex_upper(id, 2));
    }
  }

  if (no_containers) {
    const uint8_t bcc = 0x90;
    auto ok = site(ctx, kTownBank, WIZARD_BRANCH, {&bcc, 1}, "wizard BCC");
    if (!ok) return qn_util::err(ok.error());
    if (*ok) {
      // The two-byte branch is overwritten with two NOPs, so it is never taken; the world model
      // drops wizard magic requirements only when logic checking is on.
      if (RandoStatus r = ctx.rom.write_cpu(kTownBank, WIZARD_BRANCH, Bytes{0xEA, 0xEA}); !r) return r;
      if (ctx.state.world.check_logic) ctx.state.world.set_wizard_magic_requirements(false);
      ctx.spoiler.line(kSection, "Wizards need no magic containers");
    }
  }

  if (swap_stabs)
    if (RandoStatus r = stab_swap(ctx); !r) return r;

  if (f.jump_always_on)
    if (RandoStatus r = jump_always_on(ctx); !r) return r;

  if (f.permanent_beam_sword) {
    const uint8_t bne = 0xD0;
    auto ok = site(ctx, kCodeBank, BEAM_BRANCH, {&bne, 1}, "beam BNE");
    if (!ok) return qn_util::err(ok.error());
    if (*ok) {
      // As with the wizard branch, the two-byte BNE becomes two NOPs.
      if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, BEAM_BRANCH, Bytes{0xEA, 0xEA}); !r) return r;
      ctx.spoiler.line(kSection, "Sword beam fires at any health");
    }
  }

  // write_menu runs when the order changed or Fire is paired or Dash; a kept Fire in the identity
  // order leaves the spell tables untouched.
  const bool moved = perm != kIdentity || fire.kind != FireOutcome::Kind::Kept;
  if (moved)
    if (RandoStatus r = write_menu(ctx, perm, fire); !r) return r;

  // The world update runs even when nothing moved, setting each town slot to the spell in identity
  // order. update_hint_spots decides on its own whether anything changed.
  if (ctx.state.world.check_logic) update_world(ctx, perm, fire);
  update_hint_spots(ctx, perm, fire, swap_stabs);

  if (moved) {
    for (size_t slot = 0; slot < 8; ++slot)
      ctx.spoiler.line(kSection, std::string(TOWN_NAMES[slot]) + " wizard: " + spell_name(perm[slot], fire));
    if (fire.kind == FireOutcome::Kind::Paired)
      ctx.spoiler.line(kSection, "Fire is linked with " + std::string(SPELL_NAMES[fire.partner]));
  }

  // The outcome and order are stored whether or not anything changed, so later steps always find
  // them set.
  ctx.state.fire = fire;
  ctx.state.spell_order = perm;
  return qn_util::Status{};
}

}  // namespace qn_rando::spells
