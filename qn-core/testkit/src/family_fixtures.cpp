/*
 * Test helpers for trap registration and MMC1 writes: registration_fault registers a family twice
 * into one game. After each round it compares the trap table's size and each expected entry, and
 * returns the collected fault lines, which are empty when everything matches.
 */
#include "qn_testkit/family_fixtures.hpp"

#include "qn_core/machine/bus.hpp"
#include "qn_util/bytes.hpp"

namespace qn_testkit {

using qn_core::game::Game;
using qn_core::traps::TrapInfo;

// Registering a second time shows whether a repeat call keeps the table at the expected size and
// contents; each fault line is tagged with its round.
std::string registration_fault(Game& game, std::span<const TrapInfo> entries, void (*register_family)(Game&)) {
  std::string fault;
  for (const char* round : {"once", "twice"}) {
    register_family(game);
    const std::string when = std::string(" registered ") + round + "\n";
    if (game.traps.size() != entries.size())
      fault += std::to_string(game.traps.size()) + " entries, want " + std::to_string(entries.size()) + when;
    for (const TrapInfo& e : entries) {
      const TrapInfo* got = game.traps.get(e.addr);
      if (!got) fault += "$" + qn_util::hex_upper(e.addr, 4) + " " + std::string(e.name) + " missing" + when;
      else if (!(*got == e)) fault += "$" + qn_util::hex_upper(e.addr, 4) + " holds " + std::string(got->name) + ", want " + std::string(e.name) + when;
    }
  }
  return fault;
}

void mmc1_set(Game& game, uint16_t addr, uint8_t value) {
  // MMC1 loads one bit per write, lowest bit first: value $0D sends 1, 0, 1, 1, 0 over the five
  // writes.
  for (int i = 0; i < 5; ++i) qn_core::bus::bus_write(game, addr, static_cast<uint8_t>((value >> i) & 1));
}

std::string mmc1_set_asm(uint16_t addr) {
  const std::string store = "        STA $" + qn_util::hex_upper(addr, 4) + "\n";
  std::string text = store;
  for (int i = 1; i < 5; ++i) text += "        LSR A\n" + store;
  return text;
}

}  // namespace qn_testkit
