#pragma once
// The headless run's frame schedule: after every stepped frame it writes what --dump-at,
// --dump-actors and --actors-every ask for at that frame, presenting listed frames through a
// display when the run presents (--camera-zoom or --present-size).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn_native/display/display.hpp"
#include "qn_native/headless/headless.hpp"
#include "qn_util/result.hpp"

namespace qn_native::headless {

// "450,472,palace": the 1-based frames in the order given (repeats kept) and the file-name
// prefix after the last comma; or the error text.
qn_util::Result<std::pair<std::vector<uint64_t>, std::string>, std::string> parse_dump_at(std::string_view value);

struct FrameDumps {
  std::vector<uint64_t> listed;  // as given
  std::string prefix;
  std::vector<std::string> written;  // frame files, in order
  std::optional<std::vector<std::string>> actor_lines;  // only with --dump-actors
  std::optional<uint64_t> actors_every;
  std::optional<app::Display> present_display;

  // Without a value: nothing listed and nothing recorded.
  static qn_util::Result<FrameDumps, std::string> parse(const std::optional<std::string>& dump_at);

  // After frame i (counted from 1) has been stepped and its audio drained.
  qn_util::Result<qn_util::Status, HeadlessError> observe(uint64_t i, qn_core::game::Game& game);

 private:
  std::vector<uint64_t> sorted_;  // `listed`, sorted, for the per-frame lookup
};

}  // namespace qn_native::headless
