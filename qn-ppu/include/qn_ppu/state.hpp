#pragma once
// The picture unit: video memory, the CPU-visible registers $2000-$2007 and a lazy scanline
// renderer producing a 256x240 frame of palette colours (0..63).
//
// The renderer never runs dot by dot. Whoever observes or changes the picture first brings it up
// to the beam position with `set_beam_access`; a line is finished (sprites composed, row stored,
// record line written) as soon as the beam reaches dot 256 of it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qn_ppu/record.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/fields.hpp"
#include "qn_util/result.hpp"

namespace qn_ppu::state {

using record::FrameRecord;
using record::SpriteRef;
using record::TileRef;

constexpr size_t FRAME_WIDTH = 256;
constexpr size_t FRAME_HEIGHT = 240;
constexpr size_t FRAME_BYTES = FRAME_WIDTH * FRAME_HEIGHT;
constexpr size_t FETCHES_PER_LINE = record::TILES_PER_LINE;
// Size of the save chunk written by `write_state`.
constexpr size_t STATE_BYTES = 72892;

// How much of the open line a register access needs drawn before it takes effect.
enum CatchUp : uint8_t {
  CATCH_UP_LINES = 0,     // whole lines only
  CATCH_UP_PREFETCH = 1,  // up to the two-tile prefetch point ahead of the dot
  CATCH_UP_DOT = 2,       // up to the exact dot
  CATCH_UP_LINE = 3,      // the whole line's background
};

// One background fetch of the open line: the tile and its two pattern bytes.
struct BgFetch {
  TileRef tile{};
  uint8_t lo = 0;
  uint8_t hi = 0;
  uint8_t attr = 0;

  static constexpr BgFetch none() { return BgFetch{}; }
  friend bool operator==(const BgFetch&, const BgFetch&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    // Both palette numbers select one of four palette rows.
    constexpr qn_util::fields::Range PALETTE{0, 3, "palette"};
    v.value("lo", r.lo...);
    v.value("hi", r.hi...);
    v.checked("attr", PALETTE, r.attr...);
    v.value("tile.page", r.tile.page...);
    v.value("tile.tile", r.tile.tile...);
    v.checked("tile.palette", PALETTE, r.tile.palette...);
    v.value("tile.fine_y", r.tile.fine_y...);
    v.value("tile.nametable", r.tile.nametable...);
    v.value("tile.coarse_x", r.tile.coarse_x...);
    v.value("tile.coarse_y", r.tile.coarse_y...);
    v.checked("tile.valid", qn_util::fields::FLAG, r.tile.valid...);
  }
};

// A beam position: line -1 (the pre-render line) .. 260, dot 0..340. Positions compare in the
// order a frame passes them.
struct Beam {
  int16_t line = 0;
  uint16_t dot = 0;
  friend bool operator==(const Beam&, const Beam&) = default;
  friend auto operator<=>(const Beam&, const Beam&) = default;
};

struct Sprite0Hit {
  uint8_t line = 0;
  uint8_t x = 0;
  friend bool operator==(const Sprite0Hit&, const Sprite0Hit&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("line", r.line...);
    v.value("x", r.x...);
  }
};

// Cached answer to "does sprite 0 hit on this line": x absent = no hit on that line.
struct Sprite0Probe {
  uint8_t line = 0;
  std::optional<uint8_t> x;
  friend bool operator==(const Sprite0Probe&, const Sprite0Probe&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("line", r.line...);
    v.optional("x", r.x...);
  }
};

struct SpriteResult {
  bool hit = false;
  uint8_t hit_x = 0;
  bool overflow = false;
};

struct StateError {
  enum class Kind : uint8_t { SizeMismatch, InvalidField };
  Kind kind = Kind::SizeMismatch;
  size_t found = 0;
  size_t expected = 0;
  std::string field;  // "flag" or "sprite limit"

