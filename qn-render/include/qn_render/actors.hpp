#pragma once
// Actor clips: painted animations a pack draws in place of whole actors' sprites. Clips are
// checked at load from the frame files' headers alone; pixels are decoded on first use and
// whole characters are dropped again, least recently used first, when the decoded total
// passes its budget.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qn_ppu/record.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_render/manifest.hpp"
#include "qn_render/pack_reader.hpp"
#include "qn_render/palette.hpp"
#include "qn_render/png_io.hpp"
#include "qn_util/result.hpp"

namespace qn_render::pack {
struct HdPack;
}

namespace qn_render::actors {

using manifest::ActorClipEntry;
using manifest::ActorFrameEntry;

inline constexpr size_t MAX_CLIPS = 4096;
inline constexpr size_t MAX_FRAMES = 4096;
inline constexpr uint32_t MAX_FRAME_SIDE = 4096;
inline constexpr uint64_t FILE_BYTES_LIMIT = uint64_t{1} << 30;       // distinct frame files, read
inline constexpr uint64_t CHARACTER_BYTES_LIMIT = uint64_t{1} << 29;  // one character's frames, decoded
inline constexpr uint64_t DECODE_BUDGET = uint64_t{1} << 29;          // all decoded frames at once
inline constexpr float MAX_PIVOT = 8192.0f;

struct ActorFrame {
  std::string path;                               // normalised
  std::shared_ptr<const qn_util::Bytes> png;      // shared by every frame naming the same file
  uint32_t width = 0;                             // from the PNG header
  uint32_t height = 0;
  std::array<float, 2> pivot{};
  std::optional<png_io::RgbaImage> rgba;          // present while decoded
};

struct ActorClip {
  std::string character;
  std::string name;
  std::vector<ActorFrame> frames;
  double fps = 0;
  bool looped = false;
};

struct CharacterUsage {
  uint64_t bytes = 0;  // decoded bytes of the character's frames
  uint64_t stamp = 0;  // last use
};

struct ActorLibrary {
  std::vector<ActorClip> clips;
  std::map<std::string, std::map<std::string, size_t, std::less<>>, std::less<>> index;  // character -> clip -> position
  std::map<std::string, CharacterUsage, std::less<>> usage;
  uint64_t decoded_bytes = 0;
  uint64_t budget = DECODE_BUDGET;
  uint8_t alpha_threshold = 128;

  std::optional<size_t> find(std::string_view character, std::string_view clip) const;
  // Decodes the frame unless it already is; true when its pixels are present afterwards. A
  // frame that fails to decode is tried again on the next call. Indices must be in range.
  bool ensure(size_t clip, size_t frame, uint64_t stamp);

 private:
  void evict(const std::string& current, uint64_t stamp);
};

// Validates the entries and reads each distinct frame file once; nothing is decoded yet.
qn_util::Result<ActorLibrary, qn_util::Error> load_clips(const std::vector<ActorClipEntry>& entries,
                                                         uint8_t alpha_threshold, const PackReader& reader);

struct ActorInput {
  std::string character;
  std::string clip;
  std::string fallback_character;
  std::string fallback_clip;
  std::array<float, 2> anchor{};  // console pixels from the 256-pixel picture's top-left
  uint64_t oam_mask = 0;
  uint64_t margin_mask = 0;
  uint8_t slot = 0;
  uint8_t priority_oam = 0;
  std::optional<uint8_t> flash_palette;
  bool restart = false;
  bool flip_h = false;

  // The first (character, clip) pair the library knows, character-major.
  std::optional<size_t> resolve(const ActorLibrary& library) const;
};

struct ActorInstance {
  size_t clip = 0;
  size_t frame = 0;
  std::array<float, 2> anchor{};
  uint64_t oam_mask = 0;
  uint64_t margin_mask = 0;
  uint8_t priority_oam = 0;
  bool recolor = false;
  uint8_t palette = 0;
  bool flip_h = false;
  bool behind = false;
};

// Where a frame's pivot lands on the anchor, in art pixels: round(anchor * scale - pivot),
// halves away from zero. Drawing and the compositor's row test share it.
int32_t art_origin(float anchor, uint32_t scale, float pivot);

// One console scanline of the HD output as actor drawing sees it.
struct ActorRow {
  const pack::HdPack* pack = nullptr;
  uint32_t out_scale = 1;   // s: output pixels per console pixel
  uint32_t step = 1;        // f = pack scale / s
  uint32_t scanline = 0;    // y0, 0..239
  uint32_t line_width = 256;  // t: console pixels of the wide line, margins included
  uint32_t row_width = 256;   // W: output pixels per output row
  const qn_ppu::record::LineRecord* line = nullptr;
  const palette::MasterPalette* palette = nullptr;
  const qn_ppu::wide::EdgeFill* edges = nullptr;  // the line's edge decision, with margins only
  std::span<uint8_t> coverage;         // s * W flags, output row r at r * W
  std::span<const uint8_t> bg_opaque;  // one flag per wide-line column
  std::span<uint8_t> out;              // the whole RGBA output, W * 4 bytes per row
  uint8_t mark = 1;                    // a coverage flag equal to it is covered; drawing sets it
};

// Draws the instance's frame into the s output rows of the scanline; nothing when the frame is
// not decoded.
void draw_actor_row(const ActorInstance& actor, const ActorRow& row);

}  // namespace qn_render::actors
