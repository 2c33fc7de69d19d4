// Assumed-fill item placement. Each inner attempt starts from the world as the earlier steps
// left it, draws its start-item replacements, container adjustments and extras from the
// step's stream and fills from a stream of its own, so a failed fill costs the step stream
// nothing but those draws.

#include "qn_rando/items.hpp"

#include <algorithm>

#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_util/text.hpp"

namespace qn_rando::items {

using world::ItemId;
using world::ItemLoc;
using world::ItemSite;
using world::LocClass;
using world::LocKey;
using world::Requirement;
using world::World;

namespace {

// The number of inner attempts place makes before it gives up with a retry error.
constexpr uint32_t kAttempts = 24;
constexpr uint32_t kVanillaFixedBank = 0x1C000;
constexpr uint32_t kVanillaPrgEnd = 0x20000;

// filler draws from these with equal odds. All of them are small items, and value 8, also small,
// is never drawn.
constexpr std::array<uint8_t, 7> kFillers = {10, 11, 12, 13, 16, 17, 18};
// add_duplicates keeps those the world has placed, in this order, then caps the list and shuffles
// it.
constexpr std::array<ItemId, 6> kDuplicateCandidates = {ItemId::Glove,  ItemId::MagicKey, ItemId::Raft,
                                                        ItemId::Boots,  ItemId::Hammer,   ItemId::Flute};

// Sprite tiles of the items, copied into every pattern bank that draws them.
constexpr uint32_t kItemTiles = 0x7800;
constexpr uint32_t kItemTilesSize = 64;
// The 64 bytes at kItemTiles are copied to each of these CHR offsets whenever any item byte
// changes. apply skips the copy when the CHR ends before the last copy.
constexpr std::array<uint32_t, 7> kItemTileCopies = {0x9800, 0xB800, 0xD800, 0x13800, 0x15800, 0x17800, 0x19800};

// Only locations whose site lists byte offsets can be rewritten in the ROM. All other locations
// stay out of the fill groups and the writes.
bool has_byte(const ItemLoc& l) { return l.site.kind == ItemSite::Kind::Offsets; }

// Vanilla offsets from 0x1C000 to 0x1FFFF are moved to the same position in the ROM's last PRG
// bank, e.g. 0x1C010 becomes 0x10 bytes past prg.size() - PRG_BANK_SIZE. All other offsets pass
// through unchanged.
uint32_t moved(const rom::Rom& rom, uint32_t offset) {
  if (offset >= kVanillaFixedBank && offset < kVanillaPrgEnd)
    return offset - kVanillaFixedBank + static_cast<uint32_t>(rom.prg.size()) - rom::PRG_BANK_SIZE;
  return offset;
}

// Every location with an item byte that holds `item` gets a filler instead, first first.
void replace_everywhere(World& w, rng::Rng& rng, ItemId item) {
  // Each replacement draws one filler, so the number of draws equals the number of holders.
  for (;;) {
    const auto it = std::find_if(w.locs.begin(), w.locs.end(), [&](const ItemLoc& l) { return l.item == item && has_byte(l); });
    if (it == w.locs.end()) return;
    it->item = filler(rng);
  }
}

void add_to(world::Inventory& inv, ItemId item) {
  // Magic containers are counted and stop at 255. Other items with values below 64 set their bit,
  // and higher values are ignored.
  if (item == ItemId::MagicContainer) {
    if (inv.magic_containers < 255) ++inv.magic_containers;
  } else if (item.value < 64) {
    inv.items |= uint64_t{1} << item.value;
  }
}

// The quest-item places and wizards that give a quest item and need one.
std::vector<size_t> chain_locations(const World& w) {
  // A location qualifies when it is a wizard or quest-item place, holds a quest item, and its
  // requirement lists at least one quest item.
  std::vector<size_t> out;
  for (size_t i = 0; i < w.locs.size(); ++i) {
    const ItemLoc& l = w.locs[i];
    if (l.loc_class != LocClass::WizardSpell && l.loc_class != LocClass::QuestItemPlace) continue;
    if (!is_quest_item(l.item)) continue;
    const std::vector<ItemId> needs = l.requirement.items();
    if (std::any_of(needs.begin(), needs.end(), is_quest_item)) out.push_back(i);
  }
  return out;
}

void break_chains(World& w, rng::Rng& rng) {
  // The chain list is taken once, before any swap. A partner is any other location outside the
  // Event class holding a non-empty, non-quest item, whose site is a town script exactly when the
  // chain's site is.
  for (size_t c : chain_locations(w)) {
    const bool scripted = w.locs[c].site.kind == ItemSite::Kind::TownScript;
    std::vector<size_t> partners;
    for (size_t i = 0; i < w.locs.size(); ++i) {
      const ItemLoc& l = w.locs[i];
      if (i == c || is_quest_item(l.item) || l.item.is_none() || l.loc_class == LocClass::Event) continue;
      if ((l.site.kind == ItemSite::Kind::TownScript) != scripted) continue;
      partners.push_back(i);
    }
    rng.shuffle(partners);
    // With no partner the chain stays as it is, although the shuffle still consumes its draws.
    if (!partners.empty()) std::swap(w.locs[c].item, w.locs[partners[0]].item);
  }
}

// One inner attempt up to the beatability check.
RandoResult<Placement> attempt(Ctx& ctx, const Decisions& d, uint32_t n) {
  World& w = ctx.state.world;
  Placement out;
  // Tools 0 to 7 held from the start are taken out of the world, so no location gives a second
  // copy.
  for (uint8_t tool = 0; tool < 8; ++tool)
    if (w.start_inventory.has(ItemId{tool})) replace_everywhere(w, ctx.rng, ItemId{tool});

  const std::vector<ItemId> quests = start_quest_items(w, d.start_spell_items);
  out.quest_items = !quests.empty();
  for (ItemId q : quests) {
    add_to(w.start_inventory, q);
    replace_everywhere(w, ctx.rng, q);
    const auto byte = std::find_if(QUEST_BYTES.begin(), QUEST_BYTES.end(), [&](const QuestByte& b) { return b.item == q; });
    // Each quest item given at the start also gets its one-byte patch, with the file offset
    // converted to a PRG offset first.
    RandoResult<uint32_t> at = ctx.rom.prg_from_ines(byte->file_offset);
    if (!at) return qn_util::err(at.error());
    if (RandoStatus r = ctx.rom.write(*at, std::array<uint8_t, 1>{byte->value}); !r) return qn_util::err(r.error());
  }

  // The groups are taken before counts are adjusted and extras added, so the extras land in places
  // of these groups.
  const std::vector<Group> fill_groups = groups(w, d);
  out.group_count = fill_groups.size();

  std::vector<ItemId> extra;
  adjust_counts(w, ctx.rng, extra);
  for (ItemId t : missing_tools(w)) extra.push_back(t);
  for (ItemId item : extra) {
    // An extra goes to a random fill-group place that holds a small item. The list is rebuilt for
    // each extra, since the previous one took a slot, and only when it is empty does any byte
    // location holding a small item serve.
    std::vector<size_t> slots = minor_slots(w, fill_groups);
    if (slots.empty())
      for (size_t i = 0; i < w.locs.size(); ++i)
        if (has_byte(w.locs[i]) && is_small(w.locs[i].item)) slots.push_back(i);
    // An extra with no place at all is dropped and noted. place adds the dropped names to its
    // failure reason.
    if (slots.empty()) {
      out.notes.push_back("items: no room for an extra " + std::string(item.name()));
      out.dropped.push_back(item);
      continue;
    }
    w.locs[slots[ctx.rng.index(slots.size())]].item = item;
  }

  // The fill uses a stream derived from the attempt number, e.g. "fill#3" for the fourth attempt.
  // The fill's result is ignored because place checks whether the whole world can be beaten.
  rng::Rng fill_stream = ctx.rng.derive("fill#" + std::to_string(n));
  if (!fill_groups.empty()) (void)assumed_fill(w, fill_stream, fill_groups);
  // Chains are broken after the fill, using the step stream.
  if (ctx.flags.items.prevent_spell_item_chains) break_chains(w, ctx.rng);
  return out;
}

// The options that need another one on: each told as not applied, beside itself.
void tell_unmet_decisions(Ctx& ctx, const Decisions& d) {
  if (d.mix_asked && !d.mix)
    ctx.fell_short({"items.mix_overworld_and_palace_items"},
                   std::string("items: palace and overworld items not mixed: ") +
                       (!d.palace && !d.overworld ? "neither is shuffled"
                        : !d.palace               ? "the palace items are not shuffled"
                                                  : "the overworld's items are not shuffled"));
  if (d.pbag_asked && !d.overworld)
    ctx.fell_short({"items.include_pbag_caves"}, "items: P-bag caves not included: the overworld's items are not shuffled");
}

// Any item with a value up to Cross's value counts as a palace item.
bool is_palace_item(ItemId item) { return !item.is_none() && item.value <= ItemId::Cross.value; }

// The six palace items that lie outside the palaces other than by mixing, as "{item} at
// {place}", the names of all six that lie outside them for any reason, and the names of those
// the extras found no place for, which the game does not hold at all.
struct Outside {
  std::vector<std::string> displaced;
  std::vector<std::string> names;
  std::vector<std::string> left_out;
};

Outside palace_items_outside(const World& w, const Decisions& d, std::span<const ItemId> dropped) {
  // Places inside the single mixed group are where mixing itself may have put a palace item, so
  // only places outside that group count as displaced.
  std::vector<bool> mixed(w.locs.size(), false);
  if (d.mix)
    for (const Group& g : groups(w, d))
      for (size_t i : g) mixed[i] = true;
  Outside out;
  for (size_t i = 0; i < w.locs.size(); ++i) {
    const ItemLoc& l = w.locs[i];
    // A palace item in a PalaceItem location is in place. A palace item in any other location is
    // added to names.
    if (!is_palace_item(l.item) || l.loc_class == LocClass::PalaceItem) continue;
    out.names.emplace_back(l.item.name());
    if (!mixed[i]) out.displaced.push_back(std::string(l.item.name()) + " at " + l.name);
  }
  for (const ItemId item : dropped)
    if (is_palace_item(item)) out.left_out.emplace_back(item.name());
  return out;
}

// "a, b and c".
std::string listed(const std::vector<std::string>& parts) { return qn_util::text::join(parts, ", ", " and "); }

// Where the placement left palace items: told beside the item-room option, whose rooms were
// too few for them (those the extras found no place for are not in the game at all), and the
// palace step's claim that the palaces hold them, unmixed, is settled when mixing was drawn
// after all or an item lies outside them.
void tell_palace_items_outside(Ctx& ctx, const Decisions& d, const Outside& outside) {
  if (!outside.displaced.empty())
    ctx.fell_short({"palaces.item_rooms_per_palace"}, "items: palace items outside the palaces: " +
                                                          listed(outside.displaced) +
                                                          ": no item room of the palaces was left for them");
  if (!outside.left_out.empty())
    ctx.fell_short({"palaces.item_rooms_per_palace"},
                   "items: palace items left out of the game: " + listed(outside.left_out) +
                       ": no item room of the palaces, and no place holding a small item, was left for them");
  std::vector<std::string> why;
  if (d.mix) why.emplace_back("mixing with the overworld's was drawn at random");
  if (!outside.names.empty())
    why.push_back(listed(outside.names) + (outside.names.size() == 1 ? " lies" : " lie") + " outside them");
  if (!outside.left_out.empty())
    why.push_back(listed(outside.left_out) + (outside.left_out.size() == 1 ? " is" : " are") + " left out of the game");
  if (!why.empty()) palaces::settle_six_items_claim(ctx, listed(why));
}

// Containers the extras found no place for: the game holds fewer than the start's containers
// and the hero's maximum left for the world to give, told beside the options that set them.
void tell_containers_left_out(Ctx& ctx, std::span<const ItemId> dropped) {
  const auto tell = [&](ItemId container, std::initializer_list<std::string_view> options) {
    const auto n = static_cast<size_t>(std::count(dropped.begin(), dropped.end(), container));
    if (n == 0) return;
    ctx.fell_short(options, "items: " + std::to_string(n) + " " + std::string(container.name()) + (n == 1 ? "" : "s") +
                                " left out of the game: no place holding a small item was left for " +
                                (n == 1 ? "it" : "them"));
  };
  tell(ItemId::HeartContainer,
       {"start.heart_containers_min", "start.heart_containers_max", "start.max_heart_containers"});
  tell(ItemId::MagicContainer, {"start.magic_containers_min", "start.magic_containers_max"});
}

}  // namespace

// With start_spell_items, all five quest items are given at the start. Otherwise a town's quest
// item is given when that town's wizard holds an item valued at least Shield's and the start
// inventory already has that item.
std::vector<ItemId> start_quest_items(const World& w, bool start_spell_items) {
  if (start_spell_items) return {ItemId::Trophy, ItemId::Mirror, ItemId::Medicine, ItemId::Water, ItemId::Child};
  constexpr std::array<std::pair<uint8_t, ItemId>, 5> kWizards = {
      {{1, ItemId::Trophy}, {3, ItemId::Medicine}, {5, ItemId::Child}, {2, ItemId::Mirror}, {4, ItemId::Water}}};
  std::vector<ItemId> out;
  for (const auto& [town, quest] : kWizards) {
    const ItemLoc* wizard = w.loc(LocKey::town(town));
    if (wizard && wizard->item.value >= ItemId::Shield.value && !wizard->item.is_none() &&
        w.start_inventory.has(wizard->item))
      out.push_back(quest);
  }
  return out;
}

// Small items are values 8, 10 to 13 and 16 to 18.
bool is_small(ItemId item) {
  const uint8_t v = item.value;
  return v == 8 || (v >= 10 && v <= 13) || (v >= 16 && v <= 18);
}

// Heart containers are minor but not small. They fill leftover places after the majors, but are
// never taken as small-item slots for extras or duplicates.
bool is_minor(ItemId item) { return is_small(item) || item == ItemId::HeartContainer; }

bool is_quest_item(ItemId item) {
  return item == ItemId::Child || item == ItemId::Trophy || item == ItemId::Medicine || item == ItemId::Mirror ||
         item == ItemId::Water;
}

ItemId filler(rng::Rng& rng) { return ItemId{kFillers[rng.index(kFillers.size())]}; }

// The options are decided in this fixed order on ctx.rng. Mixing applies only when both shuffles
// are on, and point-bag caves only with the overworld shuffle; the asked values are kept so unmet
// requests can be reported.
Decisions resolve(Ctx& ctx) {
  const flags::ItemFlags& f = ctx.flags.items;
  const auto decide = [&](flags::Tri t) { return ctx.flags.decide(t, ctx.rng); };
  Decisions d;
  d.palace = decide(f.shuffle_palace_items);
  d.overworld = decide(f.shuffle_overworld_items);
  d.mix_asked = decide(f.mix_overworld_and_palace_items);
  d.mix = d.mix_asked && d.palace && d.overworld;
  d.pbag_asked = decide(f.include_pbag_caves);
  d.pbag = d.pbag_asked && d.overworld;
  d.spells = decide(f.include_spells);
  d.sword_techs = decide(f.include_sword_techs);
  d.quest_items = decide(f.include_quest_items);
  d.start_spell_items = decide(f.start_with_spell_items);
  d.pbag_amounts = decide(f.shuffle_pbag_amounts);
  d.extra_keys = decide(f.palaces_contain_extra_keys);
  return d;
}

// Only byte locations join a group. With mixing there is one group, palace places then overworld
// places; otherwise the palace and overworld groups are added only if shuffled, so the result may
// be empty.
std::vector<Group> groups(const World& w, const Decisions& d) {
  const auto with_bytes = [&](LocClass c) {
    Group g;
    for (size_t i : w.locs_in(c))
      if (has_byte(w.locs[i])) g.push_back(i);
    return g;
  };
  const Group palace = with_bytes(LocClass::PalaceItem);
  Group overworld = with_bytes(LocClass::Ordinary);
  if (d.pbag) {
    const Group caves = with_bytes(LocClass::PointBagCave);
    overworld.insert(overworld.end(), caves.begin(), caves.end());
  }
  std::vector<Group> out;
  if (d.mix) {
    Group both = palace;
    both.insert(both.end(), overworld.begin(), overworld.end());
    out.push_back(std::move(both));
    return out;
  }
  if (d.palace) out.push_back(palace);
  if (d.overworld) out.push_back(std::move(overworld));
  return out;
}

// Every group's places are emptied first, and their items are split into majors and per-group
// minors. Majors are placed from the back of a shuffled list, each assuming the unplaced majors
// are held: with A, B, C left, C goes where start items plus A and B reach. Minors then fill each
// group's empty places in random order.
bool assumed_fill(World& w, rng::Rng& rng, std::span<const Group> groups) {
  struct Major {
    ItemId item;
    size_t group;
  };
  std::vector<Major> majors;
  std::vector<std::vector<ItemId>> minors(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i : groups[g]) {
      const ItemId item = w.locs[i].item;
      w.locs[i].item = ItemId::None;
      if (item.is_none()) continue;
      if (is_minor(item))
        minors[g].push_back(item);
      else
        majors.push_back({item, g});
    }
  }
  rng.shuffle(majors);

