/*
 * Turns pack manifest JSON text into a PackManifest and writes a PackManifest back out as one JSON
 * object. On reading, parse_manifest parses the text and then fills each record through a Fields
 * built over the value and one key table, reading members by their index in that table; nested
 * records and lists are read by the same helpers, and each reader returns f.finish with the struct
 * it filled. On writing, each write_* helper emits one object in key-table order and leaves out
 * optional members that are empty. write_manifest then checks the Writer's state once, at the end.
 */
#include "qn_render/manifest.hpp"

#include <string_view>

namespace qn_render::manifest {

namespace {

using qn_util::err;
using qn_util::Result;
using qn_util::json::Error;
using qn_util::json::Fields;

// Keys of each record, in the order of its array form.
constexpr std::string_view MANIFEST_KEYS[] = {"format", "version", "name",         "author", "scale",
                                              "alpha_threshold", "palette", "sheets", "tiles",
                                              "sprite_alpha",    "layers",  "actor_clips", "groups"};
// Each table's order must match the indices its reader passes. Swapping two names here without
// changing read_sheet would store each value in the wrong member.
constexpr std::string_view SHEET_KEYS[] = {"file", "layout", "page", "colors", "scale"};
constexpr std::string_view TILE_KEYS[] = {"page", "tile", "sheet", "x", "y", "colors", "brightness", "bleed"};
constexpr std::string_view LAYER_KEYS[] = {"file",  "frames", "fps", "drift_x", "drift_y",  "when",
                                           "depth", "x",      "y",   "scroll",  "repeat_x", "over_tiles"};
constexpr std::string_view WHEN_KEYS[] = {"world", "region", "scene", "vroom", "background_tile"};
constexpr std::string_view SIGNATURE_KEYS[] = {"x", "y", "page", "tile", "colors"};
constexpr std::string_view OVER_TILE_KEYS[] = {"page", "tile"};
constexpr std::string_view CLIP_KEYS[] = {"character", "name", "fps", "looped", "frames"};
constexpr std::string_view FRAME_KEYS[] = {"file", "pivot"};

// Records whose array form must be complete; layers and their conditions may stop early.
template <size_t N>
Fields full_record(const Value& v, std::string_view name, const std::string_view (&keys)[N]) {
  return Fields(v, name, keys, N);
}

// Optional keys where the format lets null stand for leaving the key out.
template <class T, class Reader>
void read_nullable(Fields& f, size_t i, std::optional<T>& out, Reader&& reader) {
  // An absent member and an explicit null both leave out untouched, so it keeps the struct's
  // default. A failing reader hands its error to f.fail and also leaves out unset.
  const Value* v = f.get(i);
  if (!v || v->is_null()) return;
  auto r = reader(*v);
  if (!r) return f.fail(std::move(r.error()));
  out = std::move(*r);
}

template <class T, class Reader>
void read_required(Fields& f, size_t i, T& out, Reader&& reader) {
  // The only difference from a plain f.read is the call to require on index i first; Fields
  // decides what a missing required member does.
  f.require(i);
  f.read(i, out, reader);
}

template <class Reader>
auto read_list(const Value& v, Reader&& reader) -> Result<std::vector<typename decltype(reader(v))::value_type>, Error> {
  using T = typename decltype(reader(v))::value_type;
  if (v.kind() != Value::Kind::Array) return err(Error::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.items().size());
  for (const Value& item : v.items()) {
    auto r = reader(item);
    if (!r) return err(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

Result<uint64_t, Error> read_u64(const Value& v) { return qn_util::json::read_int<uint64_t>(v); }
Result<int64_t, Error> read_i64(const Value& v) { return qn_util::json::read_int<int64_t>(v); }
Result<std::vector<uint64_t>, Error> read_u64_list(const Value& v) { return read_list(v, read_u64); }
Result<std::vector<std::string>, Error> read_string_list(const Value& v) {
  return read_list(v, qn_util::json::read_string);
}
// Keeps the value unchecked, as parsed; brightness and groups go through here and are written back
// unchanged by the Value overload of field.
Result<Value, Error> read_any(const Value& v) { return v; }

Result<SheetRef, Error> read_sheet_ref(const Value& v) {
  // A string is tested first, so "3" stays a string and is not read as index 3.
  if (v.kind() == Value::Kind::String) return SheetRef{v.text()};
  if (const auto index = v.as_u64()) return SheetRef{*index};
  return err(Error::no_variant(v, "SheetRef"));
}

Result<PaletteSpec, Error> read_palette(const Value& v) {
  if (v.kind() == Value::Kind::String) return PaletteSpec{v.text()};
  // Array entries are kept as raw values; nothing here checks their type or count.
  if (v.kind() == Value::Kind::Array) return PaletteSpec{v.items()};
  return err(Error::no_variant(v, "PaletteSpec"));
}

Result<SheetEntry, Error> read_sheet(const Value& v) {
  Fields f = full_record(v, "struct SheetEntry", SHEET_KEYS);
  SheetEntry e;
  read_required(f, 0, e.file, qn_util::json::read_string);
  read_nullable(f, 1, e.layout, qn_util::json::read_string);
  read_nullable(f, 2, e.page, read_u64);
  read_nullable(f, 3, e.colors, read_u64_list);
  read_nullable(f, 4, e.scale, read_u64);
  return f.finish(std::move(e));
}

Result<TileEntry, Error> read_tile(const Value& v) {
  Fields f = full_record(v, "struct TileEntry", TILE_KEYS);
  TileEntry e;
  read_required(f, 0, e.page, read_u64);
  read_required(f, 1, e.tile, read_u64);
  read_required(f, 2, e.sheet, read_sheet_ref);
  read_required(f, 3, e.x, read_u64);
  read_required(f, 4, e.y, read_u64);
  read_nullable(f, 5, e.colors, read_u64_list);
  read_nullable(f, 6, e.brightness, read_any);
  read_nullable(f, 7, e.bleed, read_u64_list);
  return f.finish(std::move(e));
}

// Example: [255, 0, 0] passes, while [1, 2] fails with invalid_length reporting 2. A failure from
// read_u64_list itself is returned unchanged.
Result<std::vector<uint64_t>, Error> read_colour_triple(const Value& v) {
  auto r = read_u64_list(v);
  if (r && r->size() != 3) return err(Error::invalid_length(v.pos(), r->size(), "an array of length 3"));
  return r;
}

Result<BackgroundTileSignature, Error> read_signature(const Value& v) {
  Fields f = full_record(v, "struct BackgroundTileSignature", SIGNATURE_KEYS);
  BackgroundTileSignature s;
  read_required(f, 0, s.x, read_u64);
  read_required(f, 1, s.y, read_u64);
  read_required(f, 2, s.page, read_u64);
  read_required(f, 3, s.tile, read_u64);
  read_nullable(f, 4, s.colors, read_colour_triple);
  return f.finish(std::move(s));
}

Result<LayerWhen, Error> read_when(const Value& v) {
  // Built without full_record, so per the key-table comment a condition may carry fewer members
  // than WHEN_KEYS lists.
  Fields f(v, "struct LayerWhen", WHEN_KEYS);
  LayerWhen w;
  read_nullable(f, 0, w.world, read_u64);
  read_nullable(f, 1, w.region, read_u64);
  read_nullable(f, 2, w.scene, read_u64);
  read_nullable(f, 3, w.vroom, read_u64);
  read_nullable(f, 4, w.background_tile, read_signature);
  return f.finish(std::move(w));
}

Result<OverTile, Error> read_over_tile(const Value& v) {
  Fields f = full_record(v, "struct OverTile", OVER_TILE_KEYS);
  OverTile t;
  read_required(f, 0, t.page, read_u64);
  read_required(f, 1, t.tile, read_u64);
  return f.finish(t);
}

Result<LayerEntry, Error> read_layer(const Value& v) {
  Fields f(v, "struct LayerEntry", LAYER_KEYS);
  LayerEntry e;
  // No layer member is required. Members read through plain f.read (file, frames, x, y, repeat_x,
  // over_tiles) keep their defaults when absent. At indices 0 and 10 no reader is passed, so
  // Fields chooses how to read by the member's type.
  f.read(0, e.file);
  f.read(1, e.frames, read_string_list);
  read_nullable(f, 2, e.fps, qn_util::json::read_f64);
  read_nullable(f, 3, e.drift_x, qn_util::json::read_f64);
  read_nullable(f, 4, e.drift_y, qn_util::json::read_f64);
  read_nullable(f, 5, e.when, read_when);
  read_nullable(f, 6, e.depth, qn_util::json::read_string);
  f.read(7, e.x, read_i64);
  f.read(8, e.y, read_i64);
  read_nullable(f, 9, e.scroll, read_u64);
  f.read(10, e.repeat_x);
  // Each over-tile, unlike its layer, is a full record, so it needs both page and tile.
  f.read(11, e.over_tiles, [](const Value& list) { return read_list(list, read_over_tile); });
  return f.finish(std::move(e));
}

Result<std::array<float, 2>, Error> read_pivot(const Value& v) {
  // Example: [0.5, 1] gives {0.5f, 1.0f}. [0.5, 1, 2] fails on length 3, and a non-array fails on
  // type before any length check.
  if (v.kind() != Value::Kind::Array) return err(Error::invalid_type(v, "an array of length 2"));
  if (v.items().size() != 2) return err(Error::invalid_length(v.pos(), v.items().size(), "an array of length 2"));
  std::array<float, 2> p{};
  for (size_t i = 0; i < 2; ++i) {
    auto r = qn_util::json::read_f32(v.items()[i]);
    if (!r) return err(std::move(r.error()));
    p[i] = *r;
  }
  return p;
}

Result<ActorFrameEntry, Error> read_frame(const Value& v) {
  Fields f = full_record(v, "struct ActorFrameEntry", FRAME_KEYS);
  ActorFrameEntry e;
  read_required(f, 0, e.file, qn_util::json::read_string);
  read_required(f, 1, e.pivot, read_pivot);
  return f.finish(std::move(e));
}

Result<ActorClipEntry, Error> read_clip(const Value& v) {
  Fields f = full_record(v, "struct ActorClipEntry", CLIP_KEYS);
  ActorClipEntry e;
  read_required(f, 0, e.character, qn_util::json::read_string);
  read_required(f, 1, e.name, qn_util::json::read_string);
  read_required(f, 2, e.fps, qn_util::json::read_f64);
  // looped is the only clip member read without require, so a clip may leave it out and keep the
  // default.
  f.read(3, e.looped);
  read_required(f, 4, e.frames, [](const Value& list) { return read_list(list, read_frame); });
  return f.finish(std::move(e));
}

}  // namespace

// A JSON syntax error is returned before any member is read. Members are then read in index order
// 0 to 12, matching MANIFEST_KEYS.
Result<PackManifest, Error> parse_manifest(qn_util::ByteView text) {
  auto root = qn_util::json::parse(text);
  if (!root) return err(std::move(root.error()));
  const Value& v = *root;
  Fields f = full_record(v, "struct PackManifest", MANIFEST_KEYS);
  PackManifest m;
  read_nullable(f, 0, m.format, qn_util::json::read_string);
  read_required(f, 1, m.version, read_u64);
  read_required(f, 2, m.name, qn_util::json::read_string);
  read_nullable(f, 3, m.author, qn_util::json::read_string);
  read_required(f, 4, m.scale, read_u64);
  read_nullable(f, 5, m.alpha_threshold, read_u64);
  read_nullable(f, 6, m.palette, read_palette);
  // None of the four lists is required; each keeps its default when absent, and one bad item fails
  // the whole manifest.
  f.read(7, m.sheets, [](const Value& list) { return read_list(list, read_sheet); });
  f.read(8, m.tiles, [](const Value& list) { return read_list(list, read_tile); });
  read_nullable(f, 9, m.sprite_alpha, qn_util::json::read_string);
  f.read(10, m.layers, [](const Value& list) { return read_list(list, read_layer); });
  f.read(11, m.actor_clips, [](const Value& list) { return read_list(list, read_clip); });
  read_nullable(f, 12, m.groups, read_any);
  return f.finish(std::move(m));
}

// ---- Writing ------------------------------------------------------------------------

namespace {

using qn_util::json::Writer;

void write_u64_list(Writer& w, const std::vector<uint64_t>& list) {
  w.begin_array();
  for (uint64_t v : list) w.uint_value(v);
  w.end_array();
}

// One member, its value written by the overload for its type.
void field(Writer& w, const char* key, const std::string& v) {
  w.key(key);
  w.string_value(v);
}
void field(Writer& w, const char* key, uint64_t v) {
  w.key(key);
  w.uint_value(v);
}
void field(Writer& w, const char* key, int64_t v) {
  w.key(key);
  w.int_value(v);
}
void field(Writer& w, const char* key, double v) {
  w.key(key);
  w.f64_value(v);
}
void field(Writer& w, const char* key, bool v) {
  w.key(key);
  w.bool_value(v);
}
void field(Writer& w, const char* key, const std::vector<uint64_t>& v) {
  w.key(key);
  write_u64_list(w, v);
}
// Writes a kept Value back as it was parsed, so brightness, groups and palette entries are written
// back unchanged.
void field(Writer& w, const char* key, const Value& v) {
  w.key(key);
  qn_util::json::write_value(w, v);
}

void write_sheet(Writer& w, const SheetEntry& e) {
  w.begin_object();
  field(w, "file", e.file);
  // Optional members are written only when set. An explicit null that was read in therefore comes
  // back out as a missing key.
  if (e.layout) field(w, "layout", *e.layout);
  if (e.page) field(w, "page", *e.page);
  if (e.colors) field(w, "colors", *e.colors);
  if (e.scale) field(w, "scale", *e.scale);
  w.end_object();
}

void write_tile(Writer& w, const TileEntry& e) {
  w.begin_object();
  field(w, "page", e.page);
  field(w, "tile", e.tile);
  w.key("sheet");
  // Mirrors read_sheet_ref: an index is written as a number and a name as a string, so each form
  // reads back as the same variant.
  if (const auto* index = std::get_if<uint64_t>(&e.sheet))
    w.uint_value(*index);
  else
    w.string_value(std::get<std::string>(e.sheet));
  field(w, "x", e.x);
  field(w, "y", e.y);
  if (e.colors) field(w, "colors", *e.colors);
  if (e.brightness) field(w, "brightness", *e.brightness);
  if (e.bleed) field(w, "bleed", *e.bleed);
  w.end_object();
}

void write_when(Writer& w, const LayerWhen& when) {
  w.begin_object();
  if (when.world) field(w, "world", *when.world);
  if (when.region) field(w, "region", *when.region);
  if (when.scene) field(w, "scene", *when.scene);
  if (when.vroom) field(w, "vroom", *when.vroom);
  // Written inline in SIGNATURE_KEYS order. The colours triple is written as any list would be, so
  // its length of 3 is checked only when read back.
  if (const auto& bt = when.background_tile) {
    w.key("background_tile");
    w.begin_object();
    field(w, "x", bt->x);
    field(w, "y", bt->y);
    field(w, "page", bt->page);
    field(w, "tile", bt->tile);
    if (bt->colors) field(w, "colors", *bt->colors);
    w.end_object();
  }
  w.end_object();
}

void write_layer(Writer& w, const LayerEntry& e) {
  w.begin_object();
  // file and frames are skipped when empty, so an explicit "" or [] in the input disappears on
  // output. x and y are always written, even when zero. repeat_x is written only when true, since
  // false and absent read back alike.
  if (!e.file.empty()) field(w, "file", e.file);
  if (!e.frames.empty()) {
    w.key("frames");
    w.begin_array();
    for (const std::string& f : e.frames) w.string_value(f);
    w.end_array();
  }
  if (e.fps) field(w, "fps", *e.fps);
  if (e.drift_x) field(w, "drift_x", *e.drift_x);
  if (e.drift_y) field(w, "drift_y", *e.drift_y);
  // The comma expression keeps the key and its object under the one if, so an unset condition
  // writes neither.
  if (e.when) w.key("when"), write_when(w, *e.when);
  if (e.depth) field(w, "depth", *e.depth);
  field(w, "x", e.x);
  field(w, "y", e.y);
  if (e.scroll) field(w, "scroll", *e.scroll);
  if (e.repeat_x) field(w, "repeat_x", true);
  if (!e.over_tiles.empty()) {
    w.key("over_tiles");
    w.begin_array();
    for (const OverTile& t : e.over_tiles) {
      w.begin_object();
      field(w, "page", t.page);
      field(w, "tile", t.tile);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

void write_clip(Writer& w, const ActorClipEntry& e) {
  w.begin_object();
  field(w, "character", e.character);
  field(w, "name", e.name);
  // fps and looped are always written, even though looped is optional on reading, so output always
  // states it.
  field(w, "fps", e.fps);
  field(w, "looped", e.looped);
  w.key("frames");
  w.begin_array();
  for (const ActorFrameEntry& f : e.frames) {
    w.begin_object();
    field(w, "file", f.file);
    w.key("pivot");
    w.begin_array();
    w.f32_value(f.pivot[0]);
    w.f32_value(f.pivot[1]);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

template <class T, class Fn>
void write_list(Writer& w, const char* key, const std::vector<T>& list, Fn&& write_one, bool always = false) {
  if (list.empty() && !always) return;
  w.key(key);
  w.begin_array();
  for (const T& item : list) write_one(w, item);
  w.end_array();
}

}  // namespace

Result<std::string, qn_util::Error> write_manifest(const PackManifest& m) {
  Writer w(true);
  w.begin_object();
  if (m.format) field(w, "format", *m.format);
  field(w, "version", m.version);
  field(w, "name", m.name);
  if (m.author) field(w, "author", *m.author);
  field(w, "scale", m.scale);
  if (m.alpha_threshold) field(w, "alpha_threshold", *m.alpha_threshold);
  if (m.palette) {
    w.key("palette");
    if (const auto* path = std::get_if<std::string>(&*m.palette)) {
      w.string_value(*path);
    } else {
      w.begin_array();
      for (const Value& entry : std::get<std::vector<Value>>(*m.palette)) qn_util::json::write_value(w, entry);
      w.end_array();
    }
  }
  // Only sheets passes always, so every manifest written has a sheets key, even if it was absent
  // in the input.
  write_list(w, "sheets", m.sheets, write_sheet, true);
  write_list(w, "tiles", m.tiles, write_tile);
  if (m.sprite_alpha) field(w, "sprite_alpha", *m.sprite_alpha);
  write_list(w, "layers", m.layers, write_layer);
  write_list(w, "actor_clips", m.actor_clips, write_clip);
  if (m.groups) field(w, "groups", *m.groups);
  w.end_object();
  // The Writer's failure is checked once, after the whole object has been built. On failure the
  // partial text is dropped and a single error is returned, naming neither the member nor the
  // value.
  if (!w.ok()) return err(qn_util::Error{"a number that is not finite or a text that is not UTF-8"});
  return w.take();
}

}  // namespace qn_render::manifest
