#pragma once
// Our own client for the chat client's local IPC socket, the four operations the presence
// worker needs: create for an application id, connect, set the activity, close.
//
// The socket is a Unix stream socket "discord-ipc-0" .. "discord-ipc-9" in
// $XDG_RUNTIME_DIR (or its "app/com.discordapp.Discord" and "snap.discord" sub-directories),
// then $TMPDIR and the system's temporary directory. Every message is a frame: a
// little-endian u32 opcode, a little-endian u32 length and that many bytes of UTF-8 JSON.
// Connecting is a handshake answered by a READY event; setting the activity is a
// SET_ACTIVITY command answered by a frame that echoes its nonce.
//
// The worker thread must never suffer from the other end: sends never raise SIGPIPE, every
// reply must arrive within 2 s, a frame above 64 KiB is refused before anything is
// allocated, and a socket found in a directory every user can write to is used only when
// its owner is this user.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qn_native/presence/presence.hpp"
#include "qn_util/env.hpp"
#include "qn_util/result.hpp"

namespace qn_native::presence::ipc {

inline constexpr uint32_t MAX_FRAME_BYTES = 64 * 1024;
inline constexpr std::chrono::milliseconds REPLY_TIMEOUT{2000};
inline constexpr size_t FRAME_HEADER_BYTES = 8;

namespace opcode {
inline constexpr uint32_t HANDSHAKE = 0;
inline constexpr uint32_t FRAME = 1;
inline constexpr uint32_t CLOSE = 2;
inline constexpr uint32_t PING = 3;
inline constexpr uint32_t PONG = 4;
}  // namespace opcode

struct IpcError {
  enum class Kind : uint8_t {
    NoClient,  // no socket answered
    Send,      // detail: the system's reason
    Timeout,   // no reply within 2 s
    Closed,    // the other end closed the connection
    TooLong,   // length: the frame's announced length
    BadReply,  // detail: what is wrong with it
    Refused,   // detail: the error reply's own message
  };
  Kind kind = Kind::NoClient;
  std::string detail;
  uint64_t length = 0;

  std::string message() const;
  friend bool operator==(const IpcError&, const IpcError&) = default;
};

struct Frame {
  uint32_t opcode = 0;
  std::string payload;
};

std::string encode_frame(uint32_t opcode, std::string_view payload);

// Where reply bytes come from: the socket, or memory for the fuzz target.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly out.size() bytes, or an error (Closed when the bytes ran out).
  virtual qn_util::Result<qn_util::Status, IpcError> read_exact(std::span<uint8_t> out) = 0;
};

// One frame; a length above 64 KiB is refused before the payload is read or allocated.
qn_util::Result<Frame, IpcError> read_frame(ByteSource& source);

// What a frame means to a request waiting for its reply.
enum class Reply : uint8_t {
  Done,   // the reply we waited for, a success
  Other,  // some other frame: keep waiting
  Ping,   // answer with a PONG of the same payload, keep waiting
};
qn_util::Result<Reply, IpcError> handshake_reply(const Frame& frame);
qn_util::Result<Reply, IpcError> activity_reply(const Frame& frame, std::string_view nonce);

// {"v":1,"client_id":"<id>"}
std::string handshake_payload(std::string_view app_id);
// {"cmd":"SET_ACTIVITY","args":{"pid":…,"activity":{…}},"nonce":"<n>"}
std::string activity_payload(const Activity& activity, int64_t pid, std::string_view nonce);

// A place the socket may be, in the order tried. Shared places are directories any user
// can create files in: a socket there is trusted only when its peer is this user.
struct Place {
  std::filesystem::path path;
  bool shared = false;
};
using Env = qn_util::EnvGetter;
std::vector<Place> socket_places(const Env& env);

// Creates a client and connects it: the first place that answers the handshake.
qn_util::Result<std::unique_ptr<Client>, qn_util::Error> connect_client(std::string_view app_id,
                                                                       const Env& env = qn_util::process_env);

}  // namespace qn_native::presence::ipc
