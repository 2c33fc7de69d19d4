/*
 * Counts which CHR tiles are drawn in which three-colour palettes across recorded frames, and
 * turns the tally into a template pack. observe walks each rendered line's background fetches and
 * sprites, and add counts each (page, tile, colours) key in seen_. seen_ is kept sorted by
 * key_code, with a small hash cache of positions. write_pack reads seen_ page by page. For each
 * page it paints a base sheet in each tile's most counted colours, plus one sheet for every other
 * colour triple. It then returns the manifest, the sheets, the seen list as JSON and a notice
 * file.
 */
#include "qn_render/recorder.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "qn_render/chr.hpp"
#include "qn_render/palette.hpp"
#include "qn_render/png_io.hpp"
#include "qn_util/json.hpp"

namespace qn_render::recorder {

using qn_ppu::record::FrameRecord;
using qn_ppu::record::LineRecord;
using qn_ppu::record::NO_PAGE;
using template_pack::File;
using template_pack::TemplateError;

namespace {

// Returns colours 1 to 3 of a four-entry palette group; entry 0 is left out. The mask keeps each
// value within the 64 master colours.
std::array<uint8_t, 3> palette_colors(const LineRecord& line, size_t base) {
  return {static_cast<uint8_t>(line.palette[base + 1] & 0x3F), static_cast<uint8_t>(line.palette[base + 2] & 0x3F),
          static_cast<uint8_t>(line.palette[base + 3] & 0x3F)};
}

}  // namespace

namespace {

// The cache has 1 << 12 = 4096 slots.
constexpr size_t CACHE_BITS = 12;

// The key as one number ordered like the key itself.
uint64_t key_code(const SeenKey& k) {
  return uint64_t{k.page} << 32 | uint64_t{k.tile} << 24 | uint64_t{k.colors[0]} << 16 | uint64_t{k.colors[1]} << 8 |
         k.colors[2];
}

}  // namespace

void Recorder::add(const SeenKey& key, SeenKind kind) {
  if (cache_.empty()) cache_.assign(size_t{1} << CACHE_BITS, 0);
  const uint64_t code = key_code(key);
  // Multiplicative hashing: the top 12 bits of the product choose the slot. A slot holds an index
  // into seen_ plus one, and 0 means empty.
  uint32_t& slot = cache_[(code * 0x9E3779B97F4A7C15u) >> (64 - CACHE_BITS)];
  size_t at = slot - 1;
  // A slot can be empty, or can hold another key's index after a collision, so the entry's code is
  // checked. On a mismatch the key is found by binary search.
  if (slot == 0 || key_code(seen_[at].first) != code) {
    const auto it = std::lower_bound(seen_.begin(), seen_.end(), code,
                                     [](const auto& entry, uint64_t c) { return key_code(entry.first) < c; });
    if (it == seen_.end() || key_code(it->first) != code) {
      seen_.insert(it, {key, SeenStats{1, kind}});
      // An insertion shifts every later index by one, so all cached positions are cleared rather
      // than adjusted.
      std::fill(cache_.begin(), cache_.end(), 0);
      return;
    }
    at = static_cast<size_t>(it - seen_.begin());
    slot = static_cast<uint32_t>(at + 1);
  }
  SeenStats& s = seen_[at].second;
  // The count saturates at the largest uint64_t instead of wrapping to 0.
  if (s.count != std::numeric_limits<uint64_t>::max()) ++s.count;
  // A key seen both as background and as sprite becomes Both and stays Both.
  if (s.kind != kind) s.kind = SeenKind::Both;
}

void Recorder::observe(const FrameRecord& frame) {
  for (size_t y = 0; y < qn_ppu::record::LINES; ++y) {
    const LineRecord& line = frame.lines[y];
    if (!line.rendered) continue;
    // PPUMASK bit 0x08 enables background rendering, and bit 0x10 enables sprites.
    if (line.mask & 0x08) {
      // A non-zero fine X scroll shows part of an extra tile, so 33 fetches cover the 256 pixels.
      const size_t fetches = (line.start_fine_x & 7) ? 33 : 32;
      for (size_t i = 0; i < fetches; ++i) {
        const auto& t = line.tiles[i];
        if (!(t.valid & 1) || t.page == NO_PAGE) continue;
        // Background palettes start at entry 4*p, and sprite palettes start 16 entries later.
        add(SeenKey{t.page, t.tile, palette_colors(line, 4 * size_t{t.palette & 3u})}, SeenKind::Background);
      }
    }
    if (line.mask & 0x10) {
      for (const auto& s : frame.sprites_on(y)) {
        if (s.page == NO_PAGE) continue;
        add(SeenKey{s.page, s.tile, palette_colors(line, 16 + 4 * size_t{s.palette & 3u})}, SeenKind::Sprite);
      }
    }
  }
}

std::string Recorder::seen_json() const {
  qn_util::json::Writer w(true);
  w.begin_array();
  for (const auto& [key, stats] : seen_) {
    w.begin_object();
    w.key("page");
    w.uint_value(key.page);
    w.key("tile");
    w.uint_value(key.tile);
    w.key("colors");
    w.begin_array();
    for (uint8_t c : key.colors) w.uint_value(c);
    w.end_array();
    w.key("count");
    w.uint_value(stats.count);
    w.key("as");
    w.string_value(stats.kind == SeenKind::Background ? "background"
                   : stats.kind == SeenKind::Sprite   ? "sprite"
                                                      : "both");
    w.end_object();
  }
  w.end_array();
  return w.take() + "\n";
}

namespace {

using Colors = std::array<uint8_t, 3>;

chr::ColorSet sheet_colors(const Colors& c) {
  // Sheets always use the built-in colours, whatever palette a pack may load.
  const auto pal = palette::MasterPalette::builtin();
  return {pal.colors[c[0] & 0x3F], pal.colors[c[1] & 0x3F], pal.colors[c[2] & 0x3F]};
}

qn_util::Result<qn_util::Bytes, TemplateError> encode_sheet(const png_io::RgbaImage& img) {
  auto png = png_io::encode_png_rgba(img.width, img.height, img.pixels,
                                     {{template_pack::SHEET_TEXT_KEYWORD, template_pack::SHEET_TEXT}});
  if (!png) return qn_util::err(TemplateError{TemplateError::Kind::Png, png.error().message(), 0, 0});
  return std::move(*png);
}

}  // namespace

qn_util::Result<std::vector<File>, TemplateError> Recorder::write_pack(qn_util::ByteView chr, uint32_t scale,
                                                                        const std::string& name) const {
  // The scale must be between 1 and MAX_SCALE, and at least one tile must have been seen.
  if (scale < 1 || scale > template_pack::MAX_SCALE)
    return qn_util::err(TemplateError{TemplateError::Kind::Scale, {}, scale, 0});
  if (seen_.empty()) return qn_util::err(TemplateError{TemplateError::Kind::Empty, {}, 0, 0});

  manifest::PackManifest m = template_pack::empty_manifest(name, scale);
  std::vector<File> sheets;
  // seen_ is sorted with the page in the highest bits, so each page's entries are contiguous.
  // group_end is the first entry of the next page.
  for (auto group = seen_.begin(); group != seen_.end();) {
    const uint8_t page = group->first.page;
    const auto group_end = std::find_if(group, seen_.end(), [&](const auto& e) { return e.first.page != page; });
    if (page > 31) return qn_util::err(TemplateError{TemplateError::Kind::Page, {}, page, 0});
    // Each page is 4096 bytes, so page 2 needs at least 12288 bytes of CHR.
    const uint64_t need = uint64_t{page} * 4096 + 4096;
    if (chr.size() < need) return qn_util::err(TemplateError{TemplateError::Kind::ChrTooShort, {}, page, chr.size()});
    const qn_util::ByteView bytes = chr.subspan(size_t{page} * 4096, 4096);

    // The most counted colours of each tile; keys come in ascending order, so on a tie the
    // smaller triple, met first, stays.
    std::array<std::optional<Colors>, 256> dominant{};
    std::array<uint64_t, 256> best{};
    for (auto it = group; it != group_end; ++it) {
      const auto& [key, stats] = *it;
      // Each tile's first key initialises its best count. After that only a strictly larger count
      // replaces it.
      if (!dominant[key.tile] || stats.count > best[key.tile]) {
        dominant[key.tile] = key.colors;
        best[key.tile] = stats.count;
      }
    }
    chr::PageSelection base{};
    std::map<Colors, chr::PageSelection> extra;
    for (auto it = group; it != group_end; ++it) {
      const SeenKey& key = it->first;
      // Tiles never seen keep the value-initialised selection in every sheet.
      base[key.tile] = sheet_colors(*dominant[key.tile]);
      // Every other triple gets its own sheet, which holds only the tiles seen with that triple.
      // std::map orders these sheets by triple.
      if (key.colors != *dominant[key.tile]) extra[key.colors][key.tile] = sheet_colors(key.colors);
    }

    auto png = encode_sheet(chr::paint_page_sheet(bytes, scale, base));
    if (!png) return qn_util::err(std::move(png.error()));
    // The base sheet's entry has no colours. Each file is named after its manifest entry, so the
    // manifest entry must be pushed first.
    m.sheets.push_back(template_pack::page_sheet_entry(page, std::nullopt));
    sheets.emplace_back(m.sheets.back().file, std::move(*png));
    for (const auto& [colors, selection] : extra) {
      png = encode_sheet(chr::paint_page_sheet(bytes, scale, selection));
      if (!png) return qn_util::err(std::move(png.error()));
      m.sheets.push_back(template_pack::page_sheet_entry(page, colors));
      sheets.emplace_back(m.sheets.back().file, std::move(*png));
    }
    group = group_end;
  }

  auto manifest = template_pack::manifest_json(m);
  if (!manifest) return qn_util::err(std::move(manifest.error()));
  std::vector<File> files;
  // Files come out in this order: pack.json, the sheets in manifest order, the seen list, then the
  // notice.
  files.emplace_back("pack.json", std::move(*manifest));
  for (File& f : sheets) files.push_back(std::move(f));
  const std::string seen = seen_json();
  files.emplace_back("hdpack-seen.json", qn_util::Bytes(seen.begin(), seen.end()));
  const std::string_view notice = template_pack::NOTICE;
  files.emplace_back(template_pack::NOTICE_FILE, qn_util::Bytes(notice.begin(), notice.end()));
  return files;
}

}  // namespace qn_render::recorder
