#pragma once
// Per-run state of the enhancement groups and the added content: everything they keep between
// frames, so that save states and the netplay hash carry it. Field order is the image order.

#include <array>
#include <cstdint>

namespace qn_core::enh {

struct EnhState {
  uint64_t frame = 0;  // end-of-frame passes made
  uint32_t continue_places = 0;
  uint8_t place_saved = 0;
  uint16_t softlock_frames = 0;
  uint16_t mp_regen_frames = 0;
  uint16_t stab_cooldown = 0;
  uint16_t boss_delay = 0;
  std::array<uint16_t, 4> reserved{};
  uint32_t flags = 0;
  std::array<uint8_t, 16> bytes{};
  uint16_t content_room = 0;
  std::array<uint32_t, 16> content_bits{};
  uint16_t content_entry = 0;
  uint16_t content_sync = 0;
  std::array<uint8_t, 16> minigame{};

  friend bool operator==(const EnhState&, const EnhState&) = default;

  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("frame", r.frame...);
    v.value("continue_places", r.continue_places...);
    v.value("place_saved", r.place_saved...);
    v.value("softlock_frames", r.softlock_frames...);
    v.value("mp_regen_frames", r.mp_regen_frames...);
    v.value("stab_cooldown", r.stab_cooldown...);
    v.value("boss_delay", r.boss_delay...);
    v.values("reserved", r.reserved...);
    v.value("flags", r.flags...);
    v.bytes("bytes", r.bytes...);
    v.value("content_room", r.content_room...);
    v.values("content_bits", r.content_bits...);
    v.value("content_entry", r.content_entry...);
    v.value("content_sync", r.content_sync...);
    v.bytes("minigame", r.minigame...);
  }
};

}  // namespace qn_core::enh
