#pragma once
// Values by frame in a sorted flat list with storage reserved up front. The rollback
// session's maps (predictions, checksums) are small and bounded, and they change on most
// ticks: a node-based map would allocate on every insertion.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qn_net {

template <class V>
class FrameMap {
 public:
  using Entry = std::pair<uint32_t, V>;

  void reserve(size_t entries) { entries_.reserve(entries); }

  // Inserts or replaces.
  void set(uint32_t frame, V value) {
    auto it = lower(frame);
    if (it != entries_.end() && it->first == frame) it->second = std::move(value);
    else entries_.insert(it, Entry{frame, std::move(value)});
  }
  const V* find(uint32_t frame) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), frame,
                               [](const Entry& e, uint32_t f) { return e.first < f; });
    return it != entries_.end() && it->first == frame ? &it->second : nullptr;
  }
  bool contains(uint32_t frame) const { return find(frame) != nullptr; }
  // Removes the frame's value and returns it.
  std::optional<V> take(uint32_t frame) {
    auto it = lower(frame);
    if (it == entries_.end() || it->first != frame) return std::nullopt;
    V v = std::move(it->second);
    entries_.erase(it);
    return v;
  }
  void erase_below(uint32_t frame) { entries_.erase(entries_.begin(), lower(frame)); }
  void erase_from(uint32_t frame) { entries_.erase(lower(frame), entries_.end()); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  typename std::vector<Entry>::iterator lower(uint32_t frame) {
    return std::lower_bound(entries_.begin(), entries_.end(), frame,
                            [](const Entry& e, uint32_t f) { return e.first < f; });
  }

  std::vector<Entry> entries_;
};

}  // namespace qn_net