  static StateError size_mismatch(size_t found, size_t expected);
  static StateError invalid(std::string field);
  std::string message() const;
  friend bool operator==(const StateError&, const StateError&) = default;
};

struct Ppu {
  // --- memory ---
  std::array<uint8_t, 2048> nametables{};
  uint8_t mirroring = 2;  // 0/1 one-screen first/second, 2 vertical, 3 horizontal
  std::array<uint8_t, 8192> pattern{};
  std::array<uint8_t, 2> chr_bank{record::NO_PAGE, record::NO_PAGE};
  std::array<uint8_t, 256> oam{};
  uint8_t oam_addr = 0;
  std::array<uint8_t, 32> palette{};

  // --- registers ---
  uint8_t ctrl = 0;
  uint8_t mask = 0;
  uint8_t status = 0;  // bit 7 vertical blank, bit 5 sprite overflow
  uint16_t v = 0;
  uint16_t t = 0;
  uint8_t fine_x = 0;
  uint8_t write_toggle = 0;
  uint8_t read_buffer = 0;
  bool no_sprite_limit = false;

  // --- picture and beam ---
  std::vector<uint8_t> frame;  // FRAME_BYTES, allocated once
  int16_t render_line = -1;    // next line to finish: -1 no frame in progress, 240 all done
  int16_t beam_line = 241;
  uint16_t beam_dot = 0;
  std::optional<Sprite0Hit> sprite0_hit;
  std::optional<Sprite0Probe> sprite0_probe;

  // --- the open line ---
  std::array<uint8_t, 256> line_colour{};
  std::array<uint8_t, 256> line_opaque{};
  std::array<BgFetch, FETCHES_PER_LINE> fetches{};
  uint16_t line_x = 0;
  uint16_t fetch_count = 0;
  bool line_started = false;
  uint16_t line_start_v = 0;
  uint8_t line_start_fine_x = 0;
  bool midline_write = false;
  bool midline_colour = false;

  // --- render records ---
  std::optional<FrameRecord> current_record;
  std::optional<FrameRecord> previous_record;

  // --- not state: which sprites each line holds, worked out once for the OAM bytes and the
  // sprite height it was made from, and used while they are unchanged. Keyed by content, it
  // needs no invalidation from whoever writes OAM. Only render_sprites fills it, which is why
  // that method is not const.
  struct SpriteLines {
    bool valid = false;
    bool tall = false;
    std::array<uint8_t, 256> oam{};
    std::array<uint64_t, FRAME_HEIGHT> on_line{};  // bit i: OAM entry i is on the line
  };
  SpriteLines sprite_lines;

  Ppu();

  // Beam catch-up. line -1 is the pre-render line; values are clamped to -1..260 and 0..340.
  // Inline for the accesses that find nothing to draw, such as a game polling $2002 within a
  // line: storing the beam is all they do.
  void set_beam_access(int16_t line, uint16_t dot, uint8_t mode) {
    beam_line = line < -1 ? int16_t{-1} : line > 260 ? int16_t{260} : line;
    beam_dot = dot > 340 ? uint16_t{340} : dot;
    if (mode == CATCH_UP_LINES && lines_caught_up()) return;
    catch_up(mode);
  }
  void set_beam(int16_t line, uint16_t dot) { set_beam_access(line, dot, CATCH_UP_LINES); }

