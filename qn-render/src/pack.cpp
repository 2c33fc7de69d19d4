/*
 * Loads a texture pack into an HdPack: replacement cells for each page and tile, optionally per
 * colour triple, plus background layers, palette, groups and settings. HdPack::load reads and
 * parses pack.json, then a Loader checks the header, sheets, tiles and layers in that order. It
 * reads each image file once by normalised path and decodes it lazily, with alpha forced to 0 or
 * 255. Cells gathered in a registration map are moved into per-tile slots at the end, where lookup
 * finds them by binary search over colour variants. Faults come back as PackError values whose
 * message() renders kind, location, text and numbers as one line.
 */
#include "qn_render/pack.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "qn_render/numeric.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/text.hpp"

namespace qn_render::pack {

using manifest::LayerEntry;
using manifest::PackManifest;
using manifest::SheetEntry;
using manifest::TileEntry;
using manifest::Value;
using qn_util::err;
using qn_util::Result;

namespace {

using Kind = PackError::Kind;

using qn_util::text::quoted;

// Builds a PackError with only kind, location and text set; numbers, value, colors, first and
// second stay default-constructed for the kinds whose message does not read them.
PackError error(Kind kind, std::string location, std::string text = {}) {
  PackError e;
  e.kind = kind;
  e.location = std::move(location);
  e.text = std::move(text);
  return e;
}

// A file of the pack that the reader did not give.
PackError read_error(std::string location, const qn_util::Error& e) {
  // Carries the reader's own error kind in read_kind as well as its message text, with the
  // unreadable file's path as location.
  PackError out = error(Kind::Read, std::move(location), e.message());
  out.read_kind = e.kind;
  return out;
}

// For the range kinds (Version, Scale, AlphaThreshold, PageRange, TileRange), message() prints
// value, so the offending number is kept as given, before any narrowing.
PackError numbered(Kind kind, std::string location, uint64_t value) {
  PackError e = error(kind, std::move(location));
  e.value = value;
  return e;
}

// Describes the colour key of a duplicate: no triple means the default cell that serves any
// palette; otherwise a triple such as 15, 22, 48 prints as "colors [15, 22, 48]".
std::string colors_text(const std::optional<Colors>& c) {
  if (!c) return "any palette";
  return "colors [" + std::to_string((*c)[0]) + ", " + std::to_string((*c)[1]) + ", " + std::to_string((*c)[2]) + "]";
}

}  // namespace

std::string PackError::message() const {
  // numbers is read by index, and its meaning depends on the kind: SheetScale holds [sheet scale,
  // pack scale], PageSheetSize [width, height, scale], CellOutside [x, y, cell side, width,
  // height], and Duplicate [page, tile].
  const auto n = [&](size_t i) { return std::to_string(numbers[i]); };
  const std::string in_manifest = "pack.json " + location + ": ";
  switch (kind) {
    // Read and Png faults use location as a file path; most manifest faults prefix "pack.json "
    // and a location such as "tiles[3]".
    case Kind::Read: return "cannot read " + quoted(location) + ": " + text;
    case Kind::Json: return location + ": invalid JSON: " + text;
    case Kind::Format:
      return "pack.json: \"format\" is " + quoted(text) + ", expected " + quoted(manifest::FORMAT_NAME);
    case Kind::Version:
      return "pack.json: \"version\" is " + std::to_string(value) + "; this build reads version " +
             std::to_string(FORMAT_VERSION);
    case Kind::Scale:
      return "pack.json: \"scale\" is " + std::to_string(value) + "; must be an integer 1..=" +
             std::to_string(MAX_SCALE);
    case Kind::AlphaThreshold:
      return "pack.json: \"alpha_threshold\" is " + std::to_string(value) + "; must be 0..=255";
    case Kind::NotRelative:
      return in_manifest + "path " + quoted(text) + " must be relative to pack.json without \"..\"";
    case Kind::Invalid:
    case Kind::Colors:
    case Kind::SheetLookup:
    case Kind::LayerInvalid: return in_manifest + text;
    case Kind::PageRange:
      return in_manifest + "page " + std::to_string(value) + " out of range (0..=" + std::to_string(MAX_PAGE) + ")";
    case Kind::TileRange: return in_manifest + "tile " + std::to_string(value) + " out of range (0..=255)";
    case Kind::SheetScale: return in_manifest + "sheet scale " + n(0) + " does not match pack scale " + n(1);
    case Kind::Png: return location + ": " + text;
    case Kind::PageSheetSize: {
      // Worked example: a 200x256 sheet at scale 2 gives side 256 and cells of 16 px, so the
      // message asks for 256x256.
      const std::string side = std::to_string(128 * numbers[2]);
      return location + ": page sheet is " + n(0) + "x" + n(1) + " px; at scale " + n(2) + " it must be " + side +
             "x" + side + " (16x16 cells of " + std::to_string(8 * numbers[2]) + " px)";
    }
    case Kind::CellOutside:
      return in_manifest + "cell at x=" + n(0) + ", y=" + n(1) + " (" + n(2) + "x" + n(2) +
             " px) does not fit inside " + quoted(second) + " (" + n(3) + "x" + n(4) + " px)";
    // first is the location text of the earlier registration and second that of the later one, as
    // register_cell fills them.
    case Kind::Duplicate:
      return "page " + n(0) + " tile " + n(1) + " (" + colors_text(colors) + ") is defined twice: by " + first +
             " and by " + second;
    case Kind::Palette: return "pack.json palette: " + text;
    case Kind::SpriteAlpha: return "pack.json: \"sprite_alpha\" is " + quoted(text) + ", expected \"nes\" or \"art\"";
    case Kind::Bleed: return in_manifest + "bleed " + text;
  }
  return {};
}

// ---- Building blocks ----------------------------------------------------------------

std::optional<std::string> normalize_rel_path(std::string_view path) {
  // Any NUL byte refuses the path, so the normalised name never holds a byte that would end a C
  // string early.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // Backslashes count as separators; a leading slash or a drive letter such as "C:" marks an
  // absolute path, which is refused.
  if ((!p.empty() && p[0] == '/') || (p.size() >= 2 && p[1] == ':')) return std::nullopt;
  std::string out;
  size_t at = 0;
  // The loop runs with <= so the segment after the final slash is seen. For "a//./b/", the empty
  // and "." segments are skipped and the result is "a/b"; a ".." anywhere rejects the whole path.
  while (at <= p.size()) {
    const size_t end = std::min(p.find('/', at), p.size());
    const std::string_view seg = std::string_view(p).substr(at, end - at);
    at = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += seg;
  }
  // An empty string, or a path made only of separators and dots, normalises to nothing and is
  // refused.
  if (out.empty()) return std::nullopt;
  return out;
}

// The cast happens only after page <= MAX_PAGE has been checked in 64 bits.
Result<uint8_t, PackError> check_page(uint64_t page, std::string_view location) {
  if (page > MAX_PAGE) return err(numbered(Kind::PageRange, std::string(location), page));
  return static_cast<uint8_t>(page);
}

Result<std::optional<Colors>, PackError> parse_colors(const std::optional<std::vector<uint64_t>>& list,
                                                      std::string_view location) {
  // An absent list is not an error: the result is an empty optional, meaning the default cell that
  // serves any palette.
  if (!list) return std::optional<Colors>{};
  if (list->size() != 3) {
    return err(error(Kind::Colors, std::string(location),
                     "\"colors\" has " + std::to_string(list->size()) + " values; expected 3 NES colour indices"));
  }
  Colors c{};
  for (size_t i = 0; i < 3; ++i) {
    // Each value must be an NES colour index; 64 or more is refused before it is narrowed to a
    // byte.
    if ((*list)[i] > 63) {
      return err(error(Kind::Colors, std::string(location),
                       "colour " + std::to_string((*list)[i]) + " is not an NES colour index (0..=63)"));
    }
    c[i] = static_cast<uint8_t>((*list)[i]);
  }
  return std::optional<Colors>{c};
}

Result<std::array<uint8_t, 4>, PackError> parse_bleed(const std::optional<std::vector<uint64_t>>& list,
                                                      std::string_view location) {
  std::array<uint8_t, 4> b{};
  // No bleed given means zero on all four sides.
  if (!list) return b;
  if (list->size() != 4) {
    return err(error(Kind::Bleed, std::string(location),
                     "has " + std::to_string(list->size()) + " values, expected [left, top, right, bottom]"));
  }
  for (size_t i = 0; i < 4; ++i) {
    if ((*list)[i] > MAX_BLEED) {
      return err(error(Kind::Bleed, std::string(location),
                       "value " + std::to_string((*list)[i]) + " out of range (0..=" + std::to_string(MAX_BLEED) +
                           ")"));
    }
    b[i] = static_cast<uint8_t>((*list)[i]);
  }
  return b;
}

// The first registration of a key wins; a second one with the same page, tile and colour triple is
// a Duplicate fault naming both locations. text is used again after try_emplace, which for the
// standard maps leaves its arguments unmoved when the key already exists.
Result<void, PackError> register_cell(Registrations& map, const RegistrationKey& key, const CellRef& cell,
                                      std::string text) {
  const auto [it, inserted] = map.try_emplace(key, cell, std::move(text));
  if (inserted) return {};
  PackError e = error(Kind::Duplicate, {});
  e.numbers[0] = key.page;
  e.numbers[1] = key.tile;
  e.colors = key.colors;
  e.first = it->second.second;
  e.second = std::move(text);
  return err(std::move(e));
}

void apply_alpha_threshold(std::span<uint8_t> rgba, uint8_t threshold) {
  // Pixels are RGBA bytes, so on a little-endian host the fourth byte, alpha, is the top byte of
  // the loaded word.
  static_assert(std::endian::native == std::endian::little, "alpha is taken as the top byte of a pixel word");
  constexpr size_t BLOCK = 16;  // pixels
  // Forces alpha to 0 or 255 and keeps RGB. The comparison gives 1 or 0, negation turns that into
  // all ones or zero, and the shift leaves 0xFF000000 or 0. With threshold 128, alpha 200 becomes
  // 255 and alpha 100 becomes 0; threshold 0 makes every pixel opaque.
  const auto threshold_word = [threshold](uint32_t w) {
    return (w & 0x00FFFFFFu) | (static_cast<uint32_t>(-static_cast<int32_t>((w >> 24) >= threshold)) << 24);
  };
  uint8_t* p = rgba.data();
  // Bytes past the last whole pixel, when the size is not a multiple of 4, are left as they are.
  const size_t n = rgba.size() / 4;
  size_t i = 0;
  // A gibibyte of sheets can pass through here. Blocks of a fixed pixel count are what the
  // vectoriser of an -O2 build takes whole; the words are copied in and out, never aliased.
  for (; i + BLOCK <= n; i += BLOCK) {
    uint32_t w[BLOCK];
    std::memcpy(w, p + 4 * i, sizeof w);
    for (size_t k = 0; k < BLOCK; ++k) w[k] = threshold_word(w[k]);
    std::memcpy(p + 4 * i, w, sizeof w);
  }
  // The tail of fewer than 16 pixels is done one word at a time.
  for (; i < n; ++i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, sizeof w);
    w = threshold_word(w);
    std::memcpy(p + 4 * i, &w, sizeof w);
  }
}

