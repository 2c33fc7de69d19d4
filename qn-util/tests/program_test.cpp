// The runner of outside programs that tests use: every word reaches the program whole,
// whatever it holds, and what the options name (directory, input, output, environment) is
// what the program gets.

#include "qn_util_testkit/program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qn_util_testkit/temp_dir.hpp"

namespace {

using qn_util_testkit::ProgramOptions;
using qn_util_testkit::run_program;
using qn_util_testkit::Stderr;
using qn_util_testkit::TempDir;

// Prints each of its arguments between brackets.
const std::string EACH_WORD = R"(for w in "$@"; do printf '[%s]' "$w"; done)";

TEST(RunProgram, EveryWordReachesTheProgramWhole) {
  const std::string words[] = {"a b", "it's", "\"q\"", "$HOME", "*", "a;b|c", "`x`", "", "\\", "line\nbreak", "-n"};
  std::vector<std::string> argv = {"sh", "-c", EACH_WORD, "sh"};
  std::string expected;
  for (const std::string& w : words) {
    argv.push_back(w);
    expected += "[" + w + "]";
  }
  const auto r = run_program(argv);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

TEST(RunProgram, DirectoryFilesAndEnvironmentAreTheOptions) {
  const TempDir dir("qn run 'program'");
  const std::filesystem::path sub = dir.path / "a dir's";
  std::filesystem::create_directory(sub);
  const auto in = dir.write("in put", "what it reads\n");
  setenv("QN_RUN_PROGRAM_KEPT", "kept", 1);
  setenv("QN_RUN_PROGRAM_GONE", "gone", 1);
  ProgramOptions o = ProgramOptions().at(sub).reading(in).with("QN_RUN_PROGRAM_SET=it's set").with("QN_RUN_PROGRAM_GONE");
  const std::string script =
      R"(pwd; cat; echo "$QN_RUN_PROGRAM_SET|$QN_RUN_PROGRAM_KEPT|${QN_RUN_PROGRAM_GONE-unset}"; echo err >&2)";
  o.with(Stderr::Merged);
  auto r = run_program({"sh", "-c", script}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, sub.string() + "\nwhat it reads\nit's set|kept|unset\nerr\n");

  o.with(Stderr::Dropped).writing(dir.path / "out put");
  r = run_program({"sh", "-c", script}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const auto written = dir.read("out put");
  EXPECT_EQ(std::string(written.begin(), written.end()), sub.string() + "\nwhat it reads\nit's set|kept|unset\n");

  // Without an input file it reads nothing, never the test's own input.
  r = run_program({"sh", "-c", "cat; echo end"});
  EXPECT_EQ(r.out, "end\n");
  unsetenv("QN_RUN_PROGRAM_KEPT");
  unsetenv("QN_RUN_PROGRAM_GONE");
}

TEST(RunProgram, StatusSaysHowItEnded) {
  EXPECT_EQ(run_program({"sh", "-c", "exit 3"}).status, 3);
  EXPECT_EQ(run_program({"sh", "-c", "kill -TERM $$"}).status, 128 + 15);
  const auto missing = run_program({"qn-no-such-program-here", "x"});
  EXPECT_EQ(missing.status, -1);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.out.find("qn-no-such-program-here"), std::string::npos) << missing.out;
}

TEST(RunProgram, HaveProgramLooksAlongThePath) {
  EXPECT_TRUE(qn_util_testkit::have_program("sh"));
  EXPECT_TRUE(qn_util_testkit::have_program("/bin/sh"));
  EXPECT_FALSE(qn_util_testkit::have_program("qn-no-such-program-here"));
  // A file that is there but may not be run is no program.
  const TempDir dir("qn-have-program");
  const auto plain = dir.write("plain", "#!/bin/sh\n");
  EXPECT_FALSE(qn_util_testkit::have_program(plain.string()));
}

}  // namespace
