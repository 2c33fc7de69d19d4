/*
 * Builds the picture for each frame. resolve_display merges command-line options over the config
 * into DisplaySettings, and Display::create builds the presenter at the derived scale and installs
 * an optional HD pack. Each frame, present fills the widescreen margins, the scene key and the
 * actor clips before composing. With no zoom, no fixed present size and default enhancements, the
 * presenter's buffer is returned as is; otherwise the frame passes through the effects object. An
 * optional recorder observes every frame record, and write_recorded_pack writes what it gathered
 * into the chosen directory.
 */
#include "qn_native/display/display.hpp"

#include <algorithm>
#include <ostream>

#include "qn_core/actors/actor_visuals.hpp"
#include "qn_core/actors/player_visuals.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_ppu/wide.hpp"
#include "qn_render/fs.hpp"
#include "qn_render/template_dir.hpp"
#include "qn_util/text.hpp"

namespace qn_native::app {
namespace {

using qn_core::game::Game;
using qn_util::Error;
using qn_util::text::escape_controls;
using qn_render::presenter::ActorInput;

// A loader's or writer's message names files under a directory the user gave, masked where
// the loader put them in: shown with its control characters escaped.
std::string shown_message(const std::string& message) { return escape_controls(message); }

// Upper bound of the clamp in resolve_display; the lower bound is 1.
constexpr uint32_t MAX_HD_SCALE = 8;
// Pack name handed to the recorder when it writes a recorded pack.
constexpr const char* RECORDED_PACK_NAME = "qnrs-session";

qn_util::Err<Error> fail(std::string text) { return qn_util::err(Error{std::move(text)}); }
// Refused is the default kind; a pack load failure passes the loader's own kind instead.
qn_util::Err<DisplayError> not_built(std::string text, Error::Kind kind = Error::Kind::Refused) {
  return qn_util::err(DisplayError{{std::move(text), kind}});
}

// Trimmed; empty is none.
std::optional<std::filesystem::path> path_option(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = qn_util::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::filesystem::path(std::string(t));
}

// Presenter scales below 2 are 1.
uint32_t presenter_scale(uint32_t hd_scale) { return hd_scale < 2 ? 1 : hd_scale; }

// The game's margins for this frame; false when it cannot describe them (it keeps no frame
// record). The flags set above stay: the game fills rows, tiles and sprites only.
bool fill_wide_margins(Game& game, uint8_t tiles, qn_ppu::wide::Margins& margins) {
  return game.wide_margins(tiles, margins);
}

}  // namespace

// For each field, a command-line value wins over the config. A --widescreen value that is not a
// known preset is an error, but a config value that is not one quietly gives 0 margin tiles.
qn_util::Result<DisplaySettings, Error> resolve_display(const NativeArgs& args, const config::NativeConfig& config) {
  DisplaySettings s;
  if (args.widescreen) {
    const auto tiles = qn_ppu::wide::preset_tiles(*args.widescreen);
    if (!tiles) {
      return fail("--widescreen: expected off | 16:10 | 16:9 | 21:9 | a number 0-20, got " + shown(*args.widescreen));
    }
    s.wide_tiles = *tiles;
  } else {
    s.wide_tiles = qn_ppu::wide::preset_tiles(config.widescreen).value_or(0);
  }
  // For example, a scale of 12 becomes 8 and a scale of 0 becomes 1, whichever source it came
  // from.
  s.hd_scale = std::clamp(args.hd_scale.value_or(config.hd_scale), 1u, MAX_HD_SCALE);
  s.fill_left_clip = args.fill_left_clip.value_or(config.widescreen_fill_left_clip);
  s.fill_right_clip = args.fill_right_clip.value_or(config.widescreen_fill_right_clip);
  s.margin_sprites = args.margin_sprites.value_or(config.widescreen_margin_sprites);
  // A command-line value that trims to nothing turns the feature off.
  s.hd_pack = path_option(args.hd_pack ? args.hd_pack : config.hd_pack);
  s.hd_record = path_option(args.hd_record ? args.hd_record : config.hd_record);
  s.present_size = args.present_size;
  auto enh = args.display_enh.value_or(config.display_enh);
  // The command-line zoom replaces the one in the enhancement block before clamping, so it is
  // bounded by the same clamp.
  if (args.camera_zoom) enh.camera_zoom = *args.camera_zoom;
  s.display_enh = enh.clamped();
  return s;
}

qn_util::Result<Display, DisplayError> Display::create(DisplaySettings settings, std::ostream& warnings) {
  // For example, hd_scale 1 gives 1 and 3 gives 3. Both the presenter and the pack check below use
  // this value, not the raw setting.
  const uint32_t scale = presenter_scale(settings.hd_scale);
  auto presenter = qn_render::presenter::Presenter::create(scale, settings.wide_tiles, settings.fill_left_clip,
                                                           settings.fill_right_clip);
  // A presenter that cannot be built is reported with the default Refused kind.
  if (!presenter) return not_built("display: " + presenter.error().message());

  std::optional<std::string> summary;
  if (settings.hd_pack) {
    const std::filesystem::path& dir = *settings.hd_pack;
    // The directory, the pack's name and the names inside pack.json are outside text on
    // their way to a terminal.
    const std::string shown_dir = shown(dir);
    auto pack = qn_render::fs::load_pack_dir(dir);
    if (!pack)
      return not_built("HD pack " + shown_dir + ": " + shown_message(pack.error().message()),
                       qn_util::error_kind(pack.error()));
    const uint32_t pack_scale = pack->scale;
    // Only a warning: with scale 3 and a 4x pack, 4 % 3 is 1, so the message is printed and
    // loading continues.
    if (pack_scale % scale != 0) {
      warnings << "HD pack: --hd-scale " << scale << " does not divide the pack's " << pack_scale
               << "x art; presenting at " << pack_scale << "x\n";
    }
    const size_t clips = pack->actor_clips.clips.size();
    summary = shown(pack->name) + " " + std::to_string(pack_scale) + "x, " +
              std::to_string(pack->tile_count) + " tiles (" + std::to_string(pack->variant_count) +
              " palette variants), " + std::to_string(clips) + " actor clips from " + shown_dir;
    // The error_code overload keeps is_directory from throwing; a failed check counts as no actors
    // folder.
    std::error_code ec;
    if (clips == 0 && std::filesystem::is_directory(dir / "actors", ec)) {
      warnings << "HD pack: " << shown_dir
               << " has an actors folder but its pack.json lists no actor_clips, so Tovan is drawn from the sheets. "
                  "The pack.json is probably from an older pack: unzip the new pack into an empty folder.\n";
    }
    // The pack is moved into the presenter. If installing fails, the error gets the default
    // Refused kind.
    auto installed = presenter->set_pack(std::move(*pack));
    if (!installed) return not_built("HD pack " + shown_dir + ": " + shown_message(installed.error().message()));
  }

  // Positional aggregate initialisation, so the values must follow the member order Display
  // declares.
  Display d{std::move(*presenter), std::nullopt, 0, {}, {}, std::move(settings), std::move(summary), {}, {}};
  // A recorder exists only when a record directory was given; write_recorded_pack checks for both.
  if (d.settings.hd_record) d.recorder.emplace();
  return d;
}

// Only a zoom strictly above 1.0 counts, so exactly 1.0 takes the unzoomed path.
bool Display::zoomed() const { return settings.display_enh.camera_zoom > 1.0f; }

// A fixed present size overrides the presenter's own output size, and the same holds for height.
uint32_t Display::width() const { return settings.present_size ? settings.present_size->width : presenter.output_width(); }

uint32_t Display::height() const {
  return settings.present_size ? settings.present_size->height : presenter.output_height();
}

// Fills actor_inputs only up to its current size, so actors beyond its capacity are dropped for
// this frame. Heroes get no fallback clip, no margin mask, no flash palette and no restart;
// enemies carry all four from their visuals.
void Display::update_actor_animations(const Game& game) {
  // The heroes first, then the enemies in the game's order; the lists are kept so that a frame
  // allocates nothing once they have grown.
  const auto players = game.player_visuals();
  game.actor_visuals_into(actor_visuals);
  size_t n = 0;
  for (const auto& p : players) {
    // An empty player entry uses no slot. Once the list is full, the remaining players are
    // skipped.
    if (!p || n == actor_inputs.size()) continue;
    ActorInput& in = actor_inputs[n++];
    in.character.assign(p->character);
    in.clip.assign(p->clip);
    in.fallback_character.clear();
    in.fallback_clip.clear();
    in.anchor = p->position;
    in.oam_mask = p->oam_mask;
    in.margin_mask = 0;
    in.slot = p->id;
    in.priority_oam = p->first_oam;
    in.flash_palette.reset();
    in.restart = false;
    in.flip_h = p->flip;
  }
  for (const auto& a : actor_visuals) {
    if (n == actor_inputs.size()) break;
    ActorInput& in = actor_inputs[n++];
    in.character.assign(a.character);
    in.clip.assign(a.clip);
    in.fallback_character.assign(a.base_character);
    in.fallback_clip.assign(a.clip_fallback.value_or(std::string_view{}));
    in.anchor = a.anchor;
    in.oam_mask = a.oam_mask;
    in.margin_mask = a.margin_mask;
    in.slot = a.id;  // the clip clock's key, not the enemy slot
    in.priority_oam = a.priority_oam;
    in.flash_palette = a.flash_palette;
    in.restart = a.restart;
    in.flip_h = a.flip;
  }
  // Only the n entries filled this frame are passed on; older entries past n are ignored.
  presenter.set_actors(game.frame, std::span<const ActorInput>(actor_inputs.data(), n), FRAME_RATE);
  // The camera advances under the same conditions that send present down the effects path, so its
  // state follows each frame it is used in.
  if (zoomed() || settings.present_size) {
    fx.camera.step(game, fx_margin_pixels(settings.wide_tiles), settings.display_enh.camera_zoom);
  }
}

qn_util::Result<std::span<const uint8_t>, Error> Display::present(Game& game) {
  if (settings.wide_tiles != 0) {
    auto& margins = presenter.margins();
    margins.fill_right_clip = settings.fill_right_clip;
    margins.edge_sprites = settings.margin_sprites;
    // When the game cannot describe the margins, every row is marked invalid so no row data from
    // an earlier frame is presented.
    if (!fill_wide_margins(game, settings.wide_tiles, margins)) {
      for (auto& row : margins.rows) row.valid = 0;
    }
  }
  // The scene key is set or cleared only for packs with layers; otherwise presenter.scene is left
  // untouched.
  if (const auto* pack = presenter.pack(); pack && !pack->layers.empty()) {
    if (const auto scene = game.sideview_scene()) {
      presenter.scene = qn_render::compositor::SceneKey{scene->x, scene->vroom, scene->world, scene->region,
                                                        scene->scene};
    } else {
      presenter.scene.reset();
    }
  }
  // Actor clips are set before either present call below, since both compose with them.
  update_actor_animations(game);

  const auto& kept = game.ppu_bind.ppu.previous_record;
  // With no record kept from the last frame, the empty record is used, so the presenter and
  // recorder always get a record.
  const qn_ppu::record::FrameRecord& record = kept ? *kept : empty_record;
  if (recorder) {
    recorder->observe(record);
    ++recorded_frames;
  }

  const auto& enh = settings.display_enh;
  // Fast path: with no zoom, no fixed size and default enhancements, the presenter's output is
  // returned directly.
  if (!zoomed() && !settings.present_size && enh.is_default()) {
    auto out = presenter.present(game.frame_buffer, record, game.chr_rom);
    if (!out) return fail("present: " + out.error().message());
    return *out;
  }

  // Must run before frame_inputs, which reads the flash state this call sets for the current
  // frame.
  fx.observe(game, enh);
  const uint32_t scale = effective_scale();
  const auto [frame, frame_record] = fx.frame_inputs(game, record);
  auto composed = presenter.present(frame, *frame_record, game.chr_rom);
  if (!composed) return fail("present: " + composed.error().message());
  // A fixed present size wins; zoom alone keeps the presenter's output size; with neither, finish
  // draws at the composed size.
  std::optional<display_enh::Size> target;
  if (settings.present_size) {
    target = display_enh::Size{settings.present_size->width, settings.present_size->height};
  } else if (zoomed()) {
    target = display_enh::Size{presenter.output_width(), presenter.output_height()};
  }
  return fx.finish(*composed, presenter.output_width(), presenter.output_height(), scale,
                   fx_margin_pixels(settings.wide_tiles), game, enh, target);
}

// Returns an empty optional when nothing is being recorded. It fails when the recorder saw
// nothing, or when the directory lies inside a git work tree.
qn_util::Result<std::optional<RecordedPack>, Error> Display::write_recorded_pack(qn_util::ByteView chr) const {
  if (!recorder || !settings.hd_record) return std::optional<RecordedPack>{};
  const std::filesystem::path& dir = *settings.hd_record;
  const std::string shown_dir = shown(dir);
  if (recorder->size() == 0) {
    return fail("--hd-record " + shown_dir + ": nothing was drawn, so there is no pack to write");
  }
  if (const auto root = qn_render::fs::enclosing_git_worktree(dir)) {
    return fail("--hd-record: refusing to write ROM-derived sheets into the git work tree at " +
                shown(*root) +
                " (LEGAL.md \u00a71) \u2014 pick a directory outside the repository");
  }
  // Sheets join the pack already in the directory only at its scale.
  const uint32_t asked = presenter_scale(settings.hd_scale);
  // A pack already in the directory sets the scale; for example, asking for 2 over an existing 4x
  // pack writes 4x sheets and adds the note below.
  const uint32_t scale = qn_render::template_dir::pack_scale(dir).value_or(asked);
  auto files = recorder->write_pack(chr, scale, RECORDED_PACK_NAME);
  if (!files) return fail("--hd-record: " + files.error().message());
  auto placed = qn_render::template_dir::write(dir, *files);
  if (!placed) return fail("--hd-record " + shown_dir + ": " + shown_message(placed.error().message()));

  RecordedPack pack{dir, {}};
  if (scale != asked)
    pack.notes.push_back("HD recording: the pack in " + shown_dir + " is drawn at " + std::to_string(scale) +
                         "x, so this recording's sheets are too (not " + std::to_string(asked) + "x)");
  // A record file this program did not write leaves every existing file in place, and the player
  // is told so.
  if (placed->foreign_record)
    pack.notes.push_back("HD recording: " + shown(dir / qn_render::template_dir::RECORD_FILE) +
                         " is not a record this program wrote, so it is left as it is, and every file already in " +
                         shown_dir + " is kept as the player's");
  // Each file changed since the last recording keeps its contents, and the new version is written
  // beside it.
  for (const auto& kept : placed->kept)
    pack.notes.push_back("HD recording: " + shown(dir / kept.file) +
                         " is not as a recording left it, so it is kept as it is; this recording's version is in " +
                         shown(dir / kept.beside));
  return std::optional<RecordedPack>{std::move(pack)};
}

}  // namespace qn_native::app