void apply_alpha_threshold(RgbaImage& image, uint8_t threshold) { apply_alpha_threshold(image.pixels, threshold); }

Result<RgbaImage, png_io::PngError> decode_thresholded(qn_util::ByteView png, uint8_t threshold) {
  // Each row is thresholded as it leaves the decoder, while it is still in cache.
  const auto row = [](std::span<uint8_t> rgba, void* t) { apply_alpha_threshold(rgba, *static_cast<uint8_t*>(t)); };
  return png_io::decode_png_rgba(png, row, &threshold);
}

// Precondition: the cell lies fully inside the image. The check runs in 64 bits so x + size cannot
// wrap, and a breach is fatal rather than a returned error.
CellScan scan_cell(const RgbaImage& image, uint32_t x, uint32_t y, uint32_t size) {
  if (uint64_t{x} + size > image.width || uint64_t{y} + size > image.height)
    qn_util::fatal("scan_cell: the cell lies outside the image");
  // Both flags start true and each is cleared once a pixel disproves it: opaque means every alpha
  // is nonzero, empty means every alpha is zero. Once both are false nothing can change, so the
  // scan stops after that row.
  CellScan s{true, true};
  for (uint32_t row = y; row < y + size; ++row) {
    // Points at the alpha byte, offset 3, of the cell's first pixel in this row; the row index is
    // widened to size_t before it is multiplied by the width.
    const uint8_t* p = &image.pixels[(size_t{row} * image.width + x) * 4 + 3];
    for (uint32_t i = 0; i < size; ++i, p += 4) {
      s.opaque = s.opaque && *p != 0;
      s.empty = s.empty && *p == 0;
    }
    if (!s.opaque && !s.empty) break;
  }
  return s;
}