  bool all_reachable = true;
  std::vector<size_t> candidates;
  while (!majors.empty()) {
    const Major m = majors.back();
    majors.pop_back();
    world::Inventory assumed = w.start_inventory;
    for (const Major& rest : majors) add_to(assumed, rest.item);
    const world::Reach reach = w.solve_from(assumed);
    candidates.clear();
    for (size_t i : groups[m.group])
      if (w.locs[i].item.is_none() && reach.taken[i]) candidates.push_back(i);
    // With no reachable empty place in the item's own group, it goes to any empty place there and
    // the fill reports failure. With no empty place at all, the item is dropped.
    if (candidates.empty()) {
      all_reachable = false;
      for (size_t i : groups[m.group])
        if (w.locs[i].item.is_none()) candidates.push_back(i);
      if (candidates.empty()) continue;
    }
    w.locs[candidates[rng.index(candidates.size())]].item = m.item;
  }

  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<size_t> empty;
    for (size_t i : groups[g])
      if (w.locs[i].item.is_none()) empty.push_back(i);
    rng.shuffle(empty);
    // Minors beyond the empty places are dropped, and places beyond the minors stay empty.
    for (size_t k = 0; k < empty.size() && k < minors[g].size(); ++k) w.locs[empty[k]].item = minors[g][k];
  }
  return all_reachable;
}

