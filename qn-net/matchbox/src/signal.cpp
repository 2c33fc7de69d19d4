// The signalling messages. Every frame comes from the network, so the reader is strict about
// what it accepts and quiet about the rest: a frame of unknown shape is ignored, never an
// error that would end the connection.

#include "qn_net/matchbox.hpp"
#include "qn_util/json.hpp"

namespace qn_net::matchbox::signal {

namespace json = qn_util::json;

namespace {

// The one member of an object of exactly one member, as (key, value).
const json::Member* single(const json::Value& v) {
  if (v.kind() != json::Value::Kind::Object || v.members().size() != 1) return nullptr;
  return &v.members()[0];
}

std::optional<std::string> id_of(const json::Value& v) {
  if (v.kind() != json::Value::Kind::String) return std::nullopt;
  const std::string& id = v.text();
  if (id.empty() || id.size() > MAX_ID) return std::nullopt;
  return id;
}

std::optional<PeerSignal> read_peer_signal(const json::Value& v) {
  const json::Member* m = single(v);
  if (!m || m->value.kind() != json::Value::Kind::String) return std::nullopt;
  const std::string& text = m->value.text();
  if (m->key == "Offer") return Offer{text};
  if (m->key == "Answer") return Answer{text};
  if (m->key == "IceCandidate") return IceCandidate{text};
  return std::nullopt;
}

void write_peer_signal(json::Writer& w, const PeerSignal& s) {
  w.begin_object();
  if (auto* o = std::get_if<Offer>(&s)) {
    w.key("Offer");
    w.string_value(o->sdp);
  } else if (auto* a = std::get_if<Answer>(&s)) {
    w.key("Answer");
    w.string_value(a->sdp);
  } else {
    w.key("IceCandidate");
    w.string_value(std::get<IceCandidate>(s).candidate);
  }
  w.end_object();
}

// {"Signal": {"<party>": id, "data": signal}} with exactly those two members.
std::optional<std::pair<std::string, PeerSignal>> read_signal(const json::Value& v, std::string_view party) {
  if (v.kind() != json::Value::Kind::Object || v.members().size() != 2) return std::nullopt;
  const json::Value* who = v.find(party);
  const json::Value* data = v.find("data");
  if (!who || !data) return std::nullopt;
  auto id = id_of(*who);
  auto s = read_peer_signal(*data);
  if (!id || !s) return std::nullopt;
  return std::pair{std::move(*id), std::move(*s)};
}

std::string write_signal(std::string_view party, std::string_view id, const PeerSignal& data) {
  json::Writer w;
  w.begin_object();
  w.key("Signal");
  w.begin_object();
  w.key(party);
  w.string_value(id);
  w.key("data");
  write_peer_signal(w, data);
  w.end_object();
  w.end_object();
  return w.take();
}

}  // namespace

std::optional<ServerMessage> read_server_message(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  const json::Member* m = single(*v);
  if (!m) return std::nullopt;
  if (m->key == "Signal") {
    auto s = read_signal(m->value, "sender");
    if (!s) return std::nullopt;
    return Relayed{std::move(s->first), std::move(s->second)};
  }
  auto id = id_of(m->value);
  if (!id) return std::nullopt;
  if (m->key == "IdAssigned") return IdAssigned{std::move(*id)};
  if (m->key == "NewPeer") return NewPeer{std::move(*id)};
  if (m->key == "PeerLeft") return PeerLeft{std::move(*id)};
  return std::nullopt;
}

std::string write_server_message(const ServerMessage& message) {
  if (auto* r = std::get_if<Relayed>(&message)) return write_signal("sender", r->sender, r->data);
  json::Writer w;
  w.begin_object();
  if (auto* a = std::get_if<IdAssigned>(&message)) {
    w.key("IdAssigned");
    w.string_value(a->id);
  } else if (auto* n = std::get_if<NewPeer>(&message)) {
    w.key("NewPeer");
    w.string_value(n->id);
  } else {
    w.key("PeerLeft");
    w.string_value(std::get<PeerLeft>(message).id);
  }
  w.end_object();
  return w.take();
}

std::optional<Outgoing> read_client_message(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  const json::Member* m = single(*v);
  if (!m || m->key != "Signal") return std::nullopt;
  auto s = read_signal(m->value, "receiver");
  if (!s) return std::nullopt;
  return Outgoing{std::move(s->first), std::move(s->second)};
}

std::string write_client_message(const Outgoing& message) {
  return write_signal("receiver", message.receiver, message.data);
}

}  // namespace qn_net::matchbox::signal
