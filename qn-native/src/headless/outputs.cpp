/*
 * Small helpers for the headless run's file reads, file writes and game reports. read_bounded
 * turns a "too large" refusal into a successful result that carries a size, so callers can report
 * a wrong size as a usage error rather than an I/O error.
 */
#include "outputs.hpp"

#include <filesystem>
#include <system_error>

#include "qn_core/actors/report.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/session/facts.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_util/fs.hpp"

namespace qn_native::headless {

qn_util::Result<qn_util::Status, HeadlessError> write_output(const std::string& path, qn_util::ByteView bytes) {
  if (auto w = diag::write_file(path, bytes); !w)
    return qn_util::err(HeadlessError::io("write " + app::shown(path) + ": " + w.error().message()));
  return qn_util::Status{};
}

qn_util::Result<BoundedRead, std::string> read_bounded(const std::string& path, size_t max_bytes) {
  auto read = qn_util::read_file(path, max_bytes);
  if (read) return BoundedRead{std::move(*read), std::nullopt};
  if (!read.error().too_large()) return qn_util::err(std::move(read.error().text));
  // The size a refusal names is the file's; a stream that ran past the ceiling has none.
  return BoundedRead{{}, static_cast<size_t>(read.error().size.value_or(max_bytes + 1))};
}

std::string facts_json(const qn_core::game::Game& game) {
  return game.facts().to_json_pretty();
}

std::string actor_report_line(const qn_core::game::Game& game) { return qn_core::actor_visual::actor_report(game); }

}  // namespace qn_native::headless
