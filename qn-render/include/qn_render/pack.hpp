#pragma once
// A loaded HD pack: every image decoded once, every cell filed under the console tile it
// replaces, the layers checked, the actor clips indexed. Packs come from other people's disks,
// so loading is all or nothing and the first fault is the one error reported, naming the
// manifest entry at fault.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qn_render/actors.hpp"
#include "qn_render/manifest.hpp"
#include "qn_render/pack_reader.hpp"
#include "qn_render/palette.hpp"
#include "qn_render/png_io.hpp"
#include "qn_util/result.hpp"

namespace qn_render::pack {

using png_io::RgbaImage;

inline constexpr uint64_t FORMAT_VERSION = 1;
inline constexpr uint32_t MAX_SCALE = 8;
inline constexpr uint8_t MAX_PAGE = 31;
inline constexpr size_t SLOT_COUNT = 32 * 256;
inline constexpr uint8_t MAX_BLEED = 8;
inline constexpr size_t MAX_IMAGES = 65535;
inline constexpr uint64_t DEFAULT_ALPHA_THRESHOLD = 128;
// Sheet and layer images together, decoded; each image alone is bounded by the PNG decoder,
// but 65,535 of them would not be.
inline constexpr uint64_t IMAGE_BYTES_LIMIT = uint64_t{1} << 30;
// A page sheet registers up to 256 cells, and a small manifest can list the same sheet under
// hundreds of thousands of colour triples; this bounds the table at a few tens of MiB.
inline constexpr uint64_t PAGE_CELLS_LIMIT = uint64_t{1} << 20;

using Colors = std::array<uint8_t, 3>;

struct PackError {
  enum class Kind : uint8_t {
    Read,
    Json,
    Format,
    Version,
    Scale,
    AlphaThreshold,
    NotRelative,
    Invalid,
    PageRange,
    TileRange,
    Colors,
    SheetScale,
    Png,
    PageSheetSize,
    SheetLookup,
    CellOutside,
    Duplicate,
    Palette,
    SpriteAlpha,
    Bleed,
    LayerInvalid,
  };

  Kind kind = Kind::Read;
  std::string location;  // or the path, for Read, Json, Png and PageSheetSize
  std::string text;      // the reader's, decoder's or check's own message, a path, or a text found
  uint64_t value = 0;    // the number found (Version, Scale, AlphaThreshold, PageRange, TileRange)
  // CellOutside: x, y, cell size, width, height. PageSheetSize: width, height, scale.
  // SheetScale: sheet scale, pack scale. Duplicate: page, tile.
  std::array<uint64_t, 5> numbers{};
  std::optional<Colors> colors;  // Duplicate
  std::string first;             // Duplicate: the registration already stored
  std::string second;            // Duplicate: the new one; CellOutside: the sheet's path
  // Read: the reader's kind, Unreadable unless the file was refused for its size.
  qn_util::Error::Kind read_kind = qn_util::Error::Kind::Refused;

