// Widescreen play: the overworld's wandering encounter objects live in a world as wide as the
// picture and its margins, and the side view's spawn window reaches into the margins.
//
// The encounter-object routine is carried out natively, path for path as the ROM routine runs
// it (its RAM writes, X, S and cycles), with the widescreen changes marked "(wide)": objects
// keep an unwrapped screen X, stay alive while it lies in the widened window, and are hidden
// from the picture and listed as margin sprites while in a margin. With a margin of 0 it does
// exactly what the ROM routine does.

#include "qn_core/wide/gameplay.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "qn_core/machine/mmc1.hpp"
#include "qn_core/routines/kit.hpp"
#include "qn_core/wide/margin_sprites.hpp"

namespace qn_core::wide::gameplay {

using namespace routines::kit;

namespace {

constexpr uint8_t BANK_0 = 0;

// Bank-0 sprite tables of the draw pass: two tiles per type and animation frame, and an
// attribute byte per type, read through the mapping at every call.
constexpr uint16_t TILE_A = 0x8275;
constexpr uint16_t TILE_B = 0x8276;
constexpr uint16_t TYPE_ATTRIBUTE = 0x8281;  // by type - 1
constexpr uint8_t MOVING_TYPE_2_ATTRIBUTE = 0x42;
// The hero-contact routine, the JSR it is called from, and where an encounter goes on.
constexpr uint16_t CONTACT_ROUTINE = 0x870F;
constexpr uint16_t CONTACT_RETURN = 0x83C4 + 2;
constexpr uint16_t ENCOUNTER_STARTS = 0x85D5;

constexpr size_t SLOTS = 8;
constexpr unsigned MAX_SLOT_PASSES = 4096;
constexpr uint8_t HIDDEN_Y = 248;  // below the picture
constexpr int PICTURE_RIGHT = 248;  // an object at this screen X or further counts as gone

const TrapInfo SPAWN_ENTRY{SPAWN_TRAP, wide_spawn, 0, SPAWN_ROUTINE, BANK_0};
const TrapInfo BLOBS_ENTRY{BLOBS_TRAP, wide_blobs, 0, BLOBS_ROUTINE, BANK_0};

uint16_t zp(uint16_t base, uint8_t x) { return static_cast<uint16_t>((base + x) & 0xFF); }
uint16_t abs_x(uint16_t base, uint8_t x) { return static_cast<uint16_t>(base + x); }
uint8_t lo(int v) { return static_cast<uint8_t>(v & 0xFF); }
int8_t signed_byte(uint8_t v) { return static_cast<int8_t>(v); }

// --- the switch ----------------------------------------------------------------------------

std::array<uint8_t, 4> spawn_window(unsigned margin) {
  return {lo(-32 - static_cast<int>(margin)), lo(static_cast<int>(margin) + 8), 0xFF, 0x01};
}

// The four patch bytes when they are one of the 21 forms the game or this code writes.
bool spawn_window_known(const Game& g) {
  if (g.prg_rom.size() <= SPAWN_WINDOW_OFFSET + 3) return false;
  const auto at = g.prg_rom.begin() + static_cast<std::ptrdiff_t>(SPAWN_WINDOW_OFFSET);
  for (unsigned m = 0; m <= MAX_COLUMNS * 8u; m += 8)
    if (std::equal(at, at + 4, spawn_window(m).begin())) return true;
  return false;
}

// Answers whether a byte changed.
bool write_spawn_window(Game& g, unsigned margin) {
  if (!spawn_window_known(g)) return false;  // a modified ROM keeps its own bytes
  const auto bytes = spawn_window(margin);
  const auto at = g.prg_rom.begin() + static_cast<std::ptrdiff_t>(SPAWN_WINDOW_OFFSET);
  if (std::equal(bytes.begin(), bytes.end(), at)) return false;
  std::copy(bytes.begin(), bytes.end(), at);
  return true;
}

void remove_named(Game& g, uint16_t addr, std::string_view name) {
  const TrapInfo* entry = g.traps.get(addr);
  if (!entry || entry->name != name) return;
  g.traps.remove(addr);
  g.traps.set_untrapped(addr, false);
}

// The traps and the patch for the current switch and margin; answers whether the PRG changed.
bool install(Game& g) {
  if (g.wide->wide_on) {
    g.traps.insert(SPAWN_ENTRY);
    g.traps.insert(BLOBS_ENTRY);
    return write_spawn_window(g, g.wide->margin_px);
  }
  remove_named(g, SPAWN_ROUTINE, SPAWN_TRAP);
  remove_named(g, BLOBS_ROUTINE, BLOBS_TRAP);
  return write_spawn_window(g, 0);
}

// --- running a ROM body ----------------------------------------------------------------------

// The overworld routines are native only while PRG bank 0 is the one at $8000.
bool bank0_mapped(const Game& g) {
  return cpu::Mmc1::map_prg(g.mmc1.control, g.mmc1.prg, SPAWN_ROUTINE, g.prg_rom.size()) < game::PRG_BANK_SIZE;
}

// Runs the ROM routine whose trap is firing as 6502 code, to the return from the call that
// fired it; then the firing returns as usual. Code that faults or runs away is recorded as the
// firing's fault (crafted states can lead there) and answers false. The routine's own address
// is left to its ROM code meanwhile, so a jump back to its start loops in ROM code instead of
// firing the trap again inside itself.
bool run_rom_body(Game& g, uint16_t entry) {
  if (faulted(g)) return false;
  g.set_untrapped(entry, true);
  Cpu& c = g.cpu;
  const uint8_t sp = c.sp;
  const uint16_t pc = c.pc;
  c.pc = entry;
  // Done when the routine's RTS has popped the return word of the call that fired the trap.
  const auto run = g.run_until_sp(static_cast<uint8_t>(sp + 2), game::ROM_CALL_LIMIT, pc);
  g.set_untrapped(entry, false);
  if (!run) {
    record_fault(g, run.error());
    return false;
  }
  c.sp = sp;
  return true;
}

// --- the encounter-object routine ------------------------------------------------------------

// One slot's widescreen record. Slots past 7 (reachable only through a crafted slot cell)
// get a scratch record that is not kept: their X is the screen X the ROM sees.
struct SlotRecord {
  int16_t* x;
  uint8_t bit;
};

struct Blobs {
  Game& g;
  Cpu& c;
  WideState& w;
  const int margin;
  const uint8_t entry_sp;
  int16_t scratch_x = 0;

