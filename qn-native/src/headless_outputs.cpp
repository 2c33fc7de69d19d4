#include "headless_outputs.hpp"

#include <filesystem>
#include <system_error>

#include "qn_core/game.hpp"
#include "qn_core/ram_map.hpp"
#include "qn_native/files.hpp"
#include "qn_util/fs.hpp"
#include "qn_util/json.hpp"

namespace qn_native::headless {

qn_util::Result<qn_util::Status, HeadlessError> write_output(const std::string& path, qn_util::ByteView bytes) {
  if (auto w = qn_util::write_file_atomic(path, bytes); !w) return qn_util::err(HeadlessError::io(w.error().message()));
  return qn_util::Status{};
}

qn_util::Result<BoundedRead, std::string> read_bounded(const std::string& path, size_t max_bytes) {
  auto read = files::read_file(path, max_bytes);
  if (read) return BoundedRead{std::move(*read), std::nullopt};
  if (!read.error().too_large) return qn_util::err(std::move(read.error().text));
  // The size a refusal names is the file's; a stream that ran past the ceiling has none.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return BoundedRead{{}, ec || size <= max_bytes ? max_bytes + 1 : static_cast<size_t>(size)};
}

std::optional<std::string> facts_json(const qn_core::game::Game&) {
  // The facts reader arrives with the actor model; until then --dump is refused.
  return std::nullopt;
}

std::string actor_report_line(const qn_core::game::Game& game) {
  // Until the game reports its hero and actor visuals, a frame's report holds no player and
  // no actor, only where the game is.
  qn_util::json::Writer w;
  w.begin_object();
  w.key("actors");
  w.begin_array();
  w.end_array();
  w.key("frame");
  w.uint_value(game.frame);
  w.key("mode");
  w.uint_value(game.ram.bytes[qn_core::ram_map::GAME_MODE]);
  w.key("players");
  w.begin_array();
  w.end_array();
  w.key("region");
  w.uint_value(game.ram.bytes[qn_core::ram_map::REGION]);
  w.key("world");
  w.uint_value(game.ram.bytes[qn_core::ram_map::WORLD]);
  w.end_object();
  return w.take();
}

}  // namespace qn_native::headless
