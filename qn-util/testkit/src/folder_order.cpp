/*
 * Checks a library's include lines against its folder order. read walks every source file under
 * src/ and include/<library>/, finds its folder with folder_of, and hands each line mentioning
 * include to fault. fault parses the target with included, lets through angle-bracket includes not
 * starting with qn_ and the libraries below, resolves the target to a folder, and compares the two
 * ranks from rank_of. unplaced looks only at the top level of the same two directories, for files
 * outside any folder and folders outside the order.
 */
#include "qn_util_testkit/folder_order.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

namespace qn_util_testkit {

namespace fs = std::filesystem;

namespace {

bool is_source(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".inc";
}

}  // namespace

std::optional<std::string> included(const std::string& line) {
  // Returns the target with surrounding blanks and any trailing // comment removed: `  # include
  // "a/b.hpp" // why` gives "a/b.hpp" with its quotes. The \b keeps #include_next from matching.
  static const std::regex directive(R"(^\s*#\s*include\b\s*(.*?)\s*(//.*)?$)");
  std::smatch m;
  if (!std::regex_match(line, m, directive)) return std::nullopt;
  return m[1].str();
}

std::optional<size_t> FolderOrder::rank_of(std::string_view folder) const {
  const auto at = std::find(folders.begin(), folders.end(), folder);
  if (at == folders.end()) return std::nullopt;
  return size_t(at - folders.begin());
}

std::string FolderOrder::folder_of(const fs::path& file) const {
  for (const fs::path& base : {src(), include()}) {
    // Both sides are made canonical so that links and .. segments compare alike. A path needs a
    // folder and a file beneath the base, so root/src/io/x.cpp gives io, while root/src/x.cpp
    // gives nothing.
    const fs::path rel = fs::weakly_canonical(file).lexically_relative(fs::weakly_canonical(base));
    if (rel.empty() || *rel.begin() == ".." || std::distance(rel.begin(), rel.end()) < 2) continue;
    return rel.begin()->string();
  }
  return "";
}

std::string FolderOrder::fault(const fs::path& file, std::string_view folder, const std::string& line) const {
  const std::optional<std::string> include_line = included(line);
  if (!include_line) return "";
  const std::string& target = *include_line;
  // Fewer than three characters cannot hold a delimited name, as with "" or <>.
  if (target.size() < 3 || !((target.front() == '<' && target.back() == '>') ||
                             (target.front() == '"' && target.back() == '"')))
    return "an include this test cannot read";
  const std::string name = target.substr(1, target.size() - 2);
  const bool angled = target.front() == '<';
  if (angled && !name.starts_with("qn_")) return "";  // the standard library and the system's
  for (const std::string& prefix : below)
    if (name.starts_with(prefix)) return "";
  std::string to;
  if (name.starts_with(library + "/")) {
    const fs::path rel = fs::path(name).lexically_relative(library);
    // qn_core/io/x.hpp gives io; qn_core/x.hpp has no folder and ends as an include that cannot be
    // placed.
    to = std::distance(rel.begin(), rel.end()) >= 2 ? rel.begin()->string() : "";
  } else if (name.starts_with("qn_")) {
    return "a library " + library + " does not build on";
  } else {
    // A private header: beside the file, or under src/ (the library's private include path).
    for (const fs::path& at : {file.parent_path() / name, src() / name})
      if (fs::exists(at)) {
        to = folder_of(at);
        break;
      }
  }
  if (to.empty()) return "an include this test cannot place in a folder";
  const std::optional<size_t> to_rank = rank_of(to), from_rank = rank_of(folder);
  if (!to_rank) return "a folder not in the order (" + to + ")";
  // An equal rank passes, since a folder may include itself. With folders {base, io}, io including
  // base passes and base including io fails.
  if (!from_rank || *to_rank > *from_rank) return std::string(folder) + "/ includes " + to + "/, which comes after it";
  return "";
}

std::vector<std::string> FolderOrder::unplaced() const {
  std::vector<std::string> found;
  for (const fs::path& base : {src(), include()}) {
    if (!fs::is_directory(base)) {
      found.push_back(base.string() + " is no directory");
      continue;
    }
    // Looks only at the top level; nested directories belong to the folder they sit in.
    for (const auto& entry : fs::directory_iterator(base)) {
      if (entry.is_directory()) {
        if (!rank_of(entry.path().filename().string()))
          found.push_back(entry.path().string() + " has no place in the order");
      } else if (is_source(entry.path())) {
        found.push_back(entry.path().string() + " stands in no folder");
      }
    }
  }
  return found;
}

FolderOrder::Reading FolderOrder::read() const {
  Reading r;
  for (const fs::path& base : {src(), include()}) {
    if (!fs::is_directory(base)) continue;  // unplaced() names it
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file() || !is_source(entry.path())) continue;
      const std::string folder = folder_of(entry.path());
      if (folder.empty()) continue;  // unplaced() names it
      ++r.files;
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        // A cheap filter before the regex; the counter counts only lines that included recognises.
        if (line.find("include") == std::string::npos) continue;
        r.includes += included(line).has_value();
        if (const std::string why = fault(entry.path(), folder, line); !why.empty())
          r.faults.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line + ": " + why);
      }
    }
  }
  return r;
}

}  // namespace qn_util_testkit
