#pragma once
// What the steps of one attempt leave for each other. A fresh State starts every attempt;
// nothing in it survives a retried attempt.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qn_rando/hint_spot.hpp"
#include "qn_rando/palaces/palace_state.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando {

// What the spells step did with Fire.
struct FireOutcome {
  enum class Kind : uint8_t {
    Kept = 0,    // Fire stays as it is
    Paired = 1,  // Fire is cast together with the spell `partner`
    Dash = 2,    // Fire is replaced by Dash
  };
  Kind kind = Kind::Kept;
  uint8_t partner = 0;  // spell index 0 Shield .. 7 Thunder; meaningful only when Paired
  friend bool operator==(const FireOutcome&, const FireOutcome&) = default;
};

struct State {
  std::vector<hints::Spot> hint_spots;  // filled by the spells step, read by the hints step
  world::World world;                   // built by the start step, replaced by the overworld step
  palaces::PalaceState palaces;
  std::optional<text::TextTable> text;  // loaded on first use, written back after the last step
  // New Orvane's magic-container requirement, set only when the towns step changed it.
  std::optional<uint8_t> orvane_requirement;
  FireOutcome fire;
  std::array<uint8_t, 8> spell_order = {0, 1, 2, 3, 4, 5, 6, 7};  // spell by menu slot
};

}  // namespace qn_rando
