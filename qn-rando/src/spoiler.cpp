/*
 * Collects spoiler text as header key/value pairs and named sections of lines, then renders all of
 * it as one string. Sections are created on first use and kept in creation order, except that a
 * non-empty "Options" section is always rendered first. Empty sections are left out of both the
 * contents line and the body.
 */
#include "qn_rando/spoiler.hpp"

namespace qn_rando::spoiler {

namespace {
constexpr std::string_view kOptions = "Options";
}

// An existing key has its value replaced in place, so a header keeps its first position; a new key
// is appended at the end.
void Spoiler::set_header(std::string_view key, std::string value) {
  for (auto& [k, v] : headers)
    if (k == key) {
      v = std::move(value);
      return;
    }
  headers.emplace_back(std::string(key), std::move(value));
}

// The returned reference points into the sections vector, and creating a later section can
// reallocate it, so callers such as line use the reference at once.
std::vector<std::string>& Spoiler::section(std::string_view name) {
  for (Section& s : sections)
    if (s.name == name) return s.lines;
  sections.push_back({std::string(name), {}});
  return sections.back().lines;
}

void Spoiler::line(std::string_view section_name, std::string text) { section(section_name).push_back(std::move(text)); }

// The pointers stay valid only while no section is added.
std::vector<const Spoiler::Section*> Spoiler::ordered() const {
  std::vector<const Section*> out;
  for (const Section& s : sections)
    if (s.name == kOptions && !s.lines.empty()) out.push_back(&s);
  for (const Section& s : sections)
    if (s.name != kOptions && !s.lines.empty()) out.push_back(&s);
  return out;
}

std::string Spoiler::render() const {
  std::string out = "qnrs randomizer spoiler\n";
  for (const auto& [key, value] : headers) out += key + ": " + value + "\n";
  const std::vector<const Section*> shown = ordered();
  if (!shown.empty()) {
    out += "Contents: ";
    for (size_t i = 0; i < shown.size(); ++i) out += (i == 0 ? "" : ", ") + shown[i]->name;
    out += "\n";
  }
  for (const Section* s : shown) {
    out += "\n== " + s->name + " ==\n";
    for (const std::string& l : s->lines) out += l + "\n";
  }
  return out;
}

}  // namespace qn_rando::spoiler
