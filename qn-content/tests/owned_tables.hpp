#pragma once
// A deep copy of the built-in tables that a test may change: every span of the copy points
// into storage the copy owns, so one byte, one exit or one area can be altered and the
// checks and the hash run over the result.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "qn_content/tables.hpp"
#include "qn_util/bytes.hpp"

namespace qn_content::testing {

struct OwnedTables {
  std::deque<qn_util::Bytes> bytes;
  std::deque<std::vector<StaticRoom>> rooms;
  std::deque<std::vector<StaticZiva>> links;
  std::deque<std::vector<CompiledEntrance>> entrances;
  std::array<std::vector<StaticArea>, GROUP_COUNT> groups;

  OwnedTables() {
    const TableSet& shipped = shipped_tables();
    for (size_t g = 0; g < GROUP_COUNT; ++g)
      for (const StaticArea& a : shipped.groups[g]) {
        StaticArea copy = a;
        auto& rs = rooms.emplace_back(a.rooms.begin(), a.rooms.end());
        for (StaticRoom& r : rs) {
          r.sideview = own(r.sideview);
          r.enemies = own(r.enemies);
        }
        copy.rooms = rs;
        copy.links = links.emplace_back(a.links.begin(), a.links.end());
        copy.entrances = entrances.emplace_back(a.entrances.begin(), a.entrances.end());
        groups[g].push_back(copy);
      }
  }

  ByteSpan own(ByteSpan b) { return bytes.emplace_back(b.begin(), b.end()); }

  StaticArea& area(std::string_view name) {
    for (auto& g : groups)
      for (StaticArea& a : g)
        if (a.name == name) return a;
    throw std::runtime_error("no area " + std::string(name));
  }
  StaticRoom& room(std::string_view name, size_t index) {
    return const_cast<StaticRoom&>(area(name).rooms[index]);
  }
  StaticZiva& link(std::string_view name, size_t index) { return const_cast<StaticZiva&>(area(name).links[index]); }
  CompiledEntrance& entrance(std::string_view name, size_t index) {
    return const_cast<CompiledEntrance&>(area(name).entrances[index]);
  }
  // The room's side-view or enemy bytes, to change in place.
  uint8_t* sideview(std::string_view name, size_t index) { return const_cast<uint8_t*>(room(name, index).sideview.data()); }
  void set_sideview(std::string_view name, size_t index, qn_util::Bytes b) {
    room(name, index).sideview = bytes.emplace_back(std::move(b));
  }
  void set_enemies(std::string_view name, size_t index, qn_util::Bytes b) {
    room(name, index).enemies = bytes.emplace_back(std::move(b));
  }

  TableSet view() const {
    TableSet t;
    for (size_t g = 0; g < GROUP_COUNT; ++g) t.groups[g] = groups[g];
    return t;
  }
};

}  // namespace qn_content::testing
