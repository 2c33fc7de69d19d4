#pragma once
// Rich presence: where the hero is and how strong, shown as an activity on the player's chat
// profile through the chat client running on the same machine. The game thread never waits
// for that client: the event handler turns the console's RAM into a small `Presence` record
// and sends it over a channel; the worker thread "discord-presence" owns the connection,
// shows the newest record at most once every 15 s, and keeps retrying while the client is
// absent. The socket client itself lives in ipc.hpp, which only the worker uses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qn_util/result.hpp"

namespace qn_native::presence {

// Compared field by field: the caller and the worker skip a record equal to the last one.
struct Presence {
  std::string details;  // where the player is
  std::string state;    // levels and lives
  int32_t party_current = 1;
  int32_t party_max = 1;
  friend bool operator==(const Presence&, const Presence&) = default;
};

// The record for the console's 2 KiB RAM; `coop` tells whether a second hero exists.
Presence from_ram(std::span<const uint8_t, 2048> ram, bool coop);

// What the worker shows for a record: one activity, nothing else set.
struct Activity {
  std::string details;
  std::string state;
  int64_t start = 0;  // seconds since 1970-01-01 UTC, the same for every update of a run
  std::string large_image;
  std::optional<std::pair<int32_t, int32_t>> party;  // (current, maximum), only above 1
  friend bool operator==(const Activity&, const Activity&) = default;
};

// The large image's asset key under the program's application.
inline constexpr std::string_view LARGE_IMAGE = "qnrs";
inline constexpr std::chrono::seconds RETRY_INTERVAL{15};
inline constexpr std::string_view THREAD_NAME = "discord-presence";

Activity activity_for(const Presence& record, int64_t start);

// --- the channel: many senders, one receiver, never blocking the sender ---

struct ChannelState;
class Sender;
class Receiver;
std::pair<Sender, Receiver> channel();

class Sender {
 public:
  Sender(const Sender& other);
  Sender& operator=(const Sender& other);
  Sender(Sender&&) noexcept;
  Sender& operator=(Sender&&) noexcept;
  // The last sender gone closes the channel: the receiver sees it at once, even asleep.
  ~Sender();
  // False when the receiver is gone.
  bool send(Presence record);

 private:
  friend std::pair<Sender, Receiver> channel();
  explicit Sender(std::shared_ptr<ChannelState> state);
  std::shared_ptr<ChannelState> state_;
};

class Receiver {
 public:
  Receiver(Receiver&&) noexcept;
  Receiver& operator=(Receiver&&) noexcept;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver();

  // Blocks for the next record; none once the channel is closed and empty.
  std::optional<Presence> recv();
  enum class Poll : uint8_t { Record, Empty, Closed };
  // Without blocking; records still waiting are handed out before Closed.
  Poll try_recv(Presence& out);
  // Sleeps for `d` or until the channel closes, whichever is first; answers whether it is
  // closed. Records arriving meanwhile do not wake it: they wait for the next drain.
  bool sleep_unless_closed(std::chrono::nanoseconds d);

 private:
  friend std::pair<Sender, Receiver> channel();
  explicit Receiver(std::shared_ptr<ChannelState> state);
  std::shared_ptr<ChannelState> state_;
};

// --- the worker ---

// A connected client of the chat client. Dropping it closes the connection.
class Client {
 public:
  virtual ~Client() = default;
  virtual qn_util::Result<qn_util::Status, qn_util::Error> set_activity(const Activity& activity) = 0;
};

// Creates a client for the application id and connects it.
using Connect = std::function<qn_util::Result<std::unique_ptr<Client>, qn_util::Error>(std::string_view app_id)>;

// What the worker is given; tests put their own in place of each.
struct WorkerServices {
  Connect connect;                          // empty: the local IPC socket client
  std::function<int64_t()> wall_seconds;    // empty: the system clock
  // Sleeps between attempts; empty: the channel's own sleep, which ends when it closes.
  std::function<void(Receiver&, std::chrono::seconds)> sleep;
  std::function<void(std::string_view)> report;  // empty: the line to standard error
  std::string app_id;                            // empty: the build's application id
};

// The build's application id (a CMake cache setting; the default is a placeholder).
std::string_view application_id();

// The thread's body: returns when the channel closes.
void worker(Receiver rx, WorkerServices services = {});

// Creates the channel and starts the worker on a detached thread named "discord-presence";
// none (presence off for the run, silently) when the thread cannot be started.
std::optional<Sender> start(WorkerServices services = {});

// The event handler's side: the sender and the last record it sent.
struct Feed {
  Sender sender;
  std::optional<Presence> last;
  // Sends a copy unless the record equals the last one sent; a failed send is ignored.
  void offer(Presence record);
};

}  // namespace qn_native::presence
