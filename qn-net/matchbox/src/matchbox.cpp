// The WebRTC transport. Two threads share the Impl:
//
// - the game thread calls recv, send, state and stage; it reads what the network thread
//   left under `mutex` and never waits for that thread;
// - the network thread "qn-net-matchbox" runs a GLib main loop on a private context: the
//   signalling WebSocket (libsoup), and the negotiation of the peer connection (webrtcbin).
//
// webrtcbin calls back on its own threads: anything that touches the WebSocket or the
// negotiation is handed to the loop's context; data-channel messages go straight into the
// per-channel receive queues under `mutex`.
//
// Nothing here logs an ICE server URI: the TURN ones carry the user name and credential. Nor
// does anything here write to standard error: what the player should hear of (the servers
// webrtcbin cannot take, `WebrtcIce::unused`) the caller tells through its own sinks.

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <libsoup/soup.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "qn_net/matchbox.hpp"
#include "qn_net/wire.hpp"

namespace qn_net::matchbox {

using transport::Channel;
using transport::TransportError;
using transport::ZivaState;

namespace {

// A frame larger than this from the signalling server is refused by libsoup.
constexpr guint64 MAX_SIGNAL_FRAME = 64 * 1024;

// The elements a peer connection needs; a missing one fails the connection by name.
constexpr const char* NEEDED_ELEMENTS[] = {"webrtcbin", "nicesrc", "nicesink", "dtlsenc", "sctpenc"};

void init_gstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::optional<std::string> missing_element() {
  for (const char* name : NEEDED_ELEMENTS) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) return std::string(name);
    gst_object_unref(f);
  }
  return std::nullopt;
}

std::string error_text(const GError* e) { return e && e->message ? e->message : "unknown error"; }

// How the network thread ended.
struct LoopEnd {
  std::optional<std::string> text;  // none: the loop ended normally
  bool room_full = false;           // the server refused the upgrade with 409
};

}  // namespace

struct MatchboxTransport::Impl {
  // --- fixed at connect ---
  std::string room_url;
  WebrtcIce ice;
  Options options;

  // --- game thread only ---
  ZivaState state;
  bool peer_known = false;
  uint8_t stage = 0;
  uint64_t stage_since = 0;
  std::thread thread;
  bool joined_thread = false;

  // --- shared, under mutex ---
  mutable std::mutex mutex;
  Progress progress;
  std::deque<bool> peer_events;  // true: the peer's channels opened; false: it went away
  std::deque<qn_util::Bytes> received[2];
  size_t queued[2] = {0, 0};
  std::optional<std::string> overflow;  // the reliable queue overflowed: the text to fail with
  GstWebRTCDataChannel* channels[2] = {nullptr, nullptr};  // a reference each, once created
  bool open[2] = {false, false};
  bool peer_up = false;
  LoopEnd end;
  std::atomic<bool> finished{false};

  // --- network thread only ---
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupSession* session = nullptr;
  SoupMessage* upgrade = nullptr;
  GCancellable* cancel = nullptr;
  SoupWebsocketConnection* socket = nullptr;
  uint32_t attempts = 0;
  bool stopping = false;
  std::optional<std::string> my_id;
  std::optional<std::string> peer;
  bool offerer = false;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;

  uint64_t now() const { return options.clock ? options.clock() : clock_ms(); }

  // ---- the network thread ----

  void thread_main() {
    pthread_setname_np(pthread_self(), "qn-net-matchbox");
    LoopEnd result;
    try {
      g_main_context_push_thread_default(context);
      session = soup_session_new();
      cancel = g_cancellable_new();
      connect_socket();
      g_main_loop_run(loop);
      result = take_end();
      shut_down();
      g_main_context_pop_thread_default(context);
    } catch (...) {
      result = {std::string("matchbox message loop panicked"), false};
    }
    {
      std::lock_guard lock(mutex);
      end = std::move(result);
    }
    finished = true;
  }

  // The end the loop stopped for (set by `finish` before quitting).
  std::optional<LoopEnd> pending_end;
  LoopEnd take_end() { return pending_end.value_or(LoopEnd{}); }

  void finish(LoopEnd e) {
    if (!pending_end) pending_end = std::move(e);
    g_main_loop_quit(loop);
  }

