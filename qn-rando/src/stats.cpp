/*
 * Randomizes level-up experience, sword damage, damage taken and spell costs in the ROM, and logs
 * each changed table in the "Stats" spoiler section. apply runs the steps in a fixed order, each
 * drawing from ctx.rng: experience with an optional level-cap patch, then attack, then life, then
 * magic. Each randomize_ function returns whether it changed anything, and only then is the table
 * re-read from the ROM for the spoiler. Spell costs are copied before they are rescaled, so the
 * world's logic costs can be recomputed from the old and new tables.
 */
#include "qn_rando/stats.hpp"

#include <algorithm>
#include <cmath>

#include "qn_rando/asm.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/spells.hpp"

namespace qn_rando::stats {

using qn_util::Bytes;

namespace {

constexpr std::string_view kSection = "Stats";
constexpr uint8_t kCodeBank = 0, kFixedBank = 7;
constexpr std::array<std::string_view, 3> kStatNames = {"Attack", "Magic", "Life"};
constexpr std::array<uint8_t, 5> kCapCheck = {0xBD, 0x77, 0x07, 0xC9, 0x08};
constexpr uint8_t kGlyph0 = 0xD0, kBlank = 0xF4;
constexpr uint8_t kOneHitKill = 0xC0;

// A cap of 0 counts as 1, and anything above 8 counts as 8.
uint8_t effective_cap(uint8_t cap) { return cap == 0 ? 1 : std::min<uint8_t>(cap, 8); }

// Rounds down to a multiple of ten; 1234 becomes 1230.
uint16_t tens(uint32_t v) { return static_cast<uint16_t>(v / 10 * 10); }

// A draw in [low, high): none when the interval holds one value or none.
int64_t draw_below(rng::Rng& rng, int64_t low, int64_t high) { return high > low ? rng.range(low, high - 1) : low; }

// Resolves addr in the fixed bank and reads length bytes only to check that the whole table lies
// inside the ROM; the bytes read are discarded.
RandoResult<uint32_t> fixed_offset(const Ctx& ctx, uint16_t addr, size_t length) {
  auto at = ctx.rom.cpu_offset(kFixedBank, addr);
  if (!at) return qn_util::err(at.error());
  if (auto r = ctx.rom.read_slice(*at, length); !r) return qn_util::err(r.error());
  return *at;
}

// Writes `now` over the table at `offset` directly and claims it; whether a byte changed.
bool put_table(Ctx& ctx, uint32_t offset, const Bytes& now) {
  // The comparison is made before copying, since callers use its result to decide on spoiler
  // output. offset + now.size() must lie inside prg, which callers check beforehand with
  // read_slice.
  const bool changed = !std::equal(now.begin(), now.end(), ctx.rom.prg.begin() + offset);
  std::copy(now.begin(), now.end(), ctx.rom.prg.begin() + offset);
  ctx.rom.claim(false, offset, now.size());
  return changed;
}

// Rescales a table of rows of eight bytes at offset in place. code must be 1 to 6, because it
// indexes the factor tables with code - 1; randomize_life and randomize_magic guarantee this.
RandoResult<bool> rescale_grid(Ctx& ctx, rng::Rng& rng, uint32_t offset, size_t rows, uint8_t code, bool life) {
  Bytes table(ctx.rom.prg.begin() + offset, ctx.rom.prg.begin() + offset + static_cast<std::ptrdiff_t>(rows * 8));
  struct Factors {
    uint32_t a, b, c, e;
  };
  // Life codes 1 and 6 and magic code 6 are constant tables; the others rescale.
  static constexpr std::array<Factors, 6> kLife = {{{0, 0, 0, 0}, {1, 1, 3, 2}, {3, 4, 3, 2}, {1, 2, 1, 1}, {1, 2, 1, 2}, {0, 0, 0, 0}}};
  static constexpr std::array<Factors, 6> kMagic = {{{3, 2, 3, 2}, {1, 1, 3, 2}, {1, 2, 3, 2}, {1, 2, 1, 1}, {1, 2, 1, 2}, {0, 0, 0, 0}}};
  // For life, code 1 fills every byte with 0xFF, so its entry in kLife is never read. Code 6
  // zeroes the table for either stat.
  if (life && code == 1)
    std::fill(table.begin(), table.end(), 0xFF);
  else if (code == 6)
    std::fill(table.begin(), table.end(), 0x00);
  else {
    const Factors& k = (life ? kLife : kMagic)[code - 1];
    randomize_doubled_grid(rng, table.data(), table.size(), rows, k.a, k.b, k.c, k.e);
  }
  return put_table(ctx, offset, table);
}

}  // namespace

std::string join(qn_util::ByteView bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) out += (i == 0 ? "" : " ") + std::to_string(bytes[i]);
  return out;
}

