#pragma once
// The windowless runner: a run whose arguments hold "--headless" anywhere is all its own. It
// parses its own command line (headless_args.hpp), builds the game with the shell's builders, steps it with movie
// or blank input on the calling thread and writes the dumps asked for. It never opens a
// window, audio device, settings file, data directory or log.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qn_native/command_line/headless_args.hpp"
#include "qn_native/session/emu.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_util/result.hpp"

namespace qn_native::headless {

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