  // Runs fn on the loop's context; an exception ends the loop as a panic.
  template <class F>
  void post(F&& fn) {
    struct Task {
      Impl* self;
      std::function<void()> fn;
    };
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* task = static_cast<Task*>(data);
          try {
            task->fn();
          } catch (...) {
            task->self->finish({std::string("matchbox message loop panicked"), false});
          }
          return G_SOURCE_REMOVE;
        },
        new Task{this, std::forward<F>(fn)}, [](gpointer data) { delete static_cast<Task*>(data); });
  }

  // A callback's body, kept from unwinding into C.
  template <class F>
  void guarded(F&& fn) {
    try {
      fn();
    } catch (...) {
      post([this] { finish({std::string("matchbox message loop panicked"), false}); });
    }
  }

  void connect_socket() {
    ++attempts;
    upgrade = soup_message_new("GET", room_url.c_str());
    if (!upgrade) {
      finish({"could not connect to the signal server (not a valid URL); check that re-dozeda is running and "
              "that the signal URL is right",
              false});
      return;
    }
    soup_session_websocket_connect_async(session, upgrade, nullptr, nullptr, G_PRIORITY_DEFAULT, cancel,
                                         &Impl::on_socket_ready, this);
  }

  static void on_socket_ready(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->guarded([&] { self->socket_ready(SOUP_SESSION(source), result); });
  }

  void socket_ready(SoupSession* s, GAsyncResult* result) {
    GError* error = nullptr;
    SoupWebsocketConnection* conn = soup_session_websocket_connect_finish(s, result, &error);
    const guint status = upgrade ? soup_message_get_status(upgrade) : 0;
    g_clear_object(&upgrade);
    if (stopping) {
      if (conn) g_object_unref(conn);
      g_clear_error(&error);
      return;
    }
    if (!conn) {
      std::string why = error_text(error);
      g_clear_error(&error);
      // A full room is the server's answer, not a network trouble: no second attempt.
      const bool room_full = status == SOUP_STATUS_CONFLICT;
      if (room_full) why = "HTTP status 409, the room is full";
      else if (status >= 300) why = "HTTP status " + std::to_string(status) + ", " + why;
      if (!room_full && attempts < options.connect_attempts) {
        // On this loop's context (g_timeout_add would pick the process's default one).
        GSource* pause = g_timeout_source_new(static_cast<guint>(options.retry_pause_ms));
        g_source_set_callback(
            pause,
            [](gpointer d) -> gboolean {
              auto* me = static_cast<Impl*>(d);
              me->guarded([&] {
                if (!me->stopping) me->connect_socket();
              });
              return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(pause, context);
        g_source_unref(pause);
        return;
      }
      finish({"could not connect to the signal server (" + why +
                  "); check that re-dozeda is running and that the signal URL is right",
              room_full});
      return;
    }
    socket = conn;
    soup_websocket_connection_set_max_incoming_payload_size(socket, MAX_SIGNAL_FRAME);
    g_signal_connect(socket, "message", G_CALLBACK(&Impl::on_socket_message), this);
    g_signal_connect(socket, "closed", G_CALLBACK(&Impl::on_socket_closed), this);
  }

  static void on_socket_closed(SoupWebsocketConnection* conn, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->guarded([&] {
      if (self->stopping) return;
      const char* reason = soup_websocket_connection_get_close_data(conn);
      const gushort code = soup_websocket_connection_get_close_code(conn);
      std::string why = reason && *reason ? std::string(reason) : "the connection closed";
      if (code != 0) why += " (code " + std::to_string(code) + ")";
      self->finish({"signal server disconnected: " + why, false});
    });
  }

  static void on_socket_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->guarded([&] {
      if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
      gsize size = 0;
      const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
      self->server_message(std::string_view(bytes ? bytes : "", size));
    });
  }

  // The observed signaller: what the server says updates Progress first, then is acted on.
  void server_message(std::string_view text) {
    auto m = signal::read_server_message(text);
    if (!m) return;
    {
      std::lock_guard lock(mutex);
      auto add = [&](const std::string& id) {
        if (std::find(progress.peers.begin(), progress.peers.end(), id) == progress.peers.end())
          progress.peers.push_back(id);
      };
      if (std::get_if<signal::IdAssigned>(&*m)) progress.joined = true;
      else if (auto* n = std::get_if<signal::NewPeer>(&*m)) add(n->id);
      else if (auto* l = std::get_if<signal::PeerLeft>(&*m)) std::erase(progress.peers, l->id);
      else if (auto* r = std::get_if<signal::Relayed>(&*m)) add(r->sender);
    }
    if (auto* a = std::get_if<signal::IdAssigned>(&*m)) {
      my_id = a->id;
    } else if (auto* n = std::get_if<signal::NewPeer>(&*m)) {
      if (peer) return;
      // The member already in the room offers.
      peer = n->id;
      offerer = true;
      start_peer_connection();
    } else if (auto* l = std::get_if<signal::PeerLeft>(&*m)) {
      if (peer && *peer == l->id) peer_gone();
    } else if (auto* r = std::get_if<signal::Relayed>(&*m)) {
      if (!peer && std::get_if<signal::Offer>(&r->data)) {
        peer = r->sender;
        offerer = false;
        start_peer_connection();
      }
      if (!peer || *peer != r->sender || !webrtc) return;
      peer_signal(r->data);
    }
  }

  void send_signal(signal::PeerSignal data) {
    if (!socket || !peer || soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
    const std::string text = signal::write_client_message({*peer, std::move(data)});
    soup_websocket_connection_send_text(socket, text.c_str());
  }

  void peer_gone() {
    std::lock_guard lock(mutex);
    peer_events.push_back(false);
  }

  // ---- the peer connection ----

  void start_peer_connection() {
    pipeline = gst_pipeline_new(nullptr);
    webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!pipeline || !webrtc) {
      finish({std::string("GStreamer element 'webrtcbin' is missing; install gstreamer1.0-plugins-bad and "
                          "gstreamer1.0-nice"),
              false});
      return;
    }
    gst_bin_add(GST_BIN(pipeline), webrtc);
    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    if (ice.stun_server) g_object_set(webrtc, "stun-server", ice.stun_server->c_str(), nullptr);
    for (const std::string& uri : ice.turn_servers) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(webrtc, "add-turn-server", uri.c_str(), &ok);
    }
    if (options.loopback_only) {
      GstWebRTCICE* agent = nullptr;
      g_object_get(webrtc, "ice-agent", &agent, nullptr);
      if (agent) {
        gboolean ok = FALSE;
        g_signal_emit_by_name(agent, "add-local-ip-address", "127.0.0.1", &ok);
        g_object_set(agent, "ice-tcp", FALSE, nullptr);
        gst_object_unref(agent);
      }
    }
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(&Impl::on_ice_candidate), this);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    // Both channels are negotiated (same ids on both sides) and made before the offer.
    make_channel(0, "qn-reliable",
                 gst_structure_new("options", "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, 0, "ordered",
                                   G_TYPE_BOOLEAN, TRUE, nullptr));
    make_channel(1, "qn-unreliable",
                 gst_structure_new("options", "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, 1, "ordered",
                                   G_TYPE_BOOLEAN, FALSE, "max-retransmits", G_TYPE_INT, 0, nullptr));
    if (offerer) {
      GstPromise* p = gst_promise_new_with_change_func(&Impl::on_offer_created, this, nullptr);
      g_signal_emit_by_name(webrtc, "create-offer", nullptr, p);
    }
  }

  void make_channel(int index, const char* label, GstStructure* options_structure) {
    GstWebRTCDataChannel* ch = nullptr;
    g_signal_emit_by_name(webrtc, "create-data-channel", label, options_structure, &ch);
    gst_structure_free(options_structure);
    if (!ch) {
      finish({std::string("could not create the data channels of the peer ziva"), false});
      return;
    }
    g_signal_connect(ch, "on-open", G_CALLBACK(index == 0 ? &Impl::on_open<0> : &Impl::on_open<1>), this);
    g_signal_connect(ch, "on-close", G_CALLBACK(&Impl::on_close), this);
    g_signal_connect(ch, "on-message-data",
                     G_CALLBACK(index == 0 ? &Impl::on_message<0> : &Impl::on_message<1>), this);
    std::lock_guard lock(mutex);
    channels[index] = ch;  // the reference from create-data-channel
  }

  template <int I>
  static void on_open(GstWebRTCDataChannel*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    self->open[I] = true;
    // Connected only once both are open: the first reliable Hello must have a channel.
    if (self->open[0] && self->open[1] && !self->peer_up) {
      self->peer_up = true;
      self->peer_events.push_back(true);
    }
  }

  static void on_close(GstWebRTCDataChannel*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    if (self->peer_up) self->peer_events.push_back(false);
  }

  template <int I>
  static void on_message(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!bytes) return;
    gsize size = 0;
    const auto* p = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
    if (size > wire::MAX_PACKET || size == 0) return;  // refused before copying
    std::lock_guard lock(self->mutex);
    const size_t limit = self->options.receive_limit;
    if (self->queued[I] + size > limit) {
      if (I == 0 && !self->overflow)
        self->overflow = "peer sent more than " + std::to_string(limit) + " bytes that were not read";
      return;
    }
    self->queued[I] += size;
    self->received[I].emplace_back(p, p + size);
  }

  static void on_ice_candidate(GstElement*, guint, gchar* candidate, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string text = candidate ? candidate : "";
    self->post([self, text = std::move(text)] { self->send_signal(signal::IceCandidate{text}); });
  }

  static void on_offer_created(GstPromise* promise, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->described(promise, "offer", GST_WEBRTC_SDP_TYPE_OFFER);
  }

  static void on_answer_created(GstPromise* promise, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->described(promise, "answer", GST_WEBRTC_SDP_TYPE_ANSWER);
  }

  // A created offer or answer becomes the local description and goes to the peer.
  void described(GstPromise* promise, const char* field, GstWebRTCSDPType type) {
    GstWebRTCSessionDescription* desc = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
      const GstStructure* reply = gst_promise_get_reply(promise);
      if (reply) gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    }
    gst_promise_unref(promise);
    if (!desc) return;
    GstElement* element = webrtc;
    g_signal_emit_by_name(element, "set-local-description", desc, nullptr);
    gchar* sdp = gst_sdp_message_as_text(desc->sdp);
    std::string text = sdp ? sdp : "";
    g_free(sdp);
    gst_webrtc_session_description_free(desc);
    post([this, text = std::move(text), type] {
      if (type == GST_WEBRTC_SDP_TYPE_OFFER) send_signal(signal::Offer{text});
      else send_signal(signal::Answer{text});
    });
  }

  void peer_signal(const signal::PeerSignal& s) {
    if (auto* c = std::get_if<signal::IceCandidate>(&s)) {
      if (c->candidate.empty()) return;
      g_signal_emit_by_name(webrtc, "add-ice-candidate", 0u, c->candidate.c_str());
      return;
    }
    const bool is_offer = std::get_if<signal::Offer>(&s) != nullptr;
    if (is_offer == offerer) return;  // an offer to the offerer, an answer to the answerer
    const std::string& text = is_offer ? std::get<signal::Offer>(s).sdp : std::get<signal::Answer>(s).sdp;
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK || !sdp) return;
    GstWebRTCSessionDescription* desc =
        gst_webrtc_session_description_new(is_offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    g_signal_emit_by_name(webrtc, "set-remote-description", desc, nullptr);
    gst_webrtc_session_description_free(desc);
    if (is_offer) {
      GstPromise* p = gst_promise_new_with_change_func(&Impl::on_answer_created, this, nullptr);
      g_signal_emit_by_name(webrtc, "create-answer", nullptr, p);
    }
  }

  // On the network thread, after the loop stopped: nothing here waits on the network.
  void shut_down() {
    stopping = true;
    if (cancel) g_cancellable_cancel(cancel);
    if (socket) {
      g_signal_handlers_disconnect_by_data(socket, this);
      if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
      g_clear_object(&socket);
    }
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      std::lock_guard lock(mutex);
      for (auto*& ch : channels) {
        if (ch) {
          g_signal_handlers_disconnect_by_data(ch, this);
          g_object_unref(ch);
          ch = nullptr;
        }
      }
    }
    if (pipeline) gst_object_unref(pipeline);
    pipeline = webrtc = nullptr;
    g_clear_object(&upgrade);
    if (session) soup_session_abort(session);
    g_clear_object(&session);
    g_clear_object(&cancel);
    // Let what was posted or cancelled run its course and free its data.
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  // ---- the game thread ----

  void fail_now(std::string text) {
    if (state.kind == ZivaState::Kind::Connecting || state.kind == ZivaState::Kind::Connected)
      state = ZivaState::failed(std::move(text));
  }

  void stop_thread() {
    if (!thread.joinable()) return;
    post([this] {
      stopping = true;
      finish({});
    });
    thread.join();
  }
};