  // CPU register operations; the caller catches up first.
  void write_ctrl(uint8_t value);    // $2000
  void write_mask(uint8_t value);    // $2001
  uint8_t read_status() {            // $2002
    uint8_t result = status & 0xA0;
    if (sprite0_hit) {
      const Sprite0Hit h = *sprite0_hit;
      if (beam_line > h.line || (beam_line == h.line && beam_dot >= h.x + 2) || beam_line > 239) result |= 0x40;
    } else if (beam_line >= 0 && beam_line <= 239 && beam_line == render_line) {
      // The hit on the open line comes from the probe, worked out once for the line and then
      // compared with the beam on every read until something it depends on changes.
      const auto line = static_cast<uint8_t>(beam_line);
      if (!sprite0_probe || sprite0_probe->line != line) sprite0_probe = make_probe(line);
      if (sprite0_probe->x && beam_dot >= *sprite0_probe->x + 2) {
        sprite0_hit = Sprite0Hit{line, *sprite0_probe->x};
        result |= 0x40;
      }
    }
    status &= 0x7F;
    write_toggle = 0;
    return result;
  }
  // Where $2002 stops answering as a read at the stored beam would answer now: the first beam
  // position from which a read finishes a line or starts the frame, works out a sprite-0 probe,
  // or sees the sprite-0 hit bit change. Reads before it change nothing but the stored beam.
  // The stored beam itself when a read there would change something (the vertical-blank bit
  // still set, a probe not yet worked out); none when nothing changes for the rest of the
  // frame. A game's wait loop on $2002 (qn_core's wait_loop) is skipped up to here.
  std::optional<Beam> status_steady_until() const;
  void write_scroll(uint8_t value);  // $2005
  void write_addr(uint8_t value);    // $2006
  void write_data(uint8_t value);    // $2007
  uint8_t read_data();               // $2007

  // Fills OAM from index 0, whatever oam_addr holds.
  void oam_dma(std::span<const uint8_t, 256> page);
  // Loads one 4 KiB pattern half. False (and no change) for a half above 1 or a slice that is
  // not 4,096 bytes.
  [[nodiscard]] bool load_chr_4k(uint8_t half, uint8_t bank, qn_util::ByteView slice);
  // Diagnostic hook for mapper changes; changes nothing.
  void trace_mapper(uint8_t value, uint8_t reg, uint8_t bank) const;

  // The cached sprite-0 answer no longer holds (OAM, CHR, mirroring or a register changed).
  void mark_probe_stale() { sprite0_probe.reset(); }
  // Something the background depends on changed; remembered when the open line has started.
  void note_midline_change() {
    if (line_started) midline_write = true;
  }

  // Finishes every remaining line and parks the beam in vertical blank.
  void complete_frame();
  // complete_frame, then copies the picture into `out` (FRAME_BYTES).
  void finish_frame_into(std::span<uint8_t> out);
  void set_record(bool on);
  // Replaces every state field with `other`'s; this Ppu's own records are emptied.
  void copy_state_from(const Ppu& other);

  // Every field of the save chunk, in chunk order (see qn_util/fields.hpp): the chunk's
  // writer and reader, copy_state_from and the test kit's comparison all walk this list.
  // The render records are not state: they describe frames already drawn.
  template <class V, class... R>
  static void visit(V& v, R&... r);

  // Save chunk of STATE_BYTES bytes.
  void write_state(qn_util::Bytes& out) const;
  // On failure this Ppu is unchanged.
  qn_util::Result<qn_util::Status, StateError> read_state(qn_util::ByteView bytes);

  // --- line renderer ---
  // Background pixels of the open line from line_x up to (not including) end <= 256.
  void emit_bg_until(uint16_t end);
  // Completes line render_line and advances it.
  void finish_line();
  // finish_line until render_line reaches `target` (at most 240).
  void finish_lines_until(int target);
  // Where sprite 0 would hit on the open line `line` if it ran to its end unchanged, computed
  // without changing anything: only the background under sprite 0's eight columns is worked
  // out. The caller has checked that background and sprites are both on.
  std::optional<uint8_t> probe_sprite0(int line) const;
  // Evaluates and composes the sprites of the visible line `line` (0..239) over `colours`;
  // with a list, the drawn sprites are appended to it. Fills the sprite_lines cache.
  SpriteResult render_sprites(int line, std::span<uint8_t, 256> colours, std::span<const uint8_t, 256> opaque,
                              std::vector<SpriteRef>* list);

  // --- memory folding ---
  static uint8_t palette_index(uint16_t addr);
  uint8_t& nametable_byte(uint16_t addr);
  uint8_t nametable_byte(uint16_t addr) const;
  // Colour of background pixel value 0 right now.
  uint8_t backdrop() const;
  uint8_t grey(uint8_t colour) const { return (mask & 1) ? static_cast<uint8_t>(colour & 0x30) : colour; }
  bool rendering_enabled() const { return (mask & 0x18) != 0; }

