#include "qn_rando/final_check.hpp"

#include "qn_rando/items.hpp"
#include "qn_rando/towns.hpp"

namespace qn_rando::final_check {

using world::ItemId;
using world::ItemLoc;
using world::LocKey;
using world::World;

namespace {

bool may(flags::Tri t) { return t != flags::Tri::Off; }

// Each listed location also offers, as a copy that is not required, the items `offers` gives
// for it: a later step hands these locations each other's items, in an order it draws.
template <class Offers>
void offer(World& w, std::initializer_list<LocKey> keys, Offers&& offers) {
  std::vector<ItemLoc> copies;
  for (const LocKey& key : keys) {
    const ItemLoc* l = w.loc(key);
    if (!l) continue;
    for (ItemId item : offers(*l)) {
      ItemLoc copy = *l;
      copy.item = copy.vanilla_item = item;
      copy.required = false;
      copy.site = world::ItemSite::no_byte();
      copies.push_back(std::move(copy));
    }
  }
  for (ItemLoc& c : copies) w.locs.push_back(std::move(c));
}

// The spells step may teach the wizards' spells in another order and Fire as Dash, and
// swap the two sword trainers. (The stats step may make spells cheaper, but no spell costs
// more than four containers before it, and the hero as judged holds four from the start.)
void spells_anywhere(World& w, const flags::Flags& f) {
  const bool dash = f.spells.fire_option == 2 || f.spells.fire_option == 3;
  const std::initializer_list<LocKey> wizards = {LocKey::town(0), LocKey::town(1), LocKey::town(2), LocKey::town(3),
                                                 LocKey::town(4), LocKey::town(5), LocKey::town(6), LocKey::town(7)};
  std::vector<ItemId> taught;
  for (const LocKey& key : wizards)
    if (const ItemLoc* l = w.loc(key)) {
      taught.push_back(l->item);
      if (dash && l->item == ItemId::Fire) taught.push_back(ItemId::Dash);
    }
  const bool shuffled = may(f.spells.shuffle_spell_locations);
  offer(w, wizards, [&](const ItemLoc& l) {
    if (shuffled) return taught;
    return dash && l.item == ItemId::Fire ? std::vector<ItemId>{ItemId::Dash} : std::vector<ItemId>{};
  });
  if (dash && w.start_inventory.has(ItemId::Fire)) w.start_inventory.items |= uint64_t{1} << ItemId::Dash.value;
  if (may(f.spells.swap_up_and_down_stab))
    offer(w, {LocKey::town(12), LocKey::town(13)},
          [](const ItemLoc&) { return std::vector<ItemId>{ItemId::Upstab, ItemId::Downstab}; });
}

}  // namespace

World as_judged(World w, const flags::Flags& f) {
  if (!w.check_logic) return w;
  if (f.towns.randomize_new_orvane_jar_requirements) w.set_basement_containers(towns::ORVANE_FEWEST);
  if (f.spells.disable_magic_container_requirements != flags::Tri::Off) w.set_wizard_magic_requirements(false);

  world::Inventory& start = w.start_inventory;
  for (ItemId q : items::start_quest_items(w, f.items.start_with_spell_items != flags::Tri::Off))
    start.items |= uint64_t{1} << q.value;
  // The containers the items step adds go to small items somewhere; holding them from the
  // start reaches at least as far. Surplus ones it takes away are left where they are.
  const items::ContainerTargets targets = items::container_targets(w);
  if (!targets.left_alone()) {
    const size_t held = items::held_by_locations(w, ItemId::MagicContainer);
    if (held < targets.magic) start.magic_containers = static_cast<uint8_t>(start.magic_containers + (targets.magic - held));
  }
  for (ItemId t : items::missing_tools(w)) start.items |= uint64_t{1} << t.value;
  spells_anywhere(w, f);
  return w;
}

std::optional<std::string> unbeatable_reason(const World& world, const flags::Flags& flags) {
  return as_judged(world, flags).unbeatable_reason();
}

std::optional<std::string> unbeatable_anywhere_reason(const World& world, const flags::Flags& flags) {
  return as_judged(world, flags).unbeatable_anywhere_reason();
}

}  // namespace qn_rando::final_check