RandoResult<Rows> read_experience(const Ctx& ctx) { return read_experience(ctx.rom); }

RandoResult<Rows> read_experience(const rom::Rom& rom) {
  auto high = rom.cpu_offset(kCodeBank, EXP_HIGH);
  if (!high) return qn_util::err(high.error());
  auto bytes = rom.read_slice(*high, 48);
  if (!bytes) return qn_util::err(bytes.error());
  Rows rows{};
  for (size_t r = 0; r < 3; ++r)
    for (size_t e = 0; e < 8; ++e) rows[r][e] = static_cast<uint16_t>((*bytes)[r * 8 + e] << 8 | (*bytes)[24 + r * 8 + e]);
  return rows;
}

RandoStatus write_experience(Ctx& ctx, const Rows& rows) {
  // digits holds three 24-byte planes: the tens, hundreds and thousands glyphs. No ones digit is
  // written. For example, 1230 gives glyphs for 3, 2 and 1, while 50 gives the glyph for 5 and two
  // blanks.
  Bytes values(48), digits(72);
  for (size_t r = 0; r < 3; ++r)
    for (size_t e = 0; e < 8; ++e) {
      const uint16_t v = rows[r][e];
      const size_t i = r * 8 + e;
      values[i] = static_cast<uint8_t>(v >> 8);
      values[24 + i] = static_cast<uint8_t>(v);
      digits[i] = static_cast<uint8_t>(kGlyph0 + (v / 10) % 10);
      digits[24 + i] = v > 99 ? static_cast<uint8_t>(kGlyph0 + (v / 100) % 10) : kBlank;
      digits[48 + i] = v > 999 ? static_cast<uint8_t>(kGlyph0 + (v / 1000) % 10) : kBlank;
    }
  if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, EXP_HIGH, values); !r) return r;
  return ctx.rom.write_cpu(kCodeBank, EXP_DIGITS, digits);
}

// Stretches the curve so that the requirements for levels 2 up to the cap are spread evenly along
// the original eight entries. Entry k sits at position x = 7(k + 1) / (c - 1) and is interpolated
// between row[i - 1] (or 0 when i is 0) and row[i]. Entries from c - 1 onward stay EXP_MAX. With
// cap 3, k = 0 gives x = 3.5, halfway between row[2] and row[3], and k = 1 gives x = 7, which
// takes row[6].
Row scale_row(const Row& row, uint8_t cap) {
  Row out;
  out.fill(EXP_MAX);
  const uint8_t c = effective_cap(cap);
  for (int k = 0; c > 1 && k <= c - 2; ++k) {
    const double x = 7.0 * (k + 1) / (c - 1);
    const int i = static_cast<int>(std::floor(x));
    double value = 0;
    if (i > 6) {
      value = row[6];
    } else {
      const double lower = i == 0 ? 0.0 : row[static_cast<size_t>(i - 1)];
      value = std::round(lower + (x - i) * (row[static_cast<size_t>(i)] - lower));
    }
    value = std::min(value, 65535.0);
    // No stretched requirement falls below 10.
    if (value <= 10) value = 10;
    out[static_cast<size_t>(k)] = static_cast<uint16_t>(std::min(value, static_cast<double>(EXP_MAX)));
  }
  return out;
}

