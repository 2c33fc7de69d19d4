// Arbitrary argument lists for the headless command line and its --dump-at reader: neither
// crashes, and every outcome is one of the four with the mode and help rules kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "qn_native/command_line/headless_args.hpp"
#include "qn_native/headless/dumps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace hl = qn_native::headless;
  // Arguments are separated by NUL bytes; the program name comes first.
  std::vector<std::string> args{"qn-native"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(std::move(current));
  // "@PATH" makes the JSON options read a file; the fuzzer names no files.
  for (std::string& a : args)
    if (a.starts_with('@')) a[0] = '#';

  for (const std::string& a : args) {
    auto dump_at = hl::parse_dump_at(a);
    if (dump_at && (dump_at->first.empty() || dump_at->second.empty() ||
                    std::ranges::find(dump_at->first, uint64_t{0}) != dump_at->first.end()))
      std::abort();
  }

  const hl::ParseOutcome outcome = hl::parse_headless_args(args);
  const bool headless = hl::is_headless(args);
  const bool help = std::ranges::any_of(args, [](const std::string& a) { return a == "-h" || a == "--help"; });
  if (std::holds_alternative<hl::NotHeadless>(outcome) != !headless) std::abort();
  if (headless && std::holds_alternative<hl::HelpWanted>(outcome) != help) std::abort();
  if (const auto* e = std::get_if<hl::ArgsError>(&outcome); e && e->text.empty()) std::abort();
  if (const auto* a = std::get_if<hl::HeadlessArgs>(&outcome)) {
    if (a->actors_every == uint64_t{0} || a->wide_tiles() > 20) std::abort();
    if (a->hd_scale && (*a->hd_scale < 1 || *a->hd_scale > 8)) std::abort();
    if (a->camera_zoom && !(*a->camera_zoom >= 1.0f && *a->camera_zoom <= 4.0f)) std::abort();
  }
  return 0;
}
