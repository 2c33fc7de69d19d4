/*
 * Paints the added entrances into the overworld map the game keeps in PRG-RAM and takes them out
 * again. Map rows are run-length bytes, the high nibble one less than the run length and the low
 * nibble the tile, 64 tiles to a row. paint rewrites the edited rows inside the map window, stores
 * an undo record of each changed row's old bytes and edits, and writes a marker naming the region;
 * unpaint uses the record to put the old rows back. Hooks and the end-of-frame pass decide when
 * each runs, keep the planned locations in the game's location copy, and charge the work to the
 * frame's ROM budget.
 */
#include "qn_core/enh/content_overworld.hpp"

#include <algorithm>
#include <tuple>

#include "qn_core/enh/content_opts.hpp"
#include "qn_core/enh/content_rooms.hpp"
#include "qn_core/enh/hooks.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh::content_overworld {

using qn_util::Bytes;
using qn_util::ByteView;

namespace {

// Plain offset from 0x6000, unmasked: callers pass addresses inside PRG-RAM.
constexpr size_t prg_ram_at(uint16_t addr) { return addr - 0x6000u; }
uint8_t& prg_ram(game::Game& game, uint16_t addr) { return game.prg_ram[prg_ram_at(addr)]; }
uint8_t prg_ram(const game::Game& game, uint16_t addr) { return game.prg_ram[prg_ram_at(addr)]; }

// register_entrances stores the plan here; everything else reads it through this.
const Plan& plan_of(const game::Game& game) { return game.hooks->content.plan; }

// The 64 tiles of a row, or none when its runs do not add up to exactly 64.
std::optional<std::array<uint8_t, ROW_TILES>> decode_row(ByteView row) {
  std::array<uint8_t, ROW_TILES> tiles{};
  size_t at = 0;
  for (uint8_t b : row) {
    // Byte 0x3A is four tiles of 10; a run that would pass 64 tiles fails at once, a row short of
    // 64 fails at the end.
    const size_t len = (b >> 4) + 1u;
    if (at + len > ROW_TILES) return std::nullopt;
    std::fill_n(tiles.begin() + at, len, static_cast<uint8_t>(b & 0x0F));
    at += len;
  }
  if (at != ROW_TILES) return std::nullopt;
  return tiles;
}

// Tiles [from, to) as runs of equal tiles of at most 16.
void encode_runs(const std::array<uint8_t, ROW_TILES>& tiles, size_t from, size_t to, Bytes& out) {
  while (from < to) {
    // Greedy: 20 equal tiles t become 0xF t (16 tiles) then 0x3 t (4 tiles).
    size_t len = 1;
    while (from + len < to && len < 16 && tiles[from + len] == tiles[from]) ++len;
    out.push_back(static_cast<uint8_t>((len - 1) << 4 | tiles[from]));
    from += len;
  }
}

// The window of the decoded map in PRG-RAM, from the map base up to MAP_END.
std::span<uint8_t> window_of(game::Game& game, uint16_t base) {
  // The plan keeps only bases inside the window; anything else is a broken invariant.
  if (base < 0x6000 || base > MAP_END) qn_util::fatal("overworld map base outside PRG-RAM's map window");
  const size_t offset = base - 0x6000u;
  return std::span<uint8_t>(game.prg_ram).subspan(offset, prg_ram_at(MAP_END) - offset);
}

// The marker bytes plus the region byte record which region's map currently carries the paint.
void write_marker(game::Game& game, uint8_t region) {
  std::copy(PAINT_MARKER_BYTES.begin(), PAINT_MARKER_BYTES.end(), game.prg_ram.begin() + prg_ram_at(PAINT_MARKER));
  prg_ram(game, PAINT_REGION) = region;
}

// Slot s keeps its four bytes in four tables LOCATION_SLOTS apart: byte i sits at LOCATION_COPY +
// LOCATION_SLOTS * i + s.
std::array<uint8_t, 4> location_copy(const game::Game& game, uint8_t slot) {
  std::array<uint8_t, 4> b{};
  for (unsigned i = 0; i < 4; ++i) b[i] = prg_ram(game, static_cast<uint16_t>(LOCATION_COPY + LOCATION_SLOTS * i + slot));
  return b;
}

void set_location_copy(game::Game& game, uint8_t slot, const std::array<uint8_t, 4>& b) {
  for (unsigned i = 0; i < 4; ++i) prg_ram(game, static_cast<uint16_t>(LOCATION_COPY + LOCATION_SLOTS * i + slot)) = b[i];
}

// One row of a parsed undo record.
struct UndoRow {
  uint8_t row = 0;
  ByteView old;
  std::span<const uint8_t> pairs;  // (column, tile) pairs
};

// The rows of an undo record, every count and length checked against the record and the
// map: none for an empty or malformed record (the bytes may be a dialog's text by now).
std::optional<std::vector<UndoRow>> parse_undo(ByteView undo, size_t rows, RepaintWork& work) {
  // The record is read as paint_window writes it: a row count, then per row its index, old length,
  // old bytes, edit count and (column, tile) pairs. Rows must rise strictly, each old row must
  // decode to 64 tiles, each row needs at least one edit, and the length test leaves room for the
  // edit count byte.
  undo = undo.first(std::min(undo.size(), UNDO_LIMIT));
  if (undo.empty() || undo[0] == 0) return std::nullopt;
  std::vector<UndoRow> out;
  size_t at = 1;
  for (unsigned n = 0; n < undo[0]; ++n) {
    if (at + 2 > undo.size()) return std::nullopt;
    UndoRow r;
    r.row = undo[at];
    const size_t len = undo[at + 1];
    at += 2;
    if (r.row >= rows || (!out.empty() && r.row <= out.back().row)) return std::nullopt;
    if (len == 0 || at + len + 1 > undo.size()) return std::nullopt;
    r.old = undo.subspan(at, len);
    // Work is counted as rows are read, including those of a record that later fails.
    ++work.rows;
    work.walked += len;
    if (!decode_row(r.old)) return std::nullopt;
    at += len;
    const size_t k = undo[at++];
    if (k == 0 || at + 2 * k > undo.size()) return std::nullopt;
    r.pairs = undo.subspan(at, 2 * k);
    for (size_t i = 0; i < k; ++i)
      if (r.pairs[2 * i] >= ROW_TILES || r.pairs[2 * i + 1] > 0x0F) return std::nullopt;
    at += 2 * k;
    out.push_back(r);
  }
  return out;
}

}  // namespace