MatchboxTransport::MatchboxTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MatchboxTransport::MatchboxTransport(MatchboxTransport&&) noexcept = default;
MatchboxTransport& MatchboxTransport::operator=(MatchboxTransport&&) noexcept = default;

MatchboxTransport::~MatchboxTransport() {
  if (!impl_) return;
  impl_->stop_thread();
  if (impl_->loop) g_main_loop_unref(impl_->loop);
  if (impl_->context) g_main_context_unref(impl_->context);
}

MatchboxTransport MatchboxTransport::connect(std::string room_url, std::optional<ice::IceConfig> ice,
                                             Options options) {
  auto impl = std::make_unique<Impl>();
  impl->room_url = std::move(room_url);
  impl->ice = webrtc_ice(ice.value_or(ice::IceConfig::default_config()));
  impl->options = std::move(options);
  impl->state = {ZivaState::Kind::Connecting, {}};
  impl->stage_since = impl->now();

  init_gstreamer();
  if (auto missing = missing_element()) {
    impl->state = ZivaState::failed("GStreamer element '" + *missing +
                                    "' is missing; install gstreamer1.0-plugins-bad and gstreamer1.0-nice");
    impl->stage = 4;
    return MatchboxTransport(std::move(impl));
  }
  impl->context = g_main_context_new();
  impl->loop = g_main_loop_new(impl->context, FALSE);
  try {
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->thread_main(); });
  } catch (const std::system_error& e) {
    impl->state = ZivaState::failed(std::string("could not start network thread: ") + e.what());
    impl->stage = 4;
  }
  return MatchboxTransport(std::move(impl));
}

