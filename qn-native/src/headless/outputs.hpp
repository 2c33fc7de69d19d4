#pragma once
// What the headless run reads and writes besides the game itself: its bounded input reads,
// its output files, and the two reports of the game's state it writes (facts and actors).

#include <cstddef>
#include <optional>
#include <string>

#include "qn_native/headless/headless.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_native::headless {

// Written whole through the atomic writer; a failure is Io "write {path}: {reason}".
qn_util::Result<qn_util::Status, HeadlessError> write_output(const std::string& path, qn_util::ByteView bytes);

// A file read whole with a ceiling: its bytes, or the OS error text. A file past the
// ceiling answers its size (at least max_bytes + 1) in `too_large_size` instead.
struct BoundedRead {
  qn_util::Bytes bytes;
  std::optional<size_t> too_large_size;
};
qn_util::Result<BoundedRead, std::string> read_bounded(const std::string& path, size_t max_bytes);

// The game facts of the current CPU RAM as pretty JSON.
std::string facts_json(const qn_core::game::Game& game);

// The actor report of the current frame as one line of compact JSON, keys in ascending order.
std::string actor_report_line(const qn_core::game::Game& game);

}  // namespace qn_native::headless
