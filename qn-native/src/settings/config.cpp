#include "qn_native/settings/config.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <concepts>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <type_traits>
#include <vector>

#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_util/fs.hpp"
#include "qn_util/json.hpp"
#include "qn_util/text.hpp"

namespace qn_native::config {

namespace json = qn_util::json;
namespace fs = std::filesystem;

namespace {

// Settings files are small; anything near this is not one, and is not read whole.
constexpr size_t MAX_SETTINGS_BYTES = 4u << 20;

constexpr std::array<std::string_view, 2> NET_MODE_NAMES = {"rollback", "lockstep"};

// The settings are one object at every level: the readers below also take the array form
// of a record, which a settings file never uses.
bool is_object(const json::Value& v) { return v.kind() == json::Value::Kind::Object; }

// A key twice anywhere, inside values the readers skip included: the second one found.
std::optional<json::Error> repeated_key(const json::Value& v) {
  if (v.kind() == json::Value::Kind::Array) {
    for (const json::Value& item : v.items())
      if (auto e = repeated_key(item)) return e;
    return std::nullopt;
  }
  if (!is_object(v)) return std::nullopt;
  // Sorted, so a hostile file with a huge object costs n log n, not n squared.
  std::vector<const json::Member*> keys;
  keys.reserve(v.members().size());
  for (const json::Member& m : v.members()) {
    if (auto e = repeated_key(m.value)) return e;
    keys.push_back(&m);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  const auto twice = std::adjacent_find(keys.begin(), keys.end(),
                                        [](const json::Member* a, const json::Member* b) { return a->key == b->key; });
  if (twice == keys.end()) return std::nullopt;
  return json::Error::duplicate_field((*(twice + 1))->key_pos, (*twice)->key);
}

qn_util::Result<NetMode, json::Error> read_net_mode(const json::Value& v) {
  if (v.kind() != json::Value::Kind::String) return qn_util::err(json::Error::invalid_type(v, "rollback or lockstep"));
  if (auto mode = parse_net_mode(v.text())) return *mode;
  return qn_util::err(json::Error::unknown_variant(v.pos(), v.text(), NET_MODE_NAMES));
}

// The walks of the settings records' field lists (NativeConfig::visit): the keys, reading
// and writing. A record with a field list of its own is an object of its keys; the bindings
// and the enhancement groups have forms of their own.

struct KeyList {
  std::vector<std::string_view> keys;
  template <class T>
  void value(const char* name, const T&) { keys.emplace_back(name); }
  template <class T>
  void optional(const char* name, const T&) { keys.emplace_back(name); }
  template <class T>
  void record(const char* name, const T&) { keys.emplace_back(name); }
};

template <class T>
concept Listed = requires(KeyList& k, const T& t) { T::visit(k, t); };

template <class T>
constexpr bool is_bindings = std::is_same_v<T, KeyBindings> || std::is_same_v<T, GamepadBindings>;

// A listed record's keys in file order, the order its readers and writers go in.
template <Listed T>
std::span<const std::string_view> keys_of() {
  static const std::vector<std::string_view> keys = [] {
    KeyList k;
    const T record{};
    T::visit(k, record);
    return std::move(k.keys);
  }();
  return keys;
}

// A value that is no listed record.
template <class T>
qn_util::Result<T, json::Error> read_as(const json::Value& v) {
  if constexpr (std::is_same_v<T, NetMode>) {
    return read_net_mode(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return json::read_bool(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return json::read_string(v);
  } else if constexpr (std::is_integral_v<T>) {
    return json::read_int<T>(v);
  } else if constexpr (is_bindings<T>) {
    auto map = read_binding_map(v);
    if (!map) return qn_util::err(std::move(map.error()));
    return T{std::move(*map)};
  } else {
    return T::read_json(v);
  }
}

template <class T>
qn_util::Result<T, json::Error> read_object(const json::Value& v, const std::string& what);

class FieldReader {
 public:
  explicit FieldReader(json::Fields& f) : f_(f) {}

  template <class T>
  void value(const char*, T& x) {
    f_.read(next_++, x, read_as<T>);
  }
  template <class T>
  void optional(const char*, std::optional<T>& x) {
    f_.read(next_++, x, [](const json::Value& v) -> qn_util::Result<std::optional<T>, json::Error> {
      if (v.is_null()) return std::optional<T>{};
      auto r = read_as<T>(v);
      if (!r) return qn_util::err(std::move(r.error()));
      return std::optional<T>{std::move(*r)};
    });
  }
  template <class T>
  void record(const char* name, T& x) {
    if constexpr (Listed<T>)
      f_.read(next_++, x, [name](const json::Value& v) { return read_object<T>(v, "the " + std::string(name) + " object"); });
    else
      value(name, x);
  }

 private:
  json::Fields& f_;
  size_t next_ = 0;  // the field's place in keys_of
};

// `what` names the record in the refusal of a value that is no object ("the netplay object").
template <class T>
qn_util::Result<T, json::Error> read_object(const json::Value& v, const std::string& what) {
  if (!is_object(v)) return qn_util::err(json::Error::invalid_type(v, what));
  T out;
  json::Fields f(v, what, keys_of<T>());
  FieldReader reader(f);
  T::visit(reader, out);
  return f.finish(std::move(out));
}

class FieldWriter {
 public:
  explicit FieldWriter(json::Writer& w) : w_(w) {}

  template <class T>
  void value(const char* name, const T& x) {
    w_.key(name);
    put(x);
  }
  template <class T>
  void optional(const char* name, const std::optional<T>& x) {
    w_.key(name);
    if (x) put(*x);
    else w_.null_value();
  }
  template <class T>
  void record(const char* name, const T& x) {
    value(name, x);
  }

  // A value without its key: the settings file itself is the record's object.
  template <class T>
  void put(const T& x) {
    if constexpr (Listed<T>) {
      w_.begin_object();
      T::visit(*this, x);
      w_.end_object();
    } else if constexpr (std::is_same_v<T, NetMode>) {
      w_.string_value(net_mode_name(x));
    } else if constexpr (std::is_same_v<T, bool>) {
      w_.bool_value(x);
    } else if constexpr (std::is_same_v<T, std::string>) {
      w_.string_value(x);
    } else if constexpr (std::is_unsigned_v<T>) {
      w_.uint_value(x);
    } else if constexpr (is_bindings<T>) {
      write_binding_map(w_, x.map);
    } else {
      x.write_json(w_);
    }
  }

 private:
  json::Writer& w_;
};

// The keys from the file's top down to the value or the key at `pos` ("netplay.ice_credential",
// "keys.map.KeyZ"); false when no key of the file is there.
bool path_to(const json::Value& v, json::Pos pos, std::vector<std::string>& path) {
  if (v.kind() == json::Value::Kind::Array) {
    for (size_t i = 0; i < v.items().size(); ++i) {
      path.push_back("[" + std::to_string(i) + "]");
      if (v.items()[i].pos() == pos || path_to(v.items()[i], pos, path)) return true;
      path.pop_back();
    }
  } else if (is_object(v)) {
    for (const json::Member& m : v.members()) {
      path.push_back(m.key);
      if (m.key_pos == pos || m.value.pos() == pos || path_to(m.value, pos, path)) return true;
      path.pop_back();
    }
  }
  return false;
}

std::string key_path(const json::Value& root, json::Pos pos) {
  std::vector<std::string> path;
  if (!path_to(root, pos, path)) return {};
  std::string out;
  for (const std::string& key : path) {
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '[' ||
             c == ']';
    });
    if (!out.empty() && key.front() != '[') out += '.';
    out += plain ? key : qn_util::text::quoted(key);
  }
  return out;
}

const char* kind_name(const json::Value* v) {
  if (!v) return "something else";
  switch (v->kind()) {
    case json::Value::Kind::Null: return "null";
    case json::Value::Kind::Bool: return "a boolean";
    case json::Value::Kind::Unsigned:
    case json::Value::Kind::Signed: return "an integer";
    case json::Value::Kind::Float: return "a fraction";
    case json::Value::Kind::String: return "a string";
    case json::Value::Kind::Array: return "an array";
    case json::Value::Kind::Object: return "an object";
  }
  return "something else";
}

const json::Value* value_at(const json::Value& v, json::Pos pos) {
  if (v.pos() == pos) return &v;
  if (v.kind() == json::Value::Kind::Array) {
    for (const json::Value& item : v.items())
      if (const json::Value* found = value_at(item, pos)) return found;
  } else if (is_object(v)) {
    for (const json::Member& m : v.members())
      if (const json::Value* found = value_at(m.value, pos)) return found;
  }
  return nullptr;
}

// "an integer from 0 to 255" for the reader's "u8", and the like.
std::string expected_text(std::string_view expected) {
  static constexpr std::pair<std::string_view, std::string_view> NAMES[] = {
      {"u8", "an integer from 0 to 255"},
      {"u16", "an integer from 0 to 65535"},
      {"u32", "an integer from 0 to 4294967295"},
      {"u64", "an integer from 0 to 18446744073709551615"},
      {"i8", "an integer from -128 to 127"},
      {"i16", "an integer from -32768 to 32767"},
      {"i32", "an integer from -2147483648 to 2147483647"},
      {"i64", "a 64-bit integer"},
      {"f32", "a number"},
      {"f64", "a number"},
      {"a finite f32", "a number of a 32-bit float's range"},
      {"a finite f64", "a number of a 64-bit float's range"},
  };
  for (const auto& [name, text] : NAMES)
    if (expected == name) return std::string(text);
  if (expected.starts_with("struct ")) return "an object";
  return std::string(expected);
}

// The settings reader's own sentence for a fault: the key, what it expects and where, never
// the value found. Any key may hold a secret (the TURN credential, or one typed into the
// wrong key), and the JSON reader's own sentence quotes what it found.
std::string settings_fault(const json::Value& root, const json::Error& e) {
  using Kind = json::Error::Kind;
  std::string key = key_path(root, e.pos);
  const std::string where = " at line " + std::to_string(e.pos.line) + " column " + std::to_string(e.pos.column);
  // The path between backticks: the mask, which hides what follows a secret key's ":" in any
  // text, leaves the sentence after "netplay.ice_credential" alone.
  const std::string subject = key.empty() ? std::string("the settings") : "key `" + key + "`";
  switch (e.kind) {
    case Kind::InvalidType:
      return subject + ": expected " + expected_text(e.expected) + ", found " + kind_name(value_at(root, e.pos)) +
             where;
    case Kind::InvalidValue:
    case Kind::InvalidLength:
      return subject + ": expected " + expected_text(e.expected) + where;
    case Kind::UnknownVariant:
      return subject + ": expected one of " + e.expected + where;
    case Kind::DuplicateField:
      return subject + " is given twice" + where;
    case Kind::MissingField:
      return subject + ": missing its key `" + e.text + "`" + where;
    case Kind::NoVariant:
      return subject + ": not a value it takes" + where;
    default:
      return e.message();  // syntax: what is wrong and where, nothing of the text
  }
}

// `theirs` with the changes from `base` to `mine` put on top, key by key at every level.
void write_merged(json::Writer& w, const json::Value& theirs, const json::Value& base, const json::Value& mine) {
  if (mine == base) return json::write_value(w, theirs);
  if (!is_object(theirs) || !is_object(base) || !is_object(mine)) return json::write_value(w, mine);
  w.begin_object();
  auto member = [&](std::string_view key, const json::Value* t) {
    const json::Value* b = base.find(key);
    const json::Value* m = mine.find(key);
    const bool unchanged = m && b ? *m == *b : m == b;
    if (unchanged && t) {
      w.key(key);
      json::write_value(w, *t);
    } else if (!unchanged && m) {  // changed or added by this session; a key it removed stays out
      w.key(key);
      if (t && b) write_merged(w, *t, *b, *m);
      else json::write_value(w, *m);
    }
  };
  for (const json::Member& t : theirs.members()) member(t.key, &t.value);
  for (const json::Member& m : mine.members())
    if (!theirs.find(m.key)) member(m.key, nullptr);
  w.end_object();
}

}  // namespace

std::optional<NetMode> parse_net_mode(std::string_view text) {
  if (text == NET_MODE_NAMES[0]) return NetMode::Rollback;
  if (text == NET_MODE_NAMES[1]) return NetMode::Lockstep;
  return std::nullopt;
}

const char* net_mode_name(NetMode mode) { return mode == NetMode::Lockstep ? "lockstep" : "rollback"; }

std::string default_signal_url() { return "ws://127.0.0.1:3536"; }
std::string default_scale_mode() { return "fit"; }
std::string default_widescreen() { return "off"; }
std::string default_gpu_backend() { return "auto"; }

qn_util::Result<NativeConfig, qn_util::Error> NativeConfig::parse(qn_util::ByteView bytes) {
  auto value = json::parse(bytes);
  if (!value) return qn_util::err(qn_util::Error{value.error().message()});
  if (auto twice = repeated_key(*value)) return qn_util::err(qn_util::Error{settings_fault(*value, *twice)});
  auto config = read_object<NativeConfig>(*value, "the settings object");
  if (!config) return qn_util::err(qn_util::Error{settings_fault(*value, config.error())});
  return std::move(*config);
}

qn_util::Result<NativeConfig, qn_util::Error> NativeConfig::with_changes(const NativeConfig& from,
                                                                         const NativeConfig& to) const {
  auto theirs = to_json(), base = from.to_json(), mine = to.to_json();
  for (auto* text : {&theirs, &base, &mine})
    if (!*text) return qn_util::err(std::move(text->error()));
  auto t = json::parse(*theirs), b = json::parse(*base), m = json::parse(*mine);
  if (!t || !b || !m) return qn_util::err(qn_util::Error{"encode config: the settings do not read back"});
  json::Writer w(false);
  write_merged(w, *t, *b, *m);
  return parse(qn_util::as_bytes(w.text()));
}

std::optional<NativeConfig> NativeConfig::from_json(qn_util::ByteView bytes) {
  auto config = parse(bytes);
  if (!config) return std::nullopt;
  return std::move(*config);
}

qn_util::Result<std::string, qn_util::Error> NativeConfig::to_json() const {
  json::Writer w(true);
  FieldWriter(w).put(*this);
  if (!w.ok()) return qn_util::err(qn_util::Error{"encode config: a text that is not UTF-8 cannot be written"});
  return w.take();
}

NativeConfig NativeConfig::load() { return load_from(data_dir() / SETTINGS_FILE_NAME); }

NativeConfig NativeConfig::load_from(const fs::path& path) { return read_config_file(path).config; }

LoadedConfig read_config_file(const fs::path& path) {
  using Outcome = LoadedConfig::Outcome;
  // Nothing there is a first run; anything else that stops the read is a refusal.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  auto bytes = qn_util::read_file(path, MAX_SETTINGS_BYTES);
  if (!bytes) return {NativeConfig{}, Outcome::Unreadable, bytes.error().message()};
  auto config = NativeConfig::parse(*bytes);
  if (!config) return {NativeConfig{}, Outcome::Malformed, std::move(config.error().text)};
  return {std::move(*config), Outcome::Read, {}};
}

qn_util::Result<qn_util::Status, qn_util::Error> NativeConfig::save() const {
  return save_to(data_dir() / SETTINGS_FILE_NAME);
}

qn_util::Result<qn_util::Status, qn_util::Error> NativeConfig::save_to(const fs::path& path) const {
  const fs::path dir = path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return qn_util::err(qn_util::Error{"create " + app::shown(dir) + ": " + ec.message()});
  }
  auto text = to_json();
  if (!text) return qn_util::err(std::move(text.error()));
  // Owner-only, also when replacing a file that others could read: it may hold the TURN
  // credential.
  auto written = diag::write_file(path, qn_util::as_bytes(*text), 0600);
  if (!written) return qn_util::err(qn_util::with_context("write " + app::shown(path) + ": ", written.error()));
  return qn_util::Status{};
}

fs::path data_dir(const EnvGetter& env) {
  auto usable = [&](const char* name) -> std::optional<std::string> {
    auto value = env(name);
    if (!value || value->empty() || !qn_util::text::is_utf8(*value)) return std::nullopt;
    return value;
  };
  if (auto xdg = usable("XDG_DATA_HOME")) return fs::path(*xdg) / "qnrs";
  if (auto home = usable("HOME")) return fs::path(*home) / ".local" / "share" / "qnrs";
  return ".qnrs-data";
}

}  // namespace qn_native::config