// Turns a cell reference into pixel terms. Bleed is stored in units of the pack scale, so a bleed
// of 2 at scale 3 becomes 6 px, and the cell side is 8 * scale, 24 px at scale 3. images.at throws
// on an index past the image list.
CellPixels HdPack::cell_pixels(const CellRef& cell) const {
  CellPixels p;
  p.image = &images.at(cell.image);
  p.x = cell.x;
  p.y = cell.y;
  for (size_t i = 0; i < 4; ++i) p.bleed[i] = uint32_t{cell.bleed[i]} * scale;
  p.size = 8 * scale;
  return p;
}

// Finds the cell for a tile drawn with three colours: an exact colour variant wins, else the
// slot's default cell, else nullptr.
const CellRef* HdPack::lookup(uint8_t page, uint8_t tile, const Colors& colors) const {
  // Slots are laid out 256 per page, so page 2 tile 5 is slot 517; an index past the slot table
  // finds nothing.
  const size_t at = size_t{page} * 256 + tile;
  if (at >= slots.size()) return nullptr;
  const TileSlot& slot = slots[at];
  // Only the low six bits of each colour take part, matching the 0..=63 indices parse_colors
  // accepts, so 0x41 finds the same variant as 0x01.
  const Colors key{static_cast<uint8_t>(colors[0] & 0x3F), static_cast<uint8_t>(colors[1] & 0x3F),
                   static_cast<uint8_t>(colors[2] & 0x3F)};
  if (!slot.variants.empty()) {
    // The binary search needs variants ascending by colour triple, which fill_slots gives by
    // appending them in the registration map's key order.
    const auto it = std::lower_bound(slot.variants.begin(), slot.variants.end(), key,
                                     [](const auto& v, const Colors& k) { return v.first < k; });
    if (it != slot.variants.end() && it->first == key) return &it->second;
  }
  return slot.default_cell ? &*slot.default_cell : nullptr;
}

// ---- Loading ------------------------------------------------------------------------

namespace {

// A sheet as listed in sheets[]: the image it uses, its normalised path for lookup by name, and
// its default colour triple for tiles placed on it.
struct SheetListEntry {
  uint16_t image = 0;
  std::string path;
  std::optional<Colors> colors;
};

// The checks run in one fixed order and the first fault found is the one reported. Decoding is
// the costly step, and a pack over the decoded budget could otherwise make us inflate and
// checksum a gibibyte before its last header is read, so images are decoded only once their
// pixels are needed: a page sheet at once (its cells are registered there), the other sheets
// at the first tile entry, layer images after the last layer. Until then an image is its file
// and the size its header promises, checked by the decoder's own header read.
//
// The order of faults stays the fixed one: before any fault is reported, every image read
// before it is decoded in the order read, and a broken image among them is reported instead.
// One fault is exempt: the first image whose header takes the decoded total over the budget
// ends the load at once, so a broken image stream read before it is not looked for. Every fault
// found without inflating (a manifest value, a path, an unreadable file, a PNG's header or the
// chunks before its image data, a size) keeps its place before the budget, a broken header of
// the image that goes over included.
class Loader {
 public:
  // Both are held by reference, so the manifest and the reader must outlive run().
  Loader(const PackManifest& m, const PackReader& reader) : m_(m), reader_(reader) {}

  Result<HdPack, PackError> run() {
    // Any fault from build passes through first_fault, which may replace it with a broken image
    // read earlier.
    if (auto r = build(); !r) return err(first_fault(std::move(r.error())));
    return std::move(pack_);
  }