RandoResult<bool> randomize_experience(Ctx& ctx, rng::Rng& rng, const flags::StatsFlags& f) {
  const std::array<bool, 3> shuffle = {f.shuffle_attack_exp, f.shuffle_magic_exp, f.shuffle_life_exp};
  const std::array<uint8_t, 3> caps = {effective_cap(f.attack_level_cap), effective_cap(f.magic_level_cap),
                                       effective_cap(f.life_level_cap)};
  // With no shuffle and every cap at 8 nothing changes, so the function returns false without
  // drawing from rng.
  if (std::ranges::none_of(shuffle, [](bool b) { return b; }) && std::ranges::all_of(caps, [](uint8_t c) { return c == 8; }))
    return false;
  auto rows = read_experience(ctx);
  if (!rows) return qn_util::err(rows.error());
  for (size_t s = 0; s < 3; ++s) {
    Row& row = (*rows)[s];
    if (f.scale_level_requirements_to_cap && caps[s] <= 7) row = scale_row(row, caps[s]);
    if (shuffle[s]) {
      for (size_t e = 0; e < 8; ++e) {
        const int64_t v = row[e];
        // Each entry is drawn from roughly 75% to 125% of its value, and never below the entry
        // before it (or 10 for the first). The row therefore never decreases, and rounding to tens
        // keeps that order. For example, v = 1000 after 800 draws from [800, 1250).
        const int64_t low = std::max<int64_t>(3 * v / 4, e == 0 ? 10 : row[e - 1]);
        const int64_t high = std::min<int64_t>(v + v / 4, EXP_MAX);
        row[e] = static_cast<uint16_t>(draw_below(rng, low, high));
      }
    }
    for (uint16_t& v : row) v = tens(v);
  }
  // top is the highest requirement for reaching a cap among the stats whose cap is at least 2. One
  // shared value y, drawn between top + 10 and 9998 and rounded down to tens, fills every entry
  // from cap - 1 onward for all three stats. For example, top 2000 gives a floor of 2010.
  std::optional<uint16_t> top;
  for (size_t s = 0; s < 3; ++s)
    if (caps[s] >= 2) top = std::max<uint16_t>(top.value_or(0), (*rows)[s][caps[s] - 2u]);
  const int64_t floor = top ? std::min<int64_t>(*top, 9980) + 10 : 10;
  const auto y = tens(static_cast<uint32_t>(rng.range(floor, 9998)));
  for (size_t s = 0; s < 3; ++s)
    for (size_t e = caps[s] - 1u; e < 8; ++e) (*rows)[s][e] = y;
  if (RandoStatus r = write_experience(ctx, *rows); !r) return qn_util::err(r.error());
  return true;
}

// The JSR and two NOPs fill the five bytes at LEVEL_CAP_CHECK. The stub compares the level at
// $0777,X with the per-stat cap byte at caps,X and then returns.
std::string level_cap_source(uint16_t stub, uint8_t attack, uint8_t magic, uint8_t life) {
  return ".org $" + qn_util::hex_upper(LEVEL_CAP_CHECK, 4) + "\n JSR stub\n NOP\n NOP\n.org $" + qn_util::hex_upper(stub, 4) +
         "\nstub:\n LDA $0777,X\n CMP caps,X\n RTS\ncaps:\n .byte " + std::to_string(effective_cap(attack)) + ", " +
         std::to_string(effective_cap(magic)) + ", " + std::to_string(effective_cap(life)) + "\n";
}

RandoStatus patch_level_caps(Ctx& ctx, uint8_t attack, uint8_t magic, uint8_t life) {
  auto at = ctx.rom.cpu_offset(kCodeBank, LEVEL_CAP_CHECK);
  if (!at) return qn_util::err(at.error());
  auto found = ctx.rom.read_slice(*at, kCapCheck.size());
  if (!found) return qn_util::err(found.error());
  // If the bytes at the check are not the expected ones, the patch is skipped and success is
  // returned.
  if (!std::ranges::equal(*found, kCapCheck)) return qn_util::Status{};
  // Ten bytes fit the stub: LDA abs,X and CMP abs,X take three each, RTS takes one, and the three
  // cap bytes follow.
  auto stub = ctx.rom.alloc_vanilla(kCodeBank, 10);
  if (!stub) return qn_util::err(stub.error());
  auto code = asm6502::assemble(level_cap_source(*stub, attack, magic, life));
  if (!code) return qn_util::err(RandoError(code.error()));
  return ctx.rom.apply_asm(kCodeBank, *code);
}

