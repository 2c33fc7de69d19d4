#pragma once
// The "towns" step: how many magic containers the New Orvane basement asks for, and
// shorter wizard visits (each wizard's room joined straight to the town room that led to
// the room in front of it).

#include <cstdint>
#include <vector>

#include "qn_rando/error.hpp"

namespace qn_rando {
struct Ctx;
}

namespace qn_rando::towns {

inline constexpr uint16_t ORVANE_THRESHOLD = 0xE7D8;  // fixed bank; 7 in the game
// The basement's new count is drawn from ORVANE_FEWEST to ORVANE_FEWEST + ORVANE_CHOICES - 1.
inline constexpr uint8_t ORVANE_FEWEST = 5, ORVANE_CHOICES = 3;
inline constexpr size_t ORVANE_MESSAGE = 90;
inline constexpr uint8_t TOWN_BANK = 3;
inline constexpr uint16_t EXITS_A = 0x871B;  // four exit bytes per room
inline constexpr uint16_t EXITS_B = 0x8817;
inline constexpr uint8_t FIRST_WIZARD_ROOM = 36, LAST_WIZARD_ROOM = 46;
inline constexpr uint8_t WIZARD_ROOMS = LAST_WIZARD_ROOM - FIRST_WIZARD_ROOM + 1;

// Wizard room `wizard` gets joined to exit `exit` of town room `room`.
struct Shortcut {
  uint8_t wizard = 0;
  uint8_t room = 0;
  uint8_t exit = 0;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

RandoStatus apply(Ctx& ctx);
// Writes the count into the threshold and the digit of the New Orvane line (1 to 8).
RandoStatus set_orvane_requirement(Ctx& ctx, uint8_t count);
RandoResult<std::vector<Shortcut>> find_shortcuts(const Ctx& ctx);
// The number of rooms rewired (always all eleven, or an error and nothing written).
RandoResult<uint32_t> shorten_wizards(Ctx& ctx);

}  // namespace qn_rando::towns
