#pragma once
// Per-run state of the enhancement groups and the added content: everything they keep between
// frames, so that save states and the netplay hash carry it. `visit` lists the fields once, in
// image order; the image, its reader, the hash and the test kit's diff are drawn from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qn_util/bytes.hpp"
#include "qn_util/fields.hpp"
#include "qn_util/result.hpp"

namespace qn_core::enh {

// Why an image was refused, as the name of the invalid field the save-state reader reports.
enum class EnhStateError : uint8_t {
  Truncated,  // the image ends inside a field: "enhancement state"
  BadFlag,    // place_saved is neither 0 nor 1: "enhancement flag"
};
std::string_view field_name(EnhStateError e);

struct EnhState {
  static constexpr size_t IMAGE_SIZE = 135;
  static constexpr qn_util::fields::Range PLACE_SAVED{0, 1, "enhancement flag"};

  uint64_t frame = 0;  // end-of-frame passes made
  uint32_t continue_places = 0;
  uint8_t place_saved = 0;  // 0 or 1
  uint16_t softlock_frames = 0;
  uint16_t mp_regen_frames = 0;
  uint16_t stab_cooldown = 0;
  uint16_t boss_delay = 0;
  std::array<uint16_t, 4> reserved{};
  uint32_t flags = 0;
  std::array<uint8_t, 16> bytes{};
  uint16_t content_room = 0;  // the added room the hero is in, + 1; 0 when none
  std::array<uint32_t, 16> content_bits{};
  uint16_t pending_room = 0;        // bit 15: armed by a fall
  uint16_t container_snapshot = 0;  // low byte RAM $0783, high byte $0784
  std::array<uint8_t, 16> minigame{};

  // Appends the 135-byte image, every value little-endian.
  void write(qn_util::Bytes& out) const;
  // An image that ends at a field boundary leaves the later fields 0; one that ends inside a
  // field is refused, and bytes past the 135th are ignored.
  static qn_util::Result<EnhState, EnhStateError> read(qn_util::ByteView bytes);
  // FNV-1a 64 of the image.
  uint64_t hash() const;

  friend bool operator==(const EnhState&, const EnhState&) = default;

  // The fields in image order (see qn_util/fields.hpp); an array is one field of the image.
  template <class V, class... R>
  static void visit(V& v, R&... r) {
    v.value("frame", r.frame...);
    v.value("continue_places", r.continue_places...);
    v.checked("place_saved", PLACE_SAVED, r.place_saved...);
    v.value("softlock_frames", r.softlock_frames...);
    v.value("mp_regen_frames", r.mp_regen_frames...);
    v.value("stab_cooldown", r.stab_cooldown...);
    v.value("boss_delay", r.boss_delay...);
    v.values("reserved", r.reserved...);
    v.value("flags", r.flags...);
    v.bytes("bytes", r.bytes...);
    v.value("content_room", r.content_room...);
    v.values("content_bits", r.content_bits...);
    v.value("pending_room", r.pending_room...);
    v.value("container_snapshot", r.container_snapshot...);
    v.bytes("minigame", r.minigame...);
  }
};

}  // namespace qn_core::enh