 private:
  // Picks the error kind and wording of image faults: Invalid and "sheet" for sheets, LayerInvalid
  // and "layer" or "image" for layers.
  enum class Owner { Sheet, Layer };

  // An image read but not decoded yet: its file, held until its pixels are needed.
  struct Pending {
    // Index into pack_.images, whose width and height already come from the header while its
    // pixels are still empty.
    uint16_t index = 0;
    qn_util::Bytes png;
  };

  // The stages run in manifest order: header, every sheet, the path index, tiles, layers, a final
  // decode of what is still pending, slot filling, then actor clips. Tiles look sheets up by path
  // only after every sheet is listed, and fill_slots runs only once every registration has
  // succeeded.
  Result<void, PackError> build() {
    if (auto r = header(); !r) return r;
    for (size_t i = 0; i < m_.sheets.size(); ++i)
      if (auto r = sheet(i); !r) return r;
    index_sheet_paths();
    for (size_t i = 0; i < m_.tiles.size(); ++i)
      if (auto r = tile(i); !r) return r;
    for (size_t i = 0; i < m_.layers.size(); ++i)
      if (auto r = layer(i); !r) return r;
    if (auto r = decode_pending(); !r) return r;
    fill_slots();
    auto clips = actors::load_clips(m_.actor_clips, pack_.alpha_threshold, reader_);
    // A fault from the clip loader is reported as a Json fault on pack.json carrying that loader's
    // message.
    if (!clips) return err(error(Kind::Json, "pack.json", clips.error().message()));
    pack_.actor_clips = std::move(*clips);
    return {};
  }

  // A broken image read before the fault found comes first, unless the fault is the budget.
  PackError first_fault(PackError found) {
    // A budget fault is returned as found, without inflating any image read before it.
    if (over_budget_) return found;
    // Otherwise every image read so far is decoded in order, and a broken one is reported instead
    // of the later fault.
    if (auto r = decode_pending(); !r) return std::move(r.error());
    return found;
  }

  // Decodes every image still pending, in the order read; the first that fails ends the load,
  // so the rest are dropped with it.
  Result<void, PackError> decode_pending() {
    // Taking the queue out first leaves pending_ empty even when a decode fails, so a later call,
    // such as first_fault after a failure here, does not decode the same files again.
    std::vector<Pending> queue = std::exchange(pending_, {});
    for (Pending& p : queue) {
      auto decoded = decode_thresholded(p.png, pack_.alpha_threshold);
      if (!decoded) return err(error(Kind::Png, pack_.image_paths[p.index], decoded.error().message()));
      // Swapping with an empty buffer releases the file's memory, not just its length, once its
      // pixels exist.
      qn_util::Bytes().swap(p.png);
      pack_.images[p.index] = std::move(*decoded);  // the size its header read gave
    }
    return {};
  }

  Result<void, PackError> header() {
    // A missing format is accepted and a different one is refused; the checks after it run in a
    // fixed order and the first failure is reported.
    if (m_.format && *m_.format != manifest::FORMAT_NAME) return err(error(Kind::Format, {}, *m_.format));
    if (m_.version != FORMAT_VERSION) return err(numbered(Kind::Version, {}, m_.version));
    if (m_.scale < 1 || m_.scale > MAX_SCALE) return err(numbered(Kind::Scale, {}, m_.scale));
    // alpha_threshold is optional and falls back to DEFAULT_ALPHA_THRESHOLD; it is range-checked
    // in 64 bits before narrowing to a byte.
    const uint64_t threshold = m_.alpha_threshold.value_or(DEFAULT_ALPHA_THRESHOLD);
    if (threshold > 255) return err(numbered(Kind::AlphaThreshold, {}, threshold));
    pack_.name = m_.name;
    pack_.author = m_.author;
    pack_.scale = static_cast<uint32_t>(m_.scale);
    pack_.alpha_threshold = static_cast<uint8_t>(threshold);
    if (m_.palette) {
      // The palette is either a path to a palette file read through the reader, or an inline list
      // of 64 colours.
      auto p = std::holds_alternative<std::string>(*m_.palette)
                   ? palette_file(std::get<std::string>(*m_.palette))
                   : inline_palette(std::get<std::vector<Value>>(*m_.palette));
      if (!p) return err(std::move(p.error()));
      pack_.palette = *p;
    }
    if (m_.groups) {
      if (m_.groups->kind() != Value::Kind::Object)
        return err(error(Kind::Invalid, "groups", "\"groups\" must be a JSON object"));
      pack_.groups = m_.groups;
    }
    if (m_.sprite_alpha) {
      if (*m_.sprite_alpha == "nes") {
        pack_.sprite_alpha = SpriteAlphaMode::Nes;
      } else if (*m_.sprite_alpha == "art") {
        pack_.sprite_alpha = SpriteAlphaMode::Art;
      } else {
        return err(error(Kind::SpriteAlpha, {}, *m_.sprite_alpha));
      }
    }
    // Every slot exists from here on, so fill_slots can index slots directly by page * 256 + tile.
    pack_.slots.assign(SLOT_COUNT, TileSlot{});
    return {};
  }

  Result<palette::MasterPalette, PackError> palette_file(const std::string& written) {
    const auto path = normalize_rel_path(written);
    // A palette path is normalised like sheet paths; an absolute path or one with ".." is a
    // NotRelative fault at location "palette".
    if (!path) return err(error(Kind::NotRelative, "palette", written));
    auto bytes = read(*path);
    if (!bytes) return err(std::move(bytes.error()));
    auto p = palette::MasterPalette::from_pal_bytes(*bytes);
    if (!p) return err(error(Kind::Palette, {}, *path + ": " + p.error().message()));
    return *p;
  }

