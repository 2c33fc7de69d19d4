/*
 * Applies the enemy flags to the ROM. This covers hit point scaling for enemies and bosses,
 * sword-immunity and experience-stealing bits, experience class shifts, stolen experience amounts,
 * the dripper's spawn, an aggressive Stormwing and shuffle::apply, with boss fix-ups last. apply
 * runs these in a fixed order that draws from ctx.rng, so reordering changes what a seed produces.
 * finish_bosses comes last because it reads the final attack table and boss hit points and
 * compares them with ctx.vanilla. Bytes are read and written singly through read and put, and the
 * first error stops the whole pass.
 */
#include "qn_rando/enemies.hpp"

#include <algorithm>

#include "qn_rando/asm.hpp"
#include "qn_rando/enemies/shuffle.hpp"
#include "qn_rando/pipeline.hpp"

namespace qn_rando::enemies {

using data::Group;
using qn_util::Bytes;

namespace {

constexpr std::string_view kSection = "Enemies";
constexpr uint8_t kFixedBank = 7;
// Bit masks within an enemy's attr1 byte; shift_nibble changes only the low nibble of that byte.
constexpr uint8_t kSwordImmune = 0x20, kStealer = 0x10;
constexpr uint8_t kOneHitKill = 0xC0;

RandoResult<uint8_t> read(const Ctx& ctx, uint8_t bank, uint16_t addr) { return ctx.rom.read_cpu(bank, addr); }

RandoStatus put(Ctx& ctx, uint8_t bank, uint16_t addr, uint8_t value) { return ctx.rom.write_cpu(bank, addr, {&value, 1}); }

// The low nibble (experience class) moved by one draw of the code's range.
RandoStatus shift_nibble(Ctx& ctx, uint8_t bank, uint16_t addr, std::pair<int, int> range) {
  auto b = read(ctx, bank, addr);
  if (!b) return qn_util::err(b.error());
  // The clamp keeps the class within 0-15, and the high nibble is kept as it was. Class 2 moved by
  // -3 becomes 0.
  const int nibble = std::clamp<int>((*b & 0x0F) + static_cast<int>(ctx.rng.range(range.first, range.second)), 0, 15);
  return put(ctx, bank, addr, static_cast<uint8_t>((*b & 0xF0) | nibble));
}

RandoStatus enemy_hit_points(Ctx& ctx, uint8_t code) {
  for (Group g : data::GROUPS)
    for (uint8_t id : data::hp_ids(g)) {
      const uint8_t bank = data::bank_of(g);
      const uint16_t addr = data::hp_addr(g, id);
      auto v = read(ctx, bank, addr);
      if (!v) return qn_util::err(v.error());
      const auto [low, high] = hp_bounds(code, *v);
      // When the bounds are at most one apart, low is used without a draw. The result is capped at
      // 255 because code 3 can triple a byte.
      const uint32_t value = high > low + 1 ? low + static_cast<uint32_t>(ctx.rng.index(high - low)) : low;
      if (RandoStatus r = put(ctx, bank, addr, static_cast<uint8_t>(std::min<uint32_t>(value, 255))); !r) return r;
    }
  ctx.spoiler.line(kSection, "Enemy hit points: " + std::string(hp_scale_name(code)));
  return qn_util::Status{};
}

RandoStatus boss_hit_points(Ctx& ctx, uint8_t code) {
  for (const data::Boss& b : data::BOSSES) {
    auto v = read(ctx, data::BOSS_BANK, b.hp);
    if (!v) return qn_util::err(v.error());
    const auto [low, high] = hp_bounds(code, *v);
    // Bosses are clamped to at least 1 hit point, since code 3 on a value of 1 gives a low bound
    // of 0.
    const int64_t value = high > low ? ctx.rng.range(low, high - 1) : low;
    if (RandoStatus r = put(ctx, data::BOSS_BANK, b.hp, static_cast<uint8_t>(std::clamp<int64_t>(value, 1, 255))); !r)
      return r;
  }
  // The spoiler reads back the final bytes from the same addresses that were read without error
  // above.
  for (const data::Boss& b : data::BOSSES)
    ctx.spoiler.line(kSection, std::string(b.name) + " hit points: " + std::to_string(*read(ctx, data::BOSS_BANK, b.hp)));
  return qn_util::Status{};
}

std::string hex_ids(const std::vector<uint8_t>& ids) {
  std::string out;
  for (uint8_t id : ids) out += (out.empty() ? "" : " ") + qn_util::hex_upper(id, 2);
  return out;
}

RandoStatus list_attributes(Ctx& ctx) {
  for (Group g : data::GROUPS) {
    std::vector<uint8_t> immune, stealing;
    for (uint8_t id : data::sets(g).all()) {
      auto b = read(ctx, data::bank_of(g), data::attr1(g, id));
      if (!b) return qn_util::err(b.error());
      if (*b & kSwordImmune) immune.push_back(id);
      if (*b & kStealer) stealing.push_back(id);
    }
    ctx.spoiler.line(kSection, std::string(data::group_name(g)) + ": sword immune [" + hex_ids(immune) +
                                   "], steal experience [" + hex_ids(stealing) + "]");
  }
  return qn_util::Status{};
}

}  // namespace

std::pair<uint32_t, uint32_t> hp_bounds(uint8_t code, uint32_t v) {
  switch (code) {
    // Shifts scale integer hit points: for v = 20, code 1 gives 15-25, code 2 gives 10-30 and code
    // 3 gives 5-60. Code 0 or any unknown code keeps v.
    case 1: return {3 * v >> 2, 5 * v >> 2};
    case 2: return {v >> 1, 3 * v >> 1};
    case 3: return {v >> 2, 3 * v};
    case 4: return {v >> 1, 2 * v};
    case 5: return {v, 2 * v};
    default: return {v, v};
  }
}

std::string_view hp_scale_name(uint8_t code) {
  static constexpr std::array<std::string_view, 6> kNames = {"Vanilla", "Narrow (x0.75-1.25)", "Medium (x0.5-1.5)",
                                                             "Wide (x0.25-3.0)", "Medium high (x0.5-2.0)",
                                                             "High (x1.0-2.0)"};
  // Codes past the table are named "?".
  return code < kNames.size() ? kNames[code] : "?";
}

std::pair<int, int> exp_shift(uint8_t code) {
  switch (code) {
    case 1: return {-3, 1};
    case 2: return {-2, 2};
    case 3: return {-1, 1};
    case 4: return {0, 1};
    case 5: return {-1, 3};
    case 6: return {-4, 4};
    // Unknown codes shift by -15, which the clamp in shift_nibble turns into class 0. apply only
    // calls this with non-zero codes.
    default: return {-15, -15};
  }
}

RandoResult<std::vector<uint8_t>> permute_bit(Ctx& ctx, Group g, const std::vector<uint8_t>& ids, uint8_t bit) {
  const uint8_t bank = data::bank_of(g);
  std::vector<bool> flags;
  // All flags are read before any write, so the shuffle only redistributes the bits: the number of
  // IDs carrying the bit stays the same.
  for (uint8_t id : ids) {
    auto b = read(ctx, bank, data::attr1(g, id));
    if (!b) return qn_util::err(b.error());
    flags.push_back((*b & bit) != 0);
  }
  std::vector<bool> moved = flags;
  ctx.rng.shuffle(moved);
  std::vector<uint8_t> gained;
  for (size_t i = 0; i < ids.size(); ++i) {
    auto b = read(ctx, bank, data::attr1(g, ids[i]));
    if (!b) return qn_util::err(b.error());
    // Other bits of the attribute byte are re-read and kept.
    const uint8_t now = moved[i] ? (*b | bit) : (*b & ~bit);
    if (RandoStatus r = put(ctx, bank, data::attr1(g, ids[i]), static_cast<uint8_t>(now)); !r) return qn_util::err(r.error());
    // Only IDs that newly received the bit are returned.
    if (moved[i] && !flags[i]) gained.push_back(ids[i]);
  }
  return gained;
}

RandoStatus randomize_attributes(Ctx& ctx, Group g, uint8_t immunity, bool stealers, uint8_t exp_code) {
  const uint8_t bank = data::bank_of(g);
  const std::vector<uint8_t> ids = data::sets(g).all();
  // Mode 2 is resolved from the fire outcome into mode 1 (permute) or mode 3 (clear the bit for
  // every ID).
  if (immunity == 2) {
    switch (ctx.state.fire.kind) {
      case FireOutcome::Kind::Kept: immunity = 1; break;
      case FireOutcome::Kind::Paired: immunity = ctx.state.fire.partner == 3 ? 3 : 1; break;
      case FireOutcome::Kind::Dash: immunity = 3; break;
    }
  }
  if (immunity == 1) {
    auto gained = permute_bit(ctx, g, ids, kSwordImmune);
    if (!gained) return qn_util::err(gained.error());
    // For each ID that newly gained immunity, the same bit is cleared in its immunity_pair byte.
    for (uint8_t id : *gained) {
      auto b = read(ctx, bank, data::immunity_pair(g, id));
      if (!b) return qn_util::err(b.error());
      if (RandoStatus r = put(ctx, bank, data::immunity_pair(g, id), static_cast<uint8_t>(*b & ~kSwordImmune)); !r) return r;
    }
  } else if (immunity == 3) {
    for (uint8_t id : ids) {
      auto b = read(ctx, bank, data::attr1(g, id));
      if (!b) return qn_util::err(b.error());
      if (RandoStatus r = put(ctx, bank, data::attr1(g, id), static_cast<uint8_t>(*b & ~kSwordImmune)); !r) return r;
    }
  }
  if (stealers)
    if (auto r = permute_bit(ctx, g, ids, kStealer); !r) return qn_util::err(r.error());
  // Each ID draws its own shift.
  if (exp_code != 0)
    for (uint8_t id : ids)
      if (RandoStatus r = shift_nibble(ctx, bank, data::attr1(g, id), exp_shift(exp_code)); !r) return r;
  return qn_util::Status{};
}

RandoStatus shift_boss_exp(Ctx& ctx, uint8_t exp_code) {
  for (const data::Boss& b : data::BOSSES)
    if (RandoStatus r = shift_nibble(ctx, data::BOSS_BANK, b.exp, exp_shift(exp_code)); !r) return r;
  return shift_nibble(ctx, data::STORMWING_BANK, data::STORMWING_EXP, exp_shift(exp_code));
}

RandoStatus rescale_stolen_exp(Ctx& ctx) {
  std::string values;
  for (uint16_t site : {STOLEN_SMALL, STOLEN_BIG}) {
    auto op = read(ctx, kFixedBank, site);
    if (!op) return qn_util::err(op.error());
    // Only sites whose opcode byte is the expected 0xA9 change, so the spoiler may list fewer than
    // two values.
    if (*op != 0xA9) continue;
    auto c = read(ctx, kFixedBank, static_cast<uint16_t>(site + 1));
    if (!c) return qn_util::err(c.error());
    const int64_t half = *c / 2;
    // The new amount is drawn between half and one and a half times the old one, clamped to 1-255.
    // An old value of 10 gives 5 to 15.
    const auto value = static_cast<uint8_t>(std::clamp<int64_t>(ctx.rng.range(half, half + *c), 1, 255));
    if (RandoStatus r = put(ctx, kFixedBank, static_cast<uint16_t>(site + 1), value); !r) return r;
    values += (values.empty() ? "" : ", ") + std::to_string(value);
  }
  ctx.spoiler.line(kSection, "Experience stolen (small, big): " + values);
  return qn_util::Status{};
}

std::vector<uint8_t> dripper_candidates(uint8_t code) {
  if (code == 1) return {0x03, 0x04, 0x11, 0x12, 0x0C, 0x18, 0x19, 0x1A, 0x1D, 0x1E, 0x1F, 0x23};
  if (code == 2 || code == 3) return {0x03, 0x04, 0x11, 0x12, 0x0C, 0x18, 0x1F, 0x23};
  // Any code other than 1-3 gives no candidates, and dripper then does nothing.
  return {};
}

std::string dripper_stub_source(uint16_t stub, uint8_t hit_points) {
  // The hook writes a 3-byte JSR plus a NOP over exactly the four bytes that dripper_full_hp
  // checks. The stub assembles to 2+2+2+1 = 7 bytes, matching the allocation.
  return ".org $" + qn_util::hex_upper(DRIPPER_HP_LOAD, 4) + "\n JSR stub\n NOP\n.org $" + qn_util::hex_upper(stub, 4) +
         "\nstub:\n LDA #" + std::to_string(hit_points) + "\n STA $C2,X\n LDY $10\n RTS\n";
}

RandoStatus dripper_full_hp(Ctx& ctx, uint8_t hit_points) {
  const Bytes expected = {0xA4, 0x10, 0x16, 0xC2};
  for (uint16_t i = 0; i < expected.size(); ++i) {
    auto b = read(ctx, data::BOSS_BANK, static_cast<uint16_t>(DRIPPER_HP_LOAD + i));
    if (!b) return qn_util::err(b.error());
    // If the bytes differ, the patch is skipped silently with success, and no shortfall is
    // recorded.
    if (*b != expected[i]) return qn_util::Status{};
  }
  auto stub = ctx.rom.alloc_vanilla(kFixedBank, 7);
  if (!stub) return qn_util::err(stub.error());
  auto code = asm6502::assemble(dripper_stub_source(*stub, hit_points));
  if (!code) return qn_util::err(RandoError(code.error()));
  // The hook lies in bank 4; the stub's fixed-bank address reaches the last bank anyway.
  return ctx.rom.apply_asm(data::BOSS_BANK, *code);
}

RandoStatus dripper(Ctx& ctx, uint8_t code) {
  const std::vector<uint8_t> candidates = dripper_candidates(code);
  if (candidates.empty()) return qn_util::Status{};
  const uint8_t pick = *ctx.rng.pick(candidates);
  auto op = read(ctx, data::BOSS_BANK, DRIPPER_SPAWN);
  if (!op) return qn_util::err(op.error());
  if (*op != 0xA9) {
    ctx.fell_short({"enemies.dripper_enemy"}, "enemies: dripper spawn code not found, dripper left alone");
    return qn_util::Status{};
  }
  if (RandoStatus r = put(ctx, data::BOSS_BANK, DRIPPER_SPAWN + 1, pick); !r) return r;
  if (code == 3) {
    // This reads the picked ID's current Palaces125 hit points; apply scales enemy hit points
    // before calling dripper, so the value may already be randomized.
    auto hp = read(ctx, data::BOSS_BANK, data::hp_addr(Group::Palaces125, pick));
    if (!hp) return qn_util::err(hp.error());
    if (RandoStatus r = dripper_full_hp(ctx, *hp); !r) return r;
  }
  ctx.spoiler.line(kSection, "Drippers spawn enemy " + qn_util::hex_upper(pick, 2));
  return qn_util::Status{};
}

RandoStatus aggressive_stormwing(Ctx& ctx) {
  for (uint16_t addr : {0x9443, 0x9EC6, 0xA3CF, 0xA403})
    if (RandoStatus r = put(ctx, data::STORMWING_BANK, addr, 0xC0); !r) return r;
  // These bytes are written even when the Stormwing room was removed.
  if (RandoStatus r = put(ctx, data::STORMWING_BANK, 0xA3F6, 0x18); !r) return r;
  // The bytes are the same either way; only a Gilded Palace that still has the Stormwing's
  // room shows them.
  if (ctx.state.palaces.stormwing_removed)
    ctx.fell_short({"palaces.aggressive_stormwing"},
                   "enemies: aggressive Stormwing not used: the Gilded Palace has no Stormwing room");
  else
    ctx.spoiler.line(kSection, "Stormwing starts in its aggressive phase");
  return qn_util::Status{};
}

RandoStatus finish_bosses(Ctx& ctx) {
  Bytes attack(8), vanilla_attack(8);
  for (uint16_t i = 0; i < 8; ++i) {
    auto a = read(ctx, kFixedBank, static_cast<uint16_t>(data::ATTACK_TABLE + i));
    auto v = ctx.vanilla.read_cpu(kFixedBank, static_cast<uint16_t>(data::ATTACK_TABLE + i));
    if (!a) return qn_util::err(a.error());
    if (!v) return qn_util::err(v.error());
    attack[i] = *a, vanilla_attack[i] = *v;
  }
  // This block runs only when every attack entry is kOneHitKill. It raises the listed hit point
  // bytes to at least 193, writes kOneHitKill to the other listed bytes and sets Sollitar's hit
  // points to 0xE3.
  if (std::ranges::all_of(attack, [](uint8_t b) { return b == kOneHitKill; })) {
    struct At {
      uint8_t bank;
      uint16_t addr;
    };
    for (At at : {At{1, 0x9422}, At{2, 0x9422}, At{4, 0x9426}, At{4, 0xA926}, At{5, 0x9426}, At{5, 0x9443}}) {
      auto hp = read(ctx, at.bank, at.addr);
      if (!hp) return qn_util::err(hp.error());
      if (*hp <= 193)
        if (RandoStatus r = put(ctx, at.bank, at.addr, 193); !r) return r;
    }
    for (At at : {At{4, 0x9427}, At{4, 0x942F}, At{4, 0xA927}, At{4, 0xA92F}, At{5, 0x9435}, At{5, 0x9436}, At{5, 0x9438}})
      if (RandoStatus r = put(ctx, at.bank, at.addr, kOneHitKill); !r) return r;
    if (RandoStatus r = put(ctx, data::BOSS_BANK, data::SOLLITAR_HP, 0xE3); !r) return r;
  }
  // Sollitar's horse must not die of exactly one or two blows of the sword.
  auto f = read(ctx, data::BOSS_BANK, data::SOLLITAR_HP);
  auto vf = ctx.vanilla.read_cpu(data::BOSS_BANK, data::SOLLITAR_HP);
  if (!f) return qn_util::err(f.error());
  if (!vf) return qn_util::err(vf.error());
  // Runs only when the attack table or Sollitar's hit points differ from vanilla. It searches
  // upward from the current value for the first value that is neither an attack value nor twice
  // one. With an attack of 12 and hit points of 24, 24 is rejected and 25 is used; if nothing up
  // to 254 qualifies, the value becomes 255.
  if (!(attack == vanilla_attack && *f == *vf)) {
    const auto clear = [&](int i) {
      return std::ranges::none_of(attack, [&](uint8_t a) { return i == a || i == 2 * a; });
    };
    int value = 255;
    for (int i = *f; i <= 254; ++i)
      if (clear(i)) {
        value = i;
        break;
      }
    if (value != *f) {
      if (RandoStatus r = put(ctx, data::BOSS_BANK, data::SOLLITAR_HP, static_cast<uint8_t>(value)); !r) return r;
      ctx.log("enemies: Sollitar HP " + std::to_string(*f) + " -> " + std::to_string(value) + " (horse fix)");
    }
  }
  // Both updates compare against ctx.vanilla, so only bosses whose hit points changed have their
  // code rewritten.
  if (RandoStatus r = data::update_boss_bar_divisors(ctx, ctx.vanilla); !r) return r;
  return data::update_big_bubble_threshold(ctx, ctx.vanilla);
}

RandoStatus apply(Ctx& ctx) {
  const flags::EnemyFlags& f = ctx.flags.enemies;
  const auto enemy_code = static_cast<uint8_t>(f.enemy_hp), boss_code = static_cast<uint8_t>(f.boss_hp);
  // A code of 0 leaves hit points as they are.
  if (enemy_code != 0)
    if (RandoStatus r = enemy_hit_points(ctx, enemy_code); !r) return r;
  if (boss_code != 0)
    if (RandoStatus r = boss_hit_points(ctx, boss_code); !r) return r;
  // This is called for every group; with all three settings off it changes nothing.
  for (Group g : data::GROUPS)
    if (RandoStatus r = randomize_attributes(ctx, g, f.sword_immunity, f.shuffle_xp_stealers, f.xp_drops); !r) return r;
  if (f.xp_drops != 0)
    if (RandoStatus r = shift_boss_exp(ctx, f.xp_drops); !r) return r;
  if (f.xp_drops != 0 || f.sword_immunity != 0 || f.shuffle_xp_stealers)
    if (RandoStatus r = list_attributes(ctx); !r) return r;
  if (f.shuffle_xp_stolen_amount)
    if (RandoStatus r = rescale_stolen_exp(ctx); !r) return r;
  // Always called; dripper returns at once when the code has no candidates.
  if (RandoStatus r = dripper(ctx, f.dripper_enemy); !r) return r;
  if (ctx.flags.palaces.aggressive_stormwing)
    if (RandoStatus r = aggressive_stormwing(ctx); !r) return r;
  // The shuffle runs before finish_bosses so the boss fix-ups see its final bytes.
  if (RandoStatus r = shuffle::apply(ctx); !r) return r;
  return finish_bosses(ctx);
}

}  // namespace qn_rando::enemies
