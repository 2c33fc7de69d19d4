#include "qn_core/enh/content_towns.hpp"

#include <algorithm>
#include <array>

#include "qn_content/groups.hpp"
#include "qn_content/text.hpp"
#include "qn_core/enh/content_overworld.hpp"
#include "qn_core/enh/content_progress.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/enhancements.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"

namespace qn_core::enh::content_towns {

namespace {

using game::Game;
using qn_content::TalkKind;
using qn_util::Bytes;

// The message buffer shares its bytes with the overworld paint's undo record.
static_assert(MESSAGE_BUFFER == content_overworld::UNDO_RECORD);

constexpr uint8_t HEALER_TYPE = 23;
constexpr uint8_t MAGE_TYPE = 24;
constexpr uint8_t PIECE_COUNTER_MAX = 7;  // a counter is raised only up to 8
constexpr uint8_t DOOR_RETURN_MODE = 7;
constexpr uint8_t FIRST_TOWN_SCENE = 36;  // scenes from here on are the towns' streets

// Door tiles: a page holding any of them has a doorway already.
constexpr uint8_t DOOR_TILES[] = {0x54, 0x58, 0xEA};
constexpr uint8_t DOORWAY_TOP = 0x8C;
constexpr uint8_t DOORWAY_SIDE = 0x91;
constexpr uint8_t DOORWAY_FLOOR = 0x54;
constexpr uint8_t DOORWAY_COLUMNS[] = {8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13};
constexpr uint8_t PAGE_ROWS = 13;
constexpr uint8_t PAGE_COLUMNS = 16;
constexpr uint8_t FLOOR_SEARCH_TOP = 4;

uint8_t& ram(Game& g, uint16_t addr) { return g.ram.cell(addr); }
uint8_t ram(const Game& g, uint16_t addr) { return g.ram.cell(addr); }
uint8_t& prg_ram(Game& g, uint16_t addr) { return g.prg_ram[(addr - 0x6000) & 0x1FFF]; }

std::span<const qn_content::NpcScript> scripts(const Game& g) {
  const ContentRun& run = g.hooks->content;
  if (run.town_scripts) return {run.town_scripts, run.town_script_count};
  return qn_content::npc_scripts();
}

const qn_content::NpcScript* script_for(const Game& g, std::string_view area, uint8_t index) {
  for (const qn_content::NpcScript& s : scripts(g))
    if (s.talker == index && s.area == area) return &s;
  return nullptr;
}

bool towns_hosted(const Game& g) { return g.hooks->content.hosts[qn_content::TOWNS_SET].present != 0; }

bool town_world(const Game& g) {
  const uint8_t world = ram(g, routines::ram_map::WORLD);
  return world == 1 || world == 2;
}

void set_flag(Game& g, uint8_t group, uint8_t index) {
  const qn_content::GroupInfo& info = qn_content::GROUPS[group];
  if (index < info.flags) content::set_bit(g, info.flag_bit(index), true);
}

// Runs the older layer with the talker's enemy type read as a plain townsperson's, so the
// game's own healer or mage handling never starts for an added talker. The type comes back
// whatever the call did, a fault included: call_original always returns.
void call_as_plain(Game& g, uint8_t slot, uint16_t addr) {
  const uint16_t cell = static_cast<uint16_t>(routines::ram_map::ENEMY_TYPE + slot);
  const uint8_t saved = ram(g, cell);
  ram(g, cell) = PLAIN_TYPE;
  call_original(g, addr);
  ram(g, cell) = saved;
}

// The game's own routine alone, or with the plain type: what all three dialog hooks share.
// Answers the talker when the added content steers this dialog.
std::optional<Talker> dialog_call(Game& g, uint16_t addr) {
  if (!dialog_bank_mapped(g)) {
    call_original(g, addr);
    return std::nullopt;
  }
  const auto t = talker(g);
  if (!t) {
    call_original(g, addr);
    return std::nullopt;
  }
  if (t->special() && !t->waiting(g))
    call_original(g, addr);
  else
    call_as_plain(g, t->slot, addr);
  return t;
}

// What the end of a dialog does, by the talker's kind.
void end_of_dialog(Game& g, const Talker& t) {
  switch (t.kind()) {
    case TalkKind::Reward: {
      const uint8_t reward_flag = t.script ? t.script->reward_flag : 0;
      if (content::flag(g, t.group, reward_flag)) return;
      set_flag(g, t.group, reward_flag);
      const uint8_t counter = t.script ? t.script->counter : 0;
      if (counter == 1 || counter == 2) {
        uint8_t& pieces = ram(g, counter == 1 ? routines::ram_map::MAGIC_CONTAINERS : routines::ram_map::HEART_CONTAINERS);
        if (pieces <= PIECE_COUNTER_MAX) ++pieces;
        ram(g, counter == 1 ? routines::ram_map::MAGIC_REFILL : routines::ram_map::HEALER_DONE) = 0xFF;
      }
      return;
    }
    case TalkKind::Healer: ram(g, routines::ram_map::HEALER_DONE) = 0xFF; return;
    case TalkKind::Mage: ram(g, routines::ram_map::MAGIC_REFILL) = 0xFF; return;
    case TalkKind::Nothing:
    case TalkKind::Plain: return;
  }
}

}  // namespace

// --- the talker ---

TalkKind Talker::kind() const { return script ? script->kind : qn_content::default_kind(enemy_type); }

bool Talker::special() const {
  const TalkKind k = kind();
  return (k == TalkKind::Healer && enemy_type == HEALER_TYPE) || (k == TalkKind::Mage && enemy_type == MAGE_TYPE);
}

bool Talker::waiting(const Game& g) const { return script && script->flag && !content::flag(g, group, *script->flag); }

Bytes Talker::text(const Game& g) const {
  const auto area_message = [&] {
    const qn_content::TalkerRecord& record = area->talkers[index];
    if (record.message >= area->messages.size()) return Bytes{qn_content::text::GLYPH_END};
    const qn_content::ByteSpan m = area->messages[record.message];
    return Bytes(m.begin(), m.end());
  };
  // A text the font cannot show says nothing rather than something garbled.
  const auto encoded = [](std::string_view text) {
    auto bytes = qn_content::text::encode_message(text);
    return bytes ? std::move(*bytes) : Bytes{qn_content::text::GLYPH_END};
  };
  if (!script) return area_message();
  if (waiting(g)) return script->waiting_text ? encoded(*script->waiting_text) : area_message();
  if (special())
    return !script->texts.empty() && ram(g, routines::ram_map::DIALOG_STATE) == 4 ? encoded(script->texts[0]) : area_message();
  // The game counts the talks: the first keeps the area message, later ones walk the texts.
  const uint8_t count = ram(g, static_cast<uint16_t>(routines::ram_map::TALK_COUNT + slot));
  const size_t i = std::min<size_t>(script->texts.size(), count == 0 ? 0 : count - 1u);
  return i == 0 ? area_message() : encoded(script->texts[i - 1]);
}

std::optional<Talker> talker(const Game& g) {
  if (!town_world(g) || !towns_hosted(g)) return std::nullopt;
  const auto shown = content::active_room(g);
  if (!shown || shown->ref.area->set != qn_content::TOWNS_SET) return std::nullopt;
  const uint8_t slot = ram(g, routines::ram_map::TALK_SLOT);
  if (slot > 5) return std::nullopt;
  // Townspeople loaded from the room's list carry 2 x their place in it + 1.
  const uint8_t v = ram(g, static_cast<uint16_t>(routines::ram_map::ENEMY_TABLE_INDEX + slot));
  if (v % 2 == 0 || v == 0xFF) return std::nullopt;
  const qn_content::StaticArea& area = *shown->ref.area;
  const uint8_t person = static_cast<uint8_t>((v - 1) / 2);
  const auto it = std::find_if(area.talkers.begin(), area.talkers.end(), [&](const qn_content::TalkerRecord& r) {
    return r.room == shown->ref.index && r.person == person;
  });
  if (it == area.talkers.end()) return std::nullopt;
  Talker t;
  t.slot = slot;
  t.area = &area;
  t.room_id = shown->ref.id;
  t.index = static_cast<uint8_t>(it - area.talkers.begin());
  t.script = script_for(g, area.name, t.index);
  t.enemy_type = ram(g, static_cast<uint16_t>(routines::ram_map::ENEMY_TYPE + slot));
  t.group = shown->ref.group;
  return t;
}

bool dialog_bank_mapped(const Game& g) {
  const size_t banks = g.prg_rom.size() / game::PRG_BANK_SIZE;
  return g.prg_rom.size() >= 2 * game::PRG_BANK_SIZE && (g.mmc1.control >> 2 & 3) == 3 &&
         g.mmc1.prg % banks == DIALOG_BANK;
}

// --- registration ---

void register_hooks(Game& g, const content::ContentOpts& opts) {
  const qn_content::GroupMask mask = content::group_mask(opts);
  if (!towns_hosted(g) || !qn_content::has_town_area(mask)) return;
  // These run before the virtual-room hooks at the same addresses, which they reach through
  // call_original.
  if (qn_content::first_town_area_with_talkers(mask)) {
    hook(g, "enh_content_town_text", DIALOG_BANK, TEXT_POINTER, hook_text_ptr);
    hook(g, "enh_content_town_type", DIALOG_BANK, TYPEWRITER, hook_typewriter);
    hook(g, "enh_content_town_close", DIALOG_BANK, TEARDOWN, hook_teardown);
  }
  hook(g, "enh_content_town_door_return", 7, content::SIDE_EXIT, hook_side_exit);
  if (qn_content::has_town_door_ziva(mask)) hook(g, "enh_content_town_ziva_doors", 7, content::AREA_LOAD, hook_area_load);
}

// --- the dialog hooks ---

void hook_text_ptr(Game& g) {
  const auto t = dialog_call(g, TEXT_POINTER);
  if (!t) return;
  const Bytes message = t->text(g);
  // The paint's undo record is gone once the message is written: the overworld gets
  // repainted on its next frame instead of being undone from these bytes.
  content_overworld::clear_paint_marker(g);
  const size_t n = std::min(message.size(), MESSAGE_MAX);
  for (size_t i = 0; i < n; ++i) prg_ram(g, static_cast<uint16_t>(MESSAGE_BUFFER + i)) = message[i];
  // The dialog ends at its terminator even when the message was cut.
  prg_ram(g, static_cast<uint16_t>(MESSAGE_BUFFER + (n < 2 ? 0 : n - 1))) = qn_content::text::GLYPH_END;
  ram(g, routines::ram_map::TEXT_POINTER) = MESSAGE_BUFFER & 0xFF;
  ram(g, routines::ram_map::TEXT_POINTER + 1) = MESSAGE_BUFFER >> 8;
}

void hook_typewriter(Game& g) { dialog_call(g, TYPEWRITER); }

void hook_teardown(Game& g) {
  const auto t = dialog_call(g, TEARDOWN);
  // A special talker ran the game's own handling; a waiting one has nothing to give yet.
  if (!t || t->special() || t->waiting(g)) return;
  end_of_dialog(g, *t);
}

// --- leaving an added town room ---

void hook_side_exit(Game& g) {
  const uint16_t stored = g.enh_state->content_room;
  const auto room = stored != 0 ? qn_content::room(static_cast<uint16_t>(stored - 1)) : std::nullopt;
  if (!town_world(g) || !towns_hosted(g) || !room || room->area->set != qn_content::TOWNS_SET)
    return call_original(g, content::SIDE_EXIT);
  const uint8_t scene = ram(g, routines::ram_map::SCENE);
  const uint8_t world = ram(g, routines::ram_map::WORLD);
  const uint8_t house = ram(g, routines::ram_map::HOUSE);
  call_original(g, content::SIDE_EXIT);
  // Out of an added room into a town's street: the game's house bookkeeping expects to come
  // out of one of its own houses.
  if (scene != g.hooks->content.hosts[qn_content::TOWNS_SET].map || house == 0) return;
  if (ram(g, routines::ram_map::GAME_MODE) != DOOR_RETURN_MODE || ram(g, routines::ram_map::WORLD) != world ||
      ram(g, routines::ram_map::SCENE) < FIRST_TOWN_SCENE)
    return;
  ram(g, routines::ram_map::ENTRY_PAGE) = static_cast<uint8_t>(house + 4);
  ram(g, routines::ram_map::HOUSE) = static_cast<uint8_t>(house - 1);
  if (house == 1 && ram(g, routines::ram_map::SCENE_KIND) != 7) {
    ram(g, routines::ram_map::MUSIC) = 0x80;
    ram(g, routines::ram_map::RESPAWN_KIND) = 2;
  }
}

// --- doorways into added areas ---

std::optional<std::pair<uint8_t, uint8_t>> doorway_spot(std::span<const uint8_t> metatiles, uint8_t page) {
  const size_t base = size_t{page} * PAGE_TILES;
  if (base + PAGE_TILES > metatiles.size()) return std::nullopt;
  for (const uint8_t column : DOORWAY_COLUMNS) {
    const auto tile = [&](unsigned row) { return metatiles[base + row * PAGE_COLUMNS + column]; };
    const uint8_t f = tile(PAGE_ROWS - 1);
    unsigned floor = PAGE_ROWS - 1;
    while (floor > FLOOR_SEARCH_TOP && tile(floor - 1) == f) --floor;
    const uint8_t above = tile(floor - 1);
    if (above == f || tile(floor - 2) != above || tile(floor - 3) != above || tile(0) == above) continue;
    return std::pair{column, static_cast<uint8_t>(floor)};
  }
  return std::nullopt;
}

std::vector<std::pair<uint8_t, uint8_t>> paint_ziva_doorways(Game& g) {
  std::vector<std::pair<uint8_t, uint8_t>> painted;
  if (!town_world(g) || !towns_hosted(g)) return painted;
  const uint8_t scene = ram(g, routines::ram_map::SCENE);
  if (scene == g.hooks->content.hosts[qn_content::TOWNS_SET].map) return painted;
  uint8_t done = 0;  // bit p: page p handled
  const std::span<uint8_t> metatiles(g.prg_ram.data(), 4 * PAGE_TILES);
  for (const qn_content::AreaRef& a : qn_content::areas(content::group_mask(g.enh->content))) {
    if (a.area->set != qn_content::TOWNS_SET) continue;
    for (const qn_content::StaticZiva& z : a.area->links) {
      if (!z.door || z.map != scene) continue;
      const uint8_t page = z.index & 3;
      if (done >> page & 1) continue;
      done |= static_cast<uint8_t>(1 << page);
      const auto page_tiles = metatiles.subspan(size_t{page} * PAGE_TILES, PAGE_TILES);
      if (std::any_of(page_tiles.begin(), page_tiles.end(), [](uint8_t t) {
            return std::find(std::begin(DOOR_TILES), std::end(DOOR_TILES), t) != std::end(DOOR_TILES);
          }))
        continue;
      const auto spot = doorway_spot(metatiles, page);
      if (!spot) continue;
      const uint8_t column = spot->first, floor = spot->second;
      const auto at = [&](unsigned row) -> uint8_t& { return page_tiles[row * PAGE_COLUMNS + column]; };
      at(floor - 3u) = DOORWAY_TOP;
      at(floor - 2u) = DOORWAY_SIDE;
      at(floor - 1u) = DOORWAY_SIDE;
      at(floor) = DOORWAY_FLOOR;
      painted.emplace_back(page, column);
    }
  }
  return painted;
}

void hook_area_load(Game& g) {
  call_original(g, content::AREA_LOAD);
  paint_ziva_doorways(g);
}

}  // namespace qn_core::enh::content_towns