RandoResult<bool> randomize_attack(Ctx& ctx, rng::Rng& rng, uint8_t code) {
  if (code == 0 || code > 6) return false;
  auto at = fixed_offset(ctx, SWORD_DAMAGE, 8);
  if (!at) return qn_util::err(at.error());
  const Bytes before(ctx.rom.prg.begin() + *at, ctx.rom.prg.begin() + *at + 8);
  Bytes now(8);
  // Codes 1, 5 and 6 use fixed tables. Codes 2 to 4 draw each level from the old byte: code 2 from
  // [v/2, v), code 3 from [2v/3, 3v/2), and code 4 from [v, 3v/2). Each drawn value gets a
  // per-level minimum, is held at or above the previous level, and is capped at 255.
  if (code == 1) {
    now = {1, 2, 3, 4, 5, 6, 9, 12};
  } else if (code == 5) {
    now = {3, 4, 6, 9, 13, 18, 27, 36};
  } else if (code == 6) {
    now.assign(8, kOneHitKill);
  } else {
    for (size_t level = 0; level < 8; ++level) {
      const int64_t v = before[level];
      const int64_t low = code == 2 ? v / 2 : code == 3 ? 2 * v / 3 : v;
      const int64_t high = code == 2 ? v : 3 * v / 2;
      int64_t value = draw_below(rng, low, high);
      if (level == 0) value = std::max<int64_t>(value, code == 3 ? 2 : 1);
      if (level == 1) value = std::max<int64_t>(value, code == 2 ? 2 : 1);
      if (level >= 1) value = std::max<int64_t>(value, now[level - 1]);
      now[level] = static_cast<uint8_t>(std::min<int64_t>(value, 255));
    }
  }
  // Code 6 always reports a change, so the damage line appears even when the table already held
  // those bytes.
  return put_table(ctx, *at, now) || code == 6;
}

// Table bytes hold doubled values, so the work is done on halves. h is the old half, the draw
// comes from [a*h/b, c*h/e), the result is limited to the new half of the previous level in the
// same row and to 120, and it is stored doubled. For example, factors 1, 2, 1, 1 on byte 40 give h
// = 20 and a draw from [10, 20).
void randomize_doubled_grid(rng::Rng& rng, uint8_t* bytes, size_t length, size_t rows, uint32_t a, uint32_t b,
                            uint32_t c, uint32_t e) {
  const Bytes old(bytes, bytes + length);
  for (size_t level = 0; level < 8; ++level)
    for (size_t row = 0; row < rows; ++row) {
      const size_t i = row * 8 + level;
      if (i >= length) continue;
      const int64_t h = old[i] / 2;
      int64_t value = draw_below(rng, a * h / b, c * h / e);
      if (level > 0) value = std::min<int64_t>(value, bytes[i - 1] / 2);
      bytes[i] = static_cast<uint8_t>(std::min<int64_t>(value, 120) * 2);
    }
}

RandoResult<bool> randomize_life(Ctx& ctx, rng::Rng& rng, uint8_t code) {
  if (code == 0 || code > 6) return false;
  auto at = fixed_offset(ctx, DAMAGE_TAKEN, 56);
  if (!at) return qn_util::err(at.error());
  return rescale_grid(ctx, rng, *at, 7, code, true);
}

RandoResult<bool> randomize_magic(Ctx& ctx, rng::Rng& rng, uint8_t code) {
  if (code == 0 || code > 6) return false;
  auto at = ctx.rom.cpu_offset(kCodeBank, SPELL_COSTS);
  if (!at) return qn_util::err(at.error());
  if (auto r = ctx.rom.read_slice(*at, 64); !r) return qn_util::err(r.error());
  return rescale_grid(ctx, rng, *at, 8, code, false);
}

// For each slot j in the permuted order, spell s = perm[j] with logic cost n is looked up in row
// j, column min(n, 8) - 1, and its cost is scaled by now / old, rounded up and capped at 8. For
// example, n = 3 with old 32 and now 48 gives (144 + 31) / 32 = 5. A zero cost or a zero old byte
// leaves the entry unchanged.
std::array<uint8_t, 8> spell_containers(const std::array<uint8_t, 8>& costs, const std::array<uint8_t, 8>& perm,
                                        qn_util::ByteView old, qn_util::ByteView now) {
  std::array<uint8_t, 8> out = costs;
  for (size_t j = 0; j < 8; ++j) {
    const uint8_t s = perm[j];
    const uint32_t n = costs[s];
    if (n == 0) continue;
    const size_t i = 8 * j + std::min<uint32_t>(n, 8) - 1;
    const uint32_t o = old[i];
    if (o == 0) continue;
    out[s] = static_cast<uint8_t>(std::min<uint32_t>((now[i] * n + o - 1) / o, 8));
  }
  return out;
}