void MatchboxTransport::recv(transport::PacketList& into) {
  Impl& s = *impl_;
  // 1. The network thread's end.
  if (s.thread.joinable() && s.finished) {
    s.thread.join();
    LoopEnd end;
    {
      std::lock_guard lock(s.mutex);
      end = s.end;
    }
    if (end.room_full) {
      if (s.state.kind == ZivaState::Kind::Connecting || s.state.kind == ZivaState::Kind::Connected)
        s.state = {ZivaState::Kind::RoomFull, {}};
    } else {
      s.fail_now(end.text.value_or("signalling loop ended"));
    }
  }
  // 2. The peer.
  std::deque<bool> events;
  std::optional<std::string> overflow;
  Progress progress;
  {
    std::lock_guard lock(s.mutex);
    events.swap(s.peer_events);
    overflow = s.overflow;
    progress = s.progress;
  }
  for (const bool up : events) {
    const bool live = s.state.kind == ZivaState::Kind::Connecting || s.state.kind == ZivaState::Kind::Connected;
    if (!live) break;
    if (up && !s.peer_known) {
      s.peer_known = true;
      s.state = {ZivaState::Kind::Connected, {}};
    } else if (!up && s.peer_known) {
      s.state = {ZivaState::Kind::PeerLeft, {}};
    }
  }
  if (overflow) s.fail_now(*overflow);
  // 3. The stage, and 4. its time-outs.
  const uint64_t now = s.now();
  const uint8_t stage = stage_of(s.state, s.peer_known, progress);
  if (stage != s.stage) {
    s.stage = stage;
    s.stage_since = now;
  } else {
    const uint64_t e = now - s.stage_since;
    std::optional<std::string> timeout;
    if (stage == 2 && e >= s.options.ice_timeout_ms) timeout = ice_timeout_text(s.options.ice_timeout_ms / 1000);
    if (stage == 0 && e >= s.options.join_timeout_ms)
      timeout = join_timeout_text(s.room_url, s.options.join_timeout_ms / 1000);
    if (timeout) {
      s.stop_thread();
      s.fail_now(std::move(*timeout));
      s.stage = 4;
      s.stage_since = now;
    }
  }
  // 5. The packets, from the peer only.
  std::lock_guard lock(s.mutex);
  for (int c = 0; c < 2; ++c) {
    for (const qn_util::Bytes& b : s.received[c])
      if (s.peer_known) into.push(static_cast<Channel>(c), b);
    s.received[c].clear();
    s.queued[c] = 0;
  }
}

