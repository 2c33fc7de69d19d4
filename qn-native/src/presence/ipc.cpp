// The local IPC client of the presence worker: finding the socket, the frames, the
// handshake and the activity command, each reply bounded in time and size.
#include "qn_native/presence/ipc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qn_util/json.hpp"

namespace qn_native::presence::ipc {

namespace {

using qn_util::err;
using Clock = std::chrono::steady_clock;

// Socket names are this prefix followed by a slot number from 0 to SOCKET_SLOTS - 1, for example
// discord-ipc-0 through discord-ipc-9.
constexpr std::string_view SOCKET_PREFIX = "discord-ipc-";
constexpr int SOCKET_SLOTS = 10;

// Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
uint32_t read_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The inverse of read_le32, low byte first: 513 appends 01 02 00 00.
void append_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length field is 0 here; only a TooLong error from read_frame carries a length.
IpcError error(IpcError::Kind kind, std::string detail = {}) { return IpcError{kind, std::move(detail), 0}; }

std::string system_reason(int code) { return std::strerror(code); }

// The text of a JSON object's string member, if it is one.
std::optional<std::string> string_member(const qn_util::json::Value* v, std::string_view key) {
  if (!v || v->kind() != qn_util::json::Value::Kind::Object) return std::nullopt;
  const qn_util::json::Value* m = v->find(key);
  if (!m || m->kind() != qn_util::json::Value::Kind::String) return std::nullopt;
  return m->text();
}

// An error reply's message is the error's text; one without a message says so.
IpcError refusal(const qn_util::json::Value* data) {
  auto message = string_member(data, "message");
  if (!message || message->empty()) return error(IpcError::Kind::Refused, "the Discord client refused the request");
  return error(IpcError::Kind::Refused, std::move(*message));
}

// A payload that does not parse is a BadReply carrying the parser's message; one that parses to
// anything but an object is a BadReply with fixed text.
qn_util::Result<qn_util::json::Value, IpcError> parse_object(const Frame& frame) {
  auto v = qn_util::json::parse(std::string_view(frame.payload));
  if (!v) return err(error(IpcError::Kind::BadReply, v.error().message()));
  if (v->kind() != qn_util::json::Value::Kind::Object)
    return err(error(IpcError::Kind::BadReply, "a reply that is not a JSON object"));
  return std::move(*v);
}

// The frames both requests treat alike: a CLOSE ends the request, a PING wants a PONG.
std::optional<qn_util::Result<Reply, IpcError>> common_reply(const Frame& frame) {
  // A PING is passed up as Reply::Ping so that request answers it with a PONG and keeps reading.
  if (frame.opcode == opcode::PING) return Reply::Ping;
  if (frame.opcode == opcode::CLOSE) {
    auto v = qn_util::json::parse(std::string_view(frame.payload));
    // A CLOSE whose payload has a string message becomes Refused with that text (an empty message
    // falls back to the fixed text); any other CLOSE is Closed.
    if (v && string_member(&*v, "message")) return err(refusal(&*v));
    return err(error(IpcError::Kind::Closed));
  }
  // Opcodes other than PING, CLOSE and FRAME are skipped as Other; nullopt tells the caller to
  // parse the FRAME itself.
  if (frame.opcode != opcode::FRAME) return Reply::Other;
  return std::nullopt;
}

// --- the socket ---

class SocketSource final : public ByteSource {
 public:
  // One deadline covers every read and write made through this source, so the whole request is
  // bounded, not each call.
  SocketSource(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  qn_util::Result<qn_util::Status, IpcError> read_exact(std::span<uint8_t> out) override {
    size_t got = 0;
    while (got < out.size()) {
      // Non-blocking on purpose: when no data is waiting, wait() polls for at most the time left
      // until the deadline.
      const ssize_t n = ::recv(fd_, out.data() + got, out.size() - got, MSG_DONTWAIT);
      if (n > 0) {
        got += static_cast<size_t>(n);
        continue;
      }
      // A return of 0 is the peer shutting down, even partway through a frame.
      if (n == 0) return err(error(IpcError::Kind::Closed));
      if (errno == EINTR) continue;
      // Read errors other than EINTR and EAGAIN are reported as Closed, without the system reason
      // that write_all gives for send errors.
      if (errno != EAGAIN && errno != EWOULDBLOCK) return err(error(IpcError::Kind::Closed));
      if (auto waited = wait(POLLIN); !waited) return err(std::move(waited.error()));
    }
    return qn_util::Status{};
  }

  qn_util::Result<qn_util::Status, IpcError> write_all(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL: a peer that has gone answers EPIPE instead of killing the process.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      // A send of 0 bytes simply loops again.
      if (n >= 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return err(error(IpcError::Kind::Send, system_reason(errno)));
      if (auto waited = wait(POLLOUT); !waited) return err(std::move(waited.error()));
    }
    return qn_util::Status{};
  }

 private:
  qn_util::Result<qn_util::Status, IpcError> wait(short events) {
    for (;;) {
      // The time left is rounded up to whole milliseconds, so 0.4 ms left polls for 1 ms instead
      // of polling for 0 ms and timing out early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return err(error(IpcError::Kind::Timeout));
      pollfd p{fd_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()));
      // Any returned event, POLLHUP and POLLERR included, counts as ready; the recv or send that
      // follows then reports the actual state.
      if (r > 0) return qn_util::Status{};
      if (r == 0) return err(error(IpcError::Kind::Timeout));
      // EINTR retries, and the time left is recomputed on each pass.
      if (errno != EINTR) return err(error(IpcError::Kind::Closed));
    }
  }