// --- marker and region ---

void clear_paint_marker(game::Game& game) {
  std::fill_n(game.prg_ram.begin() + prg_ram_at(PAINT_MARKER), PAINT_MARKER_SIZE, uint8_t{0});
}

// True only when the full marker is present and names this region.
bool marker_names(const game::Game& game, uint8_t region) {
  return std::equal(PAINT_MARKER_BYTES.begin(), PAINT_MARKER_BYTES.end(), game.prg_ram.begin() + prg_ram_at(PAINT_MARKER)) &&
         prg_ram(game, PAINT_REGION) == region;
}

// Only world 0 has a region; region 1 splits by MAP_BYTE into 1 and, with a nonzero byte, 3.
std::optional<uint8_t> current_region(const game::Game& game) {
  if (game.ram.bytes[routines::ram_map::WORLD] != 0) return std::nullopt;
  switch (game.ram.bytes[routines::ram_map::REGION]) {
    case 0: return 0;
    case 1: return game.ram.bytes[routines::ram_map::MAP_BYTE] != 0 ? 3 : 1;
    case 2: return 2;
    default: return std::nullopt;
  }
}

// --- pure functions ---

std::vector<Edit> edits(const Plan& plan, uint8_t region) {
  // Tile edits go in first and painted placements after, so a placement wins a cell both name;
  // each cell appears once, cells past the region's rows or 64 columns are dropped, and the list
  // ends sorted by row then column, the order paint_window relies on.
  std::vector<Edit> list;
  const auto put = [&](uint8_t row, uint8_t col, uint8_t tile) {
    const auto same = std::find_if(list.begin(), list.end(), [&](const Edit& e) { return e.row == row && e.col == col; });
    if (same != list.end())
      same->tile = tile;
    else
      list.push_back({row, col, tile});
  };
  for (const MapTileEdit& t : plan.tile_edits)
    if (t.region == region) put(t.row, t.col, t.tile);
  for (const Placement& p : plan.placements)
    if (p.region == region && p.paint) put(p.row, p.col, p.map_tile);
  std::erase_if(list, [&](const Edit& e) { return e.row >= region_rows(region) || e.col >= ROW_TILES; });
  std::sort(list.begin(), list.end(),
            [](const Edit& a, const Edit& b) { return std::tie(a.row, a.col, a.tile) < std::tie(b.row, b.col, b.tile); });
  return list;
}

