#pragma once
// Switches of the added content ("content" of the enhancement record).

#include <cstdint>

#include "qn_util/bytes.hpp"
#include "qn_util/json_fwd.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::content {

struct ContentOpts {
  bool virtual_rooms = false;  // master switch: nothing of the added content exists without it
  bool test_room = false;
  bool vossin_annex = false;
  bool challenge_rooms = false;
  bool minigames = false;
  bool hidden_caves = false;
  bool dark_isle = false;

  // Only the master switch counts: the other switches alone install nothing.
  bool active() const;
  // Appends the seven switches (0 or 1) and the content hash, little-endian; returns the hash.
  uint64_t write_identity(qn_util::Bytes& out) const;

  static qn_util::Result<ContentOpts, qn_util::json::Error> read_json(const qn_util::json::Value& v);
  void write_json(qn_util::json::Writer& w) const;

  friend bool operator==(const ContentOpts&, const ContentOpts&) = default;
};

// Identifies the built-in added-area data, so that peers with different content builds
// never share a session; independent of the switches.
uint64_t content_hash();

}  // namespace qn_core::enh::content
