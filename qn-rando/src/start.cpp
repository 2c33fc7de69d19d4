/*
 * Decides the player's starting inventory and stats from the start flags, records them in the
 * world for logic, writes them into the ROM's starting template and adds a "Start" spoiler
 * section. apply first builds the vanilla world. decide then draws the random values from ctx.rng,
 * and tell_cuts reports asked-for options that had no effect. write patches only the values that
 * differ from the defaults. Spoiler lines follow unless the result equals the defaults that
 * is_vanilla checks. The order of rng draws in decide and pick_start fixes the outcome for a given
 * rng state.
 */
#include "qn_rando/start.hpp"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "qn_rando/pipeline.hpp"

namespace qn_rando::start {

using world::ItemId;

namespace {

constexpr uint8_t clamp_1_8(uint8_t v) { return std::clamp<uint8_t>(v, 1, 8); }

// Any value other than One, Two and Four gives 8, the size of a whole run, so it limits nothing.
uint8_t limit_of(flags::StartLimit l) {
  switch (l) {
    case flags::StartLimit::One:
      return 1;
    case flags::StartLimit::Two:
      return 2;
    case flags::StartLimit::Four:
      return 4;
    default:
      return 8;
  }
}

// Eight consecutive item ids starting at first. Candle and Shield each open such a run, in the
// same order as asked_items and asked_spells.
std::array<ItemId, 8> run_of(uint8_t first) {
  std::array<ItemId, 8> out{};
  for (uint8_t i = 0; i < 8; ++i) out[i] = ItemId{static_cast<uint8_t>(first + i)};
  return out;
}

std::string names(const std::vector<ItemId>& items) {
  if (items.empty()) return "none";
  std::string out;
  for (ItemId i : items) out += (out.empty() ? "" : ", ") + std::string(i.name());
  return out;
}

// These are the defaults that write compares against: 4 hearts, 8 max hearts, 4 magic, 3 lives,
// every level 1, and nothing owned.
bool is_vanilla(const StartingValues& v) {
  return v.items.empty() && v.spells.empty() && !v.upstab && !v.downstab && v.hearts == 4 && v.max_hearts == 8 &&
         v.magic == 4 && v.lives == 3 && v.attack == 1 && v.magic_level == 1 && v.life == 1;
}

// The start items and the start spells asked for, in item order from Candle and Shield.
std::array<bool, 8> asked_items(const flags::StartFlags& f) {
  return {f.start_with_candle, f.start_with_glove, f.start_with_raft,  f.start_with_boots,
          f.start_with_flute,  f.start_with_cross, f.start_with_hammer, f.start_with_magic_key};
}
std::array<bool, 8> asked_spells(const flags::StartFlags& f) {
  return {f.start_with_shield, f.start_with_jump,  f.start_with_life,  f.start_with_fairy,
          f.start_with_fire,   f.start_with_reflect, f.start_with_spell, f.start_with_thunder};
}

// "start.start_with_magic_key" for the Magic Key: each start option is named after its item.
std::string start_option(ItemId item) {
  // For example, "Magic Key" becomes "start.start_with_magic_key".
  std::string key = "start.start_with_";
  for (const char c : item.name()) key += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// A start item or spell asked for that the limit left out, and a limit with nothing to limit.
void tell_cuts(Ctx& ctx, const StartingValues& v) {
  const flags::StartFlags& f = ctx.flags.start;
  // Describes items and spells alike so that one loop handles both. given refers to a vector
  // inside v, so kinds must not outlive v.
  struct Kind {
    std::string_view what, limit_option;
    ItemId first;
    std::array<bool, 8> asked;
    bool shuffled;
    flags::StartLimit limit;
    const std::vector<ItemId>& given;
  };
  const Kind kinds[] = {
      {"item", "start.start_items_limit", ItemId::Candle, asked_items(f), f.shuffle_starting_items, f.start_items_limit,
       v.items},
      {"spell", "start.start_spells_limit", ItemId::Shield, asked_spells(f), f.shuffle_starting_spells,
       f.start_spells_limit, v.spells},
  };
  for (const Kind& k : kinds) {
    // A shuffled kind counts as used even when no single option of that kind is asked for.
    bool any = k.shuffled;
    for (uint8_t i = 0; i < 8; ++i) {
      if (!k.asked[i]) continue;
      any = true;
      const ItemId item{static_cast<uint8_t>(k.first.value + i)};
      // An asked option missing from the result was cut by the limit, because pick_start places
      // forced entries before any random ones.
      if (std::find(k.given.begin(), k.given.end(), item) != k.given.end()) continue;
      ctx.fell_short({start_option(item)}, "start: " + std::string(item.name()) + " not given at the start: the start " +
                                               std::string(k.what) + " limit is " + std::to_string(limit_of(k.limit)));
    }
    // A limit set away from its default is reported only when nothing of its kind is asked for or
    // shuffled.
    if (!any && k.limit != flags::StartLimit{})
      ctx.fell_short({k.limit_option}, "start: start " + std::string(k.what) + " limit not used: no start " +
                                           std::string(k.what) + " is asked for or shuffled");
  }
}

}  // namespace

// Chooses up to limit of the eight candidates. One shuffled order of the slots decides which
// forced slots win when more are forced than the limit allows. If shuffle is set, the remaining
// slots are then walked in the same order and each is taken with chance one in four until the
// limit is reached. The result is listed in candidate order, not draw order. For example, limit 2
// with Candle, Raft and Flute forced keeps whichever two of them come first in the shuffled order.
std::vector<ItemId> pick_start(Ctx& ctx, const std::array<ItemId, 8>& candidates, const std::array<bool, 8>& forced,
                               bool shuffle, uint8_t limit) {
  std::array<size_t, 8> order{};
  std::iota(order.begin(), order.end(), size_t{0});
  ctx.rng.shuffle(order);
  std::array<bool, 8> chosen{};
  uint32_t count = 0;
  for (size_t k : order)
    if (forced[k] && count < limit) {
      chosen[k] = true;
      ++count;
    }
  if (shuffle)
    for (size_t k : order)
      if (!chosen[k] && count < limit && (ctx.rng.next_u64() >> 62) == 0) {
        chosen[k] = true;
        ++count;
      }
  std::vector<ItemId> out;
  for (size_t k = 0; k < 8; ++k)
    if (chosen[k]) out.push_back(candidates[k]);
  return out;
}

StartingValues decide(Ctx& ctx) {
  const flags::StartFlags& f = ctx.flags.start;
  StartingValues v;
  const std::array<bool, 8> item_flags = asked_items(f);
  const std::array<bool, 8> spell_flags = asked_spells(f);
  const auto any = [](const std::array<bool, 8>& a) { return std::find(a.begin(), a.end(), true) != a.end(); };
  // pick_start runs only when something of that kind is asked for or shuffled, so an unused kind
  // spends no rng draws.
  if (f.shuffle_starting_items || any(item_flags))
    v.items = pick_start(ctx, run_of(ItemId::Candle.value), item_flags, f.shuffle_starting_items,
                         limit_of(f.start_items_limit));
  if (f.shuffle_starting_spells || any(spell_flags))
    v.spells = pick_start(ctx, run_of(ItemId::Shield.value), spell_flags, f.shuffle_starting_spells,
                          limit_of(f.start_spells_limit));

  // The drawn value is clamped to 1..8 whatever the min and max flags hold.
  v.hearts = clamp_1_8(static_cast<uint8_t>(ctx.rng.range(f.heart_containers_min, f.heart_containers_max)));
  const uint8_t h = v.hearts;
  // Codes 8 to 11 add 1 to 4 containers to the starting hearts, capped so the total stays at most
  // 8; for example, code 10 with 6 hearts gives min(6, 5) + 3 = 8. Code 12 adds index(9 - h), or
  // gives 8 when h is already 8. Other codes give a fixed min(code, 7) + 1.
  switch (f.max_heart_containers) {
    case 8:
      v.max_hearts = static_cast<uint8_t>(std::min<uint8_t>(h, 7) + 1);
      break;
    case 9:
      v.max_hearts = static_cast<uint8_t>(std::min<uint8_t>(h, 6) + 2);
      break;
    case 10:
      v.max_hearts = static_cast<uint8_t>(std::min<uint8_t>(h, 5) + 3);
      break;
    case 11:
      v.max_hearts = static_cast<uint8_t>(std::min<uint8_t>(h, 4) + 4);
      break;
    case 12:
      v.max_hearts = h < 8 ? static_cast<uint8_t>(h + ctx.rng.index(9u - h)) : uint8_t{8};
      break;
    default:
      v.max_hearts = static_cast<uint8_t>(std::min<uint8_t>(f.max_heart_containers, 7) + 1);
      break;
  }
  // The maximum is never below the starting hearts; for example, code 2 gives 3, which is raised
  // to 5 when 5 hearts were drawn.
  v.max_hearts = std::max(v.max_hearts, v.hearts);
  v.magic = clamp_1_8(static_cast<uint8_t>(ctx.rng.range(f.magic_containers_min, f.magic_containers_max)));

  // Code 1 gives Downstab, 2 gives Upstab and 3 gives both. Code 4 draws index(7): 4 gives
  // Downstab, 5 Upstab, 6 both, and any other result neither.
  switch (f.starting_techs) {
    case 1:
      v.downstab = true;
      break;
    case 2:
      v.upstab = true;
      break;
    case 3:
      v.downstab = v.upstab = true;
      break;
    case 4: {
      const uint64_t r = ctx.rng.index(7);
      v.downstab = r == 4 || r == 6;
      v.upstab = r == 5 || r == 6;
      break;
    }
    default:
      break;
  }
  constexpr std::array<uint8_t, 7> kLivesByCode = {1, 2, 3, 4, 5, 8, 16};
  // Codes 0 to 6 index the table, so code 5 gives 8 lives. Larger codes draw index(4) + 2.
  v.lives = f.starting_lives < 7 ? kLivesByCode[f.starting_lives] : static_cast<uint8_t>(ctx.rng.index(4) + 2);
  v.attack = clamp_1_8(f.attack_level);
  v.magic_level = clamp_1_8(f.magic_level);
  v.life = clamp_1_8(f.life_level);
  return v;
}

RandoStatus write(Ctx& ctx, const StartingValues& v) {
  rom::Rom& rom = ctx.rom;
  const auto put = [&](uint8_t bank, uint16_t addr, qn_util::ByteView bytes) { return rom.write_cpu(bank, addr, bytes); };
  // Builds one byte per slot of the run, set to 1 when owned. Owned ids must lie in
  // first..first+7, which holds because pick_start returns only members of the run.
  const auto flags_of = [](const std::vector<ItemId>& owned, uint8_t first) {
    std::array<uint8_t, 8> out{};
    for (ItemId i : owned) out[i.value - first] = 1;
    return out;
  };
  // Each block is written only when it differs from the defaults in is_vanilla, so a default start
  // leaves the template untouched. The three levels go out as one three-byte block.
  if (v.attack != 1 || v.magic_level != 1 || v.life != 1)
    if (RandoStatus r = put(TEMPLATE_BANK, LEVELS, std::array<uint8_t, 3>{v.attack, v.magic_level, v.life}); !r) return r;
  if (!v.spells.empty())
    if (RandoStatus r = put(TEMPLATE_BANK, SPELLS_KNOWN, flags_of(v.spells, ItemId::Shield.value)); !r) return r;
  if (v.magic != 4)
    if (RandoStatus r = put(TEMPLATE_BANK, MAGIC_CONTAINERS, std::array<uint8_t, 1>{v.magic}); !r) return r;
  if (v.hearts != 4)
    if (RandoStatus r = put(TEMPLATE_BANK, HEART_CONTAINERS, std::array<uint8_t, 1>{v.hearts}); !r) return r;
  if (!v.items.empty())
    if (RandoStatus r = put(TEMPLATE_BANK, ITEMS_OWNED, flags_of(v.items, ItemId::Candle.value)); !r) return r;
  if (v.upstab || v.downstab) {
    // Upstab is bit 2 and Downstab bit 4, so both together give 0x14.
    const uint8_t techniques = static_cast<uint8_t>(uint8_t{v.upstab} << 2 | uint8_t{v.downstab} << 4);
    if (RandoStatus r = put(TEMPLATE_BANK, TECHNIQUES, std::array<uint8_t, 1>{techniques}); !r) return r;
  }
  if (v.lives != 3)
    if (RandoStatus r = put(7, LIVES, std::array<uint8_t, 1>{v.lives}); !r) return r;
  return qn_util::Status{};
}

RandoStatus apply(Ctx& ctx) {
  RandoResult<world::World> built = world::World::vanilla(ctx.vanilla);
  if (!built) return qn_util::err(built.error());
  world::World& w = ctx.state.world = std::move(*built);
  // Whatever relax_to_solvable names is reported through fell_short but does not stop the run.
  const std::vector<std::string> relaxed = w.relax_to_solvable();
  if (!relaxed.empty()) {
    std::string list;
    for (const std::string& n : relaxed) list += (list.empty() ? "" : ", ") + n;
    ctx.fell_short({}, "start: the vanilla world does not look like the game; not required: " + list);
  }

  const StartingValues v = decide(ctx);
  tell_cuts(ctx, v);
  world::Inventory& inv = w.start_inventory;
  // The start inventory is a bitmask indexed by item id value, shared by items, spells and both
  // techniques.
  for (ItemId i : v.items) inv.items |= uint64_t{1} << i.value;
  for (ItemId i : v.spells) inv.items |= uint64_t{1} << i.value;
  if (v.upstab) inv.items |= uint64_t{1} << ItemId::Upstab.value;
  if (v.downstab) inv.items |= uint64_t{1} << ItemId::Downstab.value;
  inv.heart_containers = v.hearts;
  inv.magic_containers = v.magic;
  w.max_heart_containers = v.max_hearts;
  w.max_magic_containers = 8;

  // The world is already updated at this point, so a failed write returns with the world changed.
  if (RandoStatus r = write(ctx, v); !r) return r;

  // A start that equals the defaults gets no "Start" section at all.
  if (is_vanilla(v)) return qn_util::Status{};
  std::vector<std::string> techniques;
  if (v.downstab) techniques.emplace_back("Downstab");
  if (v.upstab) techniques.emplace_back("Upstab");
  // Downstab is listed before Upstab, and "none" is used when neither is given.
  std::string tech_list = techniques.empty() ? "none" : techniques[0];
  if (techniques.size() == 2) tech_list += ", " + techniques[1];
  const auto line = [&](std::string text) { ctx.spoiler.line("Start", std::move(text)); };
  line("Items: " + names(v.items));
  line("Spells: " + names(v.spells));
  line("Techniques: " + tech_list);
  line("Heart containers: " + std::to_string(v.hearts) + " (of " + std::to_string(v.max_hearts) + " in the game)");
  line("Magic containers: " + std::to_string(v.magic));
  line("Lives: " + std::to_string(v.lives));
  line("Levels: attack " + std::to_string(v.attack) + ", magic " + std::to_string(v.magic_level) + ", life " +
       std::to_string(v.life));
  return qn_util::Status{};
}

}  // namespace qn_rando::start
