/*
 * Builds a palace Plan from the palace flags and the random generator: styles first, then room
 * targets, group caps, item rooms, boss exits, Stormwing handling, Gilded Palace boss distance and
 * drop rules. Each step reads fields the earlier steps filled, so their order cannot be swapped.
 * Draws are taken in a fixed order, and several are taken whatever the options so that later draws
 * line up. length_range and cap_group are also usable on their own.
 */
#include "qn_rando/palaces/plan.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/palaces/layout.hpp"
#include "qn_rando/rng.hpp"

namespace qn_rando::palaces {

namespace {

// Room-count draws: the two ends by length code 0-3 (Short, Medium, vanilla sizes, Random).
struct SizeRow {
  // a and b are the two ends of the draw, in either order; Random rows often have b below a, e.g.
  // {16, 7}.
  std::array<int64_t, 4> a, b;
};
inline constexpr std::array<SizeRow, 6> SIZE_ROWS = {{
    {{11, 13, 16, 16}, {9, 10, 12, 7}},
    {{12, 13, 17, 17}, {9, 10, 13, 8}},
    {{14, 17, 24, 24}, {11, 13, 18, 11}},
    {{16, 21, 32, 32}, {12, 16, 24, 14}},
    {{16, 20, 31, 31}, {12, 15, 23, 14}},
    {{36, 44, 63, 63}, {28, 33, 47, 28}},
}};
// Maps palace index 0-6 to its SIZE_ROWS row; palaces 2 and 4 share row 2.
inline constexpr std::array<uint8_t, PALACES> SIZE_ROW_OF = {0, 2, 1, 2, 3, 4, 5};
inline constexpr uint8_t LENGTH_VANILLA = 2;

constexpr uint8_t code(flags::PalaceStyle s) { return static_cast<uint8_t>(s); }
inline constexpr uint8_t STYLE_RANDOM = 10, STYLE_RANDOM_SAME = 11, STYLE_RANDOM_EACH = 12;

// Grown styles share one floor but have their own ceilings per palace; other styles are capped at
// the palace's vanilla room count.
uint32_t floor_of(uint8_t style, size_t i) { return is_grown(style) ? GROWN_FLOOR : VANILLA_FLOORS[i]; }
uint32_t ceiling_of(uint8_t style, size_t i) {
  return is_grown(style) ? GROWN_CEILINGS[i] : static_cast<uint32_t>(VANILLA_ROOM_COUNTS[i]);
}

// Callers must pass a non-empty list.
uint8_t draw_from(const std::vector<uint8_t>& list, rng::Rng& rng) {
  return list[static_cast<size_t>(rng.index(list.size()))];
}

void resolve_styles(const flags::PalaceFlags& o, Plan& plan, rng::Rng& rng) {
  std::vector<uint8_t> styles = {STYLE_SEQUENTIAL, STYLE_RANDOM_WALK, STYLE_VANILLA_WEIGHTED,
                                 STYLE_TOWER,      STYLE_MIRROR,      STYLE_RECONSTRUCTED};
  // Vanilla styles go at the front, so allowing them shifts which style each drawn index picks.
  if (o.random_styles_allow_vanilla) styles.insert(styles.begin(), {STYLE_VANILLA, STYLE_VANILLA_SHUFFLE});
  // The Gilded Palace has no Vanilla-weighted or Mirror form.
  std::vector<uint8_t> gp_styles;
  std::copy_if(styles.begin(), styles.end(), std::back_inserter(gp_styles),
               [](uint8_t s) { return s != STYLE_VANILLA_WEIGHTED && s != STYLE_MIRROR; });

  const uint8_t gp = code(o.gp_style);
  uint8_t& gp_out = plan.style[PALACES - 1];
  // Any of the three random codes gives the Gilded Palace one draw of its own.
  if (gp == STYLE_RANDOM || gp == STYLE_RANDOM_SAME || gp == STYLE_RANDOM_EACH) {
    gp_out = gp_styles.empty() ? STYLE_RECONSTRUCTED : draw_from(gp_styles, rng);
  } else if (gp == STYLE_VANILLA_WEIGHTED || gp == STYLE_MIRROR) {
    gp_out = STYLE_RECONSTRUCTED;
    plan.gp_asked = gp;
  } else {
    gp_out = gp;
  }

  // Drawn whatever the options, so that the draws after it do not depend on them.
  const uint8_t shared = draw_from(styles, rng);
  const uint8_t normal = code(o.normal_style);
  // Covers palaces 1-6 only. Random and Random-same reuse the shared draw, while Random-each draws
  // once per palace.
  for (size_t i = 0; i + 1 < PALACES; ++i) {
    if (normal == STYLE_RANDOM || normal == STYLE_RANDOM_SAME) {
      plan.style[i] = shared;
    } else if (normal == STYLE_RANDOM_EACH) {
      plan.style[i] = draw_from(styles, rng);
    } else {
      plan.style[i] = normal;
    }
  }
}

void resolve_sizes(const flags::PalaceFlags& o, Plan& plan, rng::Rng& rng) {
  for (size_t i = 0; i < PALACES; ++i) {
    // Length codes above 3 fall back to the Random row.
    const uint8_t length = std::min<uint8_t>(static_cast<uint8_t>(i + 1 == PALACES ? o.gp_length : o.normal_length), 3);
    const uint8_t style = plan.style[i];
    // This case takes no draw, so how many draws are taken depends on style and length.
    if (length == LENGTH_VANILLA && !is_grown(style)) {
      plan.wanted[i] = static_cast<uint32_t>(VANILLA_ROOM_COUNTS[i]);
      continue;
    }
    const SizeRow& row = SIZE_ROWS[SIZE_ROW_OF[i]];
    const auto v = static_cast<uint32_t>(rng.range(row.a[length], row.b[length]));
    // Example: palace 1 at Short draws between 11 and 9, then is clamped to its style's floor and
    // ceiling.
    plan.wanted[i] = std::clamp(v, floor_of(style, i), ceiling_of(style, i));
  }
}

void resolve_item_rooms(const flags::Flags& flags, Plan& plan, rng::Rng& rng) {
  const uint8_t per_palace = flags.palaces.item_rooms_per_palace;
  constexpr size_t NORMAL = PALACES - 1;
  for (size_t i = 0; i < NORMAL; ++i) {
    const uint32_t w = plan.wanted[i];
    uint32_t n = per_palace;
    // Codes 3 and 4 size by room target: under 16 rooms hi is 1, 16-25 gives 2, above 25 gives 3.
    // With w = 20, code 3 gives 1 or 2 and code 4 gives 0-2.
    if (per_palace == 3 || per_palace == 4) {
      const int64_t hi = w < 16 ? 1 : (w > 25 ? 3 : 2);
      if (per_palace == 3) {
        n = w < 16 ? 1 : static_cast<uint32_t>(rng.range(1, hi));
      } else {
        n = static_cast<uint32_t>(rng.range(0, hi));
      }
    }
    // The count is kept before the style caps so a shortfall can be reported against it.
    plan.item_rooms_asked[i] = n;
    if (plan.style[i] == STYLE_VANILLA) n = std::min(n, 1u);
    if (plan.style[i] == STYLE_VANILLA_SHUFFLE) n = std::min(n, 2u);
    plan.item_rooms[i] = n;
  }
  // The Gilded Palace never gets item rooms from this plan.
  plan.item_rooms[PALACES - 1] = 0;

  // A Random option counts as off here, although the items step may later turn it on.
  if (flags.items.shuffle_palace_items != flags::Tri::On) {
    for (size_t i = 0; i < NORMAL; ++i) plan.item_rooms[i] = std::max(plan.item_rooms[i], 1u);
  }
  if (flags.items.mix_overworld_and_palace_items != flags::Tri::On) {
    // Without mixing, the palaces must hold the six palace items themselves.
    auto total = [&] {
      uint32_t t = 0;
      for (size_t i = 0; i < NORMAL; ++i) t += plan.item_rooms[i];
      return t;
    };
    // At most 100 draws, so the loop ends even when every palace sits at its cap and the total
    // stays below six.
    for (int tries = 0; tries < 100 && total() < NORMAL; ++tries) {
      const size_t i = static_cast<size_t>(rng.index(NORMAL));
      const uint32_t cap = plan.style[i] == STYLE_VANILLA ? 1 : 3;
      if (plan.item_rooms[i] < cap) ++plan.item_rooms[i];
    }
  }
}

// Boss rooms in these styles cannot lead on.
bool boss_may_continue(uint8_t style) {
  return style != STYLE_VANILLA && style != STYLE_VANILLA_SHUFFLE && style != STYLE_TOWER;
}

void resolve_boss_exits(const flags::PalaceFlags& o, Plan& plan, rng::Rng& rng) {
  const bool c0 = rng.index(2) == 1;  // taken whatever the option
  for (size_t i = 0; i < PALACES; ++i) {
    bool& asked = plan.boss_continues_asked[i];
    switch (o.boss_rooms_exit) {
      case 1:
        asked = true;
        break;
      case 2:
        asked = c0;
        break;
      case 3:
        asked = rng.index(2) == 1;  // drawn for every palace, eligible or not
        break;
      default:
        asked = false;
        break;
    }
    // The asked value is kept apart from the result so a refusal can be reported.
    plan.boss_continues[i] = asked && boss_may_continue(plan.style[i]);
  }
}

void resolve_drop_rules(const flags::PalaceFlags& o, Plan& plan, rng::Rng& rng) {
  for (size_t i = 0; i < PALACES; ++i) {
    switch (o.drop_style) {
      // Codes 0 and 1 are copied as the rule, code 2 draws one per palace, and any other code
      // leaves falls unjudged.
      case 0:
      case 1:
        plan.drop_rule[i] = o.drop_style;
        break;
      case 2:
        plan.drop_rule[i] = rng.chance(2, 5) ? 1 : 0;
        break;
      default:
        plan.drop_rule[i] = FALLS_UNJUDGED;
        break;
    }
  }
}

}  // namespace

RoomRange length_range(uint8_t palace, uint8_t length) {
  // palace is 1-based; passing 0 would index out of range.
  const SizeRow& row = SIZE_ROWS[SIZE_ROW_OF[palace - 1u]];
  const size_t l = std::min<size_t>(length, 3);
  // Sorts the ends, e.g. palace 1 Random {16, 7} gives lo 7, hi 16.
  const auto [lo, hi] = std::minmax(row.a[l], row.b[l]);
  return {static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

void cap_group(std::array<uint32_t, PALACES>& wanted, const std::array<uint8_t, PALACES>& styles,
               std::span<const uint8_t> palaces, uint32_t capacity) {
  uint32_t grown = 0;
  for (uint8_t p : palaces) grown += is_grown(styles[p - 1]) ? 1 : 0;
  // Three rooms per grown palace are held back from capacity. Example: capacity 60 with 2 grown
  // gives 54; it stops at 0 instead of wrapping.
  const uint32_t room = capacity > 3 * grown ? capacity - 3 * grown : 0;
  for (;;) {
    uint32_t total = 0;
    for (uint8_t p : palaces) total += wanted[p - 1];
    if (total <= room) return;
    // Largest (grown, count, lower palace number first).
    std::optional<size_t> pick;
    for (uint8_t p : palaces) {
      const size_t i = p - 1u;
      const bool g = is_grown(styles[i]);
      if (wanted[i] <= floor_of(styles[i], i)) continue;
      if (!pick) {
        pick = i;
        continue;
      }
      const bool pg = is_grown(styles[*pick]);
      // A grown palace wins over a non-grown one, then the larger target wins, then the lower
      // index.
      if (g != pg ? g : (wanted[i] != wanted[*pick] ? wanted[i] > wanted[*pick] : i < *pick)) pick = i;
    }
    // When every member is at its floor, this returns even though the total may still be over the
    // limit.
    if (!pick) return;
    --wanted[*pick];
  }
}

Plan Plan::resolve(const flags::Flags& flags, rng::Rng& rng) {
  const flags::PalaceFlags& o = flags.palaces;
  Plan plan;
  resolve_styles(o, plan, rng);
  resolve_sizes(o, plan, rng);
  // Capping must come after sizes and before item rooms, since item-room counts are read from the
  // capped targets.
  for (const GroupCap& g : GROUP_CAPS) {
    cap_group(plan.wanted, plan.style, std::span<const uint8_t>(g.palaces.data(), g.members), g.capacity);
  }
  resolve_item_rooms(flags, plan, rng);
  resolve_boss_exits(o, plan, rng);

  plan.stormwing_required = flags.decide(o.stormwing_required, rng);
  // Removal is refused when the Gilded Palace is Vanilla or the Stormwing is required.
  plan.remove_stormwing = plan.style[PALACES - 1] != STYLE_VANILLA && o.remove_stormwing && !plan.stormwing_required;

  switch (o.dark_tovan_min_distance) {
    case 1:
      plan.gp_min_boss_distance = 8;
      break;
    case 2:
      plan.gp_min_boss_distance = 12;
      break;
    case 3:
      // The largest setting depends on the drawn Gilded style: 16 for Reconstructed, 20 otherwise.
      plan.gp_min_boss_distance = plan.style[PALACES - 1] == STYLE_RECONSTRUCTED ? 16 : 20;
      break;
    default:
      plan.gp_min_boss_distance = 0;
      break;
  }
  resolve_drop_rules(o, plan, rng);
  return plan;
}

}  // namespace qn_rando::palaces
