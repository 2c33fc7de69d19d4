// qn-core stands in folders by job, and each folder includes only the folders listed before
// it: the console at the bottom never depends on what is built over it. The compiler cannot
// see the rule (every folder shares one include path), so this reads it from the sources: every
// include line of every file under src/ and include/qn_core/.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Lowest first.
constexpr std::array<std::string_view, 8> ORDER = {"machine", "routines", "coop",   "wide",
                                                   "enh",     "actors",   "saves", "session"};
// The libraries qn_core builds on.
constexpr std::array<std::string_view, 4> BELOW = {"qn_util/", "qn_assets/", "qn_ppu/", "qn_content/"};

const fs::path ROOT = fs::path(QN_TEST_SOURCE_DIR).parent_path();
const fs::path SRC = ROOT / "src";
const fs::path INCLUDE = ROOT / "include" / "qn_core";

bool is_source(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".inc";
}

std::optional<size_t> rank_of(std::string_view folder) {
  const auto at = std::find(ORDER.begin(), ORDER.end(), folder);
  if (at == ORDER.end()) return std::nullopt;
  return size_t(at - ORDER.begin());
}

// The folder of a file under src/ or include/qn_core/; empty when it lies in neither, or
// directly in one of them.
std::string folder_of(const fs::path& file) {
  for (const fs::path& base : {SRC, INCLUDE}) {
    const fs::path rel = fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(base));
    if (rel.empty() || *rel.begin() == ".." || std::distance(rel.begin(), rel.end()) < 2) continue;
    return rel.begin()->string();
  }
  return "";
}

// The target of an include line as written, quotes or brackets included; none for other lines.
std::optional<std::string> included(const std::string& line) {
  static const std::regex directive(R"(^\s*#\s*include\b\s*(.*?)\s*(//.*)?$)");
  std::smatch m;
  if (!std::regex_match(line, m, directive)) return std::nullopt;
  return m[1].str();
}

// What is wrong with one line of `file`, which stands in `folder`: empty when the line is no
// include, or includes the standard library, a library below qn_core, or a folder at or
// before its own. A line it cannot read is wrong too, so no include slips past unread.
std::string fault(const fs::path& file, std::string_view folder, const std::string& line) {
  const std::optional<std::string> include = included(line);
  if (!include) return "";
  const std::string& target = *include;
  if (target.size() < 3 || !((target.front() == '<' && target.back() == '>') ||
                             (target.front() == '"' && target.back() == '"')))
    return "an include this test cannot read";
  const std::string name = target.substr(1, target.size() - 2);
  const bool angled = target.front() == '<';
  if (angled && !name.starts_with("qn_")) return "";  // the standard library and the system's
  for (std::string_view below : BELOW)
    if (name.starts_with(below)) return "";
  std::string to;
  if (name.starts_with("qn_core/")) {
    const fs::path rel = fs::path(name).lexically_relative("qn_core");
    to = std::distance(rel.begin(), rel.end()) >= 2 ? rel.begin()->string() : "";
  } else if (name.starts_with("qn_")) {
    return "a library qn_core does not build on";
  } else {
    // A private header: beside the file, or under src/ (the library's private include path).
    for (const fs::path& at : {file.parent_path() / name, SRC / name})
      if (fs::exists(at)) {
        to = folder_of(at);
        break;
      }
  }
  if (to.empty()) return "an include this test cannot place in a folder";
  const std::optional<size_t> to_rank = rank_of(to), from_rank = rank_of(folder);
  if (!to_rank) return "a folder not in the order (" + to + ")";
  if (!from_rank || *to_rank > *from_rank) return std::string(folder) + "/ includes " + to + "/, which comes after it";
  return "";
}

TEST(FolderOrder, EveryFolderIsInTheOrder) {
  for (const fs::path& base : {SRC, INCLUDE}) {
    ASSERT_TRUE(fs::is_directory(base)) << base;
    for (const auto& entry : fs::directory_iterator(base)) {
      if (entry.is_directory())
        EXPECT_TRUE(rank_of(entry.path().filename().string())) << entry.path() << " has no place in the order";
      else if (is_source(entry.path())) ADD_FAILURE() << entry.path() << " stands in no folder";
    }
  }
}

TEST(FolderOrder, EachFolderIncludesOnlyFoldersBeforeIt) {
  size_t files = 0, includes = 0;
  for (const fs::path& base : {SRC, INCLUDE})
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file() || !is_source(entry.path())) continue;
      const std::string folder = folder_of(entry.path());
      if (folder.empty()) continue;  // EveryFolderIsInTheOrder names it
      ++files;
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find("include") == std::string::npos) continue;
        includes += included(line).has_value();
        const std::string why = fault(entry.path(), folder, line);
        EXPECT_EQ(why, "") << entry.path().string() << ":" << number << ": " << line;
      }
    }
  EXPECT_GT(files, 120u);
  EXPECT_GT(includes, 600u);
}

// The reader itself: every form of include it meets, read as the rule means.
TEST(FolderOrder, TheReaderPlacesEveryFormOfInclude) {
  const fs::path machine_file = SRC / "machine" / "x.cpp", enh_file = SRC / "enh" / "x.cpp";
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
  for (const auto& c : cases) EXPECT_EQ(fault(c.file, c.folder, c.line).empty(), c.allowed) << c.line;
}

}  // namespace
