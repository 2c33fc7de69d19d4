#pragma once
// Running the headless runner inside a test: what it prints on its two streams, its exit
// code, and games built from synthetic cartridges through the run's builder seam.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qn_native/headless/headless.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_util_testkit/program.hpp"
#include "session_kit.hpp"

namespace qn_native::testing {

struct HeadlessRun {
  int code = -1;
  std::string out;
  std::string err;
};

enum class Cart : uint8_t {
  None,  // the shell's own builders: the synthetic game without a ROM
  Busy,  // a 256 KiB body built through the shell's trusted builder (native routines and all)
  Demo,  // the testkit's demo program, busy main loop, pads read through $4016
};

// The game the builder seam hands the run; a ROM path is only a sign that one was asked for.
inline headless::HeadlessIo headless_io(Cart cart, std::ostream& out, std::ostream& err) {
  headless::HeadlessIo io;
  io.out = &out;
  io.err = &err;
  io.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  if (cart == Cart::Busy) {
    io.build_emu = [](const std::optional<std::string>& rom, uint32_t rate, const app::EmuFeatures& features,
                      std::ostream& diag) -> qn_util::Result<app::Emu, qn_util::Error> {
      if (!rom) return app::new_emu_with(rate, features);
      return app::emu_from_trusted_body_with(busy_body(), std::nullopt, std::nullopt, rate, features, diag);
    };
  } else if (cart == Cart::Demo) {
    io.build_emu = [](const std::optional<std::string>&, uint32_t rate, const app::EmuFeatures& features,
                      std::ostream&) -> qn_util::Result<app::Emu, qn_util::Error> {
      app::Emu emu = app::new_emu_with(rate, features);
      emu.game = qn_testkit::demo::cart().game();
      emu.game->reset();
      emu.game->set_record(features.record);
      if (features.coop) emu.game->set_coop(true);
      return emu;
    };
  }
  return io;
}

inline HeadlessRun run_headless_argv(std::vector<std::string> args, Cart cart = Cart::None) {
  args.insert(args.begin(), {"qn-native", "--headless"});
  std::ostringstream out, err;
  HeadlessRun r;
  r.code = headless::run_argv(args, headless_io(cart, out, err));
  r.out = out.str();
  r.err = err.str();
  return r;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

using qn_util_testkit::have_program;
using qn_util_testkit::run_program;

// A movie of player 1's pad bytes, written by the Python writer ("fm2" or "bk2").
inline bool write_movie(const std::string& kind, const std::filesystem::path& path, const std::vector<uint8_t>& pads) {
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (uint8_t p : pads) {
    hex += digits[p >> 4];
    hex += digits[p & 15];
  }
  const std::string script = std::string(QN_TEST_SOURCE_DIR) + "/headless_movie.py";
  return run_program({"python3", script, kind, path.string(), hex}).ok();
}

}  // namespace qn_native::testing
