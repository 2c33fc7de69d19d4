#pragma once
// An assembler that is not ours: ca65 and ld65 of the cc65 package, run at test time on a
// source, placed at a given origin. Tests compare our assembler's bytes with these.

#include <filesystem>
#include <optional>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_rando::testing {

inline bool have_ca65() { return qn_util_testkit::have_program("ca65") && qn_util_testkit::have_program("ld65"); }

// A scratch directory with a linker configuration whose one segment starts at `origin`.
class Ca65 {
 public:
  explicit Ca65(uint16_t origin) {
    dir_.write("mem.cfg", "MEMORY { ROM: start = $" + qn_util::hex_upper(origin, 4) + ", size = $" +
                              qn_util::hex_upper(0x10000u - origin, 4) +
                              ", file = %O, fill = no; }\nSEGMENTS { CODE: load = ROM, type = ro; }\n");
  }
  Ca65(const Ca65&) = delete;
  Ca65& operator=(const Ca65&) = delete;

  // The linked bytes, or nothing when ca65 or ld65 refuses the source.
  std::optional<qn_util::Bytes> assemble(const std::string& source) const {
    dir_.write("in.s", source + "\n");
    std::filesystem::remove(dir_.path / "out.bin");
    const auto in_dir = qn_util_testkit::ProgramOptions().at(dir_.path).with(qn_util_testkit::Stderr::Merged);
    if (!qn_util_testkit::run_program({"ca65", "-o", "in.o", "in.s"}, in_dir).ok() ||
        !qn_util_testkit::run_program({"ld65", "-C", "mem.cfg", "-o", "out.bin", "in.o"}, in_dir).ok())
      return std::nullopt;
    return dir_.read("out.bin");
  }

 private:
  qn_util_testkit::TempDir dir_{"qn-asm"};
};

}  // namespace qn_rando::testing
