// Hint spots and the texts built from them. Every builder tries its wordings from the most
// to the least telling and ends with one that fits the dialog box whatever the name.

#include <algorithm>

#include "qn_rando/hints.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando::hints {

using world::ItemId;
using world::LocKey;

// Indexed by a spot's town index or by a Town value, through name_at.
const std::array<std::string_view, 9> TOWN_NAMES = {"TAMROW",  "HARNEL",     "OLVEY",      "KEMBRY", "DASTREL",
                                                    "VELMARK", "NEW ORVANE", "OLD ORVANE", "PELLAM"};
// Indexed by a spot's region, which spots_from_world takes from the spot's continent.
const std::array<std::string_view, 4> REGION_NAMES = {"THE WEST", "DARK MASSIF", "THE EAST", "MIST ISLE"};

namespace {

// Indexed by item byte; 9 and 22 name no item.
constexpr std::array<std::string_view, 37> kDialogNames = {
    "CANDLE",          "GLOVE",           "RAFT",     "BOOTS",     "FLUTE",     "CROSS",    "HAMMER",
    "MAGIC KEY",       "SMALL KEY",       "",         "P-BAG",     "P-BAG",     "P-BAG",    "P-BAG",
    "MAGIC CONTAINER", "HEART CONTAINER", "BLUE JAR", "RED JAR",   "1-UP DOLL", "CHILD",    "TROPHY",
    "MEDICINE",        "",                "UPSTAB",   "DOWNSTAB",  "PELLAMS NOTE", "MIRROR", "WATER",
    "SHIELD",          "JUMP",            "LIFE",     "FAIRY",     "FIRE",      "REFLECT",  "SPELL",
    "THUNDER",         "DASH"};

// PalaceByRegion, OutsideByRegion and TownByRegion name only a region; ByPlace names the exact
// town or palace.
enum class Group : uint8_t { PalaceByRegion, OutsideByRegion, TownByRegion, ByPlace };

std::span<const std::string_view> templates(Group g) {
  static constexpr std::array<std::string_view, 2> kPalace = {"A PALACE IN {REGION} HIDES THE {ITEM}.",
                                                              "THE {ITEM} SLEEPS IN A PALACE OF {REGION}."};
  static constexpr std::array<std::string_view, 2> kOutside = {"THE {ITEM} LIES OUT IN {REGION}.",
                                                               "SEARCH {REGION} FOR THE {ITEM}."};
  static constexpr std::array<std::string_view, 2> kTown = {"SOMEONE IN {REGION} HAS THE {ITEM}.",
                                                            "A TOWN OF {REGION} KEEPS THE {ITEM}."};
  static constexpr std::array<std::string_view, 3> kPlace = {
      "{PLACE} HOLDS THE {ITEM}.", "THE {ITEM} WAITS IN {PLACE}.", "SEEK THE {ITEM} IN {PLACE}."};
  // ByPlace, and any value outside the enum, fall through to kPlace after the switch.
  switch (g) {
    case Group::PalaceByRegion:
      return kPalace;
    case Group::OutsideByRegion:
      return kOutside;
    case Group::TownByRegion:
      return kTown;
    case Group::ByPlace:
      break;
  }
  return kPlace;
}

// Spots come from this library's own tables and worlds; an index past a table would be a
// defect, shown as the last name rather than read out of bounds.
template <size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, size_t i) {
  return names[std::min(i, N - 1)];
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is
  // never scanned again and the loop ends.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

// An empty result means the text does not fit the box, and callers then try their next wording.
std::optional<std::string> fit(std::string_view text) { return text::wrap(text, text::BOX_LINES); }

// The last resort of every builder: a name cut to one line always fits.
std::string first_line_of(std::string_view name) {
  // A name shorter than a line comes back whole.
  return std::string(name.substr(0, static_cast<size_t>(text::LINE_GLYPHS)));
}

// The palace an item room's hint names: the one whose place the entrance took, so that the
// hint matches the palace the player finds there.
uint8_t palace_index(const world::Spot& entrance, uint8_t palace) {
  const uint8_t c = entrance.continent, s = entrance.slot;
  // Continent 0 slots 52–54 give palaces 1–3, continent 2 slots 52–54 give 5–7, and continent 3
  // slot 52 gives 4. For example, continent 2 slot 53 gives 53 − 47 = 6.
  if (c == 0 && s >= 52 && s <= 54) return static_cast<uint8_t>(s - 51);
  if (c == 2 && s >= 52 && s <= 54) return static_cast<uint8_t>(s - 47);
  if (c == 3 && s == 52) return 4;
  return palace;
}

}  // namespace

