/*
 * Parses the --dump-at option into frame numbers and a file prefix, then writes a PNG for each
 * listed frame as the run steps. FrameDumps::parse keeps the frames in their given order in
 * `listed` and a sorted copy in `sorted_` for binary search. observe is then called once per
 * stepped frame, with that frame's 1-based number. On a listed frame it encodes either the game's
 * indexed frame buffer or, when a presenting display is set, that display's RGBA picture, and
 * records each file it writes in `written`. It also gathers actor report lines when `actor_lines`
 * is set.
 */
#include "qn_native/headless/dumps.hpp"

#include <algorithm>

#include "outputs.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_native/base/num.hpp"
#include "qn_ppu/png.hpp"
#include "qn_render/png_io.hpp"
#include "qn_util/secret.hpp"

namespace qn_native::headless {

namespace {

qn_util::Err<HeadlessError> usage(std::string text) { return qn_util::err(HeadlessError::usage(std::move(text))); }

}  // namespace

qn_util::Result<std::pair<std::vector<uint64_t>, std::string>, std::string> parse_dump_at(std::string_view value) {
  const std::string whole(value);
  const size_t comma = value.rfind(',');
  // The last comma splits the value, so the prefix holds no comma. A comma at 0 leaves no frames,
  // and one at the end leaves an empty prefix. For example, "450,472,palace" gives frames {450,
  // 472} and the prefix "palace".
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == value.size())
    return qn_util::err("--dump-at expects FRAMES,PREFIX (e.g. 450,472,palace), got " + app::shown(whole));
  std::vector<uint64_t> frames;
  std::string_view list = value.substr(0, comma);
  for (;;) {
    const size_t next = list.find(',');
    const std::string_view piece = list.substr(0, next);
    const auto n = num::parse_unsigned<uint64_t>(piece);
    // The piece is masked as it is in the whole: a password may hold a comma.
    const auto shown_piece = [&] { return qn_util::secret::shown_part(value, piece); };
    if (!n) return qn_util::err("--dump-at: bad frame " + shown_piece() + " in " + app::shown(whole));
    // Zero is refused because observe numbers the first stepped frame 1, so a frame 0 would never
    // be dumped.
    if (*n == 0)
      return qn_util::err("--dump-at: frame numbers are 1-based, got " + shown_piece() + " in " + app::shown(whole));
    frames.push_back(*n);
    if (next == std::string_view::npos) break;
    list.remove_prefix(next + 1);
  }
  return std::pair{std::move(frames), std::string(value.substr(comma + 1))};
}

qn_util::Result<FrameDumps, std::string> FrameDumps::parse(const std::optional<std::string>& dump_at) {
  FrameDumps dumps;
  // Without the option the schedule is empty, and observe never writes a file.
  if (!dump_at) return dumps;
  auto parsed = parse_dump_at(*dump_at);
  if (!parsed) return qn_util::err(std::move(parsed.error()));
  dumps.listed = std::move(parsed->first);
  dumps.prefix = std::move(parsed->second);
  dumps.sorted_ = dumps.listed;
  std::ranges::sort(dumps.sorted_);
  return dumps;
}

qn_util::Result<qn_util::Status, HeadlessError> FrameDumps::observe(uint64_t i, qn_core::game::Game& game) {
  // A frame listed twice is still dumped once, because only membership is tested.
  const bool listed_now = std::ranges::binary_search(sorted_, i);
  if (actor_lines && (listed_now || (actors_every && i % *actors_every == 0)))
    actor_lines->push_back(actor_report_line(game));
  // Presenting advances the display's clips itself; every other frame does it here, so a
  // later listed frame's clips are in step with the game.
  if (present_display && !listed_now) present_display->update_actor_animations(game);
  if (!listed_now) return qn_util::Status{};

  // The name is the prefix followed by the frame number, so "palace" and frame 450 give
  // "palace450.png".
  const std::string name = prefix + std::to_string(i) + ".png";
  qn_util::Bytes png;
  if (!present_display) {
    auto encoded = qn_ppu::png::encode_indexed_png(game.frame_buffer);
    if (!encoded) return usage("--dump-at: encode PNG: " + encoded.error().message());
    png = std::move(*encoded);
  } else {
    app::Display& display = *present_display;
    auto rgba = display.present(game);
    if (!rgba) return usage(std::move(rgba.error().text));
    auto encoded = qn_render::png_io::encode_png_rgba(display.width(), display.height(), *rgba, {});
    if (!encoded) return usage("--dump-at: encode PNG: " + encoded.error().message());
    png = std::move(*encoded);
  }
  // A failed write comes back from write_output as an Io error, so the run exits with the I/O
  // code.
  if (auto w = write_output(name, png); !w) return qn_util::err(std::move(w.error()));
  written.push_back(name);
  return qn_util::Status{};
}

}  // namespace qn_native::headless
