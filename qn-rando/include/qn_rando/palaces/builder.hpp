#pragma once
// The incremental grower behind `grow_why`: attaches rooms at open exits, places the
// special rooms, and closes what is left open. Its containers are ordered ones on purpose:
// the order of the open list, the grid and the pool decides what each draw selects.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "qn_rando/palaces/gen.hpp"

namespace qn_rando::palaces::gen {

using Exit = std::pair<Index, Dir>;

class Builder {
 public:
  Builder(const GrowSpec& request, const Parts& parts, rng::Rng& rng);

  // Puts the entrance at room 0 (cell (0, 0) on grid kinds) and opens its exits but the left.
  void start();

  bool grow_normals(uint64_t count, uint64_t spots);
  std::optional<Index> place_special(const Room& room);
  Index attach(Index from, Dir dir, const Room& room);
  bool fits(const Room& room, int32_t x, int32_t y) const;
  std::vector<size_t> candidates(Dir dir, GridCell cell) const;
  std::vector<Exit> special_spots(const Room& room) const;
  bool close();
  // Mirror only: adds the mirror images of the grown half, then closes what they leave open
  // anywhere on the grid.
  bool mirror_halves();

  // The cell an exit leads to (meaningless on free kinds).
  GridCell target(const Exit& e) const;

  Layout layout;
  std::vector<Exit> open;
  std::map<GridCell, Index> grid;
  std::set<uint16_t> used_layouts;
  std::set<std::pair<uint16_t, uint16_t>> used_pairs;
  bool closing = false;
  bool mirrored = false;  // Mirror: the images are placed and the left half is open to `close`

 private:
  const Room& normal(size_t i) const { return parts_.normals[i]; }
  // Mirror: the left half waits for the images, and a room on the axis is symmetric.
  bool mirror_allows(const Room& room, int32_t x) const;
  void remove_open(const Exit& e);
  Exit choose_exit();
  bool close_steps();
  bool pair_once();

  const GrowSpec& request_;
  const Parts& parts_;
  rng::Rng& rng_;
};

}  // namespace qn_rando::palaces::gen
