/*
 * Defines item identities and a requirement algebra kept in disjunctive form. A Requirement is a
 * list of alternatives, and each alternative is a list of tokens that must all hold. So and_
 * multiplies the alternatives out, and either concatenates them. holds tests a requirement against
 * an item bitmask, a magic container count and the per-spell costs, and the solver calls it for
 * spots, links and locations. World's mutators find locations through LocKey::matches, edit those
 * locations and the links between spots, and keep each location's spot index pointing into spots.
 */
#include "qn_rando/world.hpp"

#include <algorithm>

namespace qn_rando::world {

namespace {

// Indexed by item byte. name() reads it only after valid_item_byte passes, so the two empty
// entries are never returned.
constexpr std::array<std::string_view, 37> kItemNames = {
    "Candle",          "Glove",           "Raft",        "Boots",          "Flute",          "Cross",
    "Hammer",          "Magic Key",       "Small Key",   "",               "P-Bag (50)",     "P-Bag (100)",
    "P-Bag (200)",     "P-Bag (500)",     "Magic Container", "Heart Container", "Blue Jar", "Red Jar",
    "1-Up",            "Child",           "Trophy",      "Medicine",       "",               "Upstab",
    "Downstab",        "Pellam's Note",   "Mirror",      "Water",          "Shield",         "Jump",
    "Life",            "Fairy",           "Fire",        "Reflect",        "Spell",          "Thunder",
    "Dash",
};

// Bytes 0-36 name items, except 9 and 22; from_byte and name() share this test.
bool valid_item_byte(uint8_t b) { return b <= 36 && b != 9 && b != 22; }

// Disjunction: the left side's alternatives, then the right side's.
Requirement either(const Requirement& a, const Requirement& b) {
  // An empty alternative in a already makes the union always met, so b adds nothing.
  if (a.trivially_true()) return Requirement::always();
  Requirement r = a;
  r.alternatives.insert(r.alternatives.end(), b.alternatives.begin(), b.alternatives.end());
  return r;
}

}  // namespace

std::optional<ItemId> ItemId::from_byte(uint8_t b) {
  if (!valid_item_byte(b)) return std::nullopt;
  return ItemId{b};
}

std::string_view ItemId::name() const { return valid_item_byte(value) ? kItemNames[value] : "?"; }

// A single alternative holding one HAVE token.
Requirement Requirement::item(ItemId i) { return {{{Token::have(i)}}}; }

Requirement Requirement::containers(uint8_t n) {
  // Zero containers is always met, so no token is stored.
  if (n == 0) return always();
  return {{{Token{Token::CONTAINERS, n}}}};
}

Requirement Requirement::never() { return {{{Token{Token::NEVER, 0}}}}; }

Requirement Requirement::all(std::span<const ItemId> items) {
  if (items.empty()) return always();
  Alternative alt;
  alt.reserve(items.size());
  for (ItemId i : items) alt.push_back(Token::have(i));
  return {{std::move(alt)}};
}

// Each item becomes its own one-token alternative. An empty span gives no alternatives, which
// holds and trivially_true treat as always met.
Requirement Requirement::any(std::span<const ItemId> items) {
  Requirement r;
  r.alternatives.reserve(items.size());
  for (ItemId i : items) r.alternatives.push_back({Token::have(i)});
  return r;
}

// Distributes: every alternative of a is joined with every alternative of b, and tokens already
// present are not repeated. For example, (Jump or Fairy) and Glove gives {Jump, Glove} and {Fairy,
// Glove}, that is 2 x 1 alternatives.
Requirement Requirement::and_(const Requirement& a, const Requirement& b) {
  if (a.trivially_true()) return b;
  if (b.trivially_true()) return a;
  Requirement r;
  r.alternatives.reserve(a.alternatives.size() * b.alternatives.size());
  for (const Alternative& x : a.alternatives) {
    for (const Alternative& y : b.alternatives) {
      Alternative merged = x;
      for (const Token& t : y)
        if (std::find(merged.begin(), merged.end(), t) == merged.end()) merged.push_back(t);
      r.alternatives.push_back(std::move(merged));
    }
  }
  return r;
}

// An empty conjunction is met, so no alternatives at all, or any empty alternative, means always.
bool Requirement::trivially_true() const {
  return alternatives.empty() ||
         std::any_of(alternatives.begin(), alternatives.end(), [](const Alternative& a) { return a.empty(); });
}

// Appends the token to every alternative. On an always-met requirement, and_ returns the new token
// alone.
Requirement Requirement::with_hard(uint8_t kind, uint8_t value) const {
  return and_(*this, Requirement{{{Token{kind, value}}}});
}

// Removes the HAVE tokens of the listed items. An alternative left empty makes the result
// trivially true.
Requirement Requirement::without(std::span<const ItemId> items) const {
  Requirement r;
  r.alternatives.reserve(alternatives.size());
  for (const Alternative& alt : alternatives) {
    Alternative kept;
    for (const Token& t : alt) {
      const bool dropped =
          t.kind == Token::HAVE && std::find(items.begin(), items.end(), ItemId{t.value}) != items.end();
      if (!dropped) kept.push_back(t);
    }
    r.alternatives.push_back(std::move(kept));
  }
  return r;
}

// Collects the HAVE items of all alternatives, keeping duplicates.
std::vector<ItemId> Requirement::items() const {
  std::vector<ItemId> out;
  for (const Alternative& alt : alternatives)
    for (const Token& t : alt)
      if (t.kind == Token::HAVE) out.push_back(ItemId{t.value});
  return out;
}

bool Requirement::holds(uint64_t items, uint8_t magic, const std::array<uint8_t, 8>& spell_costs) const {
  if (alternatives.empty()) return true;
  // Token kinds other than HAVE and CONTAINERS, NEVER among them, never hold.
  auto token_holds = [&](const Token& t) {
    switch (t.kind) {
      case Token::HAVE:
        if (t.value >= 64 || (items >> t.value & 1) == 0) return false;
        // A spell also needs enough magic for its cost, indexed from Shield. With spell_costs {0,
        // 2, ...}, the spell one past Shield needs magic of at least 2. Dash is priced as Fire.
        if (t.value >= ItemId::Shield.value && t.value <= ItemId::Thunder.value)
          return magic >= spell_costs[t.value - ItemId::Shield.value];
        if (t.value == ItemId::Dash.value) return magic >= spell_costs[ItemId::Fire.value - ItemId::Shield.value];
        return true;
      case Token::CONTAINERS:
        // CONTAINERS compares its count against the magic container count.
        return magic >= t.value;
      default:
        return false;
    }
  };
  for (const Alternative& alt : alternatives)
    if (std::all_of(alt.begin(), alt.end(), token_holds)) return true;
  return false;
}

Requirement olvey_moat() {
  return either(Requirement::any({ItemId::Fairy, ItemId::PellamsNote}), Requirement::all({ItemId::Jump, ItemId::Dash}));
}

// Overworld and palace item keys compare both fields, town and palace boss keys compare only a,
// and any other tag matches on the tag alone.
bool LocKey::matches(const LocKey& other) const {
  if (tag != other.tag) return false;
  switch (tag) {
    case Overworld:
    case PalaceItem:
      return a == other.a && b == other.b;
    case TownLoc:
    case PalaceBoss:
      return a == other.a;
    default:
      return true;
  }
}

// Linear scan that returns the first matching location, or null.
ItemLoc* World::loc_mut(const LocKey& key) {
  for (ItemLoc& l : locs)
    if (l.key.matches(key)) return &l;
  return nullptr;
}

// Shares the scan by casting away const, then hands the result back as const.
const ItemLoc* World::loc(const LocKey& key) const { return const_cast<World*>(this)->loc_mut(key); }

// If the palace has no spot, nothing changes and new_locs is dropped. Otherwise the palace's item
// and boss locations are replaced by new_locs, each attached to the palace's spot. For palace 7
// the Stormwing and final boss events are replaced as well.
void World::set_palace_locations(uint8_t palace, std::vector<ItemLoc> new_locs) {
  const auto spot = std::find_if(spots.begin(), spots.end(), [&](const Spot& s) {
    return s.kind.tag == SpotKind::Palace && s.kind.payload == palace;
  });
  if (spot == spots.end()) return;
  const size_t spot_index = static_cast<size_t>(spot - spots.begin());
  std::erase_if(locs, [&](const ItemLoc& l) {
    const bool own = (l.key.tag == LocKey::PalaceItem || l.key.tag == LocKey::PalaceBoss) && l.key.a == palace;
    const bool finale = palace == 7 && (l.key.tag == LocKey::Stormwing || l.key.tag == LocKey::FinalBoss);
    return own || finale;
  });
  for (ItemLoc& l : new_locs) {
    l.spot = spot_index;
    locs.push_back(std::move(l));
  }
}

// Town k needs k + 1 magic containers when magic is on. For example, town 3 needs item byte 21 and
// containers(4).
void World::set_wizard_magic_requirements(bool magic) {
  // The item each town's wizard asks for; towns 0, 6 and 7 ask for nothing.
  constexpr std::array<uint8_t, 8> kQuestItem = {255, 20, 26, 21, 27, 19, 255, 255};
  for (uint8_t town = 0; town < 8; ++town) {
    ItemLoc* wizard = loc_mut(LocKey::town(town));
    if (!wizard) continue;
    const ItemId quest{kQuestItem[town]};
    Requirement r = quest.is_none() ? Requirement::always() : Requirement::item(quest);
    if (magic) r = Requirement::and_(r, Requirement::containers(static_cast<uint8_t>(town + 1)));
    wizard->requirement = std::move(r);
  }
}

void World::set_basement_containers(uint8_t n) {
  // Town key 15 is the basement location that add_town_locations adds.
  if (ItemLoc* basement = loc_mut(LocKey::town(15))) basement->requirement = Requirement::containers(n);
}

// Uses the first spot with each continent and slot. A missing slot, or a link that already exists
// in either direction, adds nothing. New links run both ways.
void World::ziva_slots(uint8_t continent, uint8_t slot_a, uint8_t slot_b, Requirement requirement) {
  auto find = [&](uint8_t slot) -> std::optional<size_t> {
    for (size_t i = 0; i < spots.size(); ++i)
      if (spots[i].continent == continent && spots[i].slot == slot) return i;
    return std::nullopt;
  };
  const std::optional<size_t> a = find(slot_a), b = find(slot_b);
  if (!a || !b) return;
  const bool joined = std::any_of(links.begin(), links.end(), [&](const Ziva& z) {
    return (z.a == *a && z.b == *b) || (z.a == *b && z.b == *a);
  });
  if (!joined) links.push_back(Ziva{std::move(requirement), *a, *b, false});
}

// Returns indices into locs, in locs order.
std::vector<size_t> World::locs_in(LocClass c) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < locs.size(); ++i)
    if (locs[i].loc_class == c) out.push_back(i);
  return out;
}

// In locs order, with duplicates kept.
std::vector<ItemId> World::placed_items() const {
  std::vector<ItemId> out;
  for (const ItemLoc& l : locs)
    if (!l.item.is_none()) out.push_back(l.item);
  return out;
}

}  // namespace qn_rando::world
