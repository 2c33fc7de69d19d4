// The presence record, the channel between the game thread and the worker, and the worker.
#include "qn_native/presence/presence.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "qn_core/routines/ram_map.hpp"
#include "qn_native/base/diag.hpp"
#include "qn_native/presence/ipc.hpp"

#ifndef QN_DISCORD_APP_ID
#error "QN_DISCORD_APP_ID is set by the build (the CMake cache variable of that name)"
#endif

namespace qn_native::presence {

namespace {

namespace ram_map = qn_core::routines::ram_map;

// In world 0, region 2 or higher reads East Vandria. Any world above 5 gives the fallback text.
std::string_view details_for(uint8_t world, uint8_t region) {
  switch (world) {
    case 0:
      return region == 0 ? "West Vandria" : region == 1 ? "Dark Massif" : "East Vandria";
    case 1:
    case 2:
      return "In a town";
    case 3:
    case 4:
      return "Exploring a palace";
    case 5:
      return "The Gilded Palace";
    default:
      return "Quenari awakens";
  }
}

int64_t system_wall_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The state line is built from five RAM bytes: levels 3, 2 and 4 with 2 lives read "Attack 3 ·
// Magic 2 · Life 4 · 2 lives". The party is 2 of 2 in coop and 1 of 1 otherwise.
Presence from_ram(std::span<const uint8_t, 2048> ram, bool coop) {
  Presence p;
  p.details = details_for(ram[ram_map::WORLD], ram[ram_map::REGION]);
  p.state = "Attack " + std::to_string(ram[ram_map::ATTACK_LEVEL]) + " \u00B7 Magic " +
            std::to_string(ram[ram_map::MAGIC_LEVEL]) + " \u00B7 Life " + std::to_string(ram[ram_map::LIFE_LEVEL]) +
            " \u00B7 " + std::to_string(ram[ram_map::LIVES]) + " lives";
  p.party_current = p.party_max = coop ? 2 : 1;
  return p;
}

Activity activity_for(const Presence& record, int64_t start) {
  Activity a;
  a.details = record.details;
  a.state = record.state;
  a.start = start;
  a.large_image = LARGE_IMAGE;
  // A single-player record sends no party at all.
  if (record.party_max > 1) a.party = std::pair{record.party_current, record.party_max};
  return a;
}

// --- the channel ---

struct ChannelState {
  // Guards every other field of the state shared by all Senders and the one Receiver.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Presence> queue;
  // Counts live Senders; it starts at 1 for the Sender that channel() hands out.
  size_t senders = 1;
  bool receiver_alive = true;
};

std::pair<Sender, Receiver> channel() {
  auto state = std::make_shared<ChannelState>();
  return {Sender(state), Receiver(state)};
}

Sender::Sender(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}

// Copying a moved-from Sender gives another empty one and changes no count.
Sender::Sender(const Sender& other) : state_(other.state_) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

// The copy raises the count, and the move assignment then drops this Sender's hold on its old
// state.
Sender& Sender::operator=(const Sender& other) {
  if (this != &other) {
    Sender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// A move keeps the count as it is; the source is left empty, so its destructor does nothing.
Sender::Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}

Sender& Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    // `gone` takes the old state, and its destructor lowers that state's count once this Sender
    // has taken the new one.
    Sender gone(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Sender::~Sender() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  // The last Sender wakes any blocked recv or sleep so that it sees the channel close.
  if (--state_->senders == 0) state_->changed.notify_all();
}

bool Sender::send(Presence record) {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  // Once the Receiver is gone, records are dropped and send reports false.
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(std::move(record));
  state_->changed.notify_all();
  return true;
}

Receiver::Receiver(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}
Receiver::Receiver(Receiver&&) noexcept = default;

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    Receiver gone(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Receiver::~Receiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  // Records that nobody will ever read are freed now.
  state_->queue.clear();
}

std::optional<Presence> Receiver::recv() {
  std::unique_lock lock(state_->mutex);
  // Queued records are still delivered after the last Sender goes; nullopt comes only when the
  // queue is empty and no Senders remain.
  state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (state_->queue.empty()) return std::nullopt;
  Presence p = std::move(state_->queue.front());
  state_->queue.pop_front();
  return p;
}

Receiver::Poll Receiver::try_recv(Presence& out) {
  std::lock_guard lock(state_->mutex);
  // Closed is reported only when the queue is empty and no Senders remain.
  if (state_->queue.empty()) return state_->senders == 0 ? Poll::Closed : Poll::Empty;
  out = std::move(state_->queue.front());
  state_->queue.pop_front();
  return Poll::Record;
}

// Returns true when the channel closed and false when the time ran out; new records do not end the
// sleep.
bool Receiver::sleep_unless_closed(std::chrono::nanoseconds d) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, d, [&] { return state_->senders == 0; });
}

// --- the worker ---

std::string_view application_id() { return QN_DISCORD_APP_ID; }

// Unset services get the real connection, clock, sleep and report. The worker then waits for a
// first record and keeps Discord showing the newest one.
void worker(Receiver rx, WorkerServices s) {
  if (!s.connect) s.connect = [](std::string_view app_id) { return ipc::connect_client(app_id); };
  if (!s.wall_seconds) s.wall_seconds = system_wall_seconds;
  if (!s.sleep) s.sleep = [](Receiver& r, std::chrono::seconds d) { r.sleep_unless_closed(d); };
  // One write, so the line never interleaves with another thread's output.
  if (!s.report) s.report = diag::to_standard_error;
  if (s.app_id.empty()) s.app_id = application_id();

  // Fixed for the worker's whole life, so the shown elapsed time spans the session; a negative
  // clock reading becomes 0.
  const int64_t start = std::max<int64_t>(0, s.wall_seconds());
  std::unique_ptr<Client> client;
  std::optional<Presence> shown;
  bool reported = false;
  // Only the first failure in a run is reported. The client is dropped so the next pass
  // reconnects, and a successful send re-arms the report.
  const auto fail = [&](const std::string& text) {
    if (!reported) s.report("discord presence: " + text + " (retrying every 15 s)\n");
    client.reset();
    reported = true;
  };

  std::optional<Presence> first = rx.recv();
  if (!first) return;
  Presence latest = std::move(*first);
  for (;;) {
    Presence next;
    // Drains the queue and keeps only the newest record; Closed ends the worker at once, without
    // sending `latest`.
    for (Receiver::Poll p; (p = rx.try_recv(next)) != Receiver::Poll::Empty;) {
      if (p == Receiver::Poll::Closed) return;
      latest = std::move(next);
    }

    // Sends only when `latest` differs from what is shown; a failed connect or send leaves `shown`
    // as it was, so the next pass retries.
    if (!shown || latest != *shown) {
      if (!client) {
        auto connected = s.connect(s.app_id);
        if (connected) client = std::move(*connected);
        else fail(connected.error().text);
      }
      if (client) {
        auto set = client->set_activity(activity_for(latest, start));
        if (set) {
          shown = latest;
          reported = false;
        } else {
          fail(set.error().text);
        }
      }
    }

    // Always taken, so updates go out at most once per RETRY_INTERVAL and failures retry at that
    // pace; the default sleep ends early on close.
    s.sleep(rx, RETRY_INTERVAL);

    // Once caught up, the worker blocks for the next record instead of polling; after a failure it
    // loops round to retry.
    if (shown && latest == *shown) {
      std::optional<Presence> n = rx.recv();
      if (!n) return;
      latest = std::move(*n);
    }
  }
}

std::optional<Sender> start(WorkerServices services) {
  auto [tx, rx] = channel();
  // std::function wants a copyable body; the thread owns the receiver through this pointer.
  auto owned = std::make_shared<Receiver>(std::move(rx));
  try {
    std::thread t = diag::start_thread(std::string(THREAD_NAME), [owned, services = std::move(services)]() mutable {
      worker(std::move(*owned), std::move(services));
    });
    // Detached: the worker ends by itself once every Sender is gone.
    t.detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return std::move(tx);
}

// Drops repeats of the last offered record; the send result is ignored, so `last` advances even
// when the worker is gone.
void Feed::offer(Presence record) {
  if (last && *last == record) return;
  (void)sender.send(record);
  last = std::move(record);
}

}  // namespace qn_native::presence
