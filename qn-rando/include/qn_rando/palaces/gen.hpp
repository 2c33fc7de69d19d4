#pragma once
// Palace generators: the vanilla-based styles (rebuilt as shipped, shuffled, shortened),
// the grower of every grown style, and the two post-steps of grown kinds (Chaos rewiring,
// Mirror completion). Every random choice comes from the stream handed in, in a fixed
// order, so that one seed always gives one palace.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "qn_rando/palaces/layout.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_util/result.hpp"

namespace qn_rando::rng {
class Rng;
}

namespace qn_rando::palaces::gen {

// --- Vanilla-based styles and layout edits ---

Layout vanilla(const VanillaPool& pool, uint8_t palace);
// Item and normal rooms trade places among positions of the same exits; each record stays
// with its position, less the targets the room now standing there never reads.
void shuffle(Layout& layout, rng::Rng& rng);
void shorten(Layout& layout, size_t target, rng::Rng& rng);
bool splice(Layout& layout, Index i);
void remove_room(Layout& layout, Index i);
bool strongly_connected(const Layout& layout);
void chaos(Layout& layout, rng::Rng& rng);
// Completes a half grown right of the axis (x = 0) with mirror images at (-x, y): each room
// gets the first pool room with its exits mirrored, when that image can stand in its cell,
// and the images are joined as their originals are. A link whose far room cannot take it
// (it lacks the opposite exit, that exit is taken, or it is the entrance's way out) is left
// open, and images the entrance then does not reach are taken out; the exits left open are
// the caller's to close.
void mirror(Layout& layout, const std::vector<Room>& normals);

// Whether `room` can stand at `cell` among the rooms of `grid`: every occupied neighbour's
// facing exit meets one of the room's (and is still free), every exit the room has towards
// an occupied cell is met.
bool fits_cell(const Layout& layout, const std::map<GridCell, Index>& grid, const Room& room, GridCell cell);

// --- Grown styles ---

enum class GrowKind : uint8_t {
  Reconstructed = 0,
  Loopy = 1,
  Chaos = 2,
  RandomWalk = 3,
  VanillaWeighted = 4,
  Sequential = 5,
  Tower = 6,
  Mirror = 7,
};
inline constexpr std::array<GrowKind, 8> GROW_KINDS = {GrowKind::Reconstructed, GrowKind::Loopy,
                                                       GrowKind::Chaos,         GrowKind::RandomWalk,
                                                       GrowKind::VanillaWeighted, GrowKind::Sequential,
                                                       GrowKind::Tower,         GrowKind::Mirror};

const char* kind_name(GrowKind k);
// Grid kinds place every room on an integer cell; free kinds join any exits.
inline constexpr bool on_grid(GrowKind k) { return static_cast<uint8_t>(k) >= 3; }

struct GrowSpec {
  uint64_t rooms = 0;  // wanted room count, entrance and boss included
  uint8_t palace = 1;
  GrowKind kind = GrowKind::Reconstructed;
  bool boss_exit = false;
  bool stormwing_gate = false;
  bool no_dup_layout = false;
  bool no_dup_enemies = false;
};

struct Parts {
  std::vector<Room> items;    // placement order
  std::vector<Room> normals;  // the pool, always scanned in this order
  Room entrance;
  Room boss;
  std::optional<Room> stormwing;
};

// The stages a grow can fail at.
inline constexpr std::string_view STAGE_GROW_ONE = "grow section one", STAGE_PLACE_ITEM = "place item",
                                  STAGE_PLACE_STORMWING = "place stormwing", STAGE_PLACE_BOSS = "place boss",
                                  STAGE_CLOSE_BEFORE_BOSS = "close before boss", STAGE_GROW_PAST_BOSS = "grow past boss",
                                  STAGE_CLOSE_ONE = "close section one", STAGE_GROW_TWO = "grow section two",
                                  STAGE_CLOSE_TWO = "close section two", STAGE_CLOSE = "close";

// A layout, or the name of the stage that failed.
using Grown = qn_util::Result<Layout, std::string_view>;

Grown grow_why(const GrowSpec& request, const Parts& parts, rng::Rng& rng);

// The directions whose flag is set, in Dir order.
std::vector<Dir> exits_of(const DirFlags& exits);

// Exits a room leaves open when it is attached through one of them: its exits plus one for
// a landing, less the one it came in by.
uint32_t new_exits(const Room& r);

}  // namespace qn_rando::palaces::gen
