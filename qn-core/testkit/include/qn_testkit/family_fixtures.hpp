#pragma once
// What every routine family's tests check the same way: that the family registers its entries
// and nothing else, as often as it is registered, and the mapper's serial write that switches
// a bank (five writes of one bit each, the value shifted right between them).

#include <cstdint>
#include <span>
#include <string>

#include "qn_core/machine/game.hpp"
#include "qn_core/machine/traps.hpp"


namespace qn_testkit {

// Registers the family into `game` (which holds no entries yet) twice and answers what went
// wrong, one line each, or an empty text: after each registration the trap table holds
// exactly `entries`, each at its address as listed.
std::string registration_fault(qn_core::game::Game& game, std::span<const qn_core::traps::TrapInfo> entries,
                               void (*register_family)(qn_core::game::Game&));

// The five bus writes that set the 5-bit `value` into the mapper register at `addr`.
void mmc1_set(qn_core::game::Game& game, uint16_t addr, uint8_t value);

// The same as assembly text: five `STA addr` with `LSR A` between them, the value in A.
std::string mmc1_set_asm(uint16_t addr);

}  // namespace qn_testkit
