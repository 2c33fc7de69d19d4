/*
 * Turns a headless command line into an exit code and printed lines. It returns 0 on success, 2
 * for usage errors and 4 for I/O errors. Arguments are parsed first, then the run happens, then
 * the report's lines go to the output stream. Streams that HeadlessIo leaves null fall back to
 * std::cout and std::cerr.
 */
#include "qn_native/headless/headless.hpp"

#include <iostream>

#include "qn_native/base/shown.hpp"

namespace qn_native::headless {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 2;
// 3 is reserved: it once meant a run gated on an oracle, and scripts may still read it so.
constexpr int EXIT_IO = 4;

}  // namespace

int run_argv(std::span<const std::string> args) { return run_argv(args, HeadlessIo{}); }

int run_argv(std::span<const std::string> args, const HeadlessIo& io) {
  std::ostream& out = io.out ? *io.out : std::cout;
  std::ostream& err = io.err ? *io.err : std::cerr;
  ParseOutcome parsed = parse_headless_args(args);
  // Arguments that ask for no headless run get the usage text on the error stream, with the usage
  // exit code.
  if (std::holds_alternative<NotHeadless>(parsed)) {
    err << USAGE << '\n';
    return EXIT_USAGE;
  }
  if (std::holds_alternative<HelpWanted>(parsed)) {
    out << USAGE << '\n';
    return EXIT_OK;
  }
  if (const auto* e = std::get_if<ArgsError>(&parsed)) {
    if (e->unreadable()) {
      err << "headless I/O error: " << e->text << '\n';
      return EXIT_IO;
    }
    err << e->text << '\n';
    return EXIT_USAGE;
  }

  // The run is handed the already resolved error stream, so its diagnostics land where these
  // messages do.
  HeadlessIo run_io = io;
  run_io.err = &err;
  auto run = run_headless(std::get<HeadlessArgs>(parsed), run_io);
  if (!run) {
    const HeadlessError& e = run.error();
    if (e.kind == HeadlessError::Kind::Io) {
      err << "headless I/O error: " << e.message() << '\n';
      return EXIT_IO;
    }
    err << e.message() << '\n';
    return EXIT_USAGE;
  }
  const HeadlessReport& report = *run;
  out << "headless ok: frames=" << report.frames << " note: " << report.note << '\n';
  if (report.facts) out << "headless ok: facts -> " << app::shown(*report.facts) << '\n';
  if (report.frame) out << "headless ok: frame -> " << app::shown(*report.frame) << '\n';
  // Each --dump-at file is printed with the same "frame ->" label as --dump-frame.
  for (const std::string& path : report.written) out << "headless ok: frame -> " << app::shown(path) << '\n';
  out.flush();
  return EXIT_OK;
}

}  // namespace qn_native::headless