  SlotRecord slot(uint8_t x) {
    if (x < SLOTS) return {&w.slot_x[x], static_cast<uint8_t>(1u << x)};
    return {&scratch_x, 0};
  }
  uint8_t cell(uint16_t addr) const { return ram_at(g, addr); }
  uint8_t camera_x() const { return cell(SCROLL_X_SHADOW); }

  // (wide) The unwrapped screen X follows each object across camera moves.
  void track() {
    for (uint8_t k = 0; k < SLOTS; ++k) {
      const auto bit = static_cast<uint8_t>(1u << k);
      if (cell(zp(OW_OBJ_TYPE, k)) == 0) {
        w.slot_x_valid &= static_cast<uint8_t>(~bit);
        continue;
      }
      const uint8_t d = lo(cell(zp(OW_OBJ_X, k)) - camera_x());
      int16_t& sx = w.slot_x[k];
      if (w.slot_x_valid & bit) sx = static_cast<int16_t>(sx + signed_byte(lo(d - lo(sx))));
      else sx = d;
      w.slot_x_valid |= bit;
    }
  }

  // --- steering, every 16th frame ---
  void wander(uint8_t x, uint64_t cost) {
    const uint8_t d = cell(abs_x(OW_OBJ_WANDER, x));
    const uint8_t s = (d & 0x80) ? 0xFF : 0x01;
    c.y = s;
    add_cycles(g, cost + ((d & 0x80) ? 10 : 9));
    if (!(d & 0x04)) {
      add_cycles(g, 4);
      set_ram(g, abs_x(OW_OBJ_STEP_Y, x), s);
      set_ram(g, zp(OW_OBJ_Y, x), lo(cell(zp(OW_OBJ_Y, x)) + s));
    } else {
      add_cycles(g, 5);
      set_ram(g, abs_x(OW_OBJ_STEP_X, x), s);
      int16_t& sx = *slot(x).x;
      sx = static_cast<int16_t>(sx + signed_byte(s));
      set_ram(g, zp(OW_OBJ_X, x), lo(camera_x() + sx));
    }
    add_cycles(g, 20);
  }