// A place listed in more than one group is counted once. Sorting makes the result independent of
// the groups' order.
std::vector<size_t> minor_slots(const World& w, std::span<const Group> groups) {
  std::vector<size_t> out;
  for (const Group& g : groups)
    for (size_t i : g)
      if (has_byte(w.locs[i]) && is_small(w.locs[i].item)) out.push_back(i);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<uint32_t> location_offsets(const rom::Rom& rom, std::span<const ItemLoc> locations) {
  std::vector<uint32_t> out;
  for (const ItemLoc& l : locations)
    if (has_byte(l))
      for (uint32_t o : l.site.offsets) out.push_back(moved(rom, o));
  return out;
}

// E.g. a maximum of 8 with 4 at the start leaves 4 for the world; a start at or above the maximum
// gives 0.
ContainerTargets container_targets(const World& w) {
  const auto target = [](uint8_t max, uint8_t start) { return static_cast<uint8_t>(max > start ? max - start : 0); };
  return {target(w.max_heart_containers, w.start_inventory.heart_containers),
          target(w.max_magic_containers, w.start_inventory.magic_containers)};
}

// Counts every location, with or without an item byte.
size_t held_by_locations(const World& w, ItemId item) {
  return static_cast<size_t>(std::count_if(w.locs.begin(), w.locs.end(), [&](const ItemLoc& l) { return l.item == item; }));
}

// Collects the tools from 0 up to Cross that are neither held at the start nor placed anywhere.
// attempt adds each one as an extra.
std::vector<ItemId> missing_tools(const World& w) {
  std::vector<ItemId> out;
  for (uint8_t tool = 0; tool <= ItemId::Cross.value; ++tool) {
    const ItemId t{tool};
    if (w.start_inventory.has(t)) continue;
    if (held_by_locations(w, t) == 0) out.push_back(t);
  }
  return out;
}

void adjust_counts(World& w, rng::Rng& rng, std::vector<ItemId>& extra) {
  const ContainerTargets targets = container_targets(w);
  if (targets.left_alone()) return;
  for (const std::pair<ItemId, uint8_t>& kind :
       {std::pair{ItemId::HeartContainer, targets.hearts}, std::pair{ItemId::MagicContainer, targets.magic}}) {
    const ItemId container = kind.first;
    const uint8_t want = kind.second;
    size_t count = held_by_locations(w, container);
    // Surplus containers become fillers at random byte holders. Any surplus held only by places
    // without a byte stays.
    while (count > want) {
      std::vector<size_t> holders;
      for (size_t i = 0; i < w.locs.size(); ++i)
        if (w.locs[i].item == container && has_byte(w.locs[i])) holders.push_back(i);
      if (holders.empty()) break;
      const size_t pick = holders[rng.index(holders.size())];
      w.locs[pick].item = filler(rng);
      --count;
    }
    // A shortfall adds one extra per missing container, e.g. a target of 4 with 2 held pushes two.
    for (; count < want; ++count) extra.push_back(container);
  }
}

std::vector<std::string> add_duplicates(World& w, rng::Rng& rng, std::span<const Group> groups) {
  const std::vector<ItemId> placed = w.placed_items();
  std::vector<ItemId> list;
  for (ItemId c : kDuplicateCandidates)
    if (std::find(placed.begin(), placed.end(), c) != placed.end()) list.push_back(c);
  const size_t slot_count = minor_slots(w, groups).size();
  // The cap is applied before the shuffle, so with too few slots the earliest entries of
  // kDuplicateCandidates are the ones kept.
  if (list.size() > slot_count) list.resize(slot_count);
  rng.shuffle(list);
  std::vector<std::string> lines;
  for (ItemId item : list) {
    // Each duplicate takes a small-item slot, which then stops counting as one, so the slots are
    // recomputed every time.
    const std::vector<size_t> slots = minor_slots(w, groups);
    if (slots.empty()) break;
    ItemLoc& slot = w.locs[slots[rng.index(slots.size())]];
    lines.push_back("Duplicate " + std::string(item.name()) + " at " + slot.name);
    slot.item = item;
  }
  return lines;
}

RandoResult<Placement> place(Ctx& ctx, const Decisions& d) {
  World& w = ctx.state.world;
  // Each attempt restores the world from this copy but keeps drawing from the same step stream, so
  // every attempt differs.
  const World saved = w;
  Placement last;
  std::string reason;
  for (uint32_t n = 0; n < kAttempts; ++n) {
    w = saved;
    RandoResult<Placement> r = attempt(ctx, d, n);
    if (!r) return qn_util::err(r.error());
    last = std::move(*r);
    std::optional<std::string> why = w.unbeatable_reason();
    // The first attempt that leaves the game beatable is returned.
    if (!why) return last;
    reason = std::move(*why);
  }
  // Items left out for want of a place are most often why nothing reaches the end.
  if (!last.dropped.empty()) {
    std::vector<std::string> names;
    for (const ItemId item : last.dropped) names.emplace_back(item.name());
    reason += "; no place was left for " + listed(names);
  }
  return qn_util::err(RandoError::retry("items: " + reason, beatable_check(d)));
}

const Check& beatable_check(const Decisions& d) {
  static constexpr std::string_view kName = "beatability check";
  const std::span<const std::string_view> all = BEATABLE_READS;
  // The point-bag caves join the overworld's shuffle, and mixing needs both shuffles, as decided.
  static const Check without_caves = {kName, all.first(all.size() - 2)};
  static const Check with_caves = {kName, all.first(all.size() - 1)};
  static const Check mixed = {kName, all};
  if (!d.overworld) return without_caves;
  return d.palace ? mixed : with_caves;
}

RandoStatus apply(Ctx& ctx) {
  const Decisions d = resolve(ctx);
  World& w = ctx.state.world;
  // Without logic the step ends here, after the decisions above have already been drawn.
  if (!w.check_logic) return qn_util::Status{};
  if (ctx.state.orvane_requirement) w.set_basement_containers(*ctx.state.orvane_requirement);
  struct Inclusion {
    bool decided;
    std::string_view option, what;
  };
  for (const Inclusion& i : {Inclusion{d.spells, "items.include_spells", "spells"},
                             Inclusion{d.sword_techs, "items.include_sword_techs", "sword techniques"},
                             Inclusion{d.quest_items, "items.include_quest_items", "quest items"}})
    if (i.decided)
      ctx.fell_short({i.option}, "items: including " + std::string(i.what) +
                                     " in the shuffle needs the town NPC item patch, which is not implemented yet; "
                                     "kept vanilla");

  tell_unmet_decisions(ctx, d);
  if (ctx.flags.items.prevent_spell_item_chains && chain_locations(w).empty())
    ctx.fell_short({"items.prevent_spell_item_chains"},
                   "items: no quest-item chain to break: no town place gives a quest item that needs another");

  RandoResult<Placement> placed = place(ctx, d);
  if (!placed) return qn_util::err(placed.error());
  const Placement& last = *placed;
  const Outside outside = palace_items_outside(w, d, last.dropped);
  std::vector<std::string> duplicates;
  if (ctx.flags.items.allow_important_item_duplicates) duplicates = add_duplicates(w, ctx.rng, groups(w, d));
  tell_palace_items_outside(ctx, d, outside);
  tell_containers_left_out(ctx, last.dropped);
  if (ctx.flags.items.allow_important_item_duplicates && duplicates.empty())
    ctx.fell_short({"items.allow_important_item_duplicates"},
                   "items: no important item duplicated: no shuffled place holds a small item to give up");

  bool changed = false;
  for (const ItemLoc& l : w.locs) {
    // Only locations that have bytes and whose item differs from vanilla are written. A byte
    // already holding the value is neither rewritten nor counted as a change.
    if (l.item.is_none() || !has_byte(l) || l.item == l.vanilla_item) continue;
    for (uint32_t o : l.site.offsets) {
      const uint32_t at = moved(ctx.rom, o);
      RandoResult<uint8_t> now = ctx.rom.read(at);
      if (!now) return qn_util::err(now.error());
      if (*now == l.item.value) continue;
      if (RandoStatus r = ctx.rom.write(at, std::array<uint8_t, 1>{l.item.value}); !r) return r;
      changed = true;
    }
  }
  if (changed && ctx.rom.chr.size() >= kItemTileCopies.back() + kItemTilesSize) {
    std::array<uint8_t, kItemTilesSize> tiles{};
    std::copy_n(ctx.rom.chr.begin() + kItemTiles, kItemTilesSize, tiles.begin());
    for (uint32_t to : kItemTileCopies)
      if (RandoStatus r = ctx.rom.write_chr(to, tiles); !r) return r;
  }

  if (ctx.flags.items.shuffle_small_items) {
    RandoResult<size_t> n = shuffle_area_small_items(ctx);
    if (!n) return qn_util::err(n.error());
    ctx.log("items: permuted " + std::to_string(*n) + " overworld/town small items");
  }
  // Palace small items are re-rolled when extra keys are drawn or small items are shuffled.
  if (d.extra_keys || ctx.flags.items.shuffle_small_items) {
    RandoResult<size_t> n = reroll_palace_small_items(ctx, d.extra_keys);
    if (!n) return qn_util::err(n.error());
    ctx.log("items: re-rolled " + std::to_string(*n) + " palace small items");
  }
  if (d.pbag_amounts) {
    RandoResult<std::array<uint8_t, 4>> steps = shuffle_pbag_amounts(ctx);
    if (!steps) return qn_util::err(steps.error());
    std::string list;
    for (uint8_t s : *steps) list += (list.empty() ? "" : ", ") + std::to_string(s);
    ctx.spoiler.line("Items", "P-bag experience ladder steps (50/100/200/500 bags): [" + list + "]");
  }
  for (const std::string& note : last.notes) ctx.spoiler.line("Items", note);
  for (std::string& line : duplicates) ctx.spoiler.line("Items", std::move(line));
  // The spoiler section is written only if an item byte changed, a fill ran or quest items were
  // given at the start.
  if (changed || last.group_count > 0 || last.quest_items) spoiler(ctx);
  return qn_util::Status{};
}

}  // namespace qn_rando::items