RandoStatus spoil_grid(Ctx& ctx, std::string_view title, uint32_t offset, const std::vector<std::string>& labels) {
  auto bytes = ctx.rom.read_slice(offset, labels.size() * 8);
  if (!bytes) return qn_util::err(bytes.error());
  ctx.spoiler.line(kSection, std::string(title) + ":");
  for (size_t r = 0; r < labels.size(); ++r) {
    Bytes halves(8);
    // Bytes are halved for display, matching the doubled storage that randomize_doubled_grid uses.
    for (size_t l = 0; l < 8; ++l) halves[l] = static_cast<uint8_t>((*bytes)[r * 8 + l] / 2);
    std::string label = labels[r];
    // Short labels are padded to eight characters so the value columns line up.
    if (label.size() < 8) label.resize(8, ' ');
    ctx.spoiler.line(kSection, "  " + label + " " + join(halves));
  }
  return qn_util::Status{};
}

RandoStatus apply(Ctx& ctx) {
  const flags::StatsFlags& f = ctx.flags.stats;
  // Scaling stretches only the curve of a stat whose cap is lowered.
  if (f.scale_level_requirements_to_cap && f.attack_level_cap >= 8 && f.magic_level_cap >= 8 && f.life_level_cap >= 8)
    ctx.fell_short({"stats.scale_level_requirements_to_cap"}, "stats: level requirements not scaled: no level cap is lowered");
  auto exp = randomize_experience(ctx, ctx.rng, f);
  if (!exp) return qn_util::err(exp.error());
  // Experience and cap reporting happen only when randomize_experience changed the rows. The cap
  // patch is skipped when every raw cap flag is 8 or more.
  if (*exp) {
    if (f.attack_level_cap < 8 || f.magic_level_cap < 8 || f.life_level_cap < 8)
      if (RandoStatus r = patch_level_caps(ctx, f.attack_level_cap, f.magic_level_cap, f.life_level_cap); !r) return r;
    auto rows = read_experience(ctx);
    if (!rows) return qn_util::err(rows.error());
    for (size_t s = 0; s < 3; ++s) {
      std::string values;
      for (uint16_t v : (*rows)[s]) values += (values.empty() ? "" : " ") + std::to_string(v);
      ctx.spoiler.line(kSection, std::string(kStatNames[s]) + " experience (L2-L8, 1-up): " + values);
    }
  }

  auto attack = randomize_attack(ctx, ctx.rng, f.attack_effectiveness);
  if (!attack) return qn_util::err(attack.error());
  if (*attack) {
    const uint32_t at = *ctx.rom.cpu_offset(kFixedBank, SWORD_DAMAGE);
    ctx.spoiler.line(kSection, "Attack damage: " + join(qn_util::ByteView(ctx.rom.prg).subspan(at, 8)));
  }

  auto life = randomize_life(ctx, ctx.rng, f.life_effectiveness);
  if (!life) return qn_util::err(life.error());
  if (*life)
    if (RandoStatus r = spoil_grid(ctx, "Damage taken (per life level)", *ctx.rom.cpu_offset(kFixedBank, DAMAGE_TAKEN),
                                   {"A", "B", "C", "D", "E", "F", "G"});
        !r)
      return r;

  // The old costs are copied now because randomize_magic rewrites the same 64 bytes in place, and
  // spell_containers needs both versions.
  auto costs_at = ctx.rom.cpu_offset(kCodeBank, SPELL_COSTS);
  if (!costs_at) return qn_util::err(costs_at.error());
  auto old_costs = ctx.rom.read_slice(*costs_at, 64);
  if (!old_costs) return qn_util::err(old_costs.error());
  const Bytes old(old_costs->begin(), old_costs->end());
  auto magic = randomize_magic(ctx, ctx.rng, f.magic_effectiveness);
  if (!magic) return qn_util::err(magic.error());
  if (*magic) {
    const std::array<uint8_t, 8>& perm = ctx.state.spell_order;
    world::World& w = ctx.state.world;
    // The world's logic costs are updated only when logic checking is on.
    if (w.check_logic)
      w.spell_costs = spell_containers(w.spell_costs, perm, old, qn_util::ByteView(ctx.rom.prg).subspan(*costs_at, 64));
    std::vector<std::string> labels;
    // Labels follow perm, the order of the table's rows. Fire is shown as "Dash" when the fire
    // outcome is Dash.
    for (uint8_t spell : perm)
      labels.push_back(spell == spells::FIRE && ctx.state.fire.kind == FireOutcome::Kind::Dash
                           ? "Dash"
                           : std::string(spells::SPELL_NAMES[spell]));
    if (RandoStatus r = spoil_grid(ctx, "Spell costs (per magic level)", *costs_at, labels); !r) return r;
  }
  return qn_util::Status{};
}

}  // namespace qn_rando::stats
