/*
 * Validates room names and builds a room's WebSocket URL from a signalling server URL and a room
 * name.
 */
#include "qn_net/room.hpp"

#include "qn_util/text.hpp"

namespace qn_net {

namespace {

// Allows only ASCII letters, digits, hyphen and underscore.
bool room_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// No user information either ("user:password@host"): the URL is shown in the log and the
// netplay lines, and a password in it would be shown with it.
bool host_part_valid(std::string_view host) {
  return !host.empty() && host.find_first_of("/?# @") == std::string_view::npos;
}

}  // namespace

bool room_name_valid(std::string_view name) {
  // The length must be 1 to ROOM_NAME_MAX.
  if (name.empty() || name.size() > ROOM_NAME_MAX) return false;
  for (char c : name)
    if (!room_char(c)) return false;
  return true;
}

std::string RoomUrlError::message() const {
  switch (kind) {
    case Kind::SignalUrl: return "signal URL must be ws://host[:port] or wss://host[:port]";
    case Kind::RoomName: return "room name must be 1-32 characters of A-Z a-z 0-9 _ -";
  }
  return {};
}

qn_util::Result<std::string, RoomUrlError> room_url(std::string_view signal_url, std::string_view room) {
  std::string_view base = qn_util::text::trim(signal_url);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string_view host;
  if (base.starts_with("ws://")) {
    host = base.substr(5);
  } else if (base.starts_with("wss://")) {
    host = base.substr(6);
  }
  if (!host_part_valid(host)) return qn_util::err(RoomUrlError{RoomUrlError::Kind::SignalUrl});
  if (!room_name_valid(room)) return qn_util::err(RoomUrlError{RoomUrlError::Kind::RoomName});
  std::string url(base);
  url += "/qn-";
  url += room;
  return url;
}

}  // namespace qn_net