  static Result<palette::MasterPalette, PackError> inline_palette(const std::vector<Value>& entries) {
    const auto fail = [](std::string text) { return err(error(Kind::Palette, {}, std::move(text))); };
    // Exactly 64 entries are needed. Each is a "#RRGGBB" string or a three-element array of
    // channels, and the first bad entry is reported by its index.
    if (entries.size() != 64)
      return fail("inline palette has " + std::to_string(entries.size()) + " entries; expected 64");
    palette::MasterPalette p;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Value& e = entries[i];
      const std::string at = "entry " + std::to_string(i) + ": ";
      if (e.kind() == Value::Kind::String) {
        auto rgb = palette::MasterPalette::parse_hex_color(e.text());
        if (!rgb) return fail(at + rgb.error().message());
        p.colors[i] = *rgb;
      } else if (e.kind() == Value::Kind::Array && e.items().size() == 3) {
        for (size_t c = 0; c < 3; ++c) {
          const auto v = e.items()[c].as_u64();
          // Besides converting, a channel's value must be of kind Unsigned, and 256 or more is
          // refused.
          if (!v || e.items()[c].kind() != Value::Kind::Unsigned || *v > 255)
            return fail(at + "channels must be integers 0..=255");
          p.colors[i][c] = static_cast<uint8_t>(*v);
        }
      } else {
        return fail(at + "expected \"#RRGGBB\" or [r, g, b]");
      }
    }
    return p;
  }

  Result<qn_util::Bytes, PackError> read(const std::string& path) {
    // A reader failure becomes a Read fault that names the normalised path and keeps the reader's
    // error kind.
    auto bytes = reader_(path);
    if (!bytes) return err(read_error(path, bytes.error()));
    return std::move(*bytes);
  }

  // The image of a normalised path, read and decoded on first use.
  Result<uint16_t, PackError> image(const std::string& path, Owner owner, const std::string& location) {
    const Kind kind = owner == Owner::Sheet ? Kind::Invalid : Kind::LayerInvalid;
    // A path already read returns its first index, so a file shared by several sheets or frames is
    // read, counted against the budget and decoded only once.
    if (const auto it = table_.find(path); it != table_.end()) return it->second;
    // The cap on distinct files is checked before the file is read.
    if (pack_.images.size() >= MAX_IMAGES) {
      return err(error(kind, location,
                       owner == Owner::Sheet ? "too many distinct sheet files" : "too many distinct image files"));
    }
    auto bytes = read(path);
    if (!bytes) return err(std::move(bytes.error()));
    // Only the header is parsed now; its width and height give the decoded cost, and stand as the
    // image's size until the pixels arrive.
    const auto header = png_io::decode_png_header(*bytes);
    if (!header) return err(error(Kind::Png, path, header.error().message()));
    // Four bytes per pixel, computed in 64 bits: a 4096x4096 image needs 67108864 bytes.
    const uint64_t need = uint64_t{header->width} * header->height * 4;
    // Written as a subtraction so no sum can overflow. image_bytes_ grows only when the new image
    // fits, so it never exceeds IMAGE_BYTES_LIMIT and the subtraction cannot wrap. Setting
    // over_budget_ makes first_fault skip decoding the pending files.
    if (need > IMAGE_BYTES_LIMIT - image_bytes_) {
      over_budget_ = true;
      return err(error(kind, location,
                       std::string(owner == Owner::Sheet ? "sheet" : "layer") + " images exceed " +
                           std::to_string(IMAGE_BYTES_LIMIT >> 20) + " MiB decoded"));
    }
    image_bytes_ += need;
    const auto index = static_cast<uint16_t>(pack_.images.size());
    // The new index is the current count, so pack_.images, image_paths and table_ grow together.
    pack_.images.push_back(RgbaImage{header->width, header->height, {}});  // pixels once decoded
    pack_.image_paths.push_back(path);
    table_.emplace(path, index);
    // A file larger than its pixels (chunks the decoder skips, samples stored raw) is decoded
    // at once, so that the files held for later never outweigh the budget.
    const bool decode_now = bytes->size() > need;
    pending_.push_back(Pending{index, std::move(*bytes)});
    if (decode_now)
      if (auto r = decode_pending(); !r) return err(std::move(r.error()));
    return index;
  }

