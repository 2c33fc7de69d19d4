/*
 * Checks the dialog of a written image against the world it claims to describe. check_hints reads
 * the message tables back from the input and the output and stops if they are identical. Otherwise
 * it decodes each changed message and reports bytes outside the font, layout errors and a packed
 * table that is too large. When the world checks logic, it reads each hint slot, quest giver,
 * trainer door and town sign as one-line text, extracts the item and place it names, and reports
 * any that no location of the final world bears out. hints_footprint lists the byte ranges the
 * hints writer may touch.
 */
#include "qn_rando_testkit/check_hints.hpp"

#include <algorithm>
#include <optional>

#include "qn_rando/hints.hpp"
#include "qn_rando/rom.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/world.hpp"

namespace qn_rando_testkit {

namespace {

namespace hints = qn_rando::hints;
namespace text = qn_rando::text;
using qn_rando::world::ItemLoc;
using qn_rando::world::LocKey;
using qn_rando::world::SpotKind;
using qn_rando::world::World;
using qn_util::Bytes;

// The dialog font read backwards; a byte outside it gives nothing.
std::optional<std::string> decode(const Bytes& message) {
  std::string out;
  for (uint8_t b : message) {
    // Decoding stops at the first end glyph, so any bytes after it are never read.
    if (b == text::GLYPH_END) return out;
    if (b >= 0xD0 && b <= 0xD9) {
      out += static_cast<char>('0' + (b - 0xD0));
    } else if (b >= 0xDA && b <= 0xF3) {
      out += static_cast<char>('A' + (b - 0xDA));
    } else {
      static constexpr std::pair<uint8_t, char> kOthers[] = {{0xF4, ' '}, {0x36, '!'}, {0x32, '*'}, {0x9C, ','},
                                                             {0xF6, '-'}, {0xCF, '.'}, {0xCE, '/'}, {0x34, '?'},
                                                             {0xFD, '\n'}, {0xFE, '~'}};
      // A linear search over the small table; a byte in neither numeric range nor the table makes
      // the whole message unreadable.
      auto it = std::find_if(std::begin(kOthers), std::end(kOthers), [&](const auto& p) { return p.first == b; });
      if (it == std::end(kOthers)) return std::nullopt;
      out += it->second;
    }
  }
  return std::nullopt;  // no terminator
}

// Newlines become spaces, so text that wraps across box lines can be matched by substring and
// quoted on one line in a report.
std::string one_line(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The longest item name in the text.
std::optional<uint8_t> named_item(std::string_view t) {
  std::optional<uint8_t> best;
  size_t best_len = 0;
  // Every id from 0 to 36 is tried. Only a strictly longer name replaces the best, so a short name
  // inside a longer one loses, and a tie keeps the lower id.
  for (uint8_t v = 0; v <= 36; ++v) {
    const std::string_view n = hints::dialog_item_name(qn_rando::world::ItemId{v});
    if (!n.empty() && n.size() > best_len && contains(t, n)) {
      best = v;
      best_len = n.size();
    }
  }
  return best;
}

// The palace number a player reads off an entrance: the place it stands on.
std::optional<uint8_t> palace_at(const qn_rando::world::Spot& s) {
  static constexpr std::array<std::array<uint8_t, 3>, 7> kEntrances = {
      {{0, 52, 1}, {0, 53, 2}, {0, 54, 3}, {3, 52, 4}, {2, 52, 5}, {2, 53, 6}, {2, 54, 7}}};
  for (const auto& e : kEntrances)
    if (s.continent == e[0] && s.slot == e[1]) return e[2];
  return std::nullopt;
}

// What a helpful hint says of its item's place.
struct Claim {
  std::optional<uint8_t> region;
  enum class Kind { Any, Town, Palace, Outside } kind = Kind::Any;
  std::optional<uint8_t> town, palace;
};

// Later matches override earlier ones: the region is the last listed region found, and a PALACE
// check runs last, so a text naming both a town and a palace claims a palace. For example,
// "SOMEONE IN ... PALACE 3" gives kind Palace with palace 3.
Claim read_claim(std::string_view t) {
  Claim c;
  for (uint8_t r = 0; r < hints::REGION_NAMES.size(); ++r)
    if (contains(t, hints::REGION_NAMES[r])) c.region = r;
  for (uint8_t k = 0; k < hints::TOWN_NAMES.size(); ++k)
    if (contains(t, std::string(hints::TOWN_NAMES[k]) + " ") || contains(t, std::string(hints::TOWN_NAMES[k]) + "."))
      c.kind = Claim::Kind::Town, c.town = k;
  if (contains(t, "SOMEONE IN") || contains(t, "A TOWN OF")) c.kind = Claim::Kind::Town;
  if (contains(t, "LIES OUT IN") || contains(t, "SEARCH")) c.kind = Claim::Kind::Outside;
  if (contains(t, "PALACE")) {
    c.kind = Claim::Kind::Palace;
    if (contains(t, "GILDED PALACE")) c.palace = 7;
    // A numbered palace found here overrides the value set from "GILDED PALACE".
    for (uint8_t p = 1; p <= 7; ++p)
      if (contains(t, "PALACE " + std::to_string(p))) c.palace = p;
  }
  return c;
}

// The region is checked first. A palace claim holds if either the entrance the spot stands on or
// the location key's own palace number matches.
bool satisfies(const World& w, const ItemLoc& l, const Claim& c) {
  const qn_rando::world::Spot& s = w.spots[l.spot];
  if (c.region && s.continent != *c.region) return false;
  switch (c.kind) {
    case Claim::Kind::Any:
      return true;
    case Claim::Kind::Outside:
      return l.key.tag == LocKey::Overworld;
    case Claim::Kind::Town:
      return l.key.tag == LocKey::TownLoc && (!c.town || s.kind == SpotKind::town(*c.town));
    case Claim::Kind::Palace:
      return l.key.tag == LocKey::PalaceItem && (!c.palace || palace_at(s) == c.palace || l.key.a == *c.palace);
  }
  return false;
}

// Some location of the world holds the item and fits the claim.
bool held(const World& w, uint8_t item, const Claim& c) {
  return std::any_of(w.locs.begin(), w.locs.end(), [&](const ItemLoc& l) {
    // The spot index is bounds-checked before satisfies, which indexes w.spots without checking.
    return l.item.value == item && l.spot < w.spots.size() && satisfies(w, l, c);
  });
}

// Only the town location with this key is checked; a world without that key yields false.
bool held_at(const World& w, uint8_t item, uint8_t town_key) {
  const ItemLoc* l = w.loc(LocKey::town(town_key));
  return l != nullptr && l->item.value == item;
}

}  // namespace

// The ranges are [start, end): two bytes for each wall tile, routine and draw address, one byte
// for each flag, and HASH_TILE_COUNT bytes of heading tiles.
std::vector<qn_rando::rom::BankRange> hints_footprint() {
  std::vector<qn_rando::rom::BankRange> fp = qn_rando::rom::claimed_ranges(qn_rando::rom::Owner::pool("hints"));
  for (const hints::WallTiles& w : hints::WALKTHROUGH_WALLS) fp.push_back({w.bank, w.addr, w.addr + 2u});
  for (const hints::JarSites& s : hints::JAR_SITES) {
    for (const auto& list : {s.routines, s.draws})
      for (uint16_t at : list) fp.push_back({s.bank, at, at + 2u});
    for (uint16_t at : s.flags) fp.push_back({s.bank, at, at + 1u});
  }
  fp.push_back({hints::HEADING_BANK, hints::HEADING_TILES, hints::HEADING_TILES + uint32_t{hints::HASH_TILE_COUNT}});
  return fp;
}

void check_hints(std::vector<std::string>& problems, const qn_rando::rom::Rom& input, const qn_rando::Output& out,
                 const qn_rando::State& final_state) {
  auto written = qn_rando::rom::Rom::from_body(out.body);
  if (!written) return;
  auto before = text::read_vanilla_messages(input);
  auto after = text::read_vanilla_messages(*written);
  // An unreadable input table adds no problem; only a readable input with an unreadable output is
  // reported.
  if (!before || !after) {
    if (before && !after) problems.push_back("the written dialog table does not read back: " + after.error().message());
    return;
  }
  if (*before == *after) return;
  // The whole table is packed, unchanged messages included, and compared with the dialog block
  // size.
  const size_t packed = text::TextTable{*after, false}.pack().block.size();
  if (packed > text::BLOCK_SIZE) problems.push_back("the dialog packs to " + std::to_string(packed) + " bytes");

  // Unchanged messages keep no text, so every later check skips them through text_of or texts[m].
  std::vector<std::optional<std::string>> texts(after->size());
  for (size_t m = 0; m < after->size(); ++m) {
    if ((*after)[m] == (*before)[m]) continue;
    texts[m] = decode((*after)[m]);
    if (!texts[m]) {
      problems.push_back("message " + std::to_string(m) + " has a byte outside the dialog font");
      continue;
    }
    if (auto ok = text::validate_dialog(*texts[m], text::BOX_LINES); !ok)
      problems.push_back("message " + std::to_string(m) + ": " + ok.error().message());
  }

  const World& w = final_state.world;
  if (!w.check_logic) return;
  const auto text_of = [&](uint8_t m) { return texts[m] ? std::optional<std::string>(one_line(*texts[m])) : std::nullopt; };
  const auto report = [&](uint8_t m, const std::string& what, const std::string& t) {
    problems.push_back(what + " (message " + std::to_string(m) + ") says \"" + t + "\", which the world does not hold");
  };

  for (const hints::HintSlot& slot : hints::HINT_SLOTS) {
    const std::optional<std::string> t = text_of(slot.message);
    if (!t) continue;
    if (std::find(hints::FILLER_TEXTS.begin(), hints::FILLER_TEXTS.end(), *t) != hints::FILLER_TEXTS.end()) continue;
    std::optional<uint8_t> item;
    // The last helpful item found in the text is taken. A text naming none, or none the claim
    // fits, is reported.
    for (uint8_t i = 0; i < hints::HELPFUL_ITEMS.size(); ++i)
      if (contains(*t, hints::HELPFUL_ITEMS[i])) item = i;
    if (!item || !held(w, *item, read_claim(*t))) report(slot.message, std::string(slot.place), *t);
  }
  for (const hints::QuestGiver& q : hints::QUEST_GIVERS) {
    std::optional<std::string> t = text_of(q.message);
    if (!t) continue;
    const std::string said = *t;
    // The request prefix is stripped so an item named in the request is not mistaken for the
    // reward; the report still quotes the whole message.
    if (t->starts_with(q.request)) t->erase(0, q.request.size());
    const std::optional<uint8_t> item = named_item(*t);
    // Item ids above 27 must be offered with " LEARN " and lower ids without it. For example, id
    // 30 without LEARN fails, and id 5 with it fails.
    const bool verb_right = !item || contains(*t, " LEARN ") == (*item > 27);
    if (!item || !verb_right || !held_at(w, *item, q.town)) report(q.message, "a quest giver", said);
  }
  for (const hints::TeacherDoor& d : hints::TEACHER_DOORS) {
    const std::optional<std::string> t = text_of(d.message);
    if (!t) continue;
    const std::optional<uint8_t> item = named_item(*t);
    // The door of town 3 checks town location 12; every other door checks 13.
    const uint8_t key = d.town == 3 ? 12 : 13;
    if (!item || !held_at(w, *item, key)) report(d.message, "a trainer's door", *t);
  }
  for (uint8_t town = 0; town < hints::SIGN_MESSAGES.size(); ++town) {
    const uint8_t m = hints::SIGN_MESSAGES[town];
    if (!texts[m]) continue;
    const std::string head = std::string(hints::TOWN_NAMES[town]) + "\nWIZARD HAS\n";
    // A sign not starting with its town header yields an empty name, so named_item finds nothing
    // and the sign is reported.
    const std::string name = texts[m]->starts_with(head) ? one_line(texts[m]->substr(head.size())) : "";
    const std::optional<uint8_t> item = named_item(name);
    // Requiring the exact dialog name rejects signs with extra words around the item.
    if (!item || hints::dialog_item_name(qn_rando::world::ItemId{*item}) != name || !held_at(w, *item, town))
      report(m, "a town sign", one_line(*texts[m]));
  }
}

}  // namespace qn_rando_testkit
