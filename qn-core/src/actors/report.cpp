/*
 * Serializes the actors, players and a few RAM bytes of the current frame into one JSON object.
 * `actor_report` gathers collision geometry, player visuals and actor visuals from the game. It
 * then writes each actor with its matching enemy collision box, each present player, and the frame
 * counter, mode, region and world. Keys inside each object are written in ascending byte order.
 */
#include "qn_core/actors/report.hpp"

#include <algorithm>
#include <cstdio>

#include "qn_core/actors/actor_visuals.hpp"
#include "qn_core/actors/collision_debug.hpp"
#include "qn_core/actors/player_visuals.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/routines/ram_map.hpp"
#include "qn_util/json.hpp"

namespace qn_core::actor_visual {

namespace {

using qn_util::json::Writer;

// Must equal the kind tag that the collision geometry gives enemy boxes, or no actor finds its
// box.
constexpr uint8_t KIND_ENEMY = 3;

// A 64-bit mask as "0x" plus 16 lowercase hex digits: 18 characters and the terminator fill the
// 19-byte buffer.
void mask(Writer& w, uint64_t m) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(m));
  w.string_value(text);
}

void floats(Writer& w, const std::array<float, 2>& p) {
  w.begin_array();
  w.f32_value(p[0]);
  w.f32_value(p[1]);
  w.end_array();
}

// An absent string is written as JSON null.
void optional_string(Writer& w, const std::optional<std::string_view>& s) {
  if (s) {
    w.string_value(*s);
  } else {
    w.null_value();
  }
}

// Keys in ascending byte order.
void player(Writer& w, const actors::player_visuals::PlayerVisual& p) {
  w.begin_object();
  w.key("character");
  w.string_value(p.character);
  w.key("clip");
  w.string_value(p.clip);
  w.key("flip");
  w.bool_value(p.flip);
  w.key("id");
  w.uint_value(p.id);
  w.key("oam_mask");
  mask(w, p.oam_mask);
  w.key("position");
  floats(w, p.position);
  w.end_object();
}

// Keys are in ascending byte order, as in `player`.
void actor(Writer& w, const ActorVisual& a, const collision_debug::Geometry& geometry) {
  w.begin_object();
  w.key("alias");
  w.string_value(a.alias);
  w.key("anchor");
  floats(w, a.anchor);
  w.key("base_character");
  w.string_value(a.base_character);
  w.key("character");
  w.string_value(a.character);
  w.key("class");
  w.string_value(class_name(a.actor_class));
  w.key("clip");
  w.string_value(a.clip);
  w.key("clip_fallback");
  optional_string(w, a.clip_fallback);
  w.key("collision_box");
  // Takes the first enemy box with the actor's slot. If there is none, as for an empty slot or one
  // outside x 0..255, null is written.
  const auto box = std::find_if(geometry.boxes.begin(), geometry.boxes.end(),
                                [&](const auto& b) { return b.kind == KIND_ENEMY && b.slot == a.slot; });
  if (box != geometry.boxes.end()) {
    w.begin_array();
    for (const int32_t v : {box->x, box->y, box->w, box->h}) w.int_value(v);
    w.end_array();
  } else {
    w.null_value();
  }
  w.key("flash_palette");
  if (a.flash_palette) {
    w.uint_value(*a.flash_palette);
  } else {
    w.null_value();
  }
  w.key("flip");
  w.bool_value(a.flip);
  w.key("group");
  w.string_value(a.group);
  w.key("id");
  w.uint_value(a.id);
  w.key("margin_mask");
  mask(w, a.margin_mask);
  w.key("oam_bbox");
  w.begin_array();
  for (const int32_t v : a.oam_bbox) w.int_value(v);
  w.end_array();
  w.key("oam_mask");
  mask(w, a.oam_mask);
  w.key("priority_oam");
  w.uint_value(a.priority_oam);
  w.key("restart");
  w.bool_value(a.restart);
  w.key("rows");
  w.uint_value(a.rows);
  w.key("rule");
  w.string_value(rule_name(a.rule));
  w.key("slot");
  w.uint_value(a.slot);
  w.key("type_id");
  // The type is written as two lowercase hex digits, so 10 becomes "0a"; three bytes hold both
  // digits and the terminator.
  char type[3];
  std::snprintf(type, sizeof type, "%02x", a.type_id);
  w.string_value(type);
  w.end_object();
}

}  // namespace

std::string actor_report(const game::Game& game) {
  const collision_debug::Geometry geometry = game.collision_geometry();
  const actors::player_visuals::PlayerVisuals players = game.player_visuals();
  const std::vector<ActorVisual> actors = game.actor_visuals();

  Writer w;
  w.begin_object();
  w.key("actors");
  w.begin_array();
  for (const ActorVisual& a : actors) actor(w, a, geometry);
  w.end_array();
  w.key("frame");
  w.uint_value(game.frame);
  w.key("mode");
  w.uint_value(game.ram[routines::ram_map::GAME_MODE]);
  w.key("players");
  w.begin_array();
  // Empty player entries are skipped, so the array holds zero, one or two players.
  for (const auto& p : players)
    if (p) player(w, *p);
  w.end_array();
  w.key("region");
  w.uint_value(game.ram[routines::ram_map::REGION]);
  w.key("world");
  w.uint_value(game.ram[routines::ram_map::WORLD]);
  w.end_object();
  // Names and numbers only: nothing here can be refused.
  if (!w.ok()) qn_util::fatal("the actor report serializes");
  return w.take();
}

}  // namespace qn_core::actor_visual
