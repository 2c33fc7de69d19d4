/*
 * Folds the tables and the town scripts into one 64-bit number by feeding bytes, in a fixed order,
 * through hash_bytes starting from CONTENT_HASH_START. content_hash walks the groups in GROUPS
 * order and hands each area to Hasher::area with its group id, then appends identity_bytes(). The
 * result for the shipped tables is computed once and kept.
 */
#include "qn_content/content_hash.hpp"

#include <initializer_list>

#include "qn_content/tables.hpp"
#include "qn_content/towns.hpp"

namespace qn_content {

namespace {

struct Hasher {
  uint64_t h = CONTENT_HASH_START;

  void byte(uint8_t b) { h = hash_bytes(qn_util::ByteView(&b, 1), h); }
  void put(std::initializer_list<uint8_t> v) { h = hash_bytes(qn_util::ByteView(v.begin(), v.size()), h); }
  void bytes(qn_util::ByteView v) { h = hash_bytes(v, h); }
  // Counts go in as four bytes, lowest first, ahead of variable-length parts so that neighbouring
  // parts cannot run into one another.
  void length(size_t count) {
    const auto v = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The leading 1 or 0 keeps a room exit and a coded exit with equal bytes apart; an empty doorway
  // is the single byte 2.
  void exit(const RoomExit& e) {
    if (e.is_room()) {
      put({1, e.room, e.page});
    } else {
      put({0, e.code, 0});
    }
  }

  // The rooms' raw exit and door bytes and their extra byte stay out: they follow from the
  // rest or change nothing the engine does.
  void area(uint8_t group, const StaticArea& a) {
    byte(0xA5);
    byte(group);
    put({a.world, a.set});
    bytes(qn_util::as_bytes(a.name));
    length(a.rooms.size());
    for (const StaticRoom& r : a.rooms) {
      put({r.world, r.map});
      length(r.sideview.size());
      bytes(r.sideview);
      length(r.enemies.size());
      bytes(r.enemies);
      for (const RoomExit& e : r.exits) exit(e);
      for (const auto& d : r.doorways) {
        if (d) {
          exit(*d);
        } else {
          byte(2);
        }
      }
    }
    for (const StaticZiva& z : a.links) put({z.map, static_cast<uint8_t>(z.door ? 1 : 0), z.index, z.room, z.page});
    // An entrance's target byte is not hashed: the plan computes the location bytes.
    for (const CompiledEntrance& e : a.entrances) put({e.region, e.row, e.col, e.tile, e.room, e.page});
    for (const TalkerRecord& t : a.talkers) put({t.room, t.person, t.message});
    for (const TileEdit& t : a.tile_edits) put({t.region, t.row, t.col, t.tile});
    for (const ByteSpan& m : a.messages) {
      length(m.size());
      bytes(m);
    }
  }
};

}  // namespace

uint64_t content_hash(const TableSet& tables) {
  Hasher hasher;
  for (const GroupInfo& g : GROUPS)
    for (const StaticArea& a : tables.groups[g.id]) hasher.area(g.id, a);
  hasher.bytes(identity_bytes());
  return hasher.h;
}

uint64_t content_hash() {
  static const uint64_t hash = content_hash(shipped_tables());
  return hash;
}

}  // namespace qn_content
