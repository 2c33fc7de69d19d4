// Seeds for the game target, which repeats its input to fill one 16 KiB PRG bank: 64-byte
// programs, so that the vectors at $FFFA-$FFFF are each program's last six bytes. The first
// idles with rendering and NMI on; the others call the registered native routines a few at
// a time, so that mutation starts inside them rather than in random code. Programs whose first
// byte has bit 1 set (a leading NOP) play with co-op on. Beside them, the testkit's hostile
// programs: an interrupt raised inside its own service, DMA without end inside a ROM call, the
// second hero drawn without end, the margin shadow's DMA and the margin pile. Programs that load
// X before they clear decimal mode (LDX's opcode has bit 1 set) play with every enhancement
// group on and call the hooked addresses.
#include <algorithm>
#include <vector>

#include "fuzz_seeds.hpp"
#include "game_fuzz_machine.hpp"
#include "qn_assets/ines.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/families.hpp"
#include "qn_testkit/hostile_programs.hpp"

namespace {

constexpr size_t kProgram = 64;
constexpr size_t kRti = kProgram - 7;  // the interrupt handlers: one RTI before the vectors

qn_util::Bytes program(const std::vector<uint16_t>& calls, bool coop = false, bool enhancements = false) {
  qn_util::Bytes p;
  if (coop) p.push_back(0xEA);  // NOP
  if (enhancements)
    p.insert(p.end(), {0x78, 0xA2, 0xFF, 0x9A, 0xD8});  // SEI LDX #$FF TXS CLD
  else
    p.insert(p.end(), {0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
  p.insert(p.end(), {0xA9, 0x80, 0x8D, 0x00, 0x20,    // LDA #$80 STA $2000
                      0xA9, 0x1E, 0x8D, 0x01, 0x20});  // LDA #$1E STA $2001
  const uint16_t loop = static_cast<uint16_t>(0x8000 + p.size());
  for (uint16_t addr : calls) p.insert(p.end(), {0x20, static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)});
  p.insert(p.end(), {0xE6, 0x00, 0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});  // INC $00 JMP
  p.resize(kRti, 0xEA);
  p.push_back(0x40);
  const uint16_t rti = 0x8000 + kRti;
  for (uint16_t v : {rti, uint16_t{0x8000}, rti}) p.insert(p.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  const auto header = qn_assets::rom::ines_header({.prg_banks = 1});
  qn_util::Bytes ines(header.begin(), header.end());
  ines.resize(qn_assets::rom::INES_HEADER_SIZE + 16384, 0xEA);
  auto game = qn_core::game::Game::from_ines(ines);
  if (!game) return 1;
  qn_core::game::Game& g = **game;
  qn_core::routines::families::register_all(g);
  g.set_coop(true);
  std::vector<uint16_t> addrs;
  for (const auto& [addr, info] : g.traps.entries()) addrs.push_back(addr);
  std::sort(addrs.begin(), addrs.end());

  qn_fuzz::write_seed(dir, "idle", program({}));
  constexpr size_t kPerProgram = 8;
  for (size_t i = 0; i < addrs.size(); i += kPerProgram) {
    const std::vector<uint16_t> calls(addrs.begin() + static_cast<long>(i),
                                      addrs.begin() + static_cast<long>(std::min(addrs.size(), i + kPerProgram)));
    qn_fuzz::write_seed(dir, "calls-" + std::to_string(i / kPerProgram), program(calls));
  }
  qn_fuzz::write_seed(dir, "coop", program({0xD5A7, 0xE4D9, 0xD6C1, 0xE677, 0xE558, 0xEBF0}, true));
  // The hooked addresses, as the enhancement groups hook them on such a program.
  const qn_util::Bytes probe = program({}, false, true);
  auto hooked = qn_fuzz::game::machine(probe);
  if (!hooked) return 1;
  std::vector<uint16_t> hooks;
  for (const qn_core::enh::SavedTrap& saved : hooked->hooks->saved_traps) hooks.push_back(saved.addr);
  std::sort(hooks.begin(), hooks.end());
  hooks.erase(std::unique(hooks.begin(), hooks.end()), hooks.end());
  for (size_t i = 0; i < hooks.size(); i += kPerProgram) {
    const std::vector<uint16_t> calls(hooks.begin() + static_cast<long>(i),
                                      hooks.begin() + static_cast<long>(std::min(hooks.size(), i + kPerProgram)));
    qn_fuzz::write_seed(dir, "hooks-" + std::to_string(i / kPerProgram), program(calls, false, true));
  }
  for (const auto& [name, hostile] : qn_testkit::hostile_programs::all()) qn_fuzz::write_seed(dir, name, hostile);
  return 0;
}
