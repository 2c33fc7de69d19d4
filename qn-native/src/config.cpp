/*
 * Reads, writes and merges the native front end's settings as JSON. NativeConfig::parse runs the
 * JSON parser, refuses any repeated key, then maps the top object onto NativeConfig through
 * json::Fields using the key table CONFIG_KEYS; to_json writes the same keys back in the same
 * order. Any reader fault is turned by settings_fault into a sentence that names the key path and
 * position but never the value. with_changes does a three-way merge of encoded settings so another
 * session's edits survive this one's. read_config_file and save_to handle the file on disk, whose
 * default place comes from data_dir.
 */
#include "qn_native/config.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "qn_native/diag.hpp"
#include "qn_native/shown.hpp"
#include "qn_util/fs.hpp"
#include "qn_util/json.hpp"
#include "qn_util/text.hpp"

namespace qn_native::config {

namespace json = qn_util::json;
namespace fs = std::filesystem;

namespace {

// Settings files are small; anything near this is not one, and is not read whole.
constexpr size_t MAX_SETTINGS_BYTES = 4u << 20;

// A key's position in this table is the field index that read_config passes to f.read and that
// to_json passes to key(). A new setting needs the array count raised, plus a read and a write at
// the same index, or the two sides stop agreeing.
constexpr std::array<std::string_view, 32> CONFIG_KEYS = {
    "rom_path",           "data_dir_override",        "audio_rate",
    "integer_scaling",    "aspect_correction",        "pause_on_focus_loss",
    "fast_forward_multiplier", "audio_buffer_frames", "keys",
    "gamepad",            "widescreen",               "widescreen_fill_left_clip",
    "widescreen_fill_right_clip", "widescreen_margin_sprites", "widescreen_gameplay",
    "hd_pack",            "hd_scale",                 "hd_record",
    "coop_local",         "gamepad_p2_index",         "keys_p2",
    "gamepad_p2",         "netplay",                  "window_scale",
    "fullscreen",         "scale_mode",               "discord_presence",
    "enhancements",       "display_enh",              "gpu_backend",
    "gamepads_enabled",   "allow_opposing_directions"};

// Same index rule as CONFIG_KEYS, shared by read_netplay and write_netplay.
constexpr std::array<std::string_view, 7> NETPLAY_KEYS = {
    "mode", "signal_url", "input_delay", "stall_timeout_ms", "ice_url", "ice_username", "ice_credential"};

// Order matters: parse_net_mode maps index 0 to Rollback and index 1 to Lockstep, and the whole
// list is shown in the unknown-variant error.
constexpr std::array<std::string_view, 2> NET_MODE_NAMES = {"rollback", "lockstep"};

// The settings are one object at every level: the readers below also take the array form
// of a record, which a settings file never uses.
bool is_object(const json::Value& v) { return v.kind() == json::Value::Kind::Object; }

// A key twice anywhere, inside values the readers skip included: the second one found.
std::optional<json::Error> repeated_key(const json::Value& v) {
  // Arrays have no keys of their own, but objects inside them are still checked.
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
    // Children are checked first, so a repeat nested deeper is reported before one at this level.
    if (auto e = repeated_key(m.value)) return e;
    keys.push_back(&m);
  }
  // stable_sort keeps equal keys in file order, so the second pointer of the pair found below is
  // the later occurrence. For {"a":1,"b":2,"a":3} the error points at the third member's key_pos
  // and names "a"; with several repeated keys, the one first in sorted order is reported.
  std::stable_sort(keys.begin(), keys.end(), [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  const auto twice = std::adjacent_find(keys.begin(), keys.end(),
                                        [](const json::Member* a, const json::Member* b) { return a->key == b->key; });
  if (twice == keys.end()) return std::nullopt;
  return json::Error::duplicate_field((*(twice + 1))->key_pos, (*twice)->key);
}

template <class T, class Reader>
auto optional_reader(Reader reader) {
  // JSON null gives an empty optional without calling the wrapped reader; any other value must
  // pass that reader, and its error is handed on unchanged.
  return [reader](const json::Value& v) -> qn_util::Result<std::optional<T>, json::Error> {
    if (v.is_null()) return std::optional<T>{};
    auto r = reader(v);
    if (!r) return qn_util::err(std::move(r.error()));
    return std::optional<T>{std::move(*r)};
  };
}

qn_util::Result<NetMode, json::Error> read_net_mode(const json::Value& v) {
  // Non-strings fail as a type error; strings outside NET_MODE_NAMES fail as an unknown variant
  // that lists both names.
  if (v.kind() != json::Value::Kind::String) return qn_util::err(json::Error::invalid_type(v, "rollback or lockstep"));
  if (auto mode = parse_net_mode(v.text())) return *mode;
  return qn_util::err(json::Error::unknown_variant(v.pos(), v.text(), NET_MODE_NAMES));
}

template <class Bindings>
qn_util::Result<Bindings, json::Error> read_bindings(const json::Value& v) {
  // Keyboard and gamepad bindings share the map reader; the template type only decides which
  // wrapper the map goes into.
  auto map = read_binding_map(v);
  if (!map) return qn_util::err(std::move(map.error()));
  return Bindings{std::move(*map)};
}

qn_util::Result<NetplayConfig, json::Error> read_netplay(const json::Value& v) {
  if (!is_object(v)) return qn_util::err(json::Error::invalid_type(v, "the netplay object"));
  NetplayConfig n;
  json::Fields f(v, "struct NetplayConfig", NETPLAY_KEYS);
  const auto opt_text = optional_reader<std::string>(json::read_string);
  // mode is a string in the file but an enum here, so it takes read_net_mode instead of the
  // default reader.
  f.read(0, n.mode, read_net_mode);
  f.read(1, n.signal_url);
  f.read(2, n.input_delay);
  f.read(3, n.stall_timeout_ms);
  f.read(4, n.ice_url, opt_text);
  f.read(5, n.ice_username, opt_text);
  f.read(6, n.ice_credential, opt_text);
  // No f.read result is checked in this function; the outcome comes from finish.
  return f.finish(std::move(n));
}

qn_util::Result<NativeConfig, json::Error> read_config(const json::Value& v) {
  if (!is_object(v)) return qn_util::err(json::Error::invalid_type(v, "the settings object"));
  NativeConfig c;
  json::Fields f(v, "struct NativeConfig", CONFIG_KEYS);
  const auto opt_text = optional_reader<std::string>(json::read_string);
  f.read(0, c.rom_path, opt_text);
  f.read(1, c.data_dir_override, opt_text);
  f.read(2, c.audio_rate);
  f.read(3, c.integer_scaling);
  f.read(4, c.aspect_correction);
  f.read(5, c.pause_on_focus_loss);
  f.read(6, c.fast_forward_multiplier);
  f.read(7, c.audio_buffer_frames);
  f.read(8, c.keys, read_bindings<KeyBindings>);
  f.read(9, c.gamepad, read_bindings<GamepadBindings>);
  f.read(10, c.widescreen);
  f.read(11, c.widescreen_fill_left_clip);
  f.read(12, c.widescreen_fill_right_clip);
  f.read(13, c.widescreen_margin_sprites);
  f.read(14, c.widescreen_gameplay);
  f.read(15, c.hd_pack, opt_text);
  f.read(16, c.hd_scale);
  f.read(17, c.hd_record, opt_text);
  f.read(18, c.coop_local);
  // The second player's pad index, like window_scale below, may be null, which reads as an empty
  // optional.
  f.read(19, c.gamepad_p2_index, optional_reader<uint64_t>(json::read_int<uint64_t>));
  f.read(20, c.keys_p2, read_bindings<KeyBindings>);
  f.read(21, c.gamepad_p2, read_bindings<GamepadBindings>);
  f.read(22, c.netplay, read_netplay);
  f.read(23, c.window_scale, optional_reader<uint32_t>(json::read_int<uint32_t>));
  f.read(24, c.fullscreen);
  f.read(25, c.scale_mode);
  f.read(26, c.discord_presence);
  // The enhancement groups bring their own readers, matched by their write_json calls in to_json.
  f.read(27, c.enhancements, qn_core::enh::Enhancements::read_json);
  f.read(28, c.display_enh, qn_core::enh::display::DisplayEnh::read_json);
  f.read(29, c.gpu_backend);
  f.read(30, c.gamepads_enabled);
  f.read(31, c.allow_opposing_directions);
  return f.finish(std::move(c));
}

// Counterpart of the optional-text reader: an empty optional is written as null, so it reads back
// as empty.
void write_opt_text(json::Writer& w, const std::optional<std::string>& s) {
  if (s) {
    w.string_value(*s);
  } else {
    w.null_value();
  }
}

template <class T>
void write_opt_uint(json::Writer& w, const std::optional<T>& v) {
  if (v) {
    w.uint_value(*v);
  } else {
    w.null_value();
  }
}

// Keys go out in NETPLAY_KEYS order, and mode is written as its name so that read_net_mode takes
// it back.
void write_netplay(json::Writer& w, const NetplayConfig& n) {
  w.begin_object();
  w.key(NETPLAY_KEYS[0]);
  w.string_value(net_mode_name(n.mode));
  w.key(NETPLAY_KEYS[1]);
  w.string_value(n.signal_url);
  w.key(NETPLAY_KEYS[2]);
  w.uint_value(n.input_delay);
  w.key(NETPLAY_KEYS[3]);
  w.uint_value(n.stall_timeout_ms);
  w.key(NETPLAY_KEYS[4]);
  write_opt_text(w, n.ice_url);
  w.key(NETPLAY_KEYS[5]);
  write_opt_text(w, n.ice_username);
  w.key(NETPLAY_KEYS[6]);
  write_opt_text(w, n.ice_credential);
  w.end_object();
}

// The keys from the file's top down to the value or the key at `pos` ("netplay.ice_credential",
// "keys.map.KeyZ"); false when no key of the file is there.
bool path_to(const json::Value& v, json::Pos pos, std::vector<std::string>& path) {
  // Depth-first search. Each step pushes its key, or "[i]" for an array item, and pops it again
  // when pos is not under it, so on success path holds exactly the route. A match on a member's
  // key_pos lets duplicate-key errors, which point at a key, find their path too.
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
    // Keys made only of letters, digits, underscore and brackets are written as they are. Any
    // other key, and an empty one, goes through quoted, so a dot or space inside it cannot be read
    // as a separator.
    const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '[' ||
             c == ']';
    });
    // Array steps attach without a dot: ["hd", "[2]", "x"] becomes "hd[2].x".
    if (!out.empty() && key.front() != '[') out += '.';
    out += plain ? key : qn_util::text::quoted(key);
  }
  return out;
}