std::vector<RowSpan> row_spans(ByteView map, size_t rows) {
  // Each row ends just before the byte whose tiles would pass 64: four bytes with high nibble F
  // make a 64-tile row and the fifth starts the next. Rows are not checked to reach 64, and
  // walking stops at `rows` spans or the end of the map.
  std::vector<RowSpan> spans;
  spans.reserve(std::min(rows, map.size()));
  size_t at = 0;
  while (spans.size() < rows && at < map.size()) {
    const size_t start = at;
    // Every byte adds at least one tile, so a row ends within 64 bytes.
    for (unsigned tiles = 0; at < map.size(); ++at) {
      tiles += (map[at] >> 4) + 1u;
      if (tiles > ROW_TILES) break;
    }
    spans.push_back({start, at});
  }
  return spans;
}

RepaintWork& RepaintWork::operator+=(const RepaintWork& o) {
  walked += o.walked;
  rows += o.rows;
  copied += o.copied;
  return *this;
}

uint64_t repaint_cost(const RepaintWork& work) {
  // A fixed charge, one per walked byte and per row, plus one unit per REPAINT_COPY_BYTES copied,
  // rounded down.
  return REPAINT_COST + REPAINT_WALK_COST * work.walked + REPAINT_ROW_COST * work.rows + work.copied / REPAINT_COPY_BYTES;
}

std::optional<Bytes> paint_row(ByteView row, std::span<const Edit> row_edits) {
  // A row that does not decode to 64 tiles, or an edit past column 63, gives none.
  const auto before = decode_row(row);
  if (!before) return std::nullopt;
  auto tiles = *before;
  for (const Edit& e : row_edits) {
    if (e.col >= ROW_TILES) return std::nullopt;
    tiles[e.col] = e.tile & 0x0F;
  }
  Bytes out;
  out.reserve(row.size() + 2 * row_edits.size());
  // Runs the edits leave untouched keep their byte; a touched run is re-encoded. Run 0x3A with
  // column 1 set to 5 becomes 0x0A 0x05 0x1A, two bytes longer, so each edit adds at most two
  // bytes and a row never shrinks.
  size_t col = 0;
  for (uint8_t b : row) {
    const size_t len = (b >> 4) + 1u;
    bool same = true;
    for (size_t k = col; k < col + len; ++k) same &= tiles[k] == (*before)[k];
    if (same)
      out.push_back(b);
    else
      encode_runs(tiles, col, col + len, out);
    col += len;
  }
  return out;
}

