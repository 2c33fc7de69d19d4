#pragma once
// Options of the in-engine light randomizer ("rando" of the enhancement record). Values
// are kept as given; each use applies its own limit.

#include <cstdint>

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::rando {

struct RandoOpts {
  uint64_t seed = 0;
  uint8_t start_attack = 0;  // 0 keeps the game's value; else at most 8
  uint8_t start_magic = 0;
  uint8_t start_life = 0;
  uint8_t start_spells = 0;  // bit mask
  uint16_t start_items = 0;  // bits 0-9
  uint8_t start_containers_heart = 0;
  uint8_t start_containers_magic = 0;
  int8_t enemy_hp_pct = 0;  // percentages are limited to -25..25 where used
  int8_t enemy_dmg_pct = 0;
  int8_t xp_pct = 0;
  int8_t level_cost_pct = 0;
  int8_t spell_cost_pct = 0;
  uint8_t palette_rando = 0;  // at most 2 where used
  bool item_shuffle = false;

  // The seed alone changes nothing, so it never makes the group active.
  bool active() const;
  // 23 bytes of the stored values: seed and start_items little-endian, percentages in
  // two's complement.
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<RandoOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const RandoOpts&, const RandoOpts&) = default;
};

}  // namespace qn_core::enh::rando
