#pragma once
// The pack.json manifest of an HD pack, as read: every record of the file with its values
// still unchecked. Ranges and cross-references are the loader's (pack.hpp); the reader here
// only enforces JSON types, required keys, repeated keys and the array forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qn_util/bytes.hpp"
#include "qn_util/json.hpp"
#include "qn_util/result.hpp"

namespace qn_render::manifest {

// A JSON value kept as written ("brightness", "groups", inline palette entries).
using qn_util::json::Value;

inline constexpr std::string_view FORMAT_NAME = "qnrs-hdpack";

struct SheetEntry {
  std::string file;
  std::optional<std::string> layout;
  std::optional<uint64_t> page;
  std::optional<std::vector<uint64_t>> colors;
  std::optional<uint64_t> scale;
  friend bool operator==(const SheetEntry&, const SheetEntry&) = default;
};

// A sheet named by its index in "sheets" or by its path.
using SheetRef = std::variant<uint64_t, std::string>;

struct TileEntry {
  uint64_t page = 0;
  uint64_t tile = 0;
  SheetRef sheet = uint64_t{0};
  uint64_t x = 0;
  uint64_t y = 0;
  std::optional<std::vector<uint64_t>> colors;
  std::optional<Value> brightness;  // accepted and ignored
  std::optional<std::vector<uint64_t>> bleed;
  friend bool operator==(const TileEntry&, const TileEntry&) = default;
};

// A palette file path, or 64 inline entries whose forms the loader checks one by one.
using PaletteSpec = std::variant<std::string, std::vector<Value>>;

struct BackgroundTileSignature {
  uint64_t x = 0;
  uint64_t y = 0;
  uint64_t page = 0;
  uint64_t tile = 0;
  std::optional<std::vector<uint64_t>> colors;  // exactly 3 when present
  friend bool operator==(const BackgroundTileSignature&, const BackgroundTileSignature&) = default;
};

struct LayerWhen {
  std::optional<uint64_t> world;
  std::optional<uint64_t> region;
  std::optional<uint64_t> scene;
  std::optional<uint64_t> vroom;
  std::optional<BackgroundTileSignature> background_tile;
  friend bool operator==(const LayerWhen&, const LayerWhen&) = default;
};

struct OverTile {
  uint64_t page = 0;
  uint64_t tile = 0;
  friend bool operator==(const OverTile&, const OverTile&) = default;
};

struct LayerEntry {
  std::string file;
  std::vector<std::string> frames;
  std::optional<double> fps;
  std::optional<double> drift_x;
  std::optional<double> drift_y;
  std::optional<LayerWhen> when;
  std::optional<std::string> depth;
  int64_t x = 0;
  int64_t y = 0;
  std::optional<uint64_t> scroll;
  bool repeat_x = false;
  std::vector<OverTile> over_tiles;
  friend bool operator==(const LayerEntry&, const LayerEntry&) = default;
};

struct ActorFrameEntry {
  std::string file;
  std::array<float, 2> pivot{};  // x, y in art pixels from the image's top-left corner
  friend bool operator==(const ActorFrameEntry&, const ActorFrameEntry&) = default;
};

struct ActorClipEntry {
  std::string character;
  std::string name;
  double fps = 0;
  bool looped = false;
  std::vector<ActorFrameEntry> frames;
  friend bool operator==(const ActorClipEntry&, const ActorClipEntry&) = default;
};

struct PackManifest {
  std::optional<std::string> format;
  uint64_t version = 0;
  std::string name;
  std::optional<std::string> author;
  uint64_t scale = 0;
  std::optional<uint64_t> alpha_threshold;
  std::optional<PaletteSpec> palette;
  std::vector<SheetEntry> sheets;
  std::vector<TileEntry> tiles;
  std::optional<std::string> sprite_alpha;
  std::vector<LayerEntry> layers;
  std::vector<ActorClipEntry> actor_clips;
  std::optional<Value> groups;
  friend bool operator==(const PackManifest&, const PackManifest&) = default;
};

// The whole text of pack.json. The error names the line and column of the fault.
qn_util::Result<PackManifest, qn_util::json::Error> parse_manifest(qn_util::ByteView text);

// pack.json as the template writer and tools write it: keys in the order of each record's
// array form, absent optional values and empty lists left out (the manifest's "sheets" is
// always written), two-space indentation, no final line feed. Fails only for a value JSON
// cannot hold (a non-finite number, a text that is not UTF-8).
qn_util::Result<std::string, qn_util::Error> write_manifest(const PackManifest& m);

}  // namespace qn_render::manifest