  int fd_;
  Clock::time_point deadline_;
};

// True only when the peer's uid equals this process's effective uid. It uses SO_PEERCRED where
// that exists and getpeereid otherwise. A query that fails counts as a different user.
bool peer_is_this_user(int fd) {
#if defined(SO_PEERCRED)
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
#else
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(fd, &uid, &gid) != 0) return false;
  return uid == ::geteuid();
#endif
}

// A connected socket at `place`, or -1 (nothing there, nobody listening, not ours).
int open_socket(const Place& place) {
  const std::string path = place.path.string();
  sockaddr_un addr{};
  // The path must fit together with its terminating NUL, so a path as long as sun_path is
  // rejected.
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // SOCK_CLOEXEC keeps the descriptor out of child processes; SOCK_NONBLOCK is what SocketSource's
  // DONTWAIT and poll loop rely on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A Unix socket connects at once or not at all (a full backlog answers EAGAIN).
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      (place.shared && !peer_is_this_user(fd))) {
    ::close(fd);
    // The descriptor is closed on every failure, so scanning many places leaves no descriptor
    // open.
    return -1;
  }
  return fd;
}

// Owns the descriptor and closes it on destruction; copying is deleted so that only one owner ever
// closes it.
class IpcClient final : public Client {
 public:
  explicit IpcClient(int fd) : fd_(fd) {}
  ~IpcClient() override { ::close(fd_); }
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  qn_util::Result<qn_util::Status, IpcError> handshake(std::string_view app_id) {
    return request(opcode::HANDSHAKE, handshake_payload(app_id),
                   [](const Frame& f) { return handshake_reply(f); });
  }

  qn_util::Result<qn_util::Status, qn_util::Error> set_activity(const Activity& activity) override {
    // Each request gets a fresh nonce (1, 2, 3, ...), so activity_reply can skip replies to
    // earlier requests that are still in the stream.
    const std::string nonce = std::to_string(++nonce_);
    auto done = request(opcode::FRAME, activity_payload(activity, ::getpid(), nonce),
                        [&](const Frame& f) { return activity_reply(f, nonce); });
    // The IpcError is reduced to its message text for the generic Client interface.
    if (!done) return err(qn_util::Error{done.error().message()});
    return qn_util::Status{};
  }

