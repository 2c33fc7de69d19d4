#pragma once
// The gameplay enhancement options: one record of eight option groups, kept in the
// settings file under "enhancements", given on the command line as JSON and applied to
// the running game.

#include <string>
#include <string_view>
#include <vector>

#include "qn_core/enh/ability_opts.hpp"
#include "qn_core/enh/cheat_opts.hpp"
#include "qn_core/enh/content_opts.hpp"
#include "qn_core/enh/enemy_opts.hpp"
#include "qn_core/enh/fixes_opts.hpp"
#include "qn_core/enh/qol_opts.hpp"
#include "qn_core/enh/rando_opts.hpp"
#include "qn_core/enh/text_opts.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh {

// Groups in record order: the order of the JSON keys, of the identity tags and of
// registration.
struct Enhancements {
  text::TextHudOpts text;
  qol::QolOpts qol;
  fixes::FixesOpts fixes;
  enemies::EnemyOpts enemies;
  abilities::AbilityOpts abilities;
  rando::RandoOpts rando;
  cheats::CheatOpts cheats;
  content::ContentOpts content;

  // With no group active nothing is installed and no per-frame work runs.
  bool any_gameplay_active() const;
  // Empty when no group is active; else 0x01, then tag and bytes of each active group.
  qn_util::Bytes identity_bytes() const;
  // Warnings for options that do not fit a ROM the full randomizer produced.
  std::vector<std::string_view> rom_conflicts(bool randomized_rom) const;

  // A whole text: the record, or "enhancements JSON: ..." naming line and column.
  static qn_util::Result<Enhancements, qn_util::Error> from_json(std::string_view text);
  static qn_util::Result<Enhancements, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const Enhancements&, const Enhancements&) = default;
};

}  // namespace qn_core::enh