qn_util::Result<void, TransportError> MatchboxTransport::send(Channel channel, qn_util::ByteView bytes) {
  Impl& s = *impl_;
  if (s.state.kind != ZivaState::Kind::Connecting && s.state.kind != ZivaState::Kind::Connected)
    return qn_util::err(TransportError{TransportError::Kind::Closed, {}});
  if (!s.peer_known) return qn_util::err(TransportError{TransportError::Kind::NotConnected, {}});
  GstWebRTCDataChannel* ch = nullptr;
  {
    std::lock_guard lock(s.mutex);
    ch = s.channels[static_cast<int>(channel)];
    if (ch) g_object_ref(ch);
  }
  if (!ch) return qn_util::err(TransportError{TransportError::Kind::Other, "the data channel is gone"});
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  const gboolean ok = gst_webrtc_data_channel_send_data_full(ch, data, &error);
  g_bytes_unref(data);
  g_object_unref(ch);
  if (ok) return {};
  std::string text = error_text(error);
  g_clear_error(&error);
  return qn_util::err(TransportError{TransportError::Kind::Other, std::move(text)});
}

ZivaState MatchboxTransport::state() { return impl_->state; }
uint8_t MatchboxTransport::stage() const { return impl_->stage; }

Progress MatchboxTransport::progress() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->progress;
}

void MatchboxTransport::run_on_network_thread(std::function<void()> fn) {
  if (impl_->context && impl_->thread.joinable()) impl_->post(std::move(fn));
}

}  // namespace qn_net::matchbox
