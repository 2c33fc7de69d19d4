// The palace step: crystals, colours, the plan, then each palace built inside its group's
// room budget, written back, and handed to the world model and the spoiler.

#include "qn_rando/palaces/pass.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "qn_rando/palaces/item_rooms.hpp"
#include "qn_rando/palaces/plan.hpp"
#include "qn_rando/palaces/requirements.hpp"
#include "qn_rando/palaces/spoil.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando/sideview.hpp"

namespace qn_rando::palaces {

namespace {

constexpr uint8_t kBossExitObject = 9;     // the wall that closes a boss room's far side
constexpr uint8_t kBossExitColumn = 56;    // it stands in the room's last page
constexpr uint8_t kLowestSolidRow = 12;    // rows below this one are the floor's
// Item-room counts that leave each palace as shipped; the last palace has none.
constexpr std::array<uint8_t, PALACES> kNothingItemRooms = {1, 1, 1, 1, 1, 1, 0};

uint8_t bank_of(Group g) { return GROUP_TABLES[static_cast<size_t>(g)].bank; }

// Crystals: a number between the options (at most 6); 6 is the game's own and is not written.
RandoStatus draw_crystals(Ctx& ctx) {
  const flags::PalaceFlags& f = ctx.flags.palaces;
  const uint8_t lo = std::min<uint8_t>(f.palaces_to_complete_min, VANILLA_CRYSTALS);
  const uint8_t hi = std::max(lo, std::min<uint8_t>(f.palaces_to_complete_max, VANILLA_CRYSTALS));
  const auto n = lo == hi ? lo : static_cast<uint8_t>(ctx.rng.range(lo, hi));
  if (n == VANILLA_CRYSTALS) return qn_util::Status{};
  const std::array<uint8_t, 1> byte = {n};
  if (RandoStatus w = ctx.rom.write_cpu(CRYSTALS_BANK, CRYSTALS_ADDR, byte); !w) return w;
  ctx.state.palaces.crystals_needed = n;
  ctx.spoiler.line(SPOILER_SECTION, "Crystals needed for the Gilded Palace: " + std::to_string(n));
  return qn_util::Status{};
}

// One lit colour set: a hue in one of two brightness rows, its darkest shade sometimes black.
std::array<uint8_t, 3> lit_set(rng::Rng& rng) {
  // Hue 4 in row 0x10 gives 0x15, 0x25, 0x35, or 0x0F, 0x25, 0x35 when dark.
  const auto hue = static_cast<uint8_t>(rng.index(12));
  const auto row = static_cast<uint8_t>(rng.index(2) * 0x10);
  const bool dark = rng.index(2) == 1;
  const auto base = static_cast<uint8_t>(row + hue);
  return {dark ? uint8_t{0x0F} : static_cast<uint8_t>(base + 0x01), static_cast<uint8_t>(base + 0x11),
          static_cast<uint8_t>(base + 0x21)};
}

// Each palace makes the same four draws in a fixed order: two lit sets and one hue. The third set
// is built brightest first, and only its last byte goes to r2+9. The first failing write stops the
// loop, leaving earlier palaces recoloured.
RandoStatus recolour(Ctx& ctx) {
  for (uint8_t p = 1; p <= PALACES; ++p) {
    const std::array<uint8_t, 3> a = lit_set(ctx.rng);
    const std::array<uint8_t, 3> b = lit_set(ctx.rng);
    const auto c = static_cast<uint8_t>(ctx.rng.index(12));
    const std::array<uint8_t, 3> set_c = {static_cast<uint8_t>(c + 0x21), static_cast<uint8_t>(c + 0x11),
                                          static_cast<uint8_t>(c + 0x01)};
    const PaletteSite s = palette_site(p);
    for (const auto& [addr, bytes] :
         {std::pair{s.r1 + 5u, qn_util::ByteView(a)}, std::pair{s.r2 + 5u, qn_util::ByteView(b)},
          std::pair{s.r2 + 9u, qn_util::ByteView(&set_c[2], 1)}, std::pair{s.r2 + 13u, qn_util::ByteView(set_c)}})
      if (RandoStatus w = ctx.rom.write_cpu(s.bank, static_cast<uint16_t>(addr), bytes); !w) return w;
  }
  ctx.spoiler.line(SPOILER_SECTION, "Palace colours changed");
  return qn_util::Status{};
}

// Every palace as shipped: nothing to build or write.
bool nothing_to_do(const Plan& plan) {
  for (size_t i = 0; i < PALACES; ++i)
    if (plan.style[i] != STYLE_VANILLA || plan.wanted[i] != VANILLA_ROOM_COUNTS[i] ||
        plan.item_rooms[i] != kNothingItemRooms[i])
      return false;
  return !plan.remove_stormwing;
}

const GroupCap& group_cap(Group g) {
  return *std::find_if(GROUP_CAPS.begin(), GROUP_CAPS.end(), [&](const GroupCap& c) { return c.group == g; });
}

bool stormwing_checked(uint8_t p, const Plan& plan) {
  return p == 7 && plan.stormwing_required && !plan.remove_stormwing;
}

// Each of VANILLA_TRIES tries rebuilds from the vanilla layout. It may remove the Stormwing,
// shuffle, and shorten toward min(wanted, budget); 14 wanted with a budget of 12 aims at 12. Then
// it adjusts item rooms for palaces 1 to 6, validates, and keeps the first layout found valid or
// with only an open exit.
RandoResult<Layout> build_vanilla_based(Ctx& ctx, const VanillaPool& pool, const Plan& plan, uint8_t p,
                                        uint32_t budget) {
  const std::vector<Room> sources = item_room_sources(pool);
  const uint8_t style = plan.style[p - 1u];
  const ValidateRules rules = vanilla_based_rules(p, plan);
  for (uint32_t t = 0; t < VANILLA_TRIES; ++t) {
    Layout l = gen::vanilla(pool, p);
    if (p == 7 && plan.remove_stormwing) {
      const std::vector<Index> storm = l.all(Role::Stormwing);
      // A Stormwing that is not a plain corridor stays in place as a Normal room, so no Stormwing
      // check finds it.
      if (!storm.empty() && !gen::splice(l, storm.front())) l.rooms[storm.front()].room.role = Role::Normal;
    }
    if (style == STYLE_VANILLA_SHUFFLE) gen::shuffle(l, ctx.rng);
    const size_t target = std::min<size_t>(plan.wanted[p - 1u], budget);
    if (l.rooms.size() > target) gen::shorten(l, target, ctx.rng);
    // `shorten` can stop above its target; the try is dropped only when the layout is still above
    // budget, as with 13 rooms against 12.
    if (l.rooms.size() > budget) continue;
    if (p <= 6)
      if (RandoStatus r = adjust_item_rooms(ctx.rom, l, plan.item_rooms[p - 1u], sources, pool, ctx.rng); !r)
        return qn_util::err(r.error());
    // The shipped palaces leave the entrance's way out open; an open exit is theirs to keep.
    const std::optional<LayoutError> found = validate(l, rules);
    if (!found || found->kind == LayoutError::Kind::OpenExit) return l;
  }
  return qn_util::err(RandoError::retry("palace " + std::to_string(p) + ": no valid vanilla-based layout", LAYOUT_CHECK));
}

// Failed grown tries by what failed: a stage of the builder, the size limit or a finding of
// the validation.
using FailureTally = std::map<std::string, uint32_t>;

// "{count} {what}" by falling count, then by name.
std::string tally_text(const FailureTally& tally) {
  // Ties keep the map's name order: {open exit 2, too many rooms 5, boss too close 2} gives "5 too
  // many rooms, 2 boss too close, 2 open exit".
  std::vector<std::pair<std::string, uint32_t>> entries(tally.begin(), tally.end());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [what, count] : entries) out += (out.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  return out;
}

const char* failure_name(LayoutError::Kind k) {
  switch (k) {
    case LayoutError::Kind::OpenExit:
      return "open exit";
    case LayoutError::Kind::MismatchedExit:
      return "mismatched exit";
    case LayoutError::Kind::Unreachable:
      return "unreachable room";
    case LayoutError::Kind::StormwingBypass:
      return "Stormwing bypassed";
    case LayoutError::Kind::TooClose:
      return "boss too close";
    case LayoutError::Kind::BossBypass:
      return "boss bypassed";
    case LayoutError::Kind::DropDeadEnd:
      return "fall into a dead end";
    case LayoutError::Kind::MissingRole:
      return "missing role";
    case LayoutError::Kind::SharedSlot:
      return "shared connection slot";
  }
  return "invalid";
}

// A boss room that leads on loses the wall objects that close its far side.
RandoStatus open_boss_room(const rom::Rom& rom, Placed& boss) {
  // Read from the ROM data the room points at; if nothing matches, the room's side view is left as
  // it was.
  RandoResult<sideview::RawSideview> raw = sideview::read_at(rom, bank_of(boss.room.group), boss.room.sideview_ptr);
  if (!raw) return qn_util::err(raw.error());
  std::vector<sideview::Command>& cmds = raw->sideview.commands;
  const size_t before = cmds.size();
  std::erase_if(cmds, [](const sideview::Command& c) {
    return !c.has_param && c.row <= kLowestSolidRow && c.object == kBossExitObject && c.column >= kBossExitColumn;
  });
  if (cmds.size() == before) return qn_util::Status{};
  auto bytes = raw->sideview.encode();
  if (!bytes) return qn_util::err(RandoError(bytes.error()));
  boss.sideview = std::move(*bytes);
  return qn_util::Status{};
}

// Item rooms get data of their own with a placeholder item (the palace's own item room keeps
// its data once); a boss room that leads on is opened.
RandoStatus finish_grown(const rom::Rom& rom, const VanillaPool& pool, Layout& l) {
  const std::optional<Room> own = build_grown(pool, l.palace, Role::Item);
  bool own_kept = false;
  for (Placed& placed : l.rooms) {
    const Room& r = placed.room;
    if (r.role == Role::Item) {
      if (!own_kept && own && r.group == own->group && r.map == own->map) {
        own_kept = true;
        continue;
      }
      RandoResult<qn_util::Bytes> bytes = item_room_bytes(rom, r.group, r.sideview_ptr);
      if (!bytes) return qn_util::err(bytes.error());
      placed.sideview = std::move(*bytes);
    } else if (r.role == Role::Boss && l.boss_continues) {
      if (RandoStatus s = open_boss_room(rom, placed); !s) return s;
    }
  }
  return qn_util::Status{};
}

// Normal rooms a grown palace may use: its own group's (Gp for the Gilded Palace, A and B for
// the others), none with a forbidden need, and each (side view, enemies) pair once.
std::vector<Room> normal_pool(const VanillaPool& pool, uint8_t p, uint16_t forbidden) {
  std::vector<Room> out;
  std::set<std::pair<uint16_t, uint16_t>> seen;
  for (const auto& [key, room] : pool.rooms) {
    if ((key.group == Group::Gp) != (p == 7) || room.role != Role::Normal || (room.needs.bits & forbidden) != 0) continue;
    if (!seen.insert({room.sideview_ptr, room.enemy_ptr}).second) continue;
    out.push_back(room);
  }
  return out;
}

// Grows tries with the asked style. After FALLBACK_TRY tries it switches once to Reconstructed. It
// returns the first try that is small enough, validates, and, for Chaos, is strongly connected, or
// gives up after GROWN_TRIES tries in all.
RandoResult<Layout> build_grown_palace(Ctx& ctx, const VanillaPool& pool, const Plan& plan, uint8_t p,
                                       uint32_t budget) {
  gen::Parts parts;
  const std::optional<Room> entrance = build_grown(pool, p, Role::Entrance);
  if (!entrance) return qn_util::err(RandoError::other("palace " + std::to_string(p) + ": no entrance room"));
  const std::optional<Room> boss = build_grown(pool, p, Role::Boss);
  if (!boss) return qn_util::err(RandoError::other("palace " + std::to_string(p) + ": no boss"));
  parts.entrance = *entrance;
  parts.boss = *boss;
  if (p == 7 && !plan.remove_stormwing) parts.stormwing = build_grown(pool, p, Role::Stormwing);
  parts.normals = normal_pool(pool, p, forbidden_needs(p, ctx.flags));
  const uint32_t wanted = plan.wanted[p - 1u];
  if (p <= 6 && plan.item_rooms[p - 1u] > 0)
    parts.items = grown_item_rooms(pool, p, plan.item_rooms[p - 1u], item_room_sources(pool), ctx.rng);

  // The duplicate-room switches apply only to palaces 1 to 6 shorter than REPEATS_CHECKED_BELOW.
  const bool small = p <= 6 && wanted < REPEATS_CHECKED_BELOW;
  gen::GrowSpec request{std::min(wanted, budget),
                        p,
                        grow_kind(plan.style[p - 1u]),
                        plan.boss_continues[p - 1u],
                        p == 7 && plan.stormwing_required,
                        small && ctx.flags.palaces.no_duplicate_rooms_by_layout,
                        small && ctx.flags.palaces.no_duplicate_rooms_by_enemies};
  // A minimum boss distance is asked only of palace 7.
  const ValidateRules rules{p == 7 ? plan.gp_min_boss_distance : 0, plan.drop_rule[p - 1u], stormwing_checked(p, plan)};
  const std::string asked = gen::kind_name(request.kind);
  std::string fallback;
  if (p == PALACES && plan.gp_asked) {
    // Told like a fallback: the player asked for a style this palace is not built in.
    const std::string wanted_style = gen::kind_name(grow_kind(*plan.gp_asked));
    ctx.fell_short({"palaces.gp_style"}, "palaces: palace " + std::to_string(p) + ": " + wanted_style +
                                             " has no Gilded Palace form; built as " + asked);
    fallback = "asked " + wanted_style + ", which has no Gilded Palace form";
  }
  // wanted 20 with budget 30 allows 26; with budget 22, only 22.
  const size_t limit = std::min<size_t>(budget, size_t{wanted} + 6);

  uint32_t oversize = 0;
  FailureTally failures;  // why the tries before a fallback failed
  for (uint32_t tries = 0;;) {
    // `oversize` counts oversized tries since the last shrink and is not reset by other failures.
    shrink_after_oversize(request.rooms, oversize);
    // At this point FALLBACK_TRY tries are done. Once the kind is Reconstructed this never runs
    // again, and an asked Reconstructed never falls back.
    if (tries == FALLBACK_TRY && request.kind != gen::GrowKind::Reconstructed) {
      // The style given up, and the switches Reconstructed cannot keep.
      ctx.fell_short({p == PALACES ? "palaces.gp_style" : "palaces.normal_style", "palaces.no_duplicate_rooms_by_layout",
                      "palaces.no_duplicate_rooms_by_enemies"},
                     "palaces: palace " + std::to_string(p) + ": " + gen::kind_name(request.kind) +
                         " kept getting stuck; built as Reconstructed");
      fallback = "asked " + asked + ", which failed " + std::to_string(FALLBACK_TRY) + " tries: " + tally_text(failures);
      request.kind = gen::GrowKind::Reconstructed;
      request.no_dup_layout = request.no_dup_enemies = false;
    }
    ++tries;
    gen::Grown grown = gen::grow_why(request, parts, ctx.rng);
    std::string failed;
    if (!grown) {
      failed = grown.error();
    } else if (grown->rooms.size() > limit) {
      ++oversize;
      failed = "too many rooms";
    } else if (const std::optional<LayoutError> e = validate(*grown, rules)) {
      failed = failure_name(e->kind);
    } else if (request.kind == gen::GrowKind::Chaos && !gen::strongly_connected(*grown)) {
      failed = "not strongly connected";
    } else {
      Layout l = std::move(*grown);
      l.fallback = fallback;
      if (RandoStatus s = finish_grown(ctx.rom, pool, l); !s) return qn_util::err(s.error());
      return l;
    }
    // Only the asked style's tries (1 to FALLBACK_TRY) are tallied, so the fallback text describes
    // just those.
    if (tries <= FALLBACK_TRY) ++failures[failed];
    // The cap counts tries before and after the fallback together.
    if (tries == GROWN_TRIES)
      return qn_util::err(RandoError::retry("palace " + std::to_string(p) + ": " + asked + " found no valid layout", LAYOUT_CHECK));
  }
}

// Each item room's first item offset, by layout index, from what was written.
std::vector<std::optional<uint32_t>> item_offsets_of(const Layout& l, const std::vector<WrittenRoom>& written) {
  // Rooms with no written entry stay empty, and entries of other palaces or beyond the list are
  // ignored.
  std::vector<std::optional<uint32_t>> out(l.rooms.size());
  for (const WrittenRoom& w : written)
    if (w.palace == l.palace && w.index < out.size()) out[w.index] = w.item_offset;
  return out;
}

}  // namespace

ValidateRules vanilla_based_rules(uint8_t p, const Plan& plan) {
  // No minimum boss distance, and falls are left unjudged.
  return {0, FALLS_UNJUDGED, stormwing_checked(p, plan)};
}

void shrink_after_oversize(uint64_t& rooms, uint32_t& oversize) {
  // After OVERSIZE_PATIENCE oversized results the request drops by one room, never below
  // GROWN_FLOOR, and the count starts over.
  if (oversize >= OVERSIZE_PATIENCE && rooms > GROWN_FLOOR) {
    --rooms;
    oversize = 0;
  }
}

// The group's capacity, less rooms already built in the group and the wanted counts of later
// palaces in it, floored at 0. Capacity 100, a built 30-room palace and a later one wanting 25
// leave 45.
uint32_t room_budget(uint8_t p, const Plan& plan, const std::vector<Layout>& built) {
  const Group g = PALACE_GROUP[p - 1u];
  int64_t left = group_cap(g).capacity;
  for (const Layout& l : built)
    if (PALACE_GROUP[l.palace - 1u] == g) left -= static_cast<int64_t>(l.rooms.size());
  for (uint8_t q = static_cast<uint8_t>(p + 1); q <= PALACES; ++q)
    if (PALACE_GROUP[q - 1u] == g) left -= plan.wanted[q - 1u];
  return static_cast<uint32_t>(std::max<int64_t>(left, 0));
}

RandoResult<Layout> build_palace(Ctx& ctx, const VanillaPool& pool, const Plan& plan, uint8_t p,
                                 const std::vector<Layout>& built) {
  const uint32_t budget = room_budget(p, plan, built);
  RandoResult<Layout> l = is_grown(plan.style[p - 1u]) ? build_grown_palace(ctx, pool, plan, p, budget)
                                                        : build_vanilla_based(ctx, pool, plan, p, budget);
  if (!l) return l;
  const uint8_t per_palace = ctx.flags.palaces.item_rooms_per_palace;
  // The count clouds are drawn only for palaces 1 to 6 and only with 3 or 4 item rooms per palace.
  if (p <= 6 && (per_palace == 3 || per_palace == 4))
    if (RandoStatus s = item_count_clouds(ctx.rom, *l); !s) return qn_util::err(s.error());
  return l;
}

gen::GrowKind grow_kind(uint8_t style) {
  switch (style) {
    case STYLE_SEQUENTIAL:
      return gen::GrowKind::Sequential;
    case STYLE_RANDOM_WALK:
      return gen::GrowKind::RandomWalk;
    case STYLE_VANILLA_WEIGHTED:
      return gen::GrowKind::VanillaWeighted;
    case STYLE_TOWER:
      return gen::GrowKind::Tower;
    case STYLE_MIRROR:
      return gen::GrowKind::Mirror;
    case STYLE_LOOPY:
      return gen::GrowKind::Loopy;
    case STYLE_CHAOS:
      return gen::GrowKind::Chaos;
    default:
      // Any style value not listed here grows as Reconstructed.
      return gen::GrowKind::Reconstructed;
  }
}

uint16_t forbidden_needs(uint8_t palace, const flags::Flags& flags) {
  const bool shuffled = flags.items.shuffle_palace_items == flags::Tri::On;
  // With blocking rooms allowed anywhere, every palace uses 0xFFC0, except palace 2 without
  // shuffled items, which uses 0xFFC8.
  if (flags.palaces.blocking_rooms_in_any_palace) return palace == 2 && !shuffled ? 0xFFC8 : 0xFFC0;
  static constexpr std::array<uint16_t, PALACES> kDefault = {0xFFFE, 0xFFFC, 0xFFC6, 0xFFF8, 0xFFF8, 0xFFF0, 0xFFC0};
  // Otherwise it is the palace's default, except palace 2 with shuffled items, which uses 0xFFF4.
  return palace == 2 && shuffled ? 0xFFF4 : kDefault[palace - 1u];
}

std::optional<Room> build_grown(const VanillaPool& pool, uint8_t palace, Role role) {
  if (const Room* room = pool.first_with(palace, role)) return *room;
  return std::nullopt;
}

RandoResult<std::vector<WrittenRoom>> write_all(rom::Rom& rom, std::vector<Layout>& layouts, Space& space) {
  std::vector<WrittenRoom> out;
  // Groups are written one at a time; an error stops the loop with earlier groups already written.
  for (const Group g : GROUPS) {
    std::vector<Layout*> members;
    for (Layout& l : layouts)
      if (l.palace >= 1 && l.palace <= PALACES && PALACE_GROUP[l.palace - 1u] == g) members.push_back(&l);
    // Map numbers are assigned per group, over its palaces in list order, before the group is
    // written.
    if (RandoStatus s = assign_maps(g, members); !s) return qn_util::err(s.error());
    const std::vector<const Layout*> written(members.begin(), members.end());
    RandoResult<std::vector<WrittenRoom>> rooms = write_group(rom, g, written, space);
    if (!rooms) return qn_util::err(rooms.error());
    out.insert(out.end(), rooms->begin(), rooms->end());
  }
  return out;
}

RandoResult<Laid> lay_out(Ctx& ctx, const Plan& plan, const VanillaPool& pool) {
  Laid out;
  out.built.reserve(PALACES);
  // Palaces are built in order, so each budget sees the sizes of those already built.
  for (uint8_t p = 1; p <= PALACES; ++p) {
    RandoResult<Layout> l = build_palace(ctx, pool, plan, p, out.built);
    if (!l) return qn_util::err(l.error());
    out.built.push_back(std::move(*l));
  }
  // Free space is read from the ROM after building and before any writing.
  out.space = Space::from_rom(ctx.rom);
  RandoResult<std::vector<WrittenRoom>> written = write_all(ctx.rom, out.built, out.space);
  if (!written) return qn_util::err(written.error());
  out.written = std::move(*written);
  return out;
}

RandoStatus apply(Ctx& ctx) {
  const flags::PalaceFlags& f = ctx.flags.palaces;
  // Crystals and colours come before the plan and apply even when no palace changes.
  if (RandoStatus s = draw_crystals(ctx); !s) return s;
  if (f.change_palace_palettes)
    if (RandoStatus s = recolour(ctx); !s) return s;

  const Plan plan = Plan::resolve(ctx.flags, ctx.rng);
  // The plan keeps a Stormwing asked away when it is required or the Gilded Palace stays as
  // shipped: told like the plan's style substitutions.
  if (f.remove_stormwing && !plan.remove_stormwing)
    ctx.fell_short({"palaces.remove_stormwing"}, plan.stormwing_required
                                                     ? "palaces: Stormwing kept: the Stormwing is required"
                                                     : "palaces: Stormwing kept: the Gilded Palace is built Vanilla");
  // A Gilded Palace as shipped, at its own size, keeps its Stormwing and is never checked
  // for a way around it.
  if (f.stormwing_required != flags::Tri::On && plan.style[PALACES - 1] == STYLE_VANILLA &&
      plan.wanted[PALACES - 1] == VANILLA_ROOM_COUNTS[PALACES - 1])
    ctx.fell_short({"palaces.stormwing_required"},
                   "palaces: Stormwing requirement not used: the Gilded Palace is built Vanilla and keeps its Stormwing");
  // The original rooms are all there is, whatever the option or its draw would say.
  if (f.include_vanilla_rooms != flags::Tri::On)
    ctx.fell_short({"palaces.include_vanilla_rooms"}, "palaces: no room pack loaded, using the original rooms anyway");
  // Nothing is built or written, but the changes are still reported.
  if (nothing_to_do(plan)) {
    tell_changes(ctx, plan, {});
    return qn_util::Status{};
  }

  const RandoResult<VanillaPool> pool = VanillaPool::read(ctx.rom);
  // A pool that cannot be read or does not look vanilla leaves every palace as it is.
  if (!pool || !pool->looks_vanilla()) {
    ctx.fell_short({"palaces.normal_style", "palaces.gp_style", "palaces.normal_length", "palaces.gp_length",
                    "palaces.item_rooms_per_palace", "palaces.remove_stormwing"},
                   "palaces: the ROM's palace tables are not the vanilla ones; palaces left alone");
    tell_changes(ctx, plan, {});
    return qn_util::Status{};
  }

  RandoResult<Laid> laid = lay_out(ctx, plan, *pool);
  if (!laid) return qn_util::err(laid.error());
  // Writing tells nothing, so the changes are told after it as they were before it.
  tell_changes(ctx, plan, laid->built);
  PalaceState& state = ctx.state.palaces;
  state.free_ranges.clear();
  // Free ranges left after writing are kept in the shared state.
  for (const Space::Range& r : laid->space.free) state.free_ranges.push_back({r.bank, r.start, r.end});
  state.written = true;
  state.stormwing_removed = plan.remove_stormwing;

  for (const Layout& l : laid->built) {
    const std::vector<RoomInfo> infos = room_infos(l, laid->written);
    // Vanilla-based palaces are flagged as such to the world model, with each item room's offset
    // by index.
    update_world(ctx.state.world, ctx.rom, l, !is_grown(plan.style[l.palace - 1u]), item_offsets_of(l, laid->written));
    spoil(ctx, l, infos);
  }
  return qn_util::Status{};
}

}  // namespace qn_rando::palaces