  // Types 1 and 2 in the later frames of every 256 close in on the hero.
  void chase(uint8_t x) {
    const uint8_t y = cell(zp(OW_OBJ_Y, x));
    const uint8_t h = cell(OW_CAMERA_Y);
    const int16_t sx = *slot(x).x;
    const int16_t xx = margin != 0 ? sx : static_cast<int16_t>(lo(sx));  // (wide)
    const uint8_t hero_x = cell(OW_HERO_SPRITE_X);
    if (lo(h - y + 0x60) < 0xE0) {
      // Far above or below: it comes up or down only when in line with the hero.
      const int v = hero_x - static_cast<int>(static_cast<uint16_t>(xx)) - 16;
      if (v < -32 || v > -1) {
        wander(x, 78);
        return;
      }
      const uint8_t s = lo(y - h) > 0x6F ? 0xFF : 0x01;
      c.y = s;
      set_ram(g, abs_x(OW_OBJ_STEP_Y, x), s);
      add_cycles(g, (s == 0xFF ? 94 : 93) + 10);
    } else {
      const uint8_t s = xx < hero_x ? 0x01 : 0xFF;
      c.y = s;
      set_ram(g, abs_x(OW_OBJ_STEP_X, x), s);
      add_cycles(g, (s == 0xFF ? 38 : 37) + 44);
    }
  }

  void steer(uint8_t x) {
    set_ram(g, abs_x(OW_OBJ_STEP_Y, x), 0);
    set_ram(g, abs_x(OW_OBJ_STEP_X, x), 0);
    const uint8_t t = cell(zp(OW_OBJ_TYPE, x));
    if (t == 0) add_cycles(g, 18);
    else if (t >= 3) wander(x, 28);
    else if (cell(FRAME_COUNTER) < 0x40) wander(x, 35);
    else chase(x);
  }

  // --- the draw pass ---
  enum class After : uint8_t { Keep, Clear, Encounter, Fault };

  // What the slot's drawing leaves for the removal test when it tests the slot's own sprites.
  struct Drawn {
    uint8_t slot = 0;
    uint8_t sy = 0;
    bool inside = false;
  };

  void append(const MarginSprite& sprite) {
    if (w.pending_count < MAX_MARGIN_SPRITES) w.pending[w.pending_count++] = sprite;
  }