const char* kind_name(const json::Value* v) {
  // A null pointer, which happens when value_at finds nothing at the fault's position, reads as
  // "something else".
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
  // Matches only a value's own position, never a key's, unlike path_to.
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
  // Unlisted names pass through unchanged, except names starting with "struct ", which read as "an
  // object".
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
  // An empty path, when the position matches no key (the top-level value itself, for example),
  // makes the message speak of the settings as a whole.
  std::string key = key_path(root, e.pos);
  const std::string where = " at line " + std::to_string(e.pos.line) + " column " + std::to_string(e.pos.column);
  const std::string subject = key.empty() ? std::string("the settings") : "key " + key;
  switch (e.kind) {
    // Only a type fault names what was found, and then only its kind, looked up again in the tree
    // by position.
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
  // Where this session changed nothing, the other side's value wins whole. If any of the three is
  // not an object there is nothing to merge key by key, so this session's value wins.
  if (mine == base) return json::write_value(w, theirs);
  if (!is_object(theirs) || !is_object(base) || !is_object(mine)) return json::write_value(w, mine);
  w.begin_object();
  // Example: base {a:1,b:2}, mine {a:1,b:3}, theirs {a:5,b:2}. Key a is unchanged, so theirs' 5 is
  // kept. Key b changed, so write_merged(2,2,3) writes mine's 3, and the result is {a:5,b:3}.
  auto member = [&](std::string_view key, const json::Value* t) {
    const json::Value* b = base.find(key);
    const json::Value* m = mine.find(key);
    // A key missing from both base and mine counts as unchanged; a key missing from only one of
    // them counts as a change, either added or removed.
    const bool unchanged = m && b ? *m == *b : m == b;
    // An unchanged key that theirs lacks (t is null) was removed on the other side, so it stays
    // out.
    if (unchanged && t) {
      w.key(key);
      json::write_value(w, *t);
    } else if (!unchanged && m) {  // changed or added by this session; a key it removed stays out
      w.key(key);
      // The key existed on both sides before, so the merge goes one level down.
      if (t && b) write_merged(w, *t, *b, *m);
      else json::write_value(w, *m);
    }
  };
  // Theirs' keys come first in theirs' order; keys that only mine has follow in mine's order.
  for (const json::Member& t : theirs.members()) member(t.key, &t.value);
  for (const json::Member& m : mine.members())
    if (!theirs.find(m.key)) member(m.key, nullptr);
  w.end_object();
}

}  // namespace

