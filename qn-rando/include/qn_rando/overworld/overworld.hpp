#pragma once
// The "overworld" step: turns the overworld options into a plan, then makes up to 200
// attempts at a complete overworld (connections, keep / shuffle / generate per continent,
// hidden places, palace swap, checks against a copy of the world, the ROM write and the
// encounter patches). The first attempt that passes replaces the image and the world. With
// the items left in place and a game that no overworld lets be finished, it makes none.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qn_rando/error.hpp"
#include "qn_rando/overworld/continent.hpp"
#include "qn_rando/overworld/plan.hpp"

namespace qn_rando {
struct Ctx;
enum class InPlace : uint8_t;
}
namespace qn_rando::flags {
struct Flags;
}
namespace qn_rando::world {
struct World;
}

namespace qn_rando::overworld {

inline constexpr uint32_t MAX_ATTEMPTS = 200;
inline constexpr size_t TALLY_KEY_CHARS = 48;

RandoStatus apply(Ctx& ctx);

// The overworld the plan asks for: up to MAX_ATTEMPTS attempts, each judged by the checks
// below; the first that passes replaces the image and the world. `apply` is `resolve`, its
// telling, and this where the plan changes anything.
RandoStatus build(Ctx& ctx, const Plan& plan);

// Whether the items stay where they are: only then is the game judged with them in place.
bool items_stay(const flags::Flags& flags);

// The world the check of the game with its items in place judges: `w` as it stands, or as the
// later steps will leave it (`final_check::as_judged`), as `ctx.in_place` says.
world::World in_place_world(const Ctx& ctx, world::World w);

// Why the game of `w`, its items where they are, cannot be finished, judged as `ctx.in_place`
// says, or nothing. With `anywhere`, every place counts as reached. A judgement of the world
// as it stands that turns the game down is noted in `ctx`. The step makes it only while the
// items stay.
std::optional<std::string> in_place_reason(Ctx& ctx, const world::World& w, bool anywhere);

// What a check reads is what its code reads once its step makes it; whether the step makes it
// at all (the plan changes something, the items stay) is the step's. The check of the game
// with its items in place reads, judging the world as written, what the later steps' gifts
// depend on, and nothing judging it as it stands. No option of the overworld's own takes
// part, nor the hero's start, which it takes as the start step left it.
const Check& in_place_check(InPlace in_place);

// The checks of every attempt: the overworld's options but its encounters (rates and scenes
// never send an attempt back), the item shuffles, which decide whether each attempt judges the
// game with its items in place, and what that check reads where they keep it made.
const Check& attempts_check(const flags::Flags& flags, InPlace in_place);

// Failed attempts are counted by the first 48 characters of their reason.
std::string tally_key(const std::string& reason);
// The "Overworld" spoiler section of the successful attempt.
void spoil(Ctx& ctx, const std::array<continent::Continent, 4>& continents, const Plan& plan,
           const std::vector<std::string>& scene_lines);

}  // namespace qn_rando::overworld