  bool unreadable() const { return kind == Kind::Read && read_kind == qn_util::Error::Kind::Unreadable; }
  std::string message() const;
  friend bool operator==(const PackError&, const PackError&) = default;
};

struct CellRef {
  uint32_t x = 0;
  uint32_t y = 0;
  std::array<uint8_t, 4> bleed{};  // left, top, right, bottom, console pixels
  uint16_t image = 0;
  bool opaque = false;  // every alpha 255
  bool empty = false;   // every alpha 0 (only cells placed by "tiles")
  friend bool operator==(const CellRef&, const CellRef&) = default;
};

struct TileSlot {
  std::vector<std::pair<Colors, CellRef>> variants;  // sorted by colours, one per triple
  std::optional<CellRef> default_cell;               // art for any palette
  friend bool operator==(const TileSlot&, const TileSlot&) = default;
};

struct BackgroundTile {
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t page = 0;
  uint8_t tile = 0;
  std::optional<Colors> colors;
  friend bool operator==(const BackgroundTile&, const BackgroundTile&) = default;
};

struct LayerCondition {
  std::optional<uint8_t> world;
  std::optional<uint8_t> region;
  std::optional<uint8_t> scene;
  std::optional<uint16_t> vroom;
  std::optional<BackgroundTile> background_tile;
  friend bool operator==(const LayerCondition&, const LayerCondition&) = default;
};

struct Layer {
  std::vector<uint16_t> frames;  // image indices, 1..=256, all one size
  double fps = 0;                // 0 for a still layer without "fps"
  double drift_x = 0;
  double drift_y = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool front = false;
  uint8_t scroll = 100;
  bool repeat_x = false;
  LayerCondition when;
  std::vector<std::pair<uint8_t, uint8_t>> over_tiles;  // (page, tile), sorted, unique
  friend bool operator==(const Layer&, const Layer&) = default;
};

enum class SpriteAlphaMode : uint8_t { Nes, Art };

// A cell as drawn: its image, top-left pixel, bleed in art pixels and size.
struct CellPixels {
  const RgbaImage* image = nullptr;
  uint32_t x = 0;
  uint32_t y = 0;
  std::array<uint32_t, 4> bleed{};  // left, top, right, bottom
  uint32_t size = 0;
};

struct HdPack {
  std::string name;
  std::optional<std::string> author;
  uint32_t scale = 1;
  uint8_t alpha_threshold = DEFAULT_ALPHA_THRESHOLD;
  SpriteAlphaMode sprite_alpha = SpriteAlphaMode::Nes;
  std::optional<palette::MasterPalette> palette;
  std::vector<RgbaImage> images;         // alpha is 0 or 255 throughout
  std::vector<std::string> image_paths;  // parallel to images
  std::vector<TileSlot> slots;           // SLOT_COUNT, page * 256 + tile
  std::vector<Layer> layers;
  actors::ActorLibrary actor_clips;
  std::optional<manifest::Value> groups;
  uint32_t tile_count = 0;
  uint32_t variant_count = 0;
  uint8_t max_vertical_bleed = 0;

  // Reads "pack.json" through the reader, then everything it names.
  static qn_util::Result<HdPack, PackError> load(const PackReader& reader);
  static qn_util::Result<HdPack, PackError> from_manifest(const manifest::PackManifest& m, const PackReader& reader);

  CellPixels cell_pixels(const CellRef& cell) const;
  // The art for a tile drawn with these colours (low six bits used): the exact colour variant,
  // else the default; none without either.
  const CellRef* lookup(uint8_t page, uint8_t tile, const Colors& colors) const;
};

// The loader's building blocks, public for the template writer and for tests.

// Backslashes as "/", empty and "." segments dropped; none for "..", a leading "/", a drive
// letter, or nothing left.
std::optional<std::string> normalize_rel_path(std::string_view path);

qn_util::Result<uint8_t, PackError> check_page(uint64_t page, std::string_view location);
qn_util::Result<std::optional<Colors>, PackError> parse_colors(const std::optional<std::vector<uint64_t>>& list,
                                                              std::string_view location);
qn_util::Result<std::array<uint8_t, 4>, PackError> parse_bleed(const std::optional<std::vector<uint64_t>>& list,
                                                              std::string_view location);

struct RegistrationKey {
  uint8_t page = 0;
  uint8_t tile = 0;
  std::optional<Colors> colors;
  auto operator<=>(const RegistrationKey&) const = default;
};
// Each key's cell and the text that names where it was defined.
using Registrations = std::map<RegistrationKey, std::pair<CellRef, std::string>>;

qn_util::Result<void, PackError> register_cell(Registrations& map, const RegistrationKey& key, const CellRef& cell,
                                               std::string text);

// Every alpha at or above the threshold becomes 255, every other 0; colours stay.
void apply_alpha_threshold(RgbaImage& image, uint8_t threshold);
void apply_alpha_threshold(std::span<uint8_t> rgba, uint8_t threshold);
// A PNG decoded and thresholded in one pass.
qn_util::Result<RgbaImage, png_io::PngError> decode_thresholded(qn_util::ByteView png, uint8_t threshold);

struct CellScan {
  bool opaque = false;  // every alpha non-zero
  bool empty = false;   // every alpha zero
};
// The size x size square at (x, y), which must lie inside the image.
CellScan scan_cell(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t size);

}  // namespace qn_render::pack
