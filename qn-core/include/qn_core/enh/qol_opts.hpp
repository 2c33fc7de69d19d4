#pragma once
// Options of the quality-of-life group ("qol" of the enhancement record).

#include <cstdint>

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::qol {

// Where play continues after a game over; the value is the identity byte.
enum class ContinueFrom : uint8_t { Og = 0, DungeonEntrance = 1, LastTown = 2, Both = 3 };

struct QolOpts {
  ContinueFrom continue_from = ContinueFrom::Og;
  uint8_t gameover_keep_xp_pct = 0;  // above 100 acts as 100
  bool lives_from_dolls = false;
  bool enter_town_from_side = false;
  bool wise_men_restore_mp = false;
  bool no_mp_requirement_for_spells = false;
  bool overworld_softlock_warp = false;

  bool active() const;
  // Seven bytes in declaration order.
  void write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<QolOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const QolOpts&, const QolOpts&) = default;
};

qn_util::Result<ContinueFrom, qn_util::json::Error> read_continue_from(const qn_util::json::Value& v);
const char* continue_from_name(ContinueFrom c);

}  // namespace qn_core::enh::qol
