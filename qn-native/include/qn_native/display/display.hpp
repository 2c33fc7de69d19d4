#pragma once
// Everything between a finished console frame and the pixels shown: the HD presenter with its
// optional pack, the optional seen-tile recorder, the display-only effects with the camera
// zoom, and the resolved presentation options. The window, the headless runner and the
// options menu all present through one of these.

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qn_core/actors/actor_visuals.hpp"
#include "qn_core/enh/display.hpp"
#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/display/display_fx.hpp"
#include "qn_native/display/recorded_pack.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_ppu/record.hpp"
#include "qn_render/presenter.hpp"
#include "qn_render/recorder.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_native::app {

// The frame rate actor clips and the quest timer count in.
inline constexpr double FRAME_RATE = 60.0988;
// Actor-clip requests per frame: two heroes and six enemy slots.
inline constexpr size_t MAX_ACTOR_REQUESTS = 8;

struct DisplaySettings {
  std::optional<std::filesystem::path> hd_pack;    // the directory holding pack.json
  std::optional<std::filesystem::path> hd_record;  // where the template pack goes at exit
  std::optional<PresentSize> present_size;         // only the command line sets it
  qn_core::enh::display::DisplayEnh display_enh;   // already clamped
  uint32_t hd_scale = 1;                           // 1..8
  bool fill_left_clip = false;
  bool fill_right_clip = false;
  bool margin_sprites = false;
  uint8_t wide_tiles = 0;  // per side, 0..20; 0 is no widescreen

  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

// The command line over the settings file: a value given on the command line always wins.
qn_util::Result<DisplaySettings, qn_util::Error> resolve_display(const NativeArgs& args,
                                                                 const config::NativeConfig& config);

// The effects and the camera crop by whole margins, in console pixels; compare
// viewport_crop_texels, which lets the window crop one tile column.
constexpr uint32_t fx_margin_pixels(uint8_t wide_tiles) { return 8u * wide_tiles; }

// A display that could not be built; Unreadable when a file of the HD pack could not be read
// (missing, not a regular file, refused by the system), as against a pack whose content or
// size is refused.
struct DisplayError : qn_util::Error {};

struct Display {
  qn_render::presenter::Presenter presenter;
  std::optional<qn_render::recorder::Recorder> recorder;
  uint64_t recorded_frames = 0;
  display_enh::DisplayFx fx;
  qn_ppu::record::FrameRecord empty_record;
  DisplaySettings settings;
  std::optional<std::string> pack_summary;  // start-up prints "HD pack: {}"
  // This frame's enemy visuals and clip requests, kept so that their storage is reused.
  std::vector<qn_core::actor_visual::ActorVisual> actor_visuals;
  std::array<qn_render::presenter::ActorInput, MAX_ACTOR_REQUESTS> actor_inputs;

  // Display::new. Pack warnings go to `warnings`; the run goes on after them.
  static qn_util::Result<Display, DisplayError> create(DisplaySettings settings, std::ostream& warnings);

  // The picture of the current frame, valid until the next call: present_size when set, else
  // the presenter's output size.
  qn_util::Result<std::span<const uint8_t>, qn_util::Error> present(qn_core::game::Game& game);
  uint32_t width() const;
  uint32_t height() const;

  // This frame's actor-clip requests to the presenter, and the camera's step when zoomed.
  void update_actor_animations(const qn_core::game::Game& game);

  // The template pack of what was drawn, written once at exit into a directory that may hold
  // an earlier recording and the player's work on it (template_dir.hpp): drawn at the scale of
  // the pack already there; none when no recording was asked for.
  qn_util::Result<std::optional<RecordedPack>, qn_util::Error> write_recorded_pack(qn_util::ByteView chr) const;

  // Pixels per console pixel of the composed frame: the pack's scale when the configured one
  // does not divide it.
  uint32_t effective_scale() const { return presenter.scale(); }
  bool zoomed() const;
};

}  // namespace qn_native::app
