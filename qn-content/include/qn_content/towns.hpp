#pragma once
// Scripted talkers of the added towns: what they say and what the end of their dialog does.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qn_util/bytes.hpp"

namespace qn_content {

// What the end of a talker's dialog does.
enum class TalkKind : uint8_t {
  Nothing = 0,
  Reward = 1,  // once: sets `reward_flag`, then `counter` 1 or 2 raises a container counter
  Plain = 2,
  Healer = 3,  // the game's own handling for enemy type 23
  Mage = 4,    // the game's own handling for enemy type 24
};

struct NpcScript {
  std::string_view area;
  uint8_t talker = 0;  // index into the area's talker list
  TalkKind kind = TalkKind::Plain;
  uint8_t reward_flag = 0;  // Nothing and Reward
  uint8_t counter = 0;      // Nothing and Reward
  std::optional<uint8_t> flag;               // a flag of the group; `waiting_text` until it is set
  std::optional<std::string_view> waiting_text;
  std::span<const std::string_view> texts;   // once `flag` is set, or always without one

  // `texts` in order, then `waiting_text` when there is one.
  std::vector<std::string_view> messages() const;
};

// The kind a talker without a script takes from its enemy type.
constexpr TalkKind default_kind(uint8_t enemy_type) {
  if (enemy_type == 15) return TalkKind::Nothing;
  if (enemy_type == 23) return TalkKind::Healer;
  if (enemy_type == 24) return TalkKind::Mage;
  return TalkKind::Plain;
}

std::span<const NpcScript> npc_scripts();
// The script of an area's talker, or none.
const NpcScript* npc_script(std::string_view area, uint8_t talker);

// The scripts as bytes for the content hash: every field that changes what a talker says or
// does.
qn_util::Bytes identity_bytes();
qn_util::Bytes identity_bytes(std::span<const NpcScript> scripts);

}  // namespace qn_content