  After draw(uint8_t x, Drawn& drawn) {
    if (x >= SLOTS) scratch_x = lo(cell(zp(OW_OBJ_X, x)) - camera_x());
    const SlotRecord rec = slot(x);
    int16_t& slot_x = *rec.x;
    const auto oam = static_cast<uint8_t>(x << 4);
    c.y = oam;
    set_ram(g, zp(OW_OBJ_Y, x), lo(cell(zp(OW_OBJ_Y, x)) + cell(abs_x(OW_OBJ_STEP_Y, x))));
    const uint8_t step_x = cell(abs_x(OW_OBJ_STEP_X, x));
    const uint8_t sx = lo(cell(zp(OW_OBJ_X, x)) + step_x - camera_x());
    slot_x = static_cast<int16_t>(slot_x + signed_byte(step_x));
    set_ram(g, zp(OW_OBJ_X, x), lo(camera_x() + slot_x));
    const uint8_t sy = lo(cell(zp(OW_OBJ_Y, x)) - cell(OW_CAMERA_Y));
    set_ram(g, stack_addr(c.sp, 0), x);  // the slot as the ROM leaves it on the stack page

    const uint8_t f = (cell(FRAME_COUNTER) >> 2) & 2;
    set_ram(g, OW_ANIM_FRAME, f);
    const uint8_t t = cell(zp(OW_OBJ_TYPE, x));
    const uint8_t attribute_of_type = prg_byte(g, static_cast<uint16_t>(TYPE_ATTRIBUTE + t - 1));
    const uint8_t w_index = lo(((t - 1) << 2) | f);
    const uint8_t tile_a = prg_byte(g, static_cast<uint16_t>(TILE_A + w_index));
    const uint8_t tile_b = prg_byte(g, static_cast<uint16_t>(TILE_B + w_index));
    const uint8_t attribute = (f != 0 && t == 2) ? MOVING_TYPE_2_ATTRIBUTE : attribute_of_type;
    add_cycles(g, 87 + (f == 0 ? 82 : t == 2 ? 101 : 90));

    // (wide) Hidden from the picture while in a margin; both sprites as the ROM writes them
    // otherwise.
    const int wx = slot_x;
    const bool inside = -margin <= wx && wx < margin + PICTURE_RIGHT;
    const bool onscreen = 0 <= wx && wx < PICTURE_RIGHT;
    const bool hidden = inside && !onscreen;
    const uint8_t y_a = hidden ? HIDDEN_Y : sy;
    const uint8_t y_b = (0 <= wx + 8 && wx + 8 < PICTURE_RIGHT) ? sy : y_a;
    const std::array<uint8_t, 8> sprites{y_a, tile_a, attribute, sx, y_b, tile_b, attribute, lo(sx + 8)};
    for (uint8_t i = 0; i < sprites.size(); ++i) set_ram(g, static_cast<uint16_t>(OW_OBJ_SPRITES + oam + i), sprites[i]);
    if (x < SLOTS) w.slot_bytes[x] = sy;
    if (hidden) {
      w.slot_bits |= rec.bit;
      ++w.blob_count;
    } else {
      w.slot_bits &= static_cast<uint8_t>(~rec.bit);
    }
    // (wide) Margin sprites, B before A; the list is reversed at the end.
    if (margin != 0 && inside) {
      if (wx + 8 < 0 || wx + 8 >= PICTURE_RIGHT) append({static_cast<int16_t>(wx + 8), sy, tile_b, attribute});
      if (wx < 0 || wx >= PICTURE_RIGHT) append({static_cast<int16_t>(wx), sy, tile_a, attribute});
    }
    drawn = {x, sy, inside};

    // Hero contact.
    const int xx = margin != 0 ? wx : sx;  // (wide)
    if (sy < 100) add_cycles(g, 9);
    else if (sy > 117) add_cycles(g, 13);
    else if (xx <= 121) add_cycles(g, 21);
    else if (xx >= 134) add_cycles(g, 25);
    else return contact();
    return After::Keep;
  }

  // The hero touches the object: the routine at $870F decides, with the hero's X speed saved
  // on the stack around the call.
  After contact() {
    c.a = cell(HERO_X_SPEED);
    push(g, c.a);
    add_cycles(g, 36);
    if (!call(g, CONTACT_ROUTINE, CONTACT_RETURN)) return After::Fault;
    c.a = nz(c, pull(g));
    set_ram(g, HERO_X_SPEED, c.a);
    c.x = nz(c, cell(OW_DRAW_SLOT));
    if (flag(c, FLAG_C)) {
      add_cycles(g, 13);
      return After::Keep;
    }
    const uint8_t terrain = cell(OW_TERRAIN);
    if (terrain < 4) {
      add_cycles(g, 21);
      return After::Keep;
    }
    if (terrain == 13) {
      add_cycles(g, 25);
      return After::Keep;
    }
    // The encounter starts: the routine leaves through the game's encounter code, dropping the
    // return address of the call that ran it.
    const uint8_t t = cell(zp(OW_OBJ_TYPE, c.x));
    set_ram(g, LOCATION, 0xFF);
    set_ram(g, ENCOUNTER_TYPE, 0);
    c.y = t;
    if (t == 3) {
      set_ram(g, ENCOUNTER_KIND, 1);
      add_cycles(g, 24 + 23);
    } else {
      set_ram(g, ENCOUNTER_TYPE, t);
      set_ram(g, ENCOUNTER_KIND, 0);
      add_cycles(g, 24 + 28);
    }
    c.sp = static_cast<uint8_t>(entry_sp + 2);
    c.a = 2;
    set_ram(g, SOUND_ENCOUNTER, 2);
    inc_ram(g, ENCOUNTER_COUNT);
    add_cycles(g, 50);
    w.pending_count = 0;  // (wide) no margin sprites this frame
    redirect(g, ENCOUNTER_STARTS);
    return After::Encounter;
  }

