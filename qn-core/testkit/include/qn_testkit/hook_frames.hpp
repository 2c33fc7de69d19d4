#pragma once
// Frames of crafted code that fire an enhancement hook again and again, beside the hostile
// frames of the machine's own routines (hostile_frames.hpp), for the tests of the frame's
// budget and its benchmark. The game is the content engine's cartridge (content_engine.hpp),
// with the code the engine-fixes group, the enemy group and the overworld entrances guard planted
// and an overworld map in PRG-RAM, so that with every group on every hook the groups register
// is installed (the map's rows are runs of 16 tiles, or for a second frame of the stone
// routine's hook, which repaints the map, runs of one tile: the most bytes a map can hold);
// the quality-of-life group alone leaves its own on top at the two addresses it shares with
// later groups. Every hooked address's own ROM code returns at once (or, for a
// runaway, never returns), and a hook of $8000-$BFFF finds its bank mapped.
// The frame's code then calls one hooked address in a loop:
// - From::Frame: without end, as the frame's own code, whose cycles bound it;
// - From::NativeRomCall: from a native routine's ROM call, four times as often as the frame's
//   budget allows at the least a firing is charged, so that a frame without the bound ends
//   rather than hanging; after the fault that ends the frame, the loop goes on where the budget
//   stopped it, as the frame's own code.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_core/machine/game.hpp"
#include "qn_testkit/hostile_frames.hpp"

namespace qn_testkit::hook_frames {

using hostile_frames::From;

// Which groups are on.
enum class Groups : uint8_t { Every, QolAlone };

// How the overworld map's rows are written: four runs of 16 tiles each, or 64 runs of one.
enum class MapRuns : uint8_t { Long, OneTile };

// The hook on top at a hooked address under `groups`: the one a JSR there fires.
struct Hook {
  std::string_view name;  // the trap entry's static name
  uint16_t addr = 0;
  std::optional<uint8_t> bank;
  Groups groups = Groups::Every;
  MapRuns map = MapRuns::Long;
};

// Every hook on top at each hooked address, under every group and then under the
// quality-of-life group alone (its hooks only where the others cover them), by address; then
// the hook that repaints the map again, over the map of one-tile runs.
std::vector<Hook> hooks();
// The name of every hook the groups install, at any layer, under `groups`.
std::vector<std::string_view> installed(Groups groups);

// What the hooked address's own ROM code does when a layer calls it.
enum class Original : uint8_t { Returns, NeverReturns };

// The game, started, with the groups applied and the loop calling `hook` ready to run on the
// next frame.
std::unique_ptr<qn_core::game::Game> game(const Hook& hook, From from, Original original = Original::Returns);

// Calls of the hooked address that returned to the loop.
uint64_t firings(const qn_core::game::Game& g);
// Whether a layer has called the original that never returns.
bool original_reached(const qn_core::game::Game& g);
// The loop's cycles around one call from a native routine's ROM call, its JSR included: what
// a firing costs the budget before the hook's own cycles and work.
uint64_t round_cycles();

}  // namespace qn_testkit::hook_frames