Painted paint_window(ByteView window, size_t rows, std::span<const Edit> all, size_t undo_capacity) {
  // The undo record starts with its row count at 0. `all` must be sorted by row, as edits returns
  // it; rows are walked only up to the last edited one, within the region's rows.
  Painted p;
  p.undo.push_back(0);
  p.window.reserve(window.size() + 64);
  // Only the rows up to the last one edited are looked for; the rows after it and the bytes
  // after the rows move up by the growth as one block.
  const auto last = std::max_element(all.begin(), all.end(), [](const Edit& a, const Edit& b) { return a.row < b.row; });
  const auto spans = row_spans(window, last == all.end() ? 0 : std::min<size_t>(last->row + 1u, rows));
  const size_t end_of_spans = spans.empty() ? 0 : spans.back().end;
  p.work.walked += end_of_spans;
  // Where all the rows end, walked to only when a row grows: the growth has to fit between
  // there and the end of the window.
  std::optional<size_t> end_of_rows;
  // Walked at most once, the first time a row grows.
  const auto rows_end = [&] {
    if (!end_of_rows) {
      const auto rest = row_spans(window.subspan(end_of_spans), rows - spans.size());
      end_of_rows = end_of_spans + (rest.empty() ? 0 : rest.back().end);
      p.work.walked += *end_of_rows - end_of_spans;
    }
    return *end_of_rows;
  };
  size_t growth = 0;
  auto next = all.begin();
  for (size_t i = 0; i < spans.size(); ++i) {
    const ByteView old = window.subspan(spans[i].start, spans[i].end - spans[i].start);
    while (next != all.end() && next->row < i) ++next;
    auto row_last = next;
    while (row_last != all.end() && row_last->row == i) ++row_last;
    const std::span<const Edit> row_edits(next, row_last);
    next = row_last;
    if (!row_edits.empty()) {
      const auto painted = paint_row(old, row_edits);
      ++p.work.rows;
      p.work.walked += old.size() + (painted ? painted->size() : 0);
      if (painted && !std::equal(painted->begin(), painted->end(), old.begin(), old.end())) {
        // Never negative, since painted rows never shrink.
        const size_t more = painted->size() - old.size();
        // The rows after a grown row shift up; the growth fits only if it stays between the end of
        // all rows and the window's end, where bytes are cut off.
        const bool fits = more == 0 || rows_end() + growth + more <= window.size();
        // Three header bytes per row, the old bytes and two bytes per edit must fit the record,
        // and each count must fit in a byte.
        const bool recorded = p.undo.size() + old.size() + 2 * row_edits.size() + 3 <= undo_capacity &&
                              p.undo[0] < 255 && old.size() <= 255 && row_edits.size() <= 255;
        // A row that cannot fit or be recorded is copied unchanged, so every painted row has its
        // entry in the record.
        if (fits && recorded) {
          growth += more;
          ++p.undo[0];
          p.undo.push_back(static_cast<uint8_t>(i));
          p.undo.push_back(static_cast<uint8_t>(old.size()));
          p.undo.insert(p.undo.end(), old.begin(), old.end());
          p.undo.push_back(static_cast<uint8_t>(row_edits.size()));
          for (const Edit& e : row_edits) {
            p.undo.push_back(e.col);
            p.undo.push_back(e.tile & 0x0F);
          }
          p.window.insert(p.window.end(), painted->begin(), painted->end());
          continue;
        }
      }
    }
    p.window.insert(p.window.end(), old.begin(), old.end());
  }
  // Everything after the walked rows follows unchanged, and the resize drops the last growth
  // bytes, which lie past the end of the rows.
  p.window.insert(p.window.end(), window.begin() + static_cast<ptrdiff_t>(end_of_spans), window.end());
  p.window.resize(window.size());
  // Built here, then copied over the map's and the record's bytes.
  p.work.copied += 2 * p.window.size() + p.undo.size();
  return p;
}

Unpainted unpaint_window(ByteView window, size_t rows, ByteView undo) {
  // Gives no window when the record does not parse or the map has fewer rows than its last
  // recorded row; then nothing is restored.
  Unpainted u;
  const auto entries = parse_undo(undo, rows, u.work);
  if (!entries) return u;
  // Only the rows up to the last one recorded are looked for; the rest move as one block.
  const auto spans = row_spans(window, entries->back().row + 1u);
  const size_t end_of_spans = spans.empty() ? 0 : spans.back().end;
  u.work.walked += end_of_spans;
  if (entries->back().row >= spans.size()) return u;
  Bytes out;
  out.reserve(window.size());
  auto entry = entries->begin();
  for (size_t i = 0; i < spans.size(); ++i) {
    const ByteView now = window.subspan(spans[i].start, spans[i].end - spans[i].start);
    if (entry == entries->end() || entry->row != i) {
      out.insert(out.end(), now.begin(), now.end());
      continue;
    }
    const size_t first = out.size();
    // Each recorded row gets its old bytes back; other rows stay as they are.
    out.insert(out.end(), entry->old.begin(), entry->old.end());
    // A single tile the game changed after the paint (a palace turned to stone) stays.
    const auto current = decode_row(now);
    auto painted = decode_row(entry->old);
    u.work.rows += 2;
    u.work.walked += now.size() + 2 * entry->old.size();
    if (current && painted) {
      // painted is the row as the paint left it. Only single-tile runs are compared: old byte 0x03
      // at a column the paint did not touch expects 3, and a current 9 there turns the byte into
      // 0x09; a multi-tile run is restored whole.
      for (size_t k = 0; k < entry->pairs.size(); k += 2) (*painted)[entry->pairs[k]] = entry->pairs[k + 1];
      size_t col = 0;
      for (size_t j = first; j < out.size(); ++j) {
        const size_t len = (out[j] >> 4) + 1u;
        if (len == 1 && (*current)[col] != (*painted)[col]) out[j] = (*current)[col];
        col += len;
      }
    }
    ++entry;
  }
  out.insert(out.end(), window.begin() + static_cast<ptrdiff_t>(end_of_spans), window.end());
  // Restored rows may be shorter than the painted ones; the window is padded back to full size
  // with PAD_BYTE.
  out.resize(window.size(), PAD_BYTE);
  // Built here, then copied over the map's bytes.
  u.work.copied += 2 * out.size();
  u.window = std::move(out);
  return u;
}