  Result<void, PackError> sheet(size_t i) {
    const SheetEntry& e = m_.sheets[i];
    // Locations quote the file as written, so messages point at the manifest text rather than at
    // the normalised path.
    const std::string loc = "sheets[" + std::to_string(i) + "] (" + quoted(e.file) + ")";
    const auto path = normalize_rel_path(e.file);
    if (!path) return err(error(Kind::NotRelative, loc, e.file));
    // A sheet may state its scale only to confirm the pack's; any other value is a SheetScale
    // fault.
    if (e.scale && *e.scale != pack_.scale) {
      PackError x = error(Kind::SheetScale, loc);
      x.numbers[0] = *e.scale;
      x.numbers[1] = pack_.scale;
      return err(std::move(x));
    }
    auto colors = parse_colors(e.colors, loc);
    if (!colors) return err(std::move(colors.error()));
    std::optional<uint8_t> page;
    // The layout defaults to "page" when a page number is given and to "free" otherwise. A page
    // sheet's cells are registered here, while a free sheet's cells come only from tiles[].
    const std::string layout = e.layout.value_or(e.page ? "page" : "free");
    if (layout == "page") {
      if (!e.page) return err(error(Kind::Invalid, loc, "layout \"page\" needs a \"page\" number"));
      auto p = check_page(*e.page, loc);
      if (!p) return err(std::move(p.error()));
      page = *p;
    } else if (layout == "free") {
      if (e.page) return err(error(Kind::Invalid, loc, "layout \"free\" must not set \"page\"; place cells with tiles[]"));
    } else {
      return err(error(Kind::Invalid, loc, "unknown layout " + quoted(layout) + " (expected \"page\" or \"free\")"));
    }
    // The image is read only after every manifest check on this entry, so a malformed entry is
    // reported without touching its file.
    auto index = image(*path, Owner::Sheet, loc);
    if (!index) return err(std::move(index.error()));
    // Every sheet, page or free, is listed, so tiles[] can also refer to a page sheet by index or
    // path.
    sheet_list_.push_back(SheetListEntry{*index, *path, *colors});
    if (!page) return {};

    const RgbaImage& img = pack_.images[*index];
    // A page sheet is a 16x16 grid of cells of 8 * scale px: at scale 4 the cells are 32 px and
    // the sheet must be 512x512. The size comes from the header and is checked before any
    // decoding.
    const uint32_t cell = 8 * pack_.scale, side = 16 * cell;
    if (img.width != side || img.height != side) {
      PackError x = error(Kind::PageSheetSize, *path);
      x.numbers = {img.width, img.height, pack_.scale, 0, 0};
      return err(std::move(x));
    }
    // Scanning needs pixels, so this image and every one read before it are decoded now.
    if (auto r = decode_pending(); !r) return r;
    // The same image listed under several colour sets is scanned once.
    auto [scans, fresh] = page_scans_.try_emplace(*index);
    if (fresh)
      for (uint32_t n = 0; n < 256; ++n) scans->second[n] = scan_cell(img, (n % 16) * cell, (n / 16) * cell, cell);
    for (uint32_t n = 0; n < 256; ++n) {
      const CellScan& s = scans->second[n];
      if (s.empty) continue;
      // Only non-empty cells count toward PAGE_CELLS_LIMIT, and the count runs across every page
      // sheet of the pack.
      if (++page_cells_ > PAGE_CELLS_LIMIT) {
        return err(error(Kind::Invalid, loc,
                         "page sheets register more than " + std::to_string(PAGE_CELLS_LIMIT) + " cells"));
      }
      // Page cells carry no bleed and are never marked empty, since empty cells were skipped
      // above.
      const CellRef c{(n % 16) * cell, (n / 16) * cell, {}, *index, s.opaque, false};
      auto r = register_cell(registrations_, {*page, static_cast<uint8_t>(n), *colors}, c,
                             loc + " cell " + std::to_string(n) + " (col " + std::to_string(n % 16) + ", row " +
                                 std::to_string(n / 16) + ")");
      if (!r) return r;
    }
    return {};
  }

  void index_sheet_paths() {
    // try_emplace keeps the first sheet listed under a path, so a tile naming a path listed twice
    // gets the earlier entry and its colours.
    for (size_t i = 0; i < sheet_list_.size(); ++i) sheet_by_path_.try_emplace(sheet_list_[i].path, i);
  }

  Result<void, PackError> tile(size_t i) {
    const TileEntry& e = m_.tiles[i];
    const std::string loc = "tiles[" + std::to_string(i) + "]";
    auto page = check_page(e.page, loc);
    if (!page) return err(std::move(page.error()));
    // The tile number is checked in 64 bits before it is narrowed to a byte at registration.
    if (e.tile > 255) return err(numbered(Kind::TileRange, loc, e.tile));

    const SheetListEntry* sheet = nullptr;
    // A tile names its sheet by position in sheets[] or by path. The path is normalised, so
    // "./a.png" matches "a.png", and one that cannot be normalised is reported as not listed.
    if (const auto* index = std::get_if<uint64_t>(&e.sheet)) {
      if (*index >= sheet_list_.size()) {
        return err(error(Kind::SheetLookup, loc,
                         "sheet index " + std::to_string(*index) + " out of range (" +
                             std::to_string(sheet_list_.size()) + " sheets listed)"));
      }
      sheet = &sheet_list_[*index];
    } else {
      const std::string& written = std::get<std::string>(e.sheet);
      const auto path = normalize_rel_path(written);
      const auto it = path ? sheet_by_path_.find(*path) : sheet_by_path_.end();
      if (it == sheet_by_path_.end())
        return err(error(Kind::SheetLookup, loc, "sheet " + quoted(written) + " is not listed in sheets[]"));
      sheet = &sheet_list_[it->second];
    }

    // The tile's own colours replace the sheet's; with neither, the cell registers as the default
    // for that page and tile.
    std::optional<Colors> colors = sheet->colors;
    if (e.colors) {
      auto own = parse_colors(e.colors, loc);
      if (!own) return err(std::move(own.error()));
      colors = *own;
    }

    const RgbaImage& img = pack_.images[sheet->image];
    const uint64_t cell = 8 * pack_.scale;
    // Bounds are tested by subtraction so nothing wraps: on a 128 px wide sheet at scale 1, x=120
    // fits (120 + 8 = 128) but x=121 does not.
    if (e.x > img.width || cell > img.width - e.x || e.y > img.height || cell > img.height - e.y) {
      PackError x = error(Kind::CellOutside, loc);
      x.numbers = {e.x, e.y, cell, img.width, img.height};
      x.second = sheet->path;
      return err(std::move(x));
    }
    auto bleed = parse_bleed(e.bleed, loc);
    if (!bleed) return err(std::move(bleed.error()));
    const auto& [left, top, right, bottom] = *bleed;
    const uint64_t s = pack_.scale;
    // Bleed counts in units of the scale and must stay inside the sheet on every side: at scale 2,
    // a left bleed of 3 needs x >= 6. The cell already fits, so these sums stay within 64 bits.
    if (e.x < left * s || e.y < top * s || e.x + cell + right * s > img.width || e.y + cell + bottom * s > img.height) {
      return err(error(Kind::Bleed, loc,
                       "[" + std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(right) + ", " +
                           std::to_string(bottom) + "] around the cell at x=" + std::to_string(e.x) +
                           ", y=" + std::to_string(e.y) + " does not fit inside " + quoted(sheet->path) + " (" +
                           std::to_string(img.width) + "x" + std::to_string(img.height) + " px)"));
    }

    // The first tile entry decodes every sheet still pending, since scanning reads pixels; later
    // entries find the queue empty.
    if (auto r = decode_pending(); !r) return r;
    const auto x = static_cast<uint32_t>(e.x), y = static_cast<uint32_t>(e.y);
    const CellScan scan = scan_cell(img, x, y, static_cast<uint32_t>(cell));
    // Free cells keep their bleed and record whether they are empty, unlike page cells, whose
    // empty ones are skipped.
    const CellRef c{x, y, *bleed, sheet->image, scan.opaque, scan.empty};
    return register_cell(registrations_, {*page, static_cast<uint8_t>(e.tile), colors}, c,
                         loc + " (" + quoted(sheet->path) + " x=" + std::to_string(x) + ", y=" + std::to_string(y) +
                             ")");
  }

