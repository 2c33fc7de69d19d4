#pragma once
// The game's enemy tables as the enemies step sees them: five groups (areas sharing one
// bank's tables), their enemy kinds, where hit points and attributes live, and the bosses.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qn_rando/error.hpp"

namespace qn_rando {
struct Ctx;
}
namespace qn_rando::rom {
struct Rom;
}

namespace qn_rando::enemies::data {

// 0 West Vandria and Dark Massif, 1 East Vandria and Mist Isle, 2 palaces 1/2/5,
// 3 palaces 3/4/6, 4 the Gilded Palace. An enemy id means something only in its group.
enum class Group : uint8_t { West = 0, East = 1, Palaces125 = 2, Palaces346 = 3, Gilded = 4 };
inline constexpr std::array<Group, 5> GROUPS = {Group::West, Group::East, Group::Palaces125, Group::Palaces346,
                                                Group::Gilded};

enum class Kind : uint8_t { Small = 0, Large = 1, Flying = 2, Generator = 3 };

struct EnemySets {
  std::array<std::vector<uint8_t>, 4> lists;  // by Kind
  const std::vector<uint8_t>& of(Kind k) const { return lists[static_cast<size_t>(k)]; }
  std::vector<uint8_t> all() const;
  std::vector<uint8_t> ground() const;
};

const EnemySets& sets(Group g);
std::optional<Kind> kind_in(const EnemySets& s, uint8_t id);
// The kind of an id of group g; palaces 1/2/5 and 3/4/6 look in each other's sets too.
std::optional<Kind> kind_of(Group g, uint8_t id);

uint8_t bank_of(Group g);
std::string_view group_name(Group g);  // "West", "East", "Palaces 1/2/5", ...
std::vector<uint8_t> hp_ids(Group g);
uint16_t hp_addr(Group g, uint8_t id);
uint16_t attr1(Group g, uint8_t id);          // bit $20 sword-immune, $10 steals experience
uint16_t immunity_pair(Group g, uint8_t id);  // its companion byte, bit $20 cleared on gain

struct Boss {
  std::string_view name;
  uint16_t hp, exp;
  std::array<uint16_t, 2> divisors;  // operands of LDA #; 0 for none
  size_t divisor_count;
};
inline constexpr uint8_t BOSS_BANK = 4;
inline constexpr std::array<Boss, 7> BOSSES = {{
    {"Colthorn", 0x9441, 0x94F5, {0xBB70, 0}, 1},
    {"Crestmaw", 0xBC76, 0xBC78, {0xBAD2, 0}, 1},
    {"Sollitar", 0xA941, 0xA9F5, {0xAFC2, 0}, 1},
    {"Sollitar (unhorsed)", 0xB031, 0xA9DF, {0xB24C, 0}, 1},
    {"Wendrel", 0xA943, 0xA9F7, {0xAE82, 0}, 1},
    {"Bruggat", 0xBC77, 0xBC79, {0xBAD9, 0xB4BF}, 2},
    {"Omvex", 0xA942, 0xA9F6, {0xB126, 0}, 1},
}};
inline constexpr uint8_t STORMWING_BANK = 5;
inline constexpr uint16_t STORMWING_EXP = 0x94F7;
inline constexpr uint16_t SOLLITAR_HP = 0xA941;
inline constexpr uint16_t ATTACK_TABLE = 0xE66D;  // fixed bank, 8 bytes
inline constexpr uint16_t BIG_BUBBLE_HP = 0x9438;  // bank 5
inline constexpr uint16_t BIG_BUBBLE_CMP = 0xA0A7;  // bank 5, CMP #

// Health-bar divisors of bosses whose hit points differ from the vanilla image.
RandoStatus update_boss_bar_divisors(Ctx& ctx, const rom::Rom& vanilla);
// The big bubble's split threshold at three quarters of its changed hit points.
RandoStatus update_big_bubble_threshold(Ctx& ctx, const rom::Rom& vanilla);

}  // namespace qn_rando::enemies::data