// --- on the game ---

void inject(game::Game& game) {
  // Writes each of this region's placements into its slot's location copy, only where the copy
  // differs.
  const auto r = current_region(game);
  if (!r) return;
  for (const Placement& p : plan_of(game).placements)
    if (p.region == *r && location_copy(game, p.slot) != p.location) set_location_copy(game, p.slot, p.location);
}

// Writes each row's start address, little-endian, into the ROW_POINTERS table, two bytes per row
// for up to POINTER_ROWS rows walked from base to the end of PRG-RAM; returns the bytes walked for
// the cost.
RepaintWork rebuild_row_pointers(game::Game& game, uint16_t base) {
  // The base is the plan's, which keeps only bases inside the map window: no input reaches this.
  if (base < 0x6000 || base >= 0x8000) qn_util::fatal("overworld map base outside PRG-RAM");
  const ByteView map = ByteView(game.prg_ram).subspan(base - 0x6000u);
  const auto spans = row_spans(map, POINTER_ROWS);
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto at = static_cast<uint16_t>(base + spans[i].start);
    prg_ram(game, static_cast<uint16_t>(ROW_POINTERS + 2 * i)) = static_cast<uint8_t>(at);
    prg_ram(game, static_cast<uint16_t>(ROW_POINTERS + 2 * i + 1)) = static_cast<uint8_t>(at >> 8);
  }
  return {.walked = spans.empty() ? 0 : spans.back().end};
}

// Paints the region into the window, writes the undo record at UNDO_RECORD and the marker, and
// charges the ROM budget; row pointers are rebuilt only when asked. Without a map base nothing
// happens.
void paint(game::Game& game, uint8_t region, bool rebuild) {
  const auto base = plan_of(game).map_base;
  if (!base) return;
  const std::span<uint8_t> window = window_of(game, *base);
  const auto list = edits(plan_of(game), region);
  const Painted p = paint_window(window, region_rows(region), list);
  std::copy(p.window.begin(), p.window.end(), window.begin());
  std::copy(p.undo.begin(), p.undo.end(), game.prg_ram.begin() + prg_ram_at(UNDO_RECORD));
  write_marker(game, region);
  RepaintWork work = p.work;
  if (rebuild) work += rebuild_row_pointers(game, *base);
  game.spend_rom_budget(repaint_cost(work));
}

// With a zero row count only the marker is cleared; when the record fails to parse, map, record
// and marker all stay as they were. The cost is charged either way.
void unpaint(game::Game& game, uint8_t region) {
  const auto base = plan_of(game).map_base;
  if (!base) return;
  const ByteView undo = ByteView(game.prg_ram).subspan(prg_ram_at(UNDO_RECORD), UNDO_LIMIT);
  if (undo[0] == 0) {
    // Nothing was painted: the region no longer counts as painted, so the next paint runs.
    clear_paint_marker(game);
    game.spend_rom_budget(repaint_cost({}));
    return;
  }
  const std::span<uint8_t> window = window_of(game, *base);
  const Unpainted u = unpaint_window(window, region_rows(region), undo);
  if (u.window) {
    std::copy(u.window->begin(), u.window->end(), window.begin());
    // Zeroing the record's first bytes resets its row count, so a later unpaint finds nothing to
    // undo.
    std::fill_n(game.prg_ram.begin() + prg_ram_at(UNDO_RECORD), 8, uint8_t{0});
    clear_paint_marker(game);
  }
  game.spend_rom_budget(repaint_cost(u.work));
}