 private:
  // Sends one frame and reads frames until `classify` calls one the reply, all within 2 s.
  template <class Classify>
  qn_util::Result<qn_util::Status, IpcError> request(uint32_t op, std::string_view payload, Classify classify) {
    // The deadline starts before the send, so a slow write uses up part of the reply time.
    SocketSource socket(fd_, Clock::now() + REPLY_TIMEOUT);
    if (auto sent = socket.write_all(encode_frame(op, payload)); !sent) return err(std::move(sent.error()));
    for (;;) {
      auto frame = read_frame(socket);
      if (!frame) return err(std::move(frame.error()));
      // Frames classified as Other are dropped and the loop reads on; only the deadline limits how
      // many are read.
      auto reply = classify(*frame);
      if (!reply) return err(std::move(reply.error()));
      if (*reply == Reply::Done) return qn_util::Status{};
      if (*reply == Reply::Ping) {
        // The PONG echoes the PING's payload, and answering it does not move the deadline.
        if (auto sent = socket.write_all(encode_frame(opcode::PONG, frame->payload)); !sent)
          return err(std::move(sent.error()));
      }
    }
  }

  int fd_;
  uint64_t nonce_ = 0;
};

}  // namespace

// Refused returns the peer's text alone; the other kinds wrap their detail in a fixed sentence.
std::string IpcError::message() const {
  switch (kind) {
    case Kind::NoClient:
      return "no Discord client is listening";
    case Kind::Send:
      return "could not send to the Discord client: " + detail;
    case Kind::Timeout:
      return "the Discord client did not answer within 2 s";
    case Kind::Closed:
      return "the Discord client closed the connection";
    case Kind::TooLong:
      return "the Discord client sent a frame of " + std::to_string(length) + " bytes, more than " +
             std::to_string(MAX_FRAME_BYTES);
    case Kind::BadReply:
      return "the Discord client sent an unreadable reply: " + detail;
    case Kind::Refused:
      return detail;
  }
  // Reached only for a kind value outside the listed enumerators.
  return "presence client error";
}

