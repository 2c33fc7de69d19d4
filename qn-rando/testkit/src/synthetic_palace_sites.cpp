// The bytes the palace step changes outside the room tables: the number of crystals that
// open the Gilded Palace, and two palette rows per palace that its recolouring rewrites.
// The 19 reserved ranges the palaces copy room data into hold $FF like every other row of
// the free-space table (planted in synthetic_vanilla.cpp).

#include "qn_rando/palaces/pass.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando_testkit {

namespace {

// A palette row as the game keeps them: four groups of a backdrop and three colours.
qn_util::Bytes palette_row(uint8_t palace, uint8_t row) {
  qn_util::Bytes out(16);
  for (uint8_t i = 0; i < 16; ++i) {
    const uint8_t hue = static_cast<uint8_t>((palace * 5 + row * 3 + i) % 12 + 1);
    out[i] = i % 4 == 0 ? 0x0F : static_cast<uint8_t>(0x10 * (i % 4 - 1) + hue);
  }
  return out;
}

}  // namespace

void SyntheticVanilla::plant_palace_sites() {
  namespace pal = qn_rando::palaces;
  plant("crystals needed", pal::CRYSTALS_BANK, pal::CRYSTALS_ADDR, {pal::VANILLA_CRYSTALS});
  for (uint8_t p = 1; p <= pal::PALACES; ++p) {
    const pal::PaletteSite site = pal::palette_site(p);
    const std::string name = "palace " + std::to_string(p) + " palette row ";
    plant(name + "1", site.bank, site.r1, palette_row(p, 1));
    plant(name + "2", site.bank, site.r2, palette_row(p, 2));
  }
}

}  // namespace qn_rando_testkit
