// qn-core stands in folders by job, and each folder includes only the folders listed before
// it: the console at the bottom never depends on what is built over it. The reader of the
// rule is the test kit's (qn_util_testkit/folder_order.hpp).

#include "qn_util_testkit/folder_order.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

const qn_util_testkit::FolderOrder ORDER{
    fs::path(QN_TEST_SOURCE_DIR).parent_path(),
    "qn_core",
    // Lowest first.
    {"machine", "routines", "coop", "wide", "enh", "actors", "saves", "session"},
    // The libraries qn_core builds on.
    {"qn_util/", "qn_assets/", "qn_ppu/", "qn_content/"},
};

TEST(FolderOrder, EveryFolderIsInTheOrder) {
  for (const std::string& why : ORDER.unplaced()) ADD_FAILURE() << why;
}

TEST(FolderOrder, EachFolderIncludesOnlyFoldersBeforeIt) {
  const qn_util_testkit::FolderOrder::Reading read = ORDER.read();
  for (const std::string& fault : read.faults) ADD_FAILURE() << fault;
  EXPECT_GT(read.files, 120u);
  EXPECT_GT(read.includes, 600u);
}

// The reader itself: every form of include it meets, read as the rule means.
TEST(FolderOrder, TheReaderPlacesEveryFormOfInclude) {
  const fs::path machine_file = ORDER.src() / "machine" / "x.cpp", enh_file = ORDER.src() / "enh" / "x.cpp";
  const struct {
    const fs::path& file;
    std::string_view folder;
    std::string line;
    bool allowed;
  } cases[] = {
      {machine_file, "machine", "#include <cstdint>", true},
      {machine_file, "machine", "#include \"qn_util/result.hpp\"", true},
      {machine_file, "machine", "#include \"qn_core/machine/cpu.hpp\"  // the interpreter", true},
      {machine_file, "machine", "  #  include \"qn_core/machine/cpu.hpp\"", true},
      {enh_file, "enh", "#include \"opt_fields.hpp\"", true},  // beside it
      {enh_file, "enh", "#include \"qn_core/coop/coop.hpp\"", true},
      {machine_file, "machine", "#include \"qn_core/coop/coop.hpp\"", false},
      {machine_file, "machine", "#include <qn_core/coop/coop.hpp>", false},
      {machine_file, "machine", "#  include \"qn_core/session/session.hpp\"", false},
      {machine_file, "machine", "#include \"../enh/opt_fields.hpp\"", false},
      {machine_file, "machine", "#include \"enh/opt_fields.hpp\"", false},  // through src/
      {machine_file, "machine", "#include \"qn_core/cockpit/x.hpp\"", false},
      {machine_file, "machine", "#include \"qn_core/x.hpp\"", false},
      {machine_file, "machine", "#include \"qn_render/compositor.hpp\"", false},
      {machine_file, "machine", "#include \"no_such_header.hpp\"", false},
      {machine_file, "machine", "#include QN_HEADER", false},
      {machine_file, "machine", "#include", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ORDER.fault(c.file, c.folder, c.line).empty(), c.allowed) << c.line;
}

}  // namespace
