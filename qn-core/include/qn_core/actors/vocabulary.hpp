#pragma once
// The names by which HD packs key their actor clips: the actor group of the side view, the
// character and class of each enemy type, the rows a type stands on. Every string here is read
// by packs letter for letter.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qn_core/machine/ram.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::actor_visual {

// A RAM image: the live RAM or one copied at an OAM DMA.
using RamImage = std::span<const uint8_t, ram::RAM_SIZE>;

// The ROM bank family whose enemy table a side view uses.
enum class Group : uint8_t { B1, B2, B3, B4, B4b, B5 };
std::string_view group_text(Group g);
// The group by its exact text; "b4" never reads as "b4b".
std::optional<Group> parse_group(std::string_view text);
// The group of the current side view from RAM $0707 (and $0769 in world 0); none from world 6 on.
std::optional<Group> actor_group(RamImage ram);

enum class ActorClass : uint8_t { Walker, Jumper, Thrower, Swordsman, Caster, Flyer, Object, Npc, Boss, Hidden };
std::string_view class_name(ActorClass c);
std::optional<ActorClass> parse_class(std::string_view name);

// How an actor's anchor was found.
enum class AnchorRule : uint8_t { Pairs, Bbox, Box, Head };
std::string_view rule_name(AnchorRule r);
std::optional<AnchorRule> parse_rule(std::string_view name);

struct Alias {
  std::string_view name;  // "?" for a type without a name
  ActorClass actor_class = ActorClass::Walker;
  friend bool operator==(const Alias&, const Alias&) = default;
};

// The name and class of an enemy type in a group. Total: a group text that is none of the six
// has only the rows every group shares.
Alias alias(std::string_view group, uint8_t type);
// The 16-pixel sprite rows a type is known to stand on.
std::optional<uint8_t> known_rows(std::string_view group, uint8_t type);
// The suffix that splits one type into several characters: the palace of the "b4" boss, the
// townsperson's attribute byte.
std::optional<std::string> qualifier(std::string_view group, uint8_t type, ActorClass actor_class, RamImage ram,
                                     const game::Game& game);

// The character of one actor as packs name it.
struct Character {
  std::string base;       // "enemy_b4_21"
  std::string name;       // the base, with "_" and the qualifier when there is one
  std::string_view alias; // the table's name, or the one boss it is in that palace
  ActorClass actor_class = ActorClass::Walker;
  friend bool operator==(const Character&, const Character&) = default;
};
std::string_view character_prefix(std::string_view group);
std::string base_character(std::string_view group, uint8_t type);
Character character(std::string_view group, uint8_t type, RamImage ram, const game::Game& game);

}  // namespace qn_core::actor_visual
