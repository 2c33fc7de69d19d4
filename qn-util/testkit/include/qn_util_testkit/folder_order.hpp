#pragma once
// A library that stands in folders by job keeps them in an order: each folder includes only
// the folders listed before it, so what sits at the bottom never depends on what is built
// over it. The compiler cannot see the rule (every folder shares one include path), so a
// library's test reads it from the sources: every include line of every file under src/ and
// include/<library>/, the same folders in both.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn_util_testkit {

struct FolderOrder {
  std::filesystem::path root;  // the library's directory, holding src/ and include/
  std::string library;         // "qn_core": its public headers are included as "qn_core/{folder}/..."
  std::vector<std::string> folders;  // lowest first
  std::vector<std::string> below;    // the include prefixes of the libraries it builds on ("qn_util/")

  std::filesystem::path src() const { return root / "src"; }
  std::filesystem::path include() const { return root / "include" / library; }

  // The folder of a file under src/ or include/<library>/; empty when it lies in neither, or
  // directly in one of them.
  std::string folder_of(const std::filesystem::path& file) const;
  std::optional<size_t> rank_of(std::string_view folder) const;

  // What is wrong with one line of `file`, which stands in `folder`: empty when the line is
  // no include, or includes the standard library, a library below, or a folder at or before
  // its own. A line it cannot read is wrong too, so no include slips past unread.
  std::string fault(const std::filesystem::path& file, std::string_view folder, const std::string& line) const;

  // Each source file directly under src/ or include/<library>/, and each folder there that is
  // not in the order, with why.
  std::vector<std::string> unplaced() const;

  struct Reading {
    size_t files = 0;
    size_t includes = 0;
    std::vector<std::string> faults;  // "{file}:{line}: {text}: {why}"
  };
  // Every include line of every source file in a folder.
  Reading read() const;
};

// The target of an include line as written, quotes or brackets included; none for other lines.
std::optional<std::string> included(const std::string& line);

}  // namespace qn_util_testkit
