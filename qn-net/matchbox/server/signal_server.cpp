#include "signal_server.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <thread>

#include "qn_net/matchbox.hpp"

namespace qn_net::test_signal {

namespace sig = qn_net::matchbox::signal;

namespace {

constexpr gsize MAX_FRAME = 64 * 1024;

// A GLib main loop on a thread of its own, with its context thread-default there.
struct LoopThread {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  template <class Setup>
  void start(Setup setup) {
    thread = std::thread([this, setup] {
      g_main_context_push_thread_default(context);
      setup();
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  // Runs fn on the loop and waits for it.
  template <class F>
  void call(F fn) {
    std::promise<void> done;
    auto task = [&] {
      fn();
      done.set_value();
    };
    using Task = decltype(task);
    g_main_context_invoke(
        context,
        [](gpointer d) -> gboolean {
          (*static_cast<Task*>(d))();
          return G_SOURCE_REMOVE;
        },
        &task);
    done.get_future().wait();
  }
  void stop() {
    if (!thread.joinable()) return;
    g_main_context_invoke(
        context,
        [](gpointer d) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(d));
          return G_SOURCE_REMOVE;
        },
        loop);
    thread.join();
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
  ~LoopThread() {
    stop();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

}  // namespace

struct SignalServer::Impl {
  Options options;
  LoopThread loop;
  SoupServer* server = nullptr;
  uint16_t port = 0;
  uint64_t next_id = 1;
  struct Member {
    std::string id;
    SoupWebsocketConnection* conn;
  };
  mutable std::mutex mutex;  // rooms: read by members() from the test thread
  std::map<std::string, std::vector<Member>> rooms;
  bool stopped = false;
  // Signals held while `options.hold_signals` (network thread only): room, receiver, message.
  struct Held {
    std::string room;
    std::string receiver;
    sig::ServerMessage message;
  };
  std::vector<Held> held;

  static bool valid_room_path(const char* path) {
    const std::string_view p(path ? path : "");
    return p.size() > 4 && p.substr(0, 4) == "/qn-";
  }

  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!valid_room_path(path)) {
      soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
      return;
    }
    std::lock_guard lock(self->mutex);
    auto it = self->rooms.find(path);
    if (it != self->rooms.end() && it->second.size() >= self->options.room_capacity)
      soup_server_message_set_status(msg, SOUP_STATUS_CONFLICT, nullptr);
  }

  void send(SoupWebsocketConnection* conn, const sig::ServerMessage& m) {
    if (soup_websocket_connection_get_state(conn) != SOUP_WEBSOCKET_STATE_OPEN) return;
    const std::string text = sig::write_server_message(m);
    soup_websocket_connection_send_text(conn, text.c_str());
  }

  struct Link {
    Impl* server;
    std::string room;
    std::string id;
  };

  static void on_socket(SoupServer*, SoupServerMessage*, const char* path, SoupWebsocketConnection* conn,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    soup_websocket_connection_set_max_incoming_payload_size(conn, MAX_FRAME);
    g_object_ref(conn);
    auto* link = new Link{self, path, "m" + std::to_string(self->next_id++)};
    std::vector<Member> others;
    {
      std::lock_guard lock(self->mutex);
      auto& room = self->rooms[link->room];
      others = room;
      room.push_back({link->id, conn});
    }
    self->send(conn, sig::IdAssigned{link->id});
    if (!self->options.after_id.empty() && soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_text(conn, self->options.after_id.c_str());
    for (const Member& m : others) self->send(m.conn, sig::NewPeer{link->id});
    g_signal_connect(conn, "message", G_CALLBACK(&Impl::on_message), link);
    g_signal_connect_data(conn, "closed", G_CALLBACK(&Impl::on_closed), link,
                          [](gpointer d, GClosure*) { delete static_cast<Link*>(d); }, GConnectFlags(0));
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* link = static_cast<Link*>(data);
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(message, &size));
    auto m = sig::read_client_message(std::string_view(p ? p : "", size));
    if (!m || m->receiver == link->id) return;
    Impl* self = link->server;
    sig::ServerMessage relayed = sig::Relayed{link->id, std::move(m->data)};
    if (self->options.hold_signals) {
      self->held.push_back({link->room, m->receiver, std::move(relayed)});
      return;
    }
    self->relay(link->room, m->receiver, relayed);
  }

  // To the member of `room` named `receiver`, when it is still there.
  void relay(const std::string& room, const std::string& receiver, const sig::ServerMessage& message) {
    SoupWebsocketConnection* to = nullptr;
    {
      std::lock_guard lock(mutex);
      for (const Member& member : rooms[room])
        if (member.id == receiver) to = member.conn;
    }
    if (to) send(to, message);
  }

  static void on_closed(SoupWebsocketConnection* conn, gpointer data) {
    auto* link = static_cast<Link*>(data);
    Impl* self = link->server;
    std::vector<Member> others;
    {
      std::lock_guard lock(self->mutex);
      auto& room = self->rooms[link->room];
      std::erase_if(room, [&](const Member& m) { return m.conn == conn; });
      others = room;
    }
    for (const Member& m : others) self->send(m.conn, sig::PeerLeft{link->id});
    g_object_unref(conn);
  }

  void shut_down() {
    if (stopped) return;
    stopped = true;
    std::vector<SoupWebsocketConnection*> all;
    {
      std::lock_guard lock(mutex);
      for (auto& [room, members] : rooms)
        for (const Member& m : members) all.push_back(m.conn);
    }
    for (auto* c : all)
      if (soup_websocket_connection_get_state(c) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(c, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, "server stopped");
    if (server) soup_server_disconnect(server);
  }
};

qn_util::Result<std::unique_ptr<SignalServer>, std::string> SignalServer::start(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  std::promise<std::string> started;
  Impl* raw = impl.get();
  impl->loop.start([raw, &started] {
    raw->server = soup_server_new("server-header", "qn-test-signal", nullptr);
    soup_server_add_handler(raw->server, nullptr, &Impl::on_request, raw, nullptr);
    soup_server_add_websocket_handler(raw->server, nullptr, nullptr, nullptr, &Impl::on_socket, raw, nullptr);
    GError* error = nullptr;
    GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
    const gboolean ok = soup_server_listen(raw->server, addr, SoupServerListenOptions(0), &error);
    g_object_unref(addr);
    g_object_unref(lo);
    if (!ok) {
      started.set_value(error ? error->message : "cannot listen");
      g_clear_error(&error);
      return;
    }
    GSList* uris = soup_server_get_uris(raw->server);
    if (uris) raw->port = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    started.set_value("");
  });
  const std::string error = started.get_future().get();
  if (!error.empty()) return qn_util::err(error);
  return std::unique_ptr<SignalServer>(new SignalServer(std::move(impl)));
}

SignalServer::SignalServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SignalServer::~SignalServer() {
  stop();
  impl_->loop.stop();
  if (impl_->server) g_object_unref(impl_->server);
}

uint16_t SignalServer::port() const { return impl_->port; }
std::string SignalServer::url() const { return "ws://127.0.0.1:" + std::to_string(impl_->port); }

size_t SignalServer::members(const std::string& room) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->rooms.find("/qn-" + room);
  return it == impl_->rooms.end() ? 0 : it->second.size();
}

void SignalServer::release_signals() {
  Impl* raw = impl_.get();
  raw->loop.call([raw] {
    raw->options.hold_signals = false;
    for (const Impl::Held& h : std::exchange(raw->held, {})) raw->relay(h.room, h.receiver, h.message);
  });
}

void SignalServer::stop() {
  Impl* raw = impl_.get();
  if (raw->loop.thread.joinable()) raw->loop.call([raw] { raw->shut_down(); });
}

// ---- the bare client ----

struct BareClient::Impl {
  LoopThread loop;
  SoupSession* session = nullptr;
  SoupWebsocketConnection* conn = nullptr;
  mutable std::mutex mutex;
  std::vector<std::string> received;

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(message, &size));
    std::lock_guard lock(self->mutex);
    self->received.emplace_back(p ? p : "", size);
  }
};

qn_util::Result<std::unique_ptr<BareClient>, std::string> BareClient::connect(const std::string& room_url) {
  auto impl = std::make_unique<Impl>();
  Impl* raw = impl.get();
  std::promise<std::string> connected;
  struct Ctx {
    Impl* impl;
    std::promise<std::string>* done;
    SoupMessage* msg;
  };
  impl->loop.start([raw, &connected, room_url] {
    raw->session = soup_session_new();
    SoupMessage* msg = soup_message_new("GET", room_url.c_str());
    auto* ctx = new Ctx{raw, &connected, msg};
    soup_session_websocket_connect_async(
        raw->session, msg, nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* c = static_cast<Ctx*>(data);
          GError* error = nullptr;
          c->impl->conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), res, &error);
          if (c->impl->conn) {
            g_signal_connect(c->impl->conn, "message", G_CALLBACK(&Impl::on_message), c->impl);
            c->done->set_value("");
          } else {
            c->done->set_value("status " + std::to_string(soup_message_get_status(c->msg)) + ": " +
                               (error ? error->message : "?"));
          }
          g_clear_error(&error);
          g_object_unref(c->msg);
          delete c;
        },
        ctx);
  });
  const std::string error = connected.get_future().get();
  if (!error.empty()) return qn_util::err(error);
  return std::unique_ptr<BareClient>(new BareClient(std::move(impl)));
}

BareClient::BareClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BareClient::~BareClient() {
  Impl* raw = impl_.get();
  raw->loop.call([raw] {
    if (raw->conn) {
      g_signal_handlers_disconnect_by_data(raw->conn, raw);
      if (soup_websocket_connection_get_state(raw->conn) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(raw->conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      g_clear_object(&raw->conn);
    }
    if (raw->session) soup_session_abort(raw->session);
    g_clear_object(&raw->session);
  });
  raw->loop.stop();
}

void BareClient::send_text(const std::string& text) {
  Impl* raw = impl_.get();
  raw->loop.call([raw, &text] {
    if (raw->conn) soup_websocket_connection_send_text(raw->conn, text.c_str());
  });
}

std::vector<std::string> BareClient::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

}  // namespace qn_net::test_signal