  // Whether the slot's sprites have left the picture: off its bottom, or past its right edge.
  // The sprites tested are those Y points at, which the contact routine may have changed.
  After removal_test(const Drawn& drawn) {
    const uint8_t y = c.y;
    uint8_t tested_y = 0;
    bool gone = false;
    const bool own = c.x == drawn.slot && y == static_cast<uint8_t>(drawn.slot << 4);
    const uint8_t k = y >> 4;
    if (own) {  // (wide)
      tested_y = drawn.sy;
      gone = !drawn.inside;
    } else if ((y & 0x0F) == 0 && k < SLOTS && (w.slot_bits & (1u << k))) {  // (wide)
      tested_y = w.slot_bytes[k];
      gone = w.slot_x[k] < -margin || w.slot_x[k] >= margin + PICTURE_RIGHT;
    } else {
      tested_y = cell(static_cast<uint16_t>(OW_OBJ_SPRITES + y));
      gone = cell(static_cast<uint16_t>(OW_OBJ_SPRITES + 3 + y)) >= PICTURE_RIGHT;
    }
    const uint64_t crosses_y = y >= 0x80 ? 1 : 0;
    const uint64_t crosses_x = y >= 0x7D ? 1 : 0;
    if (tested_y >= HIDDEN_Y) {
      add_cycles(g, 9 + crosses_y);
      return After::Clear;
    }
    add_cycles(g, 8 + crosses_y);
    c.a = cell(static_cast<uint16_t>(OW_OBJ_SPRITES + 3 + y));
    if (gone) {
      add_cycles(g, 8 + crosses_x);
      return After::Clear;
    }
    add_cycles(g, 9 + crosses_x);
    return After::Keep;
  }

  void clear_slot(uint8_t x) {
    c.a = 0;
    set_ram(g, zp(OW_OBJ_TYPE, x), 0);
    set_ram(g, abs_x(OW_OBJ_LIFE, x), 0);
    w.slot_x_valid &= static_cast<uint8_t>(~slot(x).bit);
    add_cycles(g, 11);
  }

  // Slots from 7 down, as the ROM counts them in X and the slot cell. The contact routine
  // reloads X from that cell; one that keeps moving it up would keep the ROM routine going
  // round for ever, which here is a fault rather than a hang.
  void draw_pass() {
    add_cycles(g, 5);
    c.x = 7;
    set_ram(g, OW_DRAW_SLOT, 7);
    for (unsigned passes = 0;; ++passes) {
      if (passes == MAX_SLOT_PASSES) {
        record_fault(g, cpu::ExecError::budget_exhausted(BLOBS_ROUTINE));
        return;
      }
      const uint8_t x = c.x;
      After after = After::Keep;
      Drawn drawn{};
      if (cell(abs_x(OW_OBJ_LIFE, x)) == 0) {
        add_cycles(g, 10);
        after = After::Clear;
      } else if (cell(zp(OW_OBJ_TYPE, x)) == 0) {
        add_cycles(g, 15);
        after = After::Clear;
      } else {
        after = draw(x, drawn);
        if (after == After::Fault || after == After::Encounter) return;
        after = removal_test(drawn);
      }
      if (after == After::Clear) clear_slot(c.x);
      c.x = nz(c, static_cast<uint8_t>(c.x - 1));
      set_ram(g, OW_DRAW_SLOT, c.x);
      if (c.x & 0x80) {
        add_cycles(g, 14);
        break;
      }
      add_cycles(g, 10);
    }
    // (wide) Slot 0's sprites first, each slot's A before its B.
    std::reverse(w.pending.begin(), w.pending.begin() + w.pending_count);
  }

