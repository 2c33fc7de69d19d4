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
  const Value* v = f.get(i);
  if (!v || v->is_null()) return;
  auto r = reader(*v);
  if (!r) return f.fail(std::move(r.error()));
  out = std::move(*r);
}

template <class T, class Reader>
void read_required(Fields& f, size_t i, T& out, Reader&& reader) {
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
Result<Value, Error> read_any(const Value& v) { return v; }

Result<SheetRef, Error> read_sheet_ref(const Value& v) {
  if (v.kind() == Value::Kind::String) return SheetRef{v.text()};
  if (const auto index = v.as_u64()) return SheetRef{*index};
  return err(Error::no_variant(v, "SheetRef"));
}

Result<PaletteSpec, Error> read_palette(const Value& v) {
  if (v.kind() == Value::Kind::String) return PaletteSpec{v.text()};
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
  f.read(11, e.over_tiles, [](const Value& list) { return read_list(list, read_over_tile); });
  return f.finish(std::move(e));
}

Result<std::array<float, 2>, Error> read_pivot(const Value& v) {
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
  f.read(3, e.looped);
  read_required(f, 4, e.frames, [](const Value& list) { return read_list(list, read_frame); });
  return f.finish(std::move(e));
}

}  // namespace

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
  f.read(7, m.sheets, [](const Value& list) { return read_list(list, read_sheet); });
  f.read(8, m.tiles, [](const Value& list) { return read_list(list, read_tile); });
  read_nullable(f, 9, m.sprite_alpha, qn_util::json::read_string);
  f.read(10, m.layers, [](const Value& list) { return read_list(list, read_layer); });
  f.read(11, m.actor_clips, [](const Value& list) { return read_list(list, read_clip); });
  read_nullable(f, 12, m.groups, read_any);
  return f.finish(std::move(m));
}

}  // namespace qn_render::manifest
