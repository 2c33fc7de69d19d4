#pragma once
// The windowless runner: a run whose arguments hold "--headless" anywhere is all its own. It
// parses its own command line, builds the game with the shell's builders, steps it with movie
// or blank input on the calling thread and writes the dumps asked for. It never opens a
// window, audio device, settings file, data directory or log.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qn_core/enh/enhancements.hpp"
#include "qn_native/command_line/windowed_args.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_native/settings/scale_mode.hpp"
#include "qn_util/result.hpp"

namespace qn_native::headless {

// The usage text: 57 lines, no line feed after the last.
extern const std::string_view USAGE;

// The parsed command line. Paths and free texts are absent unless given; counts are 64-bit.
struct HeadlessArgs {
  std::optional<std::string> snapshot;
  std::optional<std::string> sram;
  std::optional<std::string> rom;
  std::optional<std::string> movie;
  uint64_t frames = 0;
  std::optional<std::string> dump;
  std::optional<std::string> dump_frame;
  std::optional<std::string> dump_at;  // parsed when the run starts
  std::optional<std::string> dump_actors;
  std::optional<uint64_t> actors_every;  // at least 1
  std::optional<std::string> widescreen;  // an accepted preset, as typed
  std::optional<std::string> dump_wide;
  std::optional<bool> margin_sprites;  // absent: on
  bool wide_gameplay = false;
  bool coop = false;
  std::optional<uint8_t> p2_hold;
  bool p2_mirror = false;
  std::optional<uint64_t> p2_follow;
  std::optional<std::string> load_state;
  std::optional<std::string> dump_coop;
  std::optional<std::string> hd_pack;
  std::optional<uint32_t> hd_scale;  // 1..8; absent: 1
  std::optional<std::string> dump_present;
  std::optional<app::PresentSize> surface;  // each side 1..8192
  std::optional<display::ScaleMode> scale_mode;  // absent: fit
  std::optional<std::string> seed;
  std::optional<std::string> rando_flags;  // a flag string that decoded, as typed
  std::optional<std::string> rando_spoiler;
  std::optional<std::string> sprite_ips;
  bool no_traps = false;
  std::optional<qn_core::enh::Enhancements> enh_json;
  std::optional<std::string> display_enh_json;  // compact JSON of the clamped record
  std::optional<float> camera_zoom;             // 1..4
  std::optional<app::PresentSize> present_size;

  // Widescreen margin in tile columns per side: the preset's count, else 11 (16:9) when
  // only --dump-wide asks for a widescreen picture, else 0.
  uint8_t wide_tiles() const;

  friend bool operator==(const HeadlessArgs&, const HeadlessArgs&) = default;
};

// What the command line asks for.
struct HelpWanted {
  friend bool operator==(const HelpWanted&, const HelpWanted&) = default;
};
struct NotHeadless {
  friend bool operator==(const NotHeadless&, const NotHeadless&) = default;
};
// Unreadable when a file named on the command line could not be read (exit code 4).
struct ArgsError : qn_util::Error {};
using ParseOutcome = std::variant<HelpWanted, NotHeadless, ArgsError, HeadlessArgs>;

// The error of a run: a request that is refused (exit code 2: a bad command line, a request
// that lacks what it needs, an input whose content is wrong) or a file that cannot be read
// or written (exit code 4; the text names the file and the reason).
struct HeadlessError {
  enum class Kind : uint8_t { Usage, Io };
  Kind kind = Kind::Usage;
  std::string text;

  static HeadlessError usage(std::string text) { return {Kind::Usage, std::move(text)}; }
  static HeadlessError io(std::string text) { return {Kind::Io, std::move(text)}; }
  std::string message() const { return text; }
  friend bool operator==(const HeadlessError&, const HeadlessError&) = default;
};

// What a successful run did.
struct HeadlessReport {
  std::vector<std::string> written;  // --dump-at files, in the order written
  std::string note;
  std::optional<std::string> facts;
  std::optional<std::string> frame;
  std::optional<std::string> wide;
  std::optional<std::string> coop;
  std::optional<std::string> present;
  uint64_t frames = 0;  // stepped by the runner; --load-state's boot frames not counted
};

// True when any argument, the program name included, is exactly "--headless".
bool is_headless(std::span<const std::string> args);

// All process arguments, the program name first.
ParseOutcome parse_headless_args(std::span<const std::string> args);

// The next argument as the flag's value, whatever it looks like, or
// "{flag} expects a value\n{usage}".
qn_util::Result<std::string, ArgsError> value_of(app::ArgCursor& it, std::string_view flag);

// Where a run reads its surroundings and prints. Every member has the process's own as its
// default, so the entry passes an empty record; tests read what a user would see.
struct HeadlessIo {
  std::ostream* out = nullptr;  // standard output
  std::ostream* err = nullptr;  // standard error
  // The game: the checked ROM at the path, or the synthetic game when there is none.
  std::function<qn_util::Result<app::Emu, qn_util::Error>(const std::optional<std::string>& rom, uint32_t sample_rate,
                                                          const app::EmuFeatures& features, std::ostream& diag)>
      build_emu;
  config::EnvGetter env;  // for $QN_ROM
  // Called with the game after the last frame, before the outputs are written (tests read
  // the state a run ended in).
  std::function<void(const qn_core::game::Game&)> final_state;
};

// The whole headless run with all process arguments: parses, runs and reports; returns the
// exit code (0, 2 or 4; 3 is reserved).
int run_argv(std::span<const std::string> args);
int run_argv(std::span<const std::string> args, const HeadlessIo& io);

struct FrameDumps;

// Runs the game as the arguments ask and writes its outputs. Notices go to `io.err`.
qn_util::Result<HeadlessReport, HeadlessError> run_headless(const HeadlessArgs& args, const HeadlessIo& io = {});

// The game's interpreter faults as the run reports them: how many, and the game's frame
// counter after the frame that raised the last one.
struct FaultWatch {
  uint64_t seen = 0;
  uint64_t frame = 0;
  void after_frame(const qn_core::game::Game& game) {
    if (game.faults != seen) {
      seen = game.faults;
      frame = game.frame;
    }
  }
};

// Frames 1..n with blank input (player 2 holding --p2-hold under co-op); answers n or the
// schedule's first error.
qn_util::Result<uint64_t, HeadlessError> step_blank(app::Emu& emu, uint64_t n, const HeadlessArgs& args,
                                                    FrameDumps& dumps, FaultWatch* faults = nullptr,
                                                    uint64_t first_frame = 1);
// Frames 1..n of the track (n at most its length).
qn_util::Result<uint64_t, HeadlessError> step_track(app::Emu& emu, std::span<const uint8_t> track, uint64_t n,
                                                    const HeadlessArgs& args, FrameDumps& dumps,
                                                    FaultWatch* faults = nullptr);

}  // namespace qn_native::headless
