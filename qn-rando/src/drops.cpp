/*
 * Builds drop tables for small and large enemies and patches them into fixed bank 7, along with an
 * optional drop-frequency change and an optional counter hook. apply turns each flag pool into a
 * Pool of eight booleans and may top it up at random with fill_pool. drop_table then expands the
 * pool into eight item codes, which are written at SMALL_TABLE or LARGE_TABLE. Every patch of
 * existing code first passes check_site, which records a shortfall instead of patching when the
 * ROM bytes differ. All randomness comes from ctx.rng, so the call order in apply fixes what a
 * seed produces.
 */
#include "qn_rando/drops.hpp"

#include <algorithm>
#include <tuple>

#include "qn_rando/asm.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/spells.hpp"

namespace qn_rando::drops {

using qn_util::Bytes;

namespace {

constexpr std::string_view kSection = "Drops";
constexpr uint8_t kFixedBank = 7;
// Kept in the same order as POOL_CODES; item_name depends on the two arrays matching index for
// index.
constexpr std::array<std::string_view, 8> kNames = {"blue jar", "red jar", "50 bag", "100 bag",
                                                    "200 bag",  "500 bag", "1-up",   "key"};
constexpr std::array<uint8_t, 3> kCounterRead = {0xBD, 0x1B, 0x05};
constexpr uint8_t kCmpImmediate = 0xC9;

// Whether a fixed-bank site holds `expected`; when not, a shortfall of `option` names what it
// holds.
RandoResult<bool> check_site(Ctx& ctx, std::string_view option, std::string_view label, uint16_t addr,
                             qn_util::ByteView expected) {
  // Errors from cpu_offset or read_slice come back as errors, while a byte mismatch returns false,
  // so callers can skip a patch without failing.
  auto at = ctx.rom.cpu_offset(kFixedBank, addr);
  if (!at) return qn_util::err(at.error());
  auto found = ctx.rom.read_slice(*at, expected.size());
  if (!found) return qn_util::err(found.error());
  if (std::ranges::equal(*found, expected)) return true;
  ctx.fell_short({option}, "drops: " + std::string(label) + " skipped: bank 7 $" + qn_util::hex_upper(addr, 4) +
                               " holds " + spells::hex_list(*found) + ", expected " + spells::hex_list(expected));
  return false;
}

}  // namespace

Pool pool_of(const flags::DropPool& p) {
  return {p.blue_jar, p.red_jar, p.small_bag, p.medium_bag, p.large_bag, p.xl_bag, p.one_up, p.key};
}

void fill_pool(rng::Rng& rng, Pool& pool) {
  // The flag-chosen items are always kept, and a coin is flipped for each unchosen slot. The coins
  // are redrawn until at least one item is in, so when chosen already holds an item the loop runs
  // once.
  const Pool chosen = pool;
  do {
    pool = chosen;
    for (size_t i = 0; i < pool.size(); ++i)
      if (!chosen[i]) pool[i] = rng.coin();
  } while (std::ranges::none_of(pool, [](bool b) { return b; }));
}

Bytes pool_items(const Pool& pool) {
  Bytes out;
  for (size_t i = 0; i < pool.size(); ++i)
    if (pool[i]) out.push_back(POOL_CODES[i]);
  return out;
}

std::optional<std::array<uint8_t, 8>> drop_table(rng::Rng& rng, const Pool& pool) {
  Bytes items = pool_items(pool);
  // An empty pool gives nullopt, and apply then leaves that table as it is.
  if (items.empty()) return std::nullopt;
  std::array<uint8_t, 8> table{};
  if (items.size() == 1) {
    table.fill(items[0]);
    return table;
  }
  // The shuffled items fill the leading slots, so each pooled item appears at least once; the
  // remaining slots are random picks. For example, with three items, slots 0-2 hold the shuffled
  // three and slots 3-7 are drawn from them.
  rng.shuffle(items);
  for (size_t slot = 0; slot < table.size(); ++slot) table[slot] = slot < items.size() ? items[slot] : *rng.pick(items);
  return table;
}

std::string_view item_name(uint8_t code) {
  for (size_t i = 0; i < POOL_CODES.size(); ++i)
    if (POOL_CODES[i] == code) return kNames[i];
  // Any code not in POOL_CODES is named "?".
  return "?";
}

// The stub compares Y with 2 and then loads and increments either $06FE or $06FF, leaving the
// value from before the increment in A.
std::string counter_source(uint16_t stub) {
  return ".org $" + qn_util::hex_upper(COUNTER_READ, 4) + "\n JSR stub\n.org $" + qn_util::hex_upper(stub, 4) +
         "\nstub:\n CPY #$02\n BEQ large\n LDA $06FF\n INC $06FF\n RTS\nlarge:\n LDA $06FE\n INC $06FE\n RTS\n";
}

RandoStatus standardize(Ctx& ctx) {
  // A site that holds other bytes gives false, and then only a shortfall is recorded and success
  // is returned.
  auto holds = check_site(ctx, "drops.standardize_drops", "standardized drops", COUNTER_READ, kCounterRead);
  if (!holds) return qn_util::err(holds.error());
  if (!*holds) return qn_util::Status{};
  // 18 bytes is the stub's assembled size: 2+2+3+3+1 before the label and 3+3+1 after it.
  auto stub = ctx.rom.alloc_vanilla(kFixedBank, 18);
  if (!stub) return qn_util::err(stub.error());
  auto code = asm6502::assemble(counter_source(*stub));
  if (!code) return qn_util::err(RandoError(code.error()));
  if (RandoStatus r = ctx.rom.apply_asm(kFixedBank, *code); !r) return r;
  ctx.spoiler.line(kSection, "Drops are standardized");
  return qn_util::Status{};
}

RandoStatus apply(Ctx& ctx) {
  const flags::DropFlags& f = ctx.flags.drops;
  Pool small = pool_of(f.small_pool), large = pool_of(f.large_pool);
  if (f.randomize_drops) {
    fill_pool(ctx.rng, small);
    fill_pool(ctx.rng, large);
  }
  // Each table is written only when its pool is non-empty, and the spoiler lists all eight slots
  // by name.
  for (auto [name, pool, addr] : {std::tuple{"Small", &small, SMALL_TABLE}, std::tuple{"Large", &large, LARGE_TABLE}}) {
    const auto table = drop_table(ctx.rng, *pool);
    if (!table) continue;
    if (RandoStatus r = ctx.rom.write_cpu(kFixedBank, addr, *table); !r) return r;
    std::string names;
    for (uint8_t code : *table) names += (names.empty() ? "" : ", ") + std::string(item_name(code));
    ctx.spoiler.line(kSection, std::string(name) + " enemies drop: " + names);
  }
  if (f.shuffle_drop_frequency) {
    const auto kills = static_cast<uint8_t>(ctx.rng.index(5) + 4);
    auto holds = check_site(ctx, "drops.shuffle_drop_frequency", "drop frequency", FREQUENCY_CMP, {&kCmpImmediate, 1});
    if (!holds) return qn_util::err(holds.error());
    if (*holds) {
      // The kill count replaces the operand byte that follows the one-byte compare opcode verified
      // by check_site.
      if (RandoStatus r = ctx.rom.write_cpu(kFixedBank, FREQUENCY_CMP + 1, {&kills, 1}); !r) return r;
      ctx.spoiler.line(kSection, "An item drops every " + std::to_string(kills) + " kills");
    }
  }
  // Standardizing runs after the table writes and after any frequency patch.
  if (f.standardize_drops)
    if (RandoStatus r = standardize(ctx); !r) return r;
  return qn_util::Status{};
}

}  // namespace qn_rando::drops
