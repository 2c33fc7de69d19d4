#pragma once
// A palace as a graph: placed rooms joined through their exits. Every generator builds one,
// `validate` is the one gate a generated palace must pass, and the writer turns its links
// back into connection bytes.

#include <array>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qn_rando/palaces/dir.hpp"
#include "qn_rando/palaces/room.hpp"
#include "qn_util/bytes.hpp"

namespace qn_rando::palaces {

using Index = uint16_t;
using Link = std::optional<Index>;

struct GridCell {
  int32_t x = 0, y = 0;
  friend auto operator<=>(const GridCell&, const GridCell&) = default;
};

struct Placed {
  std::array<Link, DIR_COUNT> links{};  // Dir order
  std::optional<qn_util::Bytes> sideview;  // replacement side-view bytes
  Room room;
  std::optional<GridCell> position;
  std::optional<uint8_t> map;

  Link& link(Dir d) { return links[index_of(d)]; }
  const Link& link(Dir d) const { return links[index_of(d)]; }
  friend bool operator==(const Placed&, const Placed&) = default;
};

struct Layout {
  std::vector<Placed> rooms;
  std::string style;
  // Set when the palace was built in another style than asked: the asked style and why it
  // was given up. Empty when the palace is of the style asked for.
  std::string fallback;
  uint8_t palace = 0;
  // Asked of the build: the boss room's far wall is opened and its right exit must be joined
  // like any other. Whether the built boss room leads on is `boss_leads_on`.
  bool boss_continues = false;

  // Sets from's link in `d` to `to`; except for a drop, also to's opposite link to `from`.
  void ziva(Index from, Dir d, Index to);
  std::vector<Index> all(Role role) const;
  std::vector<std::pair<Index, Dir>> open_exits() const;
  std::vector<std::pair<Index, Dir>> bad_links() const;
  // Whether the boss room (the first of its role) has a way on through its right exit: what
  // the written connection record holds, whatever was asked.
  bool boss_leads_on() const;
  // One flag per room; nothing is marked when the avoided room is the start.
  std::vector<bool> reachable_from(Index start, std::optional<Index> avoid = std::nullopt) const;
  // Breadth-first distance from the entrance (first Entrance room, else room 0); UNREACHED
  // for rooms the search never gets to. The layout must not be empty.
  std::vector<uint32_t> distances() const;

  static constexpr uint32_t UNREACHED = std::numeric_limits<uint32_t>::max();
  friend bool operator==(const Layout&, const Layout&) = default;
};

struct LayoutError {
  enum class Kind : uint8_t {
    OpenExit,
    MismatchedExit,
    Unreachable,
    StormwingBypass,
    TooClose,
    BossBypass,
    DropDeadEnd,
    MissingRole,
    SharedSlot,
  };
  Kind kind = Kind::OpenExit;
  Index room = 0;           // OpenExit, MismatchedExit, Unreachable, DropDeadEnd, SharedSlot
  Dir dir = Dir::Left;      // OpenExit, MismatchedExit, SharedSlot
  uint32_t distance = 0;    // TooClose
  std::string role;         // MissingRole: "boss" or "entrance"

  static LayoutError open_exit(Index r, Dir d) { return {Kind::OpenExit, r, d, 0, {}}; }
  static LayoutError mismatched_exit(Index r, Dir d) { return {Kind::MismatchedExit, r, d, 0, {}}; }
  static LayoutError unreachable(Index r) { return {Kind::Unreachable, r, Dir::Left, 0, {}}; }
  static LayoutError stormwing_bypass() { return {Kind::StormwingBypass, 0, Dir::Left, 0, {}}; }
  static LayoutError too_close(uint32_t d) { return {Kind::TooClose, 0, Dir::Left, d, {}}; }
  static LayoutError boss_bypass() { return {Kind::BossBypass, 0, Dir::Left, 0, {}}; }
  static LayoutError drop_dead_end(Index r) { return {Kind::DropDeadEnd, r, Dir::Left, 0, {}}; }
  static LayoutError missing_role(std::string what) { return {Kind::MissingRole, 0, Dir::Left, 0, std::move(what)}; }
  static LayoutError shared_slot(Index r, Dir d) { return {Kind::SharedSlot, r, d, 0, {}}; }

  std::string message() const;
  friend bool operator==(const LayoutError&, const LayoutError&) = default;
};

// The drop rule under which falls are not judged at all.
inline constexpr uint8_t FALLS_UNJUDGED = 2;

struct ValidateRules {
  uint32_t min_boss_distance = 0;  // 0: no minimum
  uint8_t drop_rule = 0;           // 0 falls must lead back to the entrance, 1 or towards the boss, 2 ignored
  bool stormwing_required = false;
};

// The first finding of: a missing boss or entrance; two links of one room that the slot rule
// puts into one connection slot with different bytes (the writer could keep only one); an
// open exit; a mismatched link; an unreachable room; the boss or Stormwing bypassed; the
// boss too close; a fall that never leads back.
std::optional<LayoutError> validate(const Layout& layout, const ValidateRules& rules);

}  // namespace qn_rando::palaces
