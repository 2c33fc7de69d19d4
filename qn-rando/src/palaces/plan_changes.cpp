// What the palace plan did not do of the options asked: every change it made to an asked
// option, and every asked switch that none of the palaces it plans reads. Each is told as a
// shortfall of its option, so that neither the player nor the spoiler takes it as applied.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_rando/palaces/pass.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::palaces {

namespace {

constexpr uint8_t kVanillaLength = 2;
constexpr size_t kGilded = PALACES - 1;

std::string style_text(uint8_t style) {
  if (style == STYLE_VANILLA) return "Vanilla";
  if (style == STYLE_VANILLA_SHUFFLE) return "Vanilla shuffle";
  return gen::kind_name(grow_kind(style));
}

std::string count_of(uint32_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

// "palace 3", "palaces 1 and 2", "palaces 1, 2 and 5", "palaces 1-6" (ascending numbers; a
// run of three or more is written as its ends).
std::string palace_list(const std::vector<uint8_t>& palaces) {
  std::vector<std::string> parts;
  for (size_t i = 0; i < palaces.size();) {
    size_t end = i + 1;
    while (end < palaces.size() && palaces[end] == palaces[end - 1] + 1) ++end;
    if (end - i >= 3) {
      parts.push_back(std::to_string(palaces[i]) + "-" + std::to_string(palaces[end - 1]));
    } else {
      for (size_t k = i; k < end; ++k) parts.push_back(std::to_string(palaces[k]));
    }
    i = end;
  }
  return (palaces.size() == 1 ? "palace " : "palaces ") + qn_util::text::join(parts, ", ", " and ");
}

// What one option left undone in some palaces, by reason: one line per reason naming every
// palace it holds for, in the order the reasons first arose, so that seven palaces built
// alike give one line and not seven.
class ByPalace {
 public:
  void add(size_t index, std::string why) {
    const auto palace = static_cast<uint8_t>(index + 1);
    for (auto& [text, palaces] : reasons_)
      if (text == why) {
        palaces.push_back(palace);
        return;
      }
    reasons_.push_back({std::move(why), {palace}});
  }

  void tell(Ctx& ctx, std::string_view option) const {
    for (const auto& [why, palaces] : reasons_) ctx.fell_short({option}, "palaces: " + palace_list(palaces) + ": " + why);
  }

 private:
  std::vector<std::pair<std::string, std::vector<uint8_t>>> reasons_;
};

bool drawn_at_random(flags::PalaceStyle s) { return s >= flags::PalaceStyle::Random; }

bool any_grown(const Plan& plan, size_t below) {
  for (size_t i = 0; i < below; ++i)
    if (is_grown(plan.style[i])) return true;
  return false;
}

// The palace as built, or as planned when the pass left the palaces as shipped.
struct Built {
  std::span<const Layout> layouts;

  uint32_t rooms(const Plan& plan, size_t i) const {
    return layouts.empty() ? plan.wanted[i] : static_cast<uint32_t>(layouts[i].rooms.size());
  }
  uint32_t item_rooms(const Plan& plan, size_t i) const {
    return layouts.empty() ? plan.item_rooms[i] : static_cast<uint32_t>(layouts[i].all(Role::Item).size());
  }
};

void tell_lengths(Ctx& ctx, const Plan& plan, const Built& built) {
  const flags::PalaceFlags& o = ctx.flags.palaces;
  ByPalace normal, gilded;
  for (size_t i = 0; i < PALACES; ++i) {
    const auto length = static_cast<uint8_t>(i == kGilded ? o.gp_length : o.normal_length);
    if (length == kVanillaLength) continue;
    const RoomRange asked = length_range(static_cast<uint8_t>(i + 1), length);
    const uint32_t n = built.rooms(plan, i), planned = plan.wanted[i];
    if (n >= asked.lo && n <= asked.hi) continue;
    // No style's ceiling lies below a length's range, so a plan above the range was raised
    // to the style's floor and one below it was cut to fit the group's tables; the build
    // then cuts to what the palaces built before left of the tables, and a grown layout may
    // come out larger than its target.
    const uint8_t style = plan.style[i];
    std::string why;
    if (n > asked.hi)
      why = planned > asked.hi ? "a " + style_text(style) + " palace has at least " +
                                     std::to_string(is_grown(style) ? GROWN_FLOOR : VANILLA_FLOORS[i])
                               : "its layout came out larger than that";
    else
      why = planned < asked.lo ? "cut so that its group fits its room tables"
                               : "the build cut it to what its group's room tables had left";
    (i == kGilded ? gilded : normal)
        .add(i, count_of(n, "room") + " instead of " + std::to_string(asked.lo) + "-" + std::to_string(asked.hi) +
                    ": " + why);
  }
  normal.tell(ctx, "palaces.normal_length");
  gilded.tell(ctx, "palaces.gp_length");
}

void tell_item_rooms(Ctx& ctx, const Plan& plan, const Built& built) {
  const bool items_shuffled = ctx.flags.items.shuffle_palace_items == flags::Tri::On;
  uint32_t total = 0;
  for (size_t i = 0; i < kGilded; ++i) total += built.item_rooms(plan, i);
  // The six palace items stay in the palaces only when their item rooms are enough for them.
  const std::string six_items = total >= kGilded ? std::string(SIX_ITEMS_CLAIM)
                                                 : std::string(SIX_ITEMS_INTENT) + "they have only " +
                                                       count_of(total, "item room");
  ByPalace told;
  for (size_t i = 0; i < kGilded; ++i) {
    const uint32_t asked = plan.item_rooms_asked[i], planned = plan.item_rooms[i], n = built.item_rooms(plan, i);
    if (n == asked) continue;
    const std::string palace = "a " + style_text(plan.style[i]) + " palace";
    std::vector<std::string> why;
    if (planned < asked)
      why.push_back(palace + " holds at most " + std::to_string(planned));
    else if (planned > asked)
      why.push_back(asked == 0 && !items_shuffled ? "the palace items are not shuffled, so every palace keeps one"
                                                  : six_items);
    if (n < planned)
      why.push_back(is_grown(plan.style[i]) ? palace + " takes only shipped item rooms with a single exit, "
                                                           "and its draws found no more"
                                            : "its layout has no more side dead ends that an item room fits");
    else if (n > planned)
      why.push_back("no plain room of its item room's shape could take its place");
    told.add(i, count_of(n, "item room") + " instead of " + std::to_string(asked) + ": " + qn_util::text::join(why, "; "));
  }
  const size_t first = ctx.log_lines.size();
  told.tell(ctx, "palaces.item_rooms_per_palace");
  for (size_t line = first; line < ctx.log_lines.size(); ++line)
    if (ctx.log_lines[line].find(SIX_ITEMS_CLAIM) != std::string::npos) ctx.state.palaces.six_items_claims.push_back(line);
}

// A boss room asked to lead on that does not: its style has no way past the boss, or the
// built layout gave it none (a Gilded Palace that must be passed through its Stormwing room
// is grown to end at its boss room).
void tell_boss_exits(Ctx& ctx, const Plan& plan, std::span<const Layout> built) {
  ByPalace told;
  for (size_t i = 0; i < PALACES; ++i) {
    if (!plan.boss_continues_asked[i]) continue;
    if (!plan.boss_continues[i])
      told.add(i, "a " + style_text(plan.style[i]) + " palace's boss room does not lead on");
    else if (!built.empty() && !built[i].boss_leads_on())
      told.add(i, !built[i].all(Role::Stormwing).empty() && plan.stormwing_required
                      ? "the boss room does not lead on: the Stormwing is required, and a grown Gilded Palace then "
                        "ends at its boss room"
                      : "the boss room does not lead on: its layout gives it no way on");
  }
  told.tell(ctx, "palaces.boss_rooms_exit");
}

// A vanilla-based palace is checked by rules of its own, not by the boss distance and the
// drop rule planned for it.
void tell_vanilla_based_checks(Ctx& ctx, const Plan& plan) {
  const bool drops_asked = ctx.flags.palaces.drop_style != 1;  // 1 is the default
  ByPalace drops;
  for (size_t i = 0; i < PALACES; ++i) {
    if (is_grown(plan.style[i])) continue;
    const ValidateRules rules = vanilla_based_rules(static_cast<uint8_t>(i + 1), plan);
    const std::string palace = "a " + style_text(plan.style[i]) + " palace";
    if (i == kGilded && rules.min_boss_distance != plan.gp_min_boss_distance)
      ctx.fell_short({"palaces.dark_tovan_min_distance"}, "palaces: palace 7: " + palace + " has no minimum boss distance");
    if (drops_asked && rules.drop_rule != plan.drop_rule[i]) drops.add(i, palace + "'s falls are not judged");
  }
  drops.tell(ctx, "palaces.drop_style");
}

// Switches only the grower reads, and the vanilla styles only a random draw can add.
void tell_grown_switches(Ctx& ctx, const Plan& plan) {
  const flags::PalaceFlags& o = ctx.flags.palaces;
  if (o.random_styles_allow_vanilla && !drawn_at_random(o.normal_style) && !drawn_at_random(o.gp_style))
    ctx.fell_short({"palaces.random_styles_allow_vanilla"}, "palaces: no palace style is drawn at random");
  // The Gilded Palace may take blocking rooms whatever the switch.
  if (o.blocking_rooms_in_any_palace && !any_grown(plan, kGilded))
    ctx.fell_short({"palaces.blocking_rooms_in_any_palace"},
                   "palaces: blocking rooms reach only grown palaces 1-6, and none is grown");

  struct Repeats {
    std::string_view option, what;
    bool asked;
  };
  const Repeats repeats[] = {{"palaces.no_duplicate_rooms_by_layout", "room layouts", o.no_duplicate_rooms_by_layout},
                             {"palaces.no_duplicate_rooms_by_enemies", "room enemies", o.no_duplicate_rooms_by_enemies}};
  for (const auto& [option, what, asked] : repeats) {
    if (!asked) continue;
    const std::string repeated = "checked for repeated " + std::string(what);
    if (!any_grown(plan, PALACES)) {
      ctx.fell_short({option}, "palaces: no palace is grown, so none is " + repeated);
      continue;
    }
    const std::string unchecked = " is not " + repeated;
    ByPalace told;
    for (size_t i = 0; i < PALACES; ++i) {
      if (!is_grown(plan.style[i])) continue;
      if (i == kGilded)
        told.add(i, "the Gilded Palace" + unchecked);
      else if (plan.wanted[i] >= REPEATS_CHECKED_BELOW)
        told.add(i, "a palace of " + std::to_string(REPEATS_CHECKED_BELOW) + " rooms or more" + unchecked);
    }
    told.tell(ctx, option);
  }
}

}  // namespace

void tell_changes(Ctx& ctx, const Plan& plan, std::span<const Layout> built) {
  tell_lengths(ctx, plan, Built{built});
  tell_item_rooms(ctx, plan, Built{built});
  tell_boss_exits(ctx, plan, built);
  tell_vanilla_based_checks(ctx, plan);
  tell_grown_switches(ctx, plan);
}

void settle_six_items_claim(Ctx& ctx, const std::string& why) {
  for (const size_t line : ctx.state.palaces.six_items_claims) {
    std::string& text = ctx.log_lines[line];
    const size_t at = text.find(SIX_ITEMS_CLAIM);
    if (at != std::string::npos) text.replace(at, SIX_ITEMS_CLAIM.size(), std::string(SIX_ITEMS_INTENT) + why);
  }
  ctx.state.palaces.six_items_claims.clear();
}

}  // namespace qn_rando::palaces
