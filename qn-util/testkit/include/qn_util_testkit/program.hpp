#pragma once
// Running an outside program from a test (an oracle script, a decoder, git), and waiting for
// it. Its words reach it as they are, one argument each, with no shell between: a path holding
// a blank or a quote, as a checkout's or a temporary directory's may, stays one word. A test
// that needs a pipeline hands `sh -c SCRIPT sh WORD...` its words the same way, and the
// script names them "$1", "$2", ...

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qn_util_testkit {

// Where the program's standard error goes.
enum class Stderr {
  Shown,    // the test's own, as the test's output
  Merged,   // into the captured output, in the order written
  Dropped,  // nowhere
};

struct ProgramOptions {
  std::filesystem::path cwd;     // where it runs; the test's own directory when empty
  std::filesystem::path input;   // the file it reads as standard input; none (/dev/null) when empty
  std::filesystem::path output;  // the file its standard output is written to; captured when empty
  Stderr err = Stderr::Shown;
  std::vector<std::string> env;  // changes to the test's environment: "NAME=value" sets, "NAME" unsets

  // The same, one at a time: run_program(words, ProgramOptions().at(dir).with(Stderr::Merged)).
  ProgramOptions& at(std::filesystem::path dir) {
    cwd = std::move(dir);
    return *this;
  }
  ProgramOptions& reading(std::filesystem::path file) {
    input = std::move(file);
    return *this;
  }
  ProgramOptions& writing(std::filesystem::path file) {
    output = std::move(file);
    return *this;
  }
  ProgramOptions& with(Stderr where) {
    err = where;
    return *this;
  }
  ProgramOptions& with(std::string change) {
    env.push_back(std::move(change));
    return *this;
  }
};

struct ProgramRun {
  // The exit status; 128 + N when signal N ended it; -1 when it could not start.
  int status = -1;
  // What it wrote on standard output (and standard error, when merged). When it could not
  // start, why.
  std::string out;

  bool ok() const { return status == 0; }
};

// Runs `words[0]`, found on PATH as a shell finds it, with the other words as its arguments,
// and waits for it to end. Its signals start at their defaults, whatever the test inherited.
ProgramRun run_program(const std::vector<std::string>& words, const ProgramOptions& options = {});

// Whether a program of that name is on PATH and can be run.
bool have_program(std::string_view name);

}  // namespace qn_util_testkit
