#pragma once
// The frame compositor: one emulated frame (indexed picture, render record, CHR) becomes the
// high-resolution RGBA picture, with an HD pack's tile art, layers, sprite art and actor clips
// when one is installed. Every buffer is sized once for the widest picture, 64 layers and
// scale 8, so composing a frame never allocates.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qn_ppu/record.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_render/actors.hpp"
#include "qn_render/pack.hpp"
#include "qn_render/palette.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_render::compositor {

using actors::ActorInstance;
using pack::CellRef;
using pack::HdPack;
using palette::MasterPalette;
using qn_ppu::record::FrameRecord;
using qn_ppu::record::LineRecord;
using qn_ppu::record::SpriteRef;
using qn_ppu::record::TileRef;
using qn_ppu::wide::EdgeFill;
using qn_ppu::wide::Margins;

inline constexpr uint32_t MAX_SCALE = 8;
inline constexpr size_t MAX_LAYERS = 64;
inline constexpr size_t MAX_COLUMNS = qn_ppu::wide::MAX_WIDTH;  // 592
inline constexpr size_t MAX_ACTORS = 16;

// Which part of the game world is on screen; pack layers are chosen by it.
struct SceneKey {
  int32_t camera_x = 0;  // console pixels
  uint16_t vroom = 0;
  uint8_t world = 0;
  uint8_t region = 0;
  uint8_t scene = 0;
  friend bool operator==(const SceneKey&, const SceneKey&) = default;
};

struct FrameClock {
  uint64_t frame = 0;
  double rate = 0;  // frames per second
};

struct ComposeInput {
  std::optional<FrameClock> clock;
  std::optional<SceneKey> scene;
  qn_util::ByteView indexed;  // NES colour indices, low six bits used
  uint32_t width = 256;       // of the indexed picture
  const FrameRecord* record = nullptr;
  qn_util::ByteView chr;
  const MasterPalette* palette = nullptr;
  const HdPack* pack = nullptr;
  const Margins* margins = nullptr;
};

struct ComposeError {
  enum class Kind : uint8_t { ScaleOutOfRange, OutputSize, SourceSize, SourceWidth, PackScale };
  Kind kind = Kind::ScaleOutOfRange;
  uint64_t first = 0;   // scale, given size, or output scale
  uint64_t second = 0;  // expected size, or pack scale

  std::string message() const;
  friend bool operator==(const ComposeError&, const ComposeError&) = default;
};

struct LayerPlan {
  int32_t x = 0;  // top-left corner in pack space
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t layer = 0;
  uint16_t image = 0;
  bool front = false;
  bool repeat_x = false;
  bool has_over_tiles = false;
};

// A sprite pixel's art: the cell, and when it was painted for another palette the colours it
// was painted with and the per-channel shift to the current ones.
struct SpriteArt {
  const CellRef* cell = nullptr;
  bool recolor = false;
  std::array<palette::Rgb, 3> source{};
  std::array<std::array<int16_t, 3>, 3> shift{};
};

// The art for a sprite of this line: the exact variant, the default cell, or a variant of
// another sprite palette recoloured. Shared with the template tools and tests.
std::optional<SpriteArt> sprite_art(const HdPack& pack, const LineRecord& line, const MasterPalette& palette,
                                    const SpriteRef& sprite);
// An art pixel (R, G, B) moved to the current palette: nearest source colour, then its shift.
std::array<uint8_t, 3> recolor_pixel(const SpriteArt& art, const uint8_t* rgb);

class Compositor {
 public:
  static qn_util::Result<Compositor, ComposeError> with_margins(uint32_t scale, uint8_t tiles);

  // Paints the whole output, or leaves it untouched and says why.
  qn_util::Result<void, ComposeError> compose(const ComposeInput& in, std::span<uint8_t> out);

  // A new output scale (1..=8) for the same margins; the presenter's effective scale.
  qn_util::Result<void, ComposeError> set_scale(uint32_t scale);

  uint32_t scale() const { return scale_; }
  uint8_t tiles() const { return tiles_; }
  uint32_t output_width() const { return width_ * scale_; }
  uint32_t output_height() const { return 240 * scale_; }
  size_t output_bytes() const { return size_t{output_width()} * output_height() * 4; }

  // This frame's actor clips, sorted by priority_oam; the presenter fills it.
  std::vector<ActorInstance>& actors() { return actors_; }
  const std::vector<ActorInstance>& actors() const { return actors_; }

 private:
  struct Column {
    TileRef fetch;           // valid cleared for an invalid fetch or an unmapped page
    uint8_t in_tile = 0;     // pixel column within the tile
    uint8_t chr = 0;         // CHR pixel value 0..3
    const CellRef* cell = nullptr;
    uint64_t over_ok = 0;    // bit m: planned layer m may draw over this column's tile
    uint8_t shows_background = 0;  // the output block holds the background colours already
  };
  struct Candidate {
    SpriteRef sprite;
    int32_t x = 0;
    bool margin = false;
    size_t index = 0;  // margin sprite index
  };

  Compositor() = default;

