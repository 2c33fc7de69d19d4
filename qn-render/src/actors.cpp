/*
 * Builds an actor library from a pack's clip entries, decodes clip frames on demand under a byte
 * budget, picks a clip for each actor request and draws one scanline of an actor's frame into the
 * output. load_clips reads each frame file once and keeps its PNG bytes undecoded; ensure decodes
 * a frame and marks its character as used at a stamp, evicting the least recently used other
 * characters when the budget is passed; draw_actor_row skips any frame ensure has not decoded.
 * Drawing shares a coverage row and mark with other actors, so the first actor to cover a pixel in
 * a frame keeps it.
 */
#include "qn_render/actors.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "qn_render/numeric.hpp"
#include "qn_render/pack.hpp"

namespace qn_render::actors {

using qn_util::Bytes;
using qn_util::err;
using qn_util::Error;
using qn_util::Result;

// ---- Loading ------------------------------------------------------------------------

namespace {

Error fail(std::string text) { return Error{std::move(text)}; }

// Width and height are then big-endian at offsets 16 and 20, which load_clips reads without
// decoding, so at least 24 bytes are required.
bool is_png_header(const Bytes& b) {
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t IHDR[4] = {'I', 'H', 'D', 'R'};
  return b.size() >= 24 && std::equal(SIGNATURE, SIGNATURE + 8, b.begin()) &&
         std::equal(IHDR, IHDR + 4, b.begin() + 12);
}

// A finite pivot within MAX_PIVOT keeps anchor times scale minus pivot in a range art_origin can
// round.
bool pivot_ok(float v) { return std::isfinite(v) && std::fabs(v) <= MAX_PIVOT; }

// One entry per distinct normalised path; every frame naming that path shares the same PNG bytes.
struct FrameFile {
  std::shared_ptr<const Bytes> png;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace

Result<ActorLibrary, Error> load_clips(const std::vector<ActorClipEntry>& entries, uint8_t alpha_threshold,
                                       const PackReader& reader) {
  // Entries are checked in order and the first failure ends the load with no partial library.
  if (entries.size() > MAX_CLIPS)
    return err(fail("actor_clips: at most " + std::to_string(MAX_CLIPS) + " character/clip pairs"));
  ActorLibrary lib;
  lib.alpha_threshold = alpha_threshold;
  std::unordered_map<std::string, FrameFile> files;
  uint64_t file_bytes = 0;
  std::unordered_map<std::string, uint64_t> character_bytes;

  for (const ActorClipEntry& e : entries) {
    const std::string p = "actor_clips " + e.character + "/" + e.name;
    // The duplicate check works because each accepted entry is added to lib.index before the next
    // entry is checked.
    if (e.character.empty() || e.name.empty() || lib.find(e.character, e.name))
      return err(fail(p + ": empty or duplicate character/clip name"));
    if (!std::isfinite(e.fps) || e.fps < 1 || e.fps > 240 || e.frames.empty() || e.frames.size() > MAX_FRAMES)
      return err(fail(p + ": fps must be 1..240 and frames 1.." + std::to_string(MAX_FRAMES)));

    ActorClip clip{e.character, e.name, {}, e.fps, e.looped};
    clip.frames.reserve(e.frames.size());
    // Running decoded size of one character across all its clips; the reference stays valid
    // because this map gains no entries inside the frame loop.
    uint64_t& decoded = character_bytes[e.character];
    for (const ActorFrameEntry& f : e.frames) {
      const auto path = pack::normalize_rel_path(f.file);
      // Paths with a colon are refused even when they normalise.
      if (!path || path->find(':') != std::string::npos || !pivot_ok(f.pivot[0]) || !pivot_ok(f.pivot[1]))
        return err(fail(p + ": invalid relative frame path or pivot: " + f.file));
      auto it = files.find(*path);
      if (it == files.end()) {
        auto bytes = reader(*path);
        if (!bytes) return err(fail(p + ": " + f.file + ": " + bytes.error().message()));
        if (!is_png_header(*bytes)) return err(fail(p + ": " + f.file + ": not a PNG"));
        const uint32_t w = qn_util::read_u32_be(&(*bytes)[16]), h = qn_util::read_u32_be(&(*bytes)[20]);
        if (w < 1 || w > MAX_FRAME_SIDE || h < 1 || h > MAX_FRAME_SIDE) {
          return err(fail(p + ": " + f.file + ": image is " + std::to_string(w) + "x" + std::to_string(h) +
                          "; frames may be at most " + std::to_string(MAX_FRAME_SIDE) + "x" +
                          std::to_string(MAX_FRAME_SIDE)));
        }
        // Only the first read of a file counts toward FILE_BYTES_LIMIT, so sharing a file between
        // frames costs its bytes once.
        file_bytes += bytes->size();
        if (file_bytes > FILE_BYTES_LIMIT)
          return err(fail("actor_clips: frame files exceed " + std::to_string(FILE_BYTES_LIMIT >> 20) + " MiB"));
        it = files.emplace(*path, FrameFile{std::make_shared<const Bytes>(std::move(*bytes)), w, h}).first;
      }
      const FrameFile& file = it->second;
      // Counted per frame reference, not per file: a 64x64 file used by two frames adds 2 x 16384
      // bytes.
      decoded += uint64_t{file.width} * file.height * 4;
      if (decoded > CHARACTER_BYTES_LIMIT) {
        return err(fail(p + ": the character's frames decode to more than " +
                        std::to_string(CHARACTER_BYTES_LIMIT >> 20) + " MiB"));
      }
      clip.frames.push_back(ActorFrame{*path, file.png, file.width, file.height, f.pivot, std::nullopt});
    }
    lib.index[e.character][e.name] = lib.clips.size();
    lib.clips.push_back(std::move(clip));
  }
  return lib;
}

// ---- Lookup and decoding ------------------------------------------------------------

std::optional<size_t> ActorLibrary::find(std::string_view character, std::string_view clip) const {
  const auto c = index.find(character);
  if (c == index.end()) return std::nullopt;
  const auto n = c->second.find(clip);
  if (n == c->second.end()) return std::nullopt;
  return n->second;
}

// The character's stamp is updated before the cached check, so a frame that is already decoded
// still marks its character as used. A decode that fails or whose size differs from the
// header-read size returns false and leaves the frame undecoded.
bool ActorLibrary::ensure(size_t clip, size_t frame, uint64_t stamp) {
  if (clip >= clips.size() || frame >= clips[clip].frames.size())
    qn_util::fatal("ActorLibrary::ensure: clip or frame index out of range");
  ActorClip& c = clips[clip];
  auto it = usage.find(c.character);
  if (it == usage.end()) it = usage.emplace(c.character, CharacterUsage{}).first;
  it->second.stamp = stamp;

  ActorFrame& f = c.frames[frame];
  if (f.rgba) return true;
  auto decoded = pack::decode_thresholded(*f.png, alpha_threshold);
  if (!decoded || decoded->width != f.width || decoded->height != f.height) return false;
  const uint64_t bytes = decoded->pixels.size();
  f.rgba = std::move(*decoded);
  decoded_bytes += bytes;
  it->second.bytes += bytes;
  // The current character is never a candidate, so decoded_bytes can stay above budget when that
  // character alone exceeds it.
  if (decoded_bytes > budget) evict(c.character, stamp);
  return true;
}

void ActorLibrary::evict(const std::string& current, uint64_t stamp) {
  // Candidates hold decoded bytes and were last used at an earlier stamp than now; the oldest
  // stamp is dropped first, ties broken by name so the order does not depend on hash order.
  std::vector<std::pair<uint64_t, const std::string*>> candidates;
  for (const auto& [name, use] : usage)
    if (use.bytes != 0 && use.stamp != stamp && name != current) candidates.emplace_back(use.stamp, &name);
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
  for (const auto& [_, name] : candidates) {
    if (decoded_bytes <= budget) break;
    // Eviction is per character: every decoded frame of every clip of that character is released.
    for (ActorClip& c : clips) {
      if (c.character != *name) continue;
      for (ActorFrame& f : c.frames) {
        if (!f.rgba) continue;
        decoded_bytes -= f.rgba->pixels.size();
        f.rgba.reset();
      }
    }
    usage.find(*name)->second.bytes = 0;
  }
}

std::optional<size_t> ActorInput::resolve(const ActorLibrary& library) const {
  // The order tried is character with clip, character with fallback_clip, fallback_character with
  // clip, then fallback_character with fallback_clip; empty names are skipped.
  for (const std::string* ch : {&character, &fallback_character}) {
    if (ch->empty()) continue;
    for (const std::string* cl : {&clip, &fallback_clip}) {
      if (cl->empty()) continue;
      if (auto found = library.find(*ch, *cl)) return found;
    }
  }
  return std::nullopt;
}

// ---- Drawing ------------------------------------------------------------------------

int32_t art_origin(float anchor, uint32_t scale, float pivot) {
  // The anchor is scaled to pack pixels and the pivot subtracted: anchor 10 at scale 2 with pivot
  // 3 gives 17.
  return numeric::round_saturate<int32_t>(anchor * static_cast<float>(scale) - pivot);
}

namespace {

using Rgb = palette::Rgb;

// Division truncates toward zero, so one is subtracted when there is a remainder and the signs
// differ: -7 / 2 gives -3, corrected to -4; ceil_div(7, 2) is -floor_div(-7, 2) = 4.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// Weights sum to 1000, so luma runs from 0 to 255000.
uint32_t luma(const Rgb& c) { return 299u * c[0] + 587u * c[1] + 114u * c[2]; }

// The three colours of a sprite palette, darkest first (equal lumas keep palette order).
std::array<Rgb, 3> recolor_ramp(const ActorRow& row, uint8_t palette) {
  std::array<Rgb, 3> c{};
  // Sprite palettes are entries 16..31 in groups of four; k skips entry 0, and the mask keeps the
  // 6-bit colour index.
  for (size_t k = 1; k <= 3; ++k) c[k - 1] = row.palette->colors[row.line->palette[16 + 4 * (palette & 3) + k] & 0x3F];
  std::stable_sort(c.begin(), c.end(), [](const Rgb& a, const Rgb& b) { return luma(a) < luma(b); });
  return c;
}

void recolor(uint8_t* px, const std::array<Rgb, 3>& ramp) {
  const uint32_t y = luma({px[0], px[1], px[2]});
  // q runs 0..2000. Below half of full luma the pixel blends ramp[0] toward ramp[1], above it
  // ramp[1] toward ramp[2]: y 255000 gives q 2000 and ramp[2], y 127500 gives q 1000, weight 0 and
  // ramp[1]. Alpha keeps the art's value.
  const uint32_t q = 2 * y / 255;
  const bool lower = y < 127500;
  const Rgb& lo = lower ? ramp[0] : ramp[1];
  const Rgb& hi = lower ? ramp[1] : ramp[2];
  const uint32_t w_hi = lower ? q : q - 1000;
  const uint32_t w_lo = 1000 - w_hi;
  for (size_t i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>((w_hi * hi[i] + w_lo * lo[i]) / 1000);
}

}  // namespace

void draw_actor_row(const ActorInstance& actor, const ActorRow& row) {
  const ActorLibrary& lib = row.pack->actor_clips;
  if (actor.clip >= lib.clips.size() || actor.frame >= lib.clips[actor.clip].frames.size())
    qn_util::fatal("draw_actor_row: clip or frame index out of range");
  const ActorFrame& frame = lib.clips[actor.clip].frames[actor.frame];
  if (!frame.rgba) return;
  const png_io::RgbaImage& img = *frame.rgba;
  const int64_t w = img.width, h = img.height;
  // s is output pixels per wide pixel, f art pixels per output pixel, W the output row width.
  const int64_t s = row.out_scale, f = row.step, W = row.row_width;
  if (row.coverage.size() < static_cast<size_t>(s * W) ||
      row.out.size() < static_cast<size_t>((s * row.scanline + s) * W * 4))
    qn_util::fatal("draw_actor_row: coverage or output buffer too small for the row");

  std::array<Rgb, 3> ramp{};
  if (actor.recolor) ramp = recolor_ramp(row, actor.palette);

  // A flipped frame measures its horizontal pivot from the right edge.
  const float px = actor.flip_h ? static_cast<float>(w) - frame.pivot[0] : frame.pivot[0];
  const int64_t left = art_origin(actor.anchor[0], row.pack->scale, px);
  const int64_t top = art_origin(actor.anchor[1], row.pack->scale, frame.pivot[1]);
  // m is the margin width in wide pixels on each side of the 256-pixel picture, e the same in
  // output pixels.
  const int64_t m = (int64_t{row.line_width} - 256) / 2;
  const int64_t e = s * m;
  // Exactly the output pixels whose art column f x (j - e) - left lies in 0 .. w - 1.
  const int64_t first = std::max<int64_t>(0, ceil_div(left, f) + e);
  // The end bound comes from f x (j - e) - left < w; with left -5, f 1, e 0 and w 10, columns 0 to
  // 4 are drawn. Both bounds are clamped to the row.
  const int64_t end = std::clamp<int64_t>(ceil_div(left + w, f) + e, 0, W);
  if (first >= end) return;

  // Columns are judged relative to the 256-pixel picture: mask bit 2 clear hides its first 8, and
  // edges with right_on hide its last 8.
  const bool left_clip = (row.line->mask & 0x04) == 0;
  const bool right_clip = row.edges && row.edges->right_on;
  for (int64_t r = 0; r < s; ++r) {
    // Each of the s output rows maps to its own art row; rows outside the frame draw nothing.
    const int64_t j_row = f * (s * row.scanline + r) - top;
    if (j_row < 0 || j_row >= h) continue;
    const uint8_t* src_row = &img.pixels[static_cast<size_t>(j_row * w * 4)];
    uint8_t* out_row = &row.out[static_cast<size_t>((s * row.scanline + r) * W * 4)];
    uint8_t* cover_row = &row.coverage[static_cast<size_t>(r * W)];
    // Output pixel j lies in wide column j / s; walked column by column, no division per pixel.
    for (int64_t wide_col = floor_div(first, s); wide_col * s < end; ++wide_col) {
      const int64_t c = wide_col - m;
      if (c >= 0 && c <= 7 && left_clip) continue;
      if (right_clip && c >= 248 && c <= 255) continue;
      // A behind actor still claims coverage over opaque background but does not paint there.
      const bool under = actor.behind && static_cast<size_t>(wide_col) < row.bg_opaque.size() && row.bg_opaque[wide_col];
      const int64_t j0 = std::max(first, wide_col * s), j1 = std::min(end, wide_col * s + s);
      const int64_t step = actor.flip_h ? -f : f;
      // Flipped art is read from the mirrored column and walked backwards.
      int64_t at = actor.flip_h ? w - 1 - (f * (j0 - e) - left) : f * (j0 - e) - left;  // art column
      for (int64_t j = j0; j < j1; ++j, at += step) {
        const uint8_t* sample = src_row + at * 4;
        if (actor.recolor) {
          // Transparent art and pixels already claimed this frame are left to others.
          if (sample[3] == 0 || cover_row[j] == row.mark) continue;
          cover_row[j] = row.mark;
          if (under) continue;
          uint8_t* dst = out_row + j * 4;
          std::copy(sample, sample + 4, dst);
          recolor(dst, ramp);
          continue;
        }
        // Clip art alpha may change from pixel to pixel: masks rather than branches.
        const uint32_t take = (sample[3] != 0) & (cover_row[j] != row.mark);
        cover_row[j] = take ? row.mark : cover_row[j];
        // paint is all ones or all zeros, choosing between the art pixel and the old output pixel;
        // art alpha is copied as it is.
        const uint32_t paint = 0u - (take & !under);
        uint32_t now, old;
        std::memcpy(&now, sample, 4);
        std::memcpy(&old, out_row + j * 4, 4);
        now = (now & paint) | (old & ~paint);
        std::memcpy(out_row + j * 4, &now, 4);
      }
    }
  }
}

}  // namespace qn_render::actors