// The layout is a 4-byte little-endian opcode, then a 4-byte little-endian length, then the
// payload: op 1 with payload "{}" gives 01 00 00 00 02 00 00 00 followed by the two payload bytes.
std::string encode_frame(uint32_t op, std::string_view payload) {
  std::string out;
  out.reserve(FRAME_HEADER_BYTES + payload.size());
  append_le32(out, op);
  append_le32(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

// The length is checked before the payload buffer is sized, so an oversized header never
// allocates; the error keeps the announced length for its message.
qn_util::Result<Frame, IpcError> read_frame(ByteSource& source) {
  uint8_t header[FRAME_HEADER_BYTES];
  if (auto r = source.read_exact(header); !r) return err(std::move(r.error()));
  const uint32_t length = read_le32(header + 4);
  if (length > MAX_FRAME_BYTES) return err(IpcError{IpcError::Kind::TooLong, {}, length});
  Frame f;
  f.opcode = read_le32(header);
  f.payload.resize(length);
  if (auto r = source.read_exact(std::span(reinterpret_cast<uint8_t*>(f.payload.data()), length)); !r)
    return err(std::move(r.error()));
  return f;
}

qn_util::Result<Reply, IpcError> handshake_reply(const Frame& frame) {
  if (auto r = common_reply(frame)) return std::move(*r);
  auto v = parse_object(frame);
  if (!v) return err(std::move(v.error()));
  const auto evt = string_member(&*v, "evt");
  // READY ends the handshake, and ERROR is a refusal carrying data.message; any other evt, or none
  // at all, is skipped.
  if (evt == "READY") return Reply::Done;
  if (evt == "ERROR") return err(refusal(v->find("data")));
  return Reply::Other;
}

qn_util::Result<Reply, IpcError> activity_reply(const Frame& frame, std::string_view nonce) {
  if (auto r = common_reply(frame)) return std::move(*r);
  auto v = parse_object(frame);
  if (!v) return err(std::move(v.error()));
  // A frame whose nonce is missing or different answers some other request and is skipped; a
  // matching one is Done unless its evt is ERROR.
  if (string_member(&*v, "nonce") != nonce) return Reply::Other;
  if (string_member(&*v, "evt") == "ERROR") return err(refusal(v->find("data")));
  return Reply::Done;
}

// Produces {"v":1,"client_id":<app_id>}.
std::string handshake_payload(std::string_view app_id) {
  qn_util::json::Writer w;
  w.begin_object();
  w.key("v");
  w.uint_value(1);
  w.key("client_id");
  w.string_value(app_id);
  w.end_object();
  return w.take();
}

// Builds a SET_ACTIVITY command. Under args it places pid and an activity with details, state,
// timestamps.start and assets.large_image. The nonce goes at the top level, where activity_reply
// matches it.
std::string activity_payload(const Activity& a, int64_t pid, std::string_view nonce) {
  qn_util::json::Writer w;
  w.begin_object();
  w.key("cmd");
  w.string_value("SET_ACTIVITY");
  w.key("args");
  w.begin_object();
  w.key("pid");
  w.int_value(pid);
  w.key("activity");
  w.begin_object();
  w.key("details");
  w.string_value(a.details);
  w.key("state");
  w.string_value(a.state);
  w.key("timestamps");
  w.begin_object();
  w.key("start");
  w.int_value(a.start);
  w.end_object();
  w.key("assets");
  w.begin_object();
  w.key("large_image");
  w.string_value(a.large_image);
  w.end_object();
  // party.size is [current, max] and is omitted entirely when there is no party.
  if (a.party) {
    w.key("party");
    w.begin_object();
    w.key("size");
    w.begin_array();
    w.int_value(a.party->first);
    w.int_value(a.party->second);
    w.end_array();
    w.end_object();
  }
  w.end_object();
  w.end_object();
  w.key("nonce");
  w.string_value(nonce);
  w.end_object();
  return w.take();
}

// The order tried is the runtime dir, then two subdirectories of it, then TMPDIR, then /tmp, with
// 10 slots each. With both variables set that makes 30 private places and 20 shared ones. Only
// shared places get the peer-uid check.
std::vector<Place> socket_places(const Env& env) {
  std::vector<std::filesystem::path> private_dirs;
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    const std::filesystem::path base(*runtime);
    private_dirs = {base, base / "app" / "com.discordapp.Discord", base / "snap.discord"};
  }
  std::vector<std::filesystem::path> shared_dirs;
  if (auto tmp = env("TMPDIR"); tmp && !tmp->empty()) shared_dirs.emplace_back(*tmp);
  // /tmp is always added, even when TMPDIR already names it, so it can be scanned twice.
  shared_dirs.emplace_back("/tmp");

  std::vector<Place> places;
  const auto add = [&](const std::vector<std::filesystem::path>& dirs, bool shared) {
    for (const auto& dir : dirs)
      for (int i = 0; i < SOCKET_SLOTS; ++i)
        places.push_back({dir / (std::string(SOCKET_PREFIX) + std::to_string(i)), shared});
  };
  add(private_dirs, false);
  add(shared_dirs, true);
  return places;
}

qn_util::Result<std::unique_ptr<Client>, qn_util::Error> connect_client(std::string_view app_id, const Env& env) {
  // The first place that accepts a connection decides the outcome: a failed handshake there is
  // returned, and no further places are tried.
  for (const Place& place : socket_places(env)) {
    const int fd = open_socket(place);
    if (fd < 0) continue;
    auto client = std::make_unique<IpcClient>(fd);
    if (auto shook = client->handshake(app_id); !shook) return err(qn_util::Error{shook.error().message()});
    return std::unique_ptr<Client>(std::move(client));
  }
  // NoClient means no place accepted a connection at all.
  return err(qn_util::Error{error(IpcError::Kind::NoClient).message()});
}

}  // namespace qn_native::presence::ipc