  void plan_layers(const ComposeInput& in);
  void prune_actors(const ComposeInput& in);
  void base_fill(const ComposeInput& in, uint32_t r, std::span<uint8_t> out);
  bool paint_art_and_base(const ComposeInput& in, uint32_t r, std::span<uint8_t> out);
  void paint_background(const ComposeInput& in, uint32_t r, std::span<uint8_t> out, bool& art_drawn,
                        bool& layers_changed);
  void resolve_columns(const ComposeInput& in, uint32_t r);
  void layer_rows(uint32_t r);
  void non_plain_row(const ComposeInput& in, uint32_t r, std::span<uint8_t> out);
  void resolve_background_layer(const ComposeInput& in, uint32_t r);
  void edge_flags(const ComposeInput& in, uint32_t r);
  void gather_candidates(const ComposeInput& in, uint32_t r);
  void replay_sprites(const ComposeInput& in, uint32_t r, bool art_drawn, std::span<uint8_t> out);
  bool shaped_needed(const ComposeInput& in, uint32_t r, bool art_drawn, bool layers_changed);
  void replay_sprites_shaped(const ComposeInput& in, uint32_t r, std::span<uint8_t> out);
  void next_cover_mark();
  void draw_bleed(const ComposeInput& in, uint32_t r, std::span<uint8_t> out);

  const CellRef* column_cell(const LineRecord& line, const TileRef& fetch) const;
  void background_block(uint32_t c, uint8_t* dst, size_t row_bytes, bool* changed) const;
  void paint_layer_row(const LayerPlan& p, int32_t entry, int64_t u, uint32_t* v) const;
  // Packed RGBA (R in the low byte) of the topmost opaque layer pixel, or 0 for none.
  uint32_t sample_layers(bool front, int64_t x, uint32_t i, uint64_t over_ok) const;
  uint64_t over_tile_mask(const TileRef& fetch);
  // Whether some front layer may paint a pixel of the column on this row.
  bool front_reaches(uint32_t c) const;
  uint32_t master(uint8_t index) const;
  bool sprite_visible(const Candidate& cand, int32_t x) const;
  bool sprite_hidden(const Candidate& cand, int32_t x) const;
  uint8_t sprite_pixel(const ComposeInput& in, const SpriteRef& s, uint32_t k) const;
  bool owned(const Candidate& cand) const;
  uint32_t sprite_colour(const LineRecord& line, const SpriteRef& s, uint8_t v) const;

  uint32_t scale_ = 1;
  uint8_t tiles_ = 0;
  uint32_t width_ = 256;
  int32_t margin_ = 0;

  // Per frame.
  const HdPack* pack_ = nullptr;
  const LineRecord* line_ = nullptr;
  const qn_ppu::wide::MarginRow* margin_row_ = nullptr;
  uint32_t ratio_ = 1;
  uint32_t pscale_ = 1;
  std::vector<ActorInstance> actors_;
  std::vector<LayerPlan> plan_;
  std::vector<uint16_t> back_;
  std::vector<uint16_t> front_;
  std::array<uint32_t, 64> palette_rgba_{};
  struct OverTileEntry {
    uint16_t key = 0;  // (page << 8 | tile) + 1; 0 for none
    uint64_t mask = 0;
  };
  bool any_over_tiles_ = false;
  std::array<OverTileEntry, 256> over_cache_{};  // this frame's over_tiles masks, by tile

  // Per row.
  EdgeFill edges_;
  bool back_covers_ = false;
  bool front_covers_ = false;
  bool framed_ = false;
  int32_t framed_first_ = 0;
  int32_t framed_last_ = 0;
  bool left_edge_sprites_ = false;
  bool right_edge_sprites_ = false;
  uint32_t backdrop_ = 0;
  std::vector<int32_t> layer_row_;      // MAX_LAYERS x MAX_SCALE byte offsets, -1 for none
  std::array<uint8_t, MAX_SCALE * MAX_LAYERS> row_front_{};  // per output row: layers reaching it
  std::array<uint8_t, MAX_SCALE * MAX_LAYERS> row_back_{};
  std::array<uint8_t, MAX_SCALE> n_front_{};
  std::array<uint8_t, MAX_SCALE> n_back_{};
  std::array<uint8_t, MAX_LAYERS> front_row_{};  // front layers reaching some output row
  size_t n_front_row_ = 0;
  std::vector<Column> columns_;         // MAX_COLUMNS
  std::vector<uint8_t> bg_byte_;        // 256
  std::vector<uint8_t> bg_opaque_;      // 256
  std::vector<uint8_t> wide_opaque_;    // MAX_COLUMNS: the flags above by wide-line column
  std::vector<uint8_t> claim_;          // MAX_COLUMNS
  std::vector<uint8_t> coverage_;       // MAX_SCALE x MAX_SCALE x MAX_COLUMNS
  uint8_t cover_mark_ = 0;              // a sub-pixel is covered on this row when its flag equals it
  std::vector<Candidate> candidates_;   // 64 line sprites and up to 64 margin sprites
  std::vector<std::optional<SpriteArt>> cand_art_;
};

}  // namespace qn_render::compositor
