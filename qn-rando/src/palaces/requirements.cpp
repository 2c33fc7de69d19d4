// Palace locations and their requirements for the world model.

#include "qn_rando/palaces/requirements.hpp"

#include <algorithm>
#include <bit>

#include "qn_rando/rom.hpp"

namespace qn_rando::palaces {

namespace {

using world::ItemId;
using world::ItemLoc;
using world::LocKey;
using world::Requirement;

constexpr uint8_t kFlagByteSmallItem = 18;  // an item room without an item byte holds this

// Falls back to room 0 when no room has the entrance role, so searches always have a start.
Index entrance_of(const std::vector<Placed>& rooms) {
  for (size_t i = 0; i < rooms.size(); ++i)
    if (rooms[i].room.role == Role::Entrance) return static_cast<Index>(i);
  return 0;
}

std::optional<Index> first_of(const std::vector<Placed>& rooms, Role role) {
  for (size_t i = 0; i < rooms.size(); ++i)
    if (rooms[i].room.role == role) return static_cast<Index>(i);
  return std::nullopt;
}

// Whether the rooms whose needs (reflect aside) lie within `have` lead from the entrance to
// the target.
bool reaches(const std::vector<Placed>& rooms, Index target, uint16_t have, std::vector<bool>& seen,
             std::vector<Index>& queue) {
  // seen and queue are buffers the caller reuses across subsets, so they are reset here before
  // each search.
  seen.assign(rooms.size(), false);
  queue.clear();
  const Index start = entrance_of(rooms);
  // The entrance is entered without checking its own needs.
  seen[start] = true;
  queue.push_back(start);
  // queue grows while it is read, with head as the read cursor, so it works first-in first-out
  // without popping.
  for (size_t head = 0; head < queue.size(); ++head) {
    const Index at = queue[head];
    if (at == target) return true;
    for (const Link& l : rooms[at].links) {  // Dir order
      if (!l || *l >= rooms.size() || seen[*l]) continue;
      // Reflect is masked off so it never blocks a path; it only enters a requirement through an
      // extra, as for palace 4's boss.
      const uint16_t needs = rooms[*l].room.needs.bits & static_cast<uint16_t>(~Needs::REFLECT);
      if ((needs & ~have) != 0) continue;
      seen[*l] = true;
      queue.push_back(*l);
    }
  }
  return false;
}

// Either requirement suffices. The alternatives of both are kept side by side, and if one side is
// always met, the result is always met.
Requirement join(const Requirement& a, const Requirement& b) {
  if (a.trivially_true() || b.trivially_true()) return Requirement::always();
  Requirement r = a;
  r.alternatives.insert(r.alternatives.end(), b.alternatives.begin(), b.alternatives.end());
  return r;
}

}  // namespace

// Each set bit adds its item, and all the items are needed together. Bits outside the table add
// nothing.
Requirement needs_requirement(Needs needs) {
  static constexpr std::pair<uint16_t, ItemId> kItems[] = {
      {Needs::JUMP, ItemId::Jump},         {Needs::FAIRY, ItemId::Fairy},   {Needs::GLOVE, ItemId::Glove},
      {Needs::DOWNSTAB, ItemId::Downstab}, {Needs::UPSTAB, ItemId::Upstab}, {Needs::REFLECT, ItemId::Reflect},
      {Needs::KEY, ItemId::MagicKey},
  };
  std::vector<ItemId> items;
  for (const auto& [bit, item] : kItems)
    if (needs.has(bit)) items.push_back(item);
  return Requirement::all(items);
}

// Finds the smallest sets of needs that open a path from the entrance to the target. Each such
// set, with extra added, becomes one alternative.
Requirement ways_to(const std::vector<Placed>& rooms, Index target, Needs extra) {
  uint16_t all = 0;
  for (const Placed& p : rooms) all |= p.room.needs.bits;
  // Only bits that some room needs are tried. With n such bits, 2^n subsets are built; for
  // example, three bits give eight.
  std::vector<uint16_t> singles;
  for (uint16_t bit = 1; bit != 0; bit = static_cast<uint16_t>(bit << 1))
    if (all & bit) singles.push_back(bit);
  std::vector<uint16_t> subsets;
  for (uint32_t j = 0; j < (1u << singles.size()); ++j) {
    uint16_t s = 0;
    for (size_t k = 0; k < singles.size(); ++k)
      if (j & (1u << k)) s |= singles[k];
    subsets.push_back(s);
  }
  // Ordering by size, then by value, tests smaller sets first, so every smaller set that could
  // cover a given set has already been judged when that set comes up.
  std::stable_sort(subsets.begin(), subsets.end(), [](uint16_t a, uint16_t b) {
    return std::pair{std::popcount(a), a} < std::pair{std::popcount(b), b};
  });

  std::vector<uint16_t> accepted;
  std::vector<bool> seen;
  std::vector<Index> queue;
  for (const uint16_t s : subsets) {
    // A set containing an accepted set is skipped, so only minimal sets survive. Example with JUMP
    // and GLOVE in use: the empty set fails, JUMP reaches, GLOVE fails, and JUMP plus GLOVE is
    // skipped, leaving JUMP alone. Reflect is never accepted, since reaches ignores it and the
    // same set without it is always tested first.
    if (std::any_of(accepted.begin(), accepted.end(), [&](uint16_t a) { return (a & ~s) == 0; })) continue;
    if (target < rooms.size() && reaches(rooms, target, s, seen, queue)) accepted.push_back(s);
  }
  // An unreachable or out-of-range target can never be met.
  if (accepted.empty()) return Requirement::never();
  Requirement out = needs_requirement(Needs{static_cast<uint16_t>(accepted.front() | extra.bits)});
  for (size_t i = 1; i < accepted.size(); ++i)
    out = join(out, needs_requirement(Needs{static_cast<uint16_t>(accepted[i] | extra.bits)}));
  return out;
}

// Replaces the palace's locations in the world with one location per item room. It then adds a
// boss event for palaces up to 6, or Stormwing and final-boss events for higher palaces. base, the
// union of every room's needs without reflect, is used where no path search applies.
void update_world(world::World& w, const rom::Rom& rom, const Layout& layout, bool vanilla_style,
                  const std::vector<std::optional<uint32_t>>& item_offsets) {
  const uint8_t p = layout.palace;
  uint16_t all = 0;
  for (const Placed& r : layout.rooms) all |= r.room.needs.bits;
  const Requirement base = needs_requirement(Needs{static_cast<uint16_t>(all & ~Needs::REFLECT)});
  const Requirement base_thunder = Requirement::and_(base, Requirement::item(ItemId::Thunder));

  const auto spot = std::find_if(w.spots.begin(), w.spots.end(), [&](const world::Spot& s) {
    return s.kind.tag == world::SpotKind::Palace && s.kind.payload == p;
  });
  // Without a world spot for this palace, the world is left unchanged.
  if (spot == w.spots.end()) return;
  const size_t spot_index = static_cast<size_t>(spot - w.spots.begin());

  // Vanilla-based palaces keep what the world already says about them.
  const auto reused = [&](const LocKey& key) -> std::optional<Requirement> {
    if (!vanilla_style) return std::nullopt;
    const ItemLoc* l = w.loc(key);
    return l ? std::optional<Requirement>(l->requirement) : std::nullopt;
  };
  // Events carry no item byte and are always marked required.
  const auto event = [&](std::string name, LocKey key, Requirement r) {
    ItemLoc l;
    l.name = std::move(name);
    l.requirement = std::move(r);
    l.site = world::ItemSite::no_byte();
    l.spot = spot_index;
    l.required = true;
    l.key = key;
    l.loc_class = world::LocClass::Event;
    return l;
  };

  std::vector<ItemLoc> locs;
  uint8_t k = 0;
  for (size_t i = 0; i < layout.rooms.size(); ++i) {
    if (layout.rooms[i].room.role != Role::Item) continue;
    ItemLoc l;
    // The first item room is unnumbered and later ones count from 2, so the third is named "Item
    // Room 3".
    l.name = "Palace " + std::to_string(p) + " Item Room" + (k == 0 ? "" : " " + std::to_string(k + 1));
    l.requirement = reused(LocKey::palace_item(p, 0)).value_or(ways_to(layout.rooms, static_cast<Index>(i), Needs{}));
    const std::optional<uint32_t> at = i < item_offsets.size() ? item_offsets[i] : std::nullopt;
    // Without an offset, or when the read fails, the item comes from the small-item byte.
    uint8_t byte = kFlagByteSmallItem;
    if (at)
      if (const RandoResult<uint8_t> b = rom.read(*at)) byte = *b;
    l.item = l.vanilla_item = ItemId::from_byte(byte).value_or(ItemId::None);
    l.site = at ? world::ItemSite::at({*at}) : world::ItemSite::no_byte();
    l.spot = spot_index;
    l.required = true;
    l.key = LocKey::palace_item(p, k);
    l.loc_class = world::LocClass::PalaceItem;
    locs.push_back(std::move(l));
    ++k;
  }

  if (p <= 6) {
    Requirement boss = base;
    if (const auto r = reused(LocKey::palace_boss(p)))
      boss = *r;
    else if (const auto b = first_of(layout.rooms, Role::Boss))
      boss = ways_to(layout.rooms, *b, Needs{p == 4 ? Needs::REFLECT : uint16_t{0}});
    locs.push_back(event("Palace " + std::to_string(p) + " Boss", LocKey::palace_boss(p), std::move(boss)));
  } else {
    const std::optional<Index> storm = first_of(layout.rooms, Role::Stormwing);
    const std::optional<Index> boss = first_of(layout.rooms, Role::Boss);
    Requirement storm_req = base_thunder, final_req = base_thunder;
    if (vanilla_style) {
      storm_req = reused(LocKey::stormwing()).value_or(base_thunder);
      final_req = reused(LocKey::final_boss()).value_or(base_thunder);
    } else {
      if (storm)
        storm_req = Requirement::and_(ways_to(layout.rooms, *storm, Needs{}), Requirement::item(ItemId::Thunder));
      final_req = boss ? ways_to(layout.rooms, *boss, Needs{}) : base;
      // The final boss also needs Thunder when reachable_from, called with the entrance and the
      // Stormwing room, marks the boss room false.
      if (storm && boss && layout.reachable_from(entrance_of(layout.rooms), *storm)[*boss] == false)
        final_req = Requirement::and_(final_req, Requirement::item(ItemId::Thunder));
    }
    if (storm) locs.push_back(event("Stormwing", LocKey::stormwing(), std::move(storm_req)));
    // Dark Tovan is always added; Stormwing is added only when the layout has its room.
    locs.push_back(event("Dark Tovan", LocKey::final_boss(), std::move(final_req)));
  }
  w.set_palace_locations(p, std::move(locs));
}

}  // namespace qn_rando::palaces