std::optional<NetMode> parse_net_mode(std::string_view text) {
  // Exact, case-sensitive match only.
  if (text == NET_MODE_NAMES[0]) return NetMode::Rollback;
  if (text == NET_MODE_NAMES[1]) return NetMode::Lockstep;
  return std::nullopt;
}

// Any mode other than Lockstep is named rollback.
const char* net_mode_name(NetMode mode) { return mode == NetMode::Lockstep ? "lockstep" : "rollback"; }

std::string default_signal_url() { return "ws://127.0.0.1:3536"; }
std::string default_scale_mode() { return "fit"; }
std::string default_widescreen() { return "off"; }
std::string default_gpu_backend() { return "auto"; }

qn_util::Result<NativeConfig, qn_util::Error> NativeConfig::parse(qn_util::ByteView bytes) {
  auto value = json::parse(bytes);
  // Syntax errors keep the JSON reader's own message; repeated-key and field errors get
  // settings_fault's wording.
  if (!value) return qn_util::err(qn_util::Error{value.error().message()});
  if (auto twice = repeated_key(*value)) return qn_util::err(qn_util::Error{settings_fault(*value, *twice)});
  auto config = read_config(*value);
  if (!config) return qn_util::err(qn_util::Error{settings_fault(*value, config.error())});
  return std::move(*config);
}