std::string_view dialog_item_name(ItemId item) {
  // Bytes past the table give an empty name, just as bytes 9 and 22 do.
  return item.value < kDialogNames.size() ? kDialogNames[item.value] : std::string_view{};
}

std::vector<Spot> vanilla_spots() {
  static constexpr std::array<std::string_view, 8> kSpells = {"SHIELD", "JUMP",    "LIFE",  "FAIRY",
                                                              "FIRE",   "REFLECT", "SPELL", "THUNDER"};
  std::vector<Spot> spots;
  // 24 spots: the eight spells in the loop and the sixteen items below.
  spots.reserve(24);
  for (uint8_t t = 0; t < 8; ++t)
    spots.push_back({std::string(kSpells[t]), 0, t, true, static_cast<uint8_t>(t < 4 ? 0 : 2)});
  const Spot items[] = {
      {"DOWNSTAB", 1, 3, false, 0}, {"UPSTAB", 1, 5, false, 2},   {"CANDLE", 3, 1, false, 0},
      {"GLOVE", 3, 2, false, 0},    {"RAFT", 3, 3, false, 0},     {"BOOTS", 3, 4, false, 3},
      {"FLUTE", 3, 5, false, 2},    {"CROSS", 3, 6, false, 2},    {"HAMMER", 4, 0, false, 1},
      {"MAGIC KEY", 2, 7, false, 2}, {"TROPHY", 4, 0, false, 0},  {"MEDICINE", 4, 0, false, 0},
      {"CHILD", 4, 0, false, 3},    {"MIRROR", 2, 2, false, 0},   {"WATER", 2, 4, false, 2},
      {"PELLAMS NOTE", 2, 8, false, 0},
  };
  spots.insert(spots.end(), std::begin(items), std::end(items));
  return spots;
}

std::vector<Spot> spots_from_world(const world::World& w) {
  std::vector<Spot> spots;
  for (const world::ItemLoc& l : w.locs) {
    // Spots with no item, or whose spot index falls outside the world's spots, are skipped.
    if (l.item.is_none() || l.spot >= w.spots.size()) continue;
    // Boss rewards get no hint spot.
    if (l.key.tag == LocKey::PalaceBoss || l.key.tag == LocKey::Stormwing || l.key.tag == LocKey::FinalBoss) continue;
    const world::Spot& where = w.spots[l.spot];
    Spot s;
    s.name = std::string(dialog_item_name(l.item));
    // Bytes above 27 (SHIELD through DASH) are spells, so quest_hint_text says LEARN instead of
    // GET THE.
    s.learn = l.item.value > 27;
    s.region = where.continent;
    switch (l.key.tag) {
      case LocKey::Overworld:
        s.kind = 4;
        break;
      case LocKey::TownLoc: {
        // Wizards by town; then Olvey's table, Dastrel's fountain, the hermit's house, the
        // two sword trainers and New Orvane's tower and basement.
        const uint8_t p = l.key.a;
        struct Place {
          uint8_t kind, index;
        };
        static constexpr std::array<Place, 7> kOthers = {{{2, 2}, {2, 4}, {2, 8}, {1, 3}, {1, 5}, {2, 6}, {2, 6}}};
        // p ≤ 8 is checked first, so p − 9u never wraps. Values 9–15 pick from kOthers; for
        // example, p = 11 gives {2, 8}, the hermit's house in PELLAM. Anything past 15 falls back
        // to {1, 5}.
        const Place place = p <= 8 ? Place{0, p} : p - 9u < kOthers.size() ? kOthers[p - 9u] : Place{1, 5};
        s.kind = place.kind;
        s.index = place.index;
        break;
      }
      default:  // a palace's item room
        s.kind = 3;
        s.index = palace_index(where, l.key.a);
        break;
    }
    spots.push_back(std::move(s));
  }
  return spots;
}

