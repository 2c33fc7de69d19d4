#pragma once
// The human-readable record of one randomization: a few headers and one section per step.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn_rando::spoiler {

struct Spoiler {
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };

  std::vector<std::pair<std::string, std::string>> headers;  // in order of first setting
  std::vector<Section> sections;                             // in order of creation; names unique

  // Replaces the value of an existing key in place, else appends.
  void set_header(std::string_view key, std::string value);
  // The named section's lines, created empty at the end when new.
  std::vector<std::string>& section(std::string_view name);
  void line(std::string_view section_name, std::string text);

  // "Options" first when it has lines, then every other section with lines, in creation order.
  std::vector<const Section*> ordered() const;
  std::string render() const;
};

}  // namespace qn_rando::spoiler