qn_util::Result<NativeConfig, qn_util::Error> NativeConfig::with_changes(const NativeConfig& from,
                                                                         const NativeConfig& to) const {
  // The settings held by this object are the other session's (theirs); from is the state this
  // session started with (base) and to is its current state (mine). All three are encoded and then
  // parsed into JSON trees, so the merge works on the same form as the file.
  auto theirs = to_json(), base = from.to_json(), mine = to.to_json();
  for (auto* text : {&theirs, &base, &mine})
    if (!*text) return qn_util::err(std::move(text->error()));
  auto t = json::parse(*theirs), b = json::parse(*base), m = json::parse(*mine);
  if (!t || !b || !m) return qn_util::err(qn_util::Error{"encode config: the settings do not read back"});
  json::Writer w(false);
  write_merged(w, *t, *b, *m);
  // The merged text goes back through parse, so the result must pass every check that a file on
  // disk would pass.
  return parse(qn_util::as_bytes(w.text()));
}

// Drops the error text; callers that need the reason use parse.
std::optional<NativeConfig> NativeConfig::from_json(qn_util::ByteView bytes) {
  auto config = parse(bytes);
  if (!config) return std::nullopt;
  return std::move(*config);
}

qn_util::Result<std::string, qn_util::Error> NativeConfig::to_json() const {
  // Keys are written in CONFIG_KEYS index order, matching read_config.
  json::Writer w(true);
  w.begin_object();
  auto key = [&](size_t i) { w.key(CONFIG_KEYS[i]); };
  key(0); write_opt_text(w, rom_path);
  key(1); write_opt_text(w, data_dir_override);
  key(2); w.uint_value(audio_rate);
  key(3); w.bool_value(integer_scaling);
  key(4); w.bool_value(aspect_correction);
  key(5); w.bool_value(pause_on_focus_loss);
  key(6); w.uint_value(fast_forward_multiplier);
  key(7); w.uint_value(audio_buffer_frames);
  key(8); write_binding_map(w, keys.map);
  key(9); write_binding_map(w, gamepad.map);
  key(10); w.string_value(widescreen);
  key(11); w.bool_value(widescreen_fill_left_clip);
  key(12); w.bool_value(widescreen_fill_right_clip);
  key(13); w.bool_value(widescreen_margin_sprites);
  key(14); w.bool_value(widescreen_gameplay);
  key(15); write_opt_text(w, hd_pack);
  key(16); w.uint_value(hd_scale);
  key(17); write_opt_text(w, hd_record);
  key(18); w.bool_value(coop_local);
  key(19); write_opt_uint(w, gamepad_p2_index);
  key(20); write_binding_map(w, keys_p2.map);
  key(21); write_binding_map(w, gamepad_p2.map);
  key(22); write_netplay(w, netplay);
  key(23); write_opt_uint(w, window_scale);
  key(24); w.bool_value(fullscreen);
  key(25); w.string_value(scale_mode);
  key(26); w.bool_value(discord_presence);
  key(27); enhancements.write_json(w);
  key(28); display_enh.write_json(w);
  key(29); w.string_value(gpu_backend);
  key(30); w.bool_value(gamepads_enabled);
  key(31); w.bool_value(allow_opposing_directions);
  w.end_object();
  // The writer's state is checked only once, at the end; per its message, a text that is not UTF-8
  // stops the encoding.
  if (!w.ok()) return qn_util::err(qn_util::Error{"encode config: a text that is not UTF-8 cannot be written"});
  return w.take();
}

