#pragma once
// Room names and room URLs: the two peers of a netplay session meet in a named room of the
// signalling server, at "{signal URL}/qn-{room}". Both inputs come from the user (command
// line or settings), so both are checked strictly before anything connects.

#include <cstdint>
#include <string>
#include <string_view>

#include "qn_util/result.hpp"

namespace qn_net {

inline constexpr size_t ROOM_NAME_MAX = 32;

// 1 to 32 characters, each an ASCII letter, digit, "-" or "_".
bool room_name_valid(std::string_view name);

struct RoomUrlError {
  enum class Kind : uint8_t { SignalUrl, RoomName };
  Kind kind = Kind::SignalUrl;

  std::string message() const;
  friend bool operator==(const RoomUrlError&, const RoomUrlError&) = default;
};

// The signal URL, trimmed and without trailing "/", must be "ws://" or "wss://" and a
// non-empty host[:port] with no "/", "?", "#", "@" or space; the room must be valid.
qn_util::Result<std::string, RoomUrlError> room_url(std::string_view signal_url, std::string_view room);

}  // namespace qn_net