std::string helpful_hint_text(rng::Rng& rng, uint8_t detail, const Spot& spot) {
  const std::string_view region = name_at(REGION_NAMES, spot.region);
  Group group;
  std::optional<std::string> place;
  // At detail 2, town kinds 0–2 are named by town. Palaces are named by number, with palace 7 as
  // the Gilded Palace. Overworld spots (kind 4), and every spot at other details, are named only
  // by region.
  if (detail == 2 && spot.kind <= 2) {
    group = Group::ByPlace;
    place = std::string(name_at(TOWN_NAMES, spot.index));
  } else if (detail == 2 && spot.kind != 4) {
    group = Group::ByPlace;
    place = spot.index == 7 ? "THE GILDED PALACE" : "PALACE " + std::to_string(spot.index);
  } else {
    group = spot.kind == 3 ? Group::PalaceByRegion : spot.kind == 4 ? Group::OutsideByRegion : Group::TownByRegion;
  }
  const std::span<const std::string_view> list = templates(group);
  const size_t h = list.size();
  // One random draw sets the first template, and the loop then tries each template once, wrapping
  // around. With h = 3 and p = 2, the order is 2, 0, 1.
  const auto p = static_cast<size_t>(rng.index(h));
  for (size_t k = 0; k < h; ++k) {
    std::string t(list[(p + k) % h]);
    replace_all(t, "{ITEM}", spot.name);
    replace_all(t, "{REGION}", region);
    replace_all(t, "{PLACE}", place ? std::string_view(*place) : region);
    if (auto wrapped = fit(t)) return *wrapped;
  }
  const std::string name = spot.name;
  // When no template fits, shorter fixed wordings are tried, ending with the bare name.
  for (const std::string& t : {"THE " + name + " IS IN " + std::string(region) + ".", name + ": " + std::string(region), name})
    if (auto wrapped = fit(t)) return *wrapped;
  return first_line_of(name);
}

std::string quest_hint_text(std::string_view request, const Spot& spot) {
  // Spells are learned, and other rewards are received.
  const std::string r(request), verb = spot.learn ? "LEARN" : "GET THE";
  // Wordings run from the full request down to the bare reward name.
  for (const std::string& t : {r + " AND " + verb + " " + spot.name + ".", r + ". REWARD: " + spot.name + ".",
                               "REWARD: " + spot.name + ".", spot.name})
    if (auto wrapped = fit(t)) return *wrapped;
  return first_line_of(spot.name);
}

std::string teacher_door_text(const Spot& spot) {
  // The full sentence first, then a shorter one, then the bare name.
  for (const std::string& t : {"THE DOOR IS SHUT. INSIDE, A KNIGHT OFFERS " + spot.name + ".",
                               "THE KNIGHT INSIDE OFFERS " + spot.name + ".", spot.name})
    if (auto wrapped = fit(t)) return *wrapped;
  return first_line_of(spot.name);
}

std::string town_sign_text(Town town, const Spot& spot) {
  // The item name gets two lines under the town name and "WIZARD HAS". If it needs more, it is cut
  // to its first line.
  const std::string lines = text::wrap(spot.name, 2).value_or(first_line_of(spot.name));
  return std::string(name_at(TOWN_NAMES, town)) + "\nWIZARD HAS\n" + lines;
}

}  // namespace qn_rando::hints
