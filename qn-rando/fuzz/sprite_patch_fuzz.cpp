// Arbitrary bytes as a player sprite patch on the synthetic image: an IPS error or a report,
// never a crash, and no PRG byte changed but the hero's palette bytes.
#include <cstddef>
#include <cstdint>
#include <set>

#include "qn_rando/cosmetic.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn_rando;
  static const qn_rando_testkit::SyntheticVanilla vanilla(qn_rando_testkit::BODY_16_BANKS);
  static const rom::Rom base = *rom::Rom::from_body(vanilla.body());
  static const std::set<uint32_t> allowed = [] {
    std::set<uint32_t> s;
    for (const auto& [bank, addr] : cosmetic::HERO_PALETTES)
      for (uint32_t k = 0; k < 3; ++k) s.insert(*base.cpu_offset(bank, static_cast<uint16_t>(addr + k)));
    s.insert(*base.cpu_offset(0, cosmetic::TUNIC_COLOUR));
    s.insert(*base.cpu_offset(0, cosmetic::SHIELD_TUNIC_COLOUR));
    return s;
  }();
  rom::Rom rom = base.clone();
  rom.register_writer("cosmetic");
  auto report = cosmetic::apply_sprite_ips(rom, {data, size}, size % 2 == 0);
  if (!report) return 0;
  for (uint32_t i = 0; i < rom.prg.size(); ++i)
    if (rom.prg[i] != base.prg[i] && !allowed.contains(i)) __builtin_trap();
  if (rom.chr.size() != base.chr.size() || !report->summary().starts_with(std::to_string(report->records)))
    __builtin_trap();
  return 0;
}