// The plan is rebuilt from the options each time; the three hooks go in only when it is not empty.
void register_entrances(game::Game& game, const content::ContentOpts& opts) {
  Plan& p = game.hooks->content.plan;
  p = plan(game, opts);
  if (p.empty()) return;
  hook(game, "enh_content_ow_entry", 7, AREA_ENTRY, hook_entry);
  hook(game, "enh_content_ow_go_outside", 7, GO_OUTSIDE, hook_go_outside);
  hook(game, "enh_content_ow_stone", 7, STONE, hook_stone);
}

// Placements are kept in the location copy while in overworld mode, and a region whose marker is
// missing is painted with its row pointers rebuilt, so a region reached unpainted is painted on
// the first pass.
void end_of_frame(game::Game& game) {
  const Plan& p = plan_of(game);
  if (p.empty()) return;
  if (game.ram.bytes[routines::ram_map::WORLD] == 0 && game.ram.bytes[routines::ram_map::GAME_MODE] == routines::ram_map::MODE_OVERWORLD &&
      !p.placements.empty())
    inject(game);
  const auto r = current_region(game);
  if (r && !marker_names(game, *r)) paint(game, *r, true);
}

// Unpaints the current region if it is marked; only in overworld mode are the row pointers rebuilt
// and this region's slots given back the ROM's locations.
void teardown(game::Game& game) {
  const auto r = current_region(game);
  if (!r) return;
  if (marker_names(game, *r)) unpaint(game, *r);
  if (game.ram.bytes[routines::ram_map::GAME_MODE] != routines::ram_map::MODE_OVERWORLD) return;
  if (const auto base = plan_of(game).map_base) rebuild_row_pointers(game, *base);
  for (const Placement& p : plan_of(game).placements)
    if (p.region == *r) set_location_copy(game, p.slot, rom_location(game, *r, p.slot));
}

// --- hooks ---

void hook_entry(game::Game& game) {
  // A placement is taken only for the current region's slot and only while the location copy still
  // holds the planned location; otherwise the game's routine runs alone.
  const auto r = current_region(game);
  const uint8_t slot = game.ram.bytes[routines::ram_map::LOCATION];
  const Placement* found = nullptr;
  if (r && slot != 0xFF) {
    const auto& list = plan_of(game).placements;
    const auto it = std::find_if(list.begin(), list.end(), [&](const Placement& p) { return p.region == *r && p.slot == slot; });
    // The game may have written the slot since: then it is the game's location again.
    if (it != list.end() && location_copy(game, slot) == it->location) found = &*it;
  }
  if (!found) return call_original(game, AREA_ENTRY);
  // A copy: the plan may be rebuilt while the routine runs (a hook below applying options).
  const Placement p = *found;
  content::enter_from_overworld(game, p.room_id);
  // MAP_BYTE from before the entry is put back afterwards for regions 1 and 3, which
  // current_region tells apart by it.
  const uint8_t island = game.ram.bytes[routines::ram_map::MAP_BYTE];
  call_original(game, AREA_ENTRY);
  // The world fields are applied only when the placement names a world and the game is now in it.
  if (p.world == 0 || p.world != game.ram.bytes[routines::ram_map::WORLD]) return;
  if (p.world_entry) {
    game.ram.bytes[routines::ram_map::SCENE_KIND] = p.world_entry_index;
    game.ram.bytes[routines::ram_map::PALACE_INDEX] = p.world_slot;
  }
  if (p.region == 1 || p.region == 3) game.ram.bytes[routines::ram_map::MAP_BYTE] = island;
}

void hook_go_outside(game::Game& game) {
  // The planned locations are in place before the game's routine runs.
  inject(game);
  call_original(game, GO_OUTSIDE);
}

void hook_stone(game::Game& game) {
  // The game's stone routine runs on the unpainted map, and the paint is laid over its result with
  // no pointer rebuild; outside a region the routine runs alone.
  const auto r = current_region(game);
  if (!r) return call_original(game, STONE);
  if (marker_names(game, *r)) unpaint(game, *r);
  call_original(game, STONE);
  paint(game, *r, false);
}

}  // namespace qn_core::enh::content_overworld