  Result<void, PackError> layer(size_t i) {
    const LayerEntry& e = m_.layers[i];
    // When no single file is given, the first frame names the layer in messages.
    const std::string& name = !e.file.empty() ? e.file : !e.frames.empty() ? e.frames[0] : e.file;
    const std::string loc = "layers[" + std::to_string(i) + "] (" + quoted(name) + ")";
    const auto invalid = [&](std::string text) { return err(error(Kind::LayerInvalid, loc, std::move(text))); };

    if (!e.file.empty() && !e.frames.empty()) return invalid("give \"file\" or \"frames\", not both");
    if (e.frames.size() > 256) return invalid("at most 256 frames");
    // A single file is treated as a one-frame list, so the checks below handle both forms alike.
    const std::vector<std::string> written = e.frames.empty() ? std::vector<std::string>{e.file} : e.frames;

    Layer l;
    // A single image with no fps is still, with fps 0. A given fps must be finite and 1..=240, and
    // an animated layer must give one. A two-frame layer with fps 300 is reported as "(got
    // Some(300.0))", and with none as "(got None)".
    if (written.size() == 1 && !e.fps) {
      l.fps = 0;
    } else if (e.fps && std::isfinite(*e.fps) && *e.fps >= 1 && *e.fps <= 240) {
      l.fps = *e.fps;
    } else if (written.size() == 1) {
      return invalid("fps " + numeric::decimal(*e.fps) + " out of range (1..=240)");
    } else {
      return invalid("an animated layer needs \"fps\" 1..=240 (got " +
                     (e.fps ? "Some(" + numeric::decimal_with_fraction(*e.fps) + ")" : std::string("None")) + ")");
    }
    for (const auto& [key, value, out] : {std::tuple{"drift_x", e.drift_x, &l.drift_x},
                                          std::tuple{"drift_y", e.drift_y, &l.drift_y}}) {
      if (!value) continue;
      // Written as a negated <= so that NaN, which fails every comparison, is refused too.
      if (!(std::fabs(*value) <= 4096))
        return invalid(std::string(key) + " " + numeric::decimal(*value) + " out of range (-4096..=4096)");
      *out = *value;
    }

    std::vector<std::string> paths;
    for (const std::string& w : written) {
      auto p = normalize_rel_path(w);
      if (!p) return err(error(Kind::NotRelative, loc, w));
      paths.push_back(std::move(*p));
    }

    // Depth defaults to "back", and over_tiles is accepted only on a front layer.
    const std::string depth = e.depth.value_or("back");
    if (depth == "front") {
      l.front = true;
    } else if (depth != "back") {
      return invalid("unknown depth " + quoted(depth) + " (expected \"back\" or \"front\")");
    }
    if (e.scroll && *e.scroll > 100) return invalid("scroll " + std::to_string(*e.scroll) + " out of range (0..=100)");
    // Scroll defaults to 100 when absent.
    l.scroll = static_cast<uint8_t>(e.scroll.value_or(100));

    if (e.when && e.when->background_tile) {
      const auto& bt = *e.when->background_tile;
      // bt.x must be 0..=255 and bt.y 0..=239; these are checked before the page, tile and
      // colours.
      if (bt.x > 255 || bt.y > 239) return invalid("when.background_tile coordinates require x 0..=255, y 0..=239");
      const std::string at = loc + ".when.background_tile";
      auto page = check_page(bt.page, at);
      if (!page) return err(std::move(page.error()));
      if (bt.tile > 255) return err(numbered(Kind::TileRange, at, bt.tile));
      auto colors = parse_colors(bt.colors, at);
      if (!colors) return err(std::move(colors.error()));
      l.when.background_tile = BackgroundTile{static_cast<uint8_t>(bt.x), static_cast<uint8_t>(bt.y), *page,
                                              static_cast<uint8_t>(bt.tile), *colors};
    }
    if (!e.over_tiles.empty() && !l.front) return invalid("\"over_tiles\" needs depth \"front\"");
    for (const auto& t : e.over_tiles) {
      auto page = check_page(t.page, loc);
      if (!page) return err(std::move(page.error()));
      if (t.tile > 255) return err(numbered(Kind::TileRange, loc, t.tile));
      l.over_tiles.emplace_back(*page, static_cast<uint8_t>(t.tile));
    }
    // Sorting and then dropping repeats leaves each (page, tile) pair once, in ascending order.
    std::sort(l.over_tiles.begin(), l.over_tiles.end());
    l.over_tiles.erase(std::unique(l.over_tiles.begin(), l.over_tiles.end()), l.over_tiles.end());

    // Images are read only after every other check on this layer, so manifest faults come first;
    // their pixels stay pending until after the last layer.
    for (const std::string& p : paths) {
      auto index = image(p, Owner::Layer, loc);
      if (!index) return err(std::move(index.error()));
      l.frames.push_back(*index);
    }
    // frames holds at least one index, since written always has an entry. The sizes compared here
    // come from the headers, before decoding.
    const RgbaImage& first = pack_.images[l.frames[0]];
    for (uint16_t f : l.frames) {
      const RgbaImage& img = pack_.images[f];
      if (img.width != first.width || img.height != first.height) {
        return invalid("animation frames must share one size: " + std::to_string(first.width) + "x" +
                       std::to_string(first.height) + " and " + std::to_string(img.width) + "x" +
                       std::to_string(img.height));
      }
    }
    for (const auto& [key, value, out] : {std::tuple{"x", e.x, &l.x}, std::tuple{"y", e.y, &l.y}}) {
      // x and y must lie within -65536..=65536 before they are narrowed to int32_t.
      if (value < -65536 || value > 65536) return invalid(std::string(key) + " " + std::to_string(value) + " out of range");
      *out = static_cast<int32_t>(value);
    }
    if (e.when) {
      for (const auto& [key, value, out] : {std::tuple{"world", e.when->world, &l.when.world},
                                            std::tuple{"region", e.when->region, &l.when.region},
                                            std::tuple{"scene", e.when->scene, &l.when.scene}}) {
        // An absent world, region or scene leaves the layer's default value in place.
        if (!value) continue;
        if (*value > 255)
          return invalid("when." + std::string(key) + " " + std::to_string(*value) + " out of range (0..=255)");
        *out = static_cast<uint8_t>(*value);
      }
      if (e.when->vroom) {
        if (*e.when->vroom > 65535)
          return invalid("when.vroom " + std::to_string(*e.when->vroom) + " out of range (0..=65535)");
        l.when.vroom = static_cast<uint16_t>(*e.when->vroom);
      }
    }
    l.repeat_x = e.repeat_x;
    pack_.layers.push_back(std::move(l));
    return {};
  }

