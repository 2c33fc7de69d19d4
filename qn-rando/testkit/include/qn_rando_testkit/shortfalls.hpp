#pragma once
// Every kind of shortfall the production steps report (a step doing less than its options
// asked), each with an input that makes it happen on the synthetic image and asks nothing
// else, the line the step logs for it and the option it concerns: what the pipeline must mark
// in its Output and show in the spoiler beside that option, and the executable must show the
// player, as the only shortfall of that run.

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
  // The logged line begins and ends so; the part between (a palace number, the bytes found)
  // depends on the run.
  std::string begins, ends;

  bool matches(std::string_view line) const {
    return line.size() >= begins.size() + ends.size() && line.starts_with(begins) && line.ends_with(ends);
  }
};

// One case per place a step can report falling short at: each guarded site of a step that
// patches several, each option a step leaves undone.
std::vector<ShortfallCase> shortfall_cases(const SyntheticVanilla& vanilla);

// A sprite patch that lands whole (one byte of the graphics): its line is logged, and is no
// shortfall.
qn_util::Bytes whole_sprite_patch();

}  // namespace qn_rando_testkit