  void run() {
    // (wide)
    w.pending_count = 0;
    w.ran_this_frame = true;
    ++w.blob_calls;
    track();

    c.a = nz(c, cell(FRAME_COUNTER) & 0x0F);
    if (c.a != 0) {
      add_cycles(g, 11);
    } else {
      add_cycles(g, 9);
      for (int x = 7; x >= 0; --x) {
        c.x = static_cast<uint8_t>(x);
        steer(c.x);
        add_cycles(g, x == 0 ? 7 : 5);
      }
    }
    draw_pass();
  }
};

}  // namespace

void set(Game& g, bool on, uint8_t columns) {
  WideState& w = *g.wide;
  const auto margin = static_cast<uint8_t>(on ? std::min(columns, MAX_COLUMNS) * 8 : 0);
  if (!on || !w.wide_on || margin != w.margin_px) {
    w.slot_x_valid = 0;
    w.slot_bits = 0;
    w.pending_count = 0;
    w.shown_count = 0;
    w.ran_this_frame = false;
  }
  w.wide_on = on;
  w.margin_px = margin;
  install(g);
}

bool after_load(Game& g) { return install(g); }

void on_oam_dma(Game& g) {
  WideState& w = *g.wide;
  if (w.wide_on) {
    w.shown = w.pending;
    w.shown_count = w.pending_count;
  }
}

void end_of_frame(Game& g) {
  WideState& w = *g.wide;
  if (!w.wide_on) return;
  if (!w.ran_this_frame && g.ram[routines::ram_map::GAME_MODE] != routines::ram_map::MODE_OVERWORLD) {
    w.slot_x_valid = 0;
    w.slot_bits = 0;
    w.pending_count = 0;
  }
  w.ran_this_frame = false;
}

void wide_spawn(Game& g) {
  WideState& w = *g.wide;
  const bool widen = w.wide_on && bank0_mapped(g);
  std::array<uint8_t, SLOTS> before{};
  if (widen)
    for (uint8_t k = 0; k < SLOTS; ++k) before[k] = ram_at(g, zp(OW_OBJ_TYPE, k));
  if (!run_rom_body(g, SPAWN_ROUTINE) || !widen) return;

  // (wide) A new object appears as far out as the margin reaches, and lives a little longer
  // for the way it has to come.
  const int margin = w.margin_px;
  const int longer = (margin + 20) / 21;
  const uint8_t camera = ram_at(g, SCROLL_X_SHADOW);
  for (uint8_t k = 0; k < SLOTS; ++k) {
    if (before[k] != 0 || ram_at(g, zp(OW_OBJ_TYPE, k)) == 0) continue;
    const int t = lo(ram_at(g, zp(OW_OBJ_X, k)) - camera);
    int16_t& slot_x = w.slot_x[k];
    if (t == 128) {
      slot_x = 128;
    } else {
      slot_x = static_cast<int16_t>(t > 128 ? t + margin : t - margin);
      if (margin != 0) {
        ++w.spawn_count;
        set_ram(g, zp(OW_OBJ_X, k), lo(camera + slot_x));
        const uint16_t life = abs_x(OW_OBJ_LIFE, k);
        set_ram(g, life, static_cast<uint8_t>(std::min(ram_at(g, life) + longer, 255)));
      }
    }
    const auto bit = static_cast<uint8_t>(1u << k);
    w.slot_x_valid |= bit;
    w.slot_bits &= static_cast<uint8_t>(~bit);
  }
}

void wide_blobs(Game& g) {
  if (!bank0_mapped(g)) {
    run_rom_body(g, BLOBS_ROUTINE);
    return;
  }
  Blobs{g, g.cpu, *g.wide, g.wide->margin_px, g.cpu.sp}.run();
}

}  // namespace qn_core::wide::gameplay

namespace qn_core::game {

void Game::set_wide_gameplay(bool on, uint8_t columns) {
  wide::gameplay::set(*this, on, columns);
  wide::margin_sprites::refresh_shadow_prg(*this);
}

std::optional<uint8_t> Game::sideview_spawn_margin() const {
  return wide->wide_on ? std::optional<uint8_t>(wide->margin_px) : std::nullopt;
}

}  // namespace qn_core::game