  // Moves every registration into its slot. A colour triple becomes a variant counted in
  // variant_count; no triple sets the default cell, counted in tile_count. max_vertical_bleed
  // tracks the largest top or bottom bleed, in scale units, over all cells.
  void fill_slots() {
    for (auto& [key, entry] : registrations_) {
      const CellRef& cell = entry.first;
      TileSlot& slot = pack_.slots[size_t{key.page} * 256 + key.tile];
      if (key.colors) {
        slot.variants.emplace_back(*key.colors, cell);  // the map walks the triples in order
        ++pack_.variant_count;
      } else {
        slot.default_cell = cell;
        ++pack_.tile_count;
      }
      pack_.max_vertical_bleed = std::max({pack_.max_vertical_bleed, cell.bleed[1], cell.bleed[3]});
    }
    // The map is emptied once the slots hold copies of every cell.
    registrations_.clear();
  }

  const PackManifest& m_;
  const PackReader& reader_;
  HdPack pack_;
  // table_ maps a normalised path to its index in pack_.images; sheet_by_path_ maps a path to its
  // position in sheet_list_; page_scans_ caches cell scans by image index.
  std::unordered_map<std::string, uint16_t> table_;
  uint64_t image_bytes_ = 0;  // decoded size of every image read, from the headers
  bool over_budget_ = false;
  std::vector<Pending> pending_;  // in the order read
  std::vector<SheetListEntry> sheet_list_;
  std::unordered_map<std::string, size_t> sheet_by_path_;
  std::unordered_map<uint16_t, std::array<CellScan, 256>> page_scans_;
  // Non-empty page-sheet cells registered so far, counted against PAGE_CELLS_LIMIT.
  uint64_t page_cells_ = 0;
  Registrations registrations_;
};

}  // namespace

// Each call uses a fresh Loader, so no state carries from one load to the next.
Result<HdPack, PackError> HdPack::from_manifest(const PackManifest& m, const PackReader& reader) {
  return Loader(m, reader).run();
}

Result<HdPack, PackError> HdPack::load(const PackReader& reader) {
  // The manifest is read through the same reader as the images, under the fixed name pack.json.
  auto bytes = reader("pack.json");
  if (!bytes) return err(read_error("pack.json", bytes.error()));
  auto m = manifest::parse_manifest(*bytes);
  if (!m) return err(error(Kind::Json, "pack.json", m.error().message()));
  // The raw manifest bytes are cleared and their buffer shrunk before images are loaded, since
  // only the parsed manifest is used from here on.
  bytes->clear();
  bytes->shrink_to_fit();
  return from_manifest(*m, reader);
}

}  // namespace qn_render::pack
