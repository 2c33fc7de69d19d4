#pragma once
// Every kind of shortfall the production steps report (a step doing less than its options
// asked), each with an input that makes it happen on the synthetic image and asks nothing
// else (a flag string a player reported names the other lines it tells), the line the step
// logs for it and the option it concerns: what the pipeline must mark in its Output and show in
// the spoiler beside that option, and the executable must show the player, as the only
// shortfall of that run.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_rando/flags.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando_testkit {

class SyntheticVanilla;

struct ShortfallCase {
  std::string what;
  qn_rando::flags::Flags flags;
  qn_util::Bytes body;
  std::optional<qn_util::Bytes> sprite_ips;
  // "group.key" of the option the spoiler's Options section shows the line under; empty when
  // no option asked for what was left undone (the line then closes the section).
  std::string option;
  // The logged line begins and ends so, and holds `contains` between; the rest (a palace
  // number, the bytes found) depends on the run.
  std::string begins, ends;
  std::string contains;
  std::string seed = "short";
  // The whole lines the same input tells for the other options it asks: a reported flag string
  // asks several at once, and each of those lines has a case of its own as well.
  std::vector<std::string> also;

  bool matches(std::string_view line) const {
    if (line.size() < begins.size() + ends.size() || !line.starts_with(begins) || !line.ends_with(ends)) return false;
    return line.substr(begins.size(), line.size() - begins.size() - ends.size()).find(contains) != std::string_view::npos;
  }
  // A line this case's input is right to tell: its own, or one of the other options it asks.
  bool asks(std::string_view line) const {
    return matches(line) || std::find(also.begin(), also.end(), line) != also.end();
  }
};

// One case per place a step can report falling short at: each guarded site of a step that
// patches several, each option a step leaves undone, each change the palace and overworld
// plans make to an option asked or each option they leave unread, and each option that no
// step reads at all.
std::vector<ShortfallCase> shortfall_cases(const SyntheticVanilla& vanilla);

// An option that another option can leave without effect, asked where nothing does: the run
// must not tell it as not applied beside it, other than the lines of `also` (what the input
// leaves undone of it for another reason).
struct AppliedCase {
  std::string what;
  qn_rando::flags::Flags flags;
  std::string option;  // "group.key"
  std::optional<qn_util::Bytes> sprite_ips;
  std::vector<std::string> also;
  std::string seed = "short";
};

// One for each option that shortfall_cases tells as switched off by another, asked where it
// applies, so that a reason told where it does not hold shows; none for an option that no
// input of this build applies (quest-item chains, while quest items stay out of the shuffle).
std::vector<AppliedCase> applied_cases();

// A sprite patch that lands whole (one byte of the graphics): its line is logged, and is no
// shortfall.
qn_util::Bytes whole_sprite_patch();

}  // namespace qn_rando_testkit