// Any failure is swallowed here, because load_from keeps only the config part of
// read_config_file's result.
NativeConfig NativeConfig::load() { return load_from(data_dir() / SETTINGS_FILE_NAME); }

NativeConfig NativeConfig::load_from(const fs::path& path) { return read_config_file(path).config; }

LoadedConfig read_config_file(const fs::path& path) {
  using Outcome = LoadedConfig::Outcome;
  // Nothing there is a first run; anything else that stops the read is a refusal.
  struct stat st {};
  // Only a missing file gives the default LoadedConfig. A stat that fails for any other reason
  // falls through, so that read_file reports it.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  // The read is capped at MAX_SETTINGS_BYTES, which is 4 << 20 = 4,194,304 bytes.
  auto bytes = qn_util::read_file(path, MAX_SETTINGS_BYTES);
  // Both failures return default settings together with the outcome and its reason, so callers can
  // run on defaults and still see why.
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
  // A bare file name has an empty parent, and then no directory is made.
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
    // Variables that are unset, empty or not UTF-8 count as absent, and the next choice is tried.
    if (!value || value->empty() || !qn_util::text::is_utf8(*value)) return std::nullopt;
    return value;
  };
  // Example: XDG_DATA_HOME=/d gives /d/qnrs; failing that, HOME=/h gives /h/.local/share/qnrs;
  // with neither, the path is the relative .qnrs-data.
  if (auto xdg = usable("XDG_DATA_HOME")) return fs::path(*xdg) / "qnrs";
  if (auto home = usable("HOME")) return fs::path(*home) / ".local" / "share" / "qnrs";
  return ".qnrs-data";
}

}  // namespace qn_native::config