 private:
  // True when the beam stored asks for no line to be finished and no frame to be started.
  bool lines_caught_up() const {
    if (render_line == -1) return !frame_may_start();
    return render_line >= 240 || lines_done_target() <= render_line;
  }
  // Before the frame's first line: the beam has reached the pre-render line's fetches or a
  // visible line.
  bool frame_may_start() const { return (beam_line == -1 && beam_dot >= 304) || (beam_line >= 0 && beam_line <= 239); }
  // The lines before this one are finished for the stored beam (a line's pixels end at dot 256).
  int lines_done_target() const { return beam_line == -1 ? 0 : std::min(beam_line + (beam_dot >= 256 ? 1 : 0), 240); }
  // set_beam_access past storing the beam.
  void catch_up(uint8_t mode);
  // The sprite-0 answer for open line `line`.
  Sprite0Probe make_probe(uint8_t line) const;
  void start_frame();
  void clear_line_state();
  void advance_after_data_access();
  struct FetchSource;
  // Fetches of the open line up to entry `last` (at most the 34th) that are not made yet.
  void fetch_through(unsigned last);
  // Fetch entries n .. end - 1, rendering on.
  void fetch_entries(unsigned n, unsigned end);
  // The whole background of a line not started yet, rendering on: its 256 pixels and its
  // fetches 0 .. fetch_end - 1 (32 or more, all the pixels need) in one pass, leaving what
  // fetching and emitting pixel by pixel would.
  void emit_whole_line(unsigned fetch_end);
  void record_line(int line, const SpriteResult& sprites, size_t sprite_start);
};

template <class V, class... R>
void Ppu::visit(V& v, R&... r) {
  using qn_util::fields::FLAG;
  using qn_util::fields::Range;
  // --- memory ---
  v.bytes("nametables", r.nametables...);
  v.masked("mirroring", uint8_t{3}, r.mirroring...);
  v.bytes("pattern", r.pattern...);
  v.bytes("chr_bank", r.chr_bank...);
  v.bytes("oam", r.oam...);
  v.value("oam_addr", r.oam_addr...);
  v.bytes("palette", r.palette...);
  // --- registers ---
  v.value("ctrl", r.ctrl...);
  v.value("mask", r.mask...);
  v.value("status", r.status...);
  v.value("v", r.v...);
  v.value("t", r.t...);
  v.value("fine_x", r.fine_x...);
  v.checked("write_toggle", FLAG, r.write_toggle...);
  v.value("read_buffer", r.read_buffer...);
  v.checked("no_sprite_limit", Range{0, 1, "sprite limit"}, r.no_sprite_limit...);
  // --- picture and beam ---
  v.bytes("frame", r.frame...);
  // The renderer indexes frame rows and record lines with it; a file may hold anything.
  v.checked("render_line", Range{-1, 240, "render line"}, r.render_line...);
  v.value("beam_line", r.beam_line...);
  v.value("beam_dot", r.beam_dot...);
  v.optional("sprite0_hit", r.sprite0_hit...);
  v.optional("sprite0_probe", r.sprite0_probe...);
  // --- the open line ---
  v.each("line", 256, [&](V& v, size_t x) {
    v.value("colour", r.line_colour[x]...);
    v.checked("opaque", FLAG, r.line_opaque[x]...);
  });
  v.each("fetches", FETCHES_PER_LINE, [&](V& v, size_t i) { BgFetch::visit(v, r.fetches[i]...); });
  v.checked("line_x", Range{0, 256, "line position"}, r.line_x...);
  v.checked("fetch_count", Range{0, static_cast<int64_t>(FETCHES_PER_LINE), "fetch count"}, r.fetch_count...);
  v.value("line_started", r.line_started...);
  v.value("line_start_v", r.line_start_v...);
  v.value("line_start_fine_x", r.line_start_fine_x...);
  v.value("midline_write", r.midline_write...);
  v.value("midline_colour", r.midline_colour...);
}

}  // namespace qn_ppu::state
