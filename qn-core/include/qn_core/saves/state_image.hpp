#pragma once
// Save states: a complete snapshot of a running Game, from which it resumes cycle-exactly and
// pixel-exactly, even in the middle of a frame.
//
// A GameState is a plain value (the netplay rollback ring keeps one per predicted frame and
// refills it in place); its image is the versioned little-endian byte string "QNGS" that
// save-state files hold and netplay hashes. Version 3 is written; versions 1 to 3 are read.
//
// Image layout, version 3 (145,433 bytes):
//   head, 72,000    magic, version, RAM, PRG-RAM, OAM, palette, frame buffer, the CPU
//                   (Cpu::visit), the mapper (Mmc1::visit)
//   bus + PPU       the bus header, 37 bytes, and the PPU chunk, 72,892 (PpuBind::visit)
//   co-op, 119      CoopState::visit
//   widescreen, 215 WideState::visit (version 2 and later)
//   enhancements    u16 length L, then L bytes of EnhState (version 3; L = 135 when written)
//   tail, 33        pads, frame base, frame, faults, last fault
// A bool or tag is one byte, 0 or 1; an absent optional writes zeros of its value's width.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/cpu.hpp"
#include "qn_core/machine/mmc1.hpp"
#include "qn_core/machine/ppu_bind.hpp"
#include "qn_core/machine/ram.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_ppu/state.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/fields.hpp"
#include "qn_util/result.hpp"

namespace qn_core::state {

inline constexpr std::array<uint8_t, 4> MAGIC = {'Q', 'N', 'G', 'S'};
inline constexpr uint16_t VERSION = 3;

inline constexpr size_t HEAD_BYTES = 72000;
inline constexpr size_t BUS_HEADER_BYTES = 37;
inline constexpr size_t COOP_BYTES = 119;
inline constexpr size_t WIDE_BYTES = 215;
inline constexpr size_t TAIL_BYTES = 33;
// A version-3 image with the enhancement record this system writes, and the older versions.
inline constexpr size_t IMAGE_BYTES = HEAD_BYTES + BUS_HEADER_BYTES + qn_ppu::state::STATE_BYTES + COOP_BYTES +
                                      WIDE_BYTES + 2 + enh::EnhState::IMAGE_SIZE + TAIL_BYTES;
inline constexpr size_t IMAGE_BYTES_V2 = IMAGE_BYTES - 2 - enh::EnhState::IMAGE_SIZE;
inline constexpr size_t IMAGE_BYTES_V1 = IMAGE_BYTES_V2 - WIDE_BYTES;

// Why an image was refused.
struct StateError {
  enum class Kind : uint8_t { BadMagic, Truncated, Version, TrailingBytes, InvalidField, PpuSection };
  Kind kind = Kind::Truncated;
  uint64_t count = 0;  // Version: the version found; TrailingBytes: how many bytes
  std::string field;   // InvalidField: the field's name
  qn_ppu::state::StateError ppu;  // PpuSection

  static StateError bad_magic();
  static StateError truncated();
  static StateError version(uint16_t found);
  static StateError trailing_bytes(size_t count);
  static StateError invalid(std::string field);
  static StateError ppu_section(qn_ppu::state::StateError e);

  std::string message() const;
  friend bool operator==(const StateError&, const StateError&) = default;
};

// The cursor of the image reader: the bytes not yet consumed. A read of n bytes with fewer
// left is the truncated case. The first problem in reading order is kept; every read after it
// consumes nothing and gives zeros, so a walk over a field list needs no check between fields.
//
// The reader is a field-list visitor (qn_util/fields.hpp): bools and tags must be 0 or 1
// ("flag"), checked fields must hold a value of their range, and the picture unit's record is
// its save chunk, read by Ppu::read_state.
class Reader {
 public:
  explicit Reader(qn_util::ByteView bytes) : in_(bytes) {}

  size_t remaining() const { return in_.size() - pos_; }
  bool failed() const { return error_.has_value(); }
  const std::optional<StateError>& error() const { return error_; }
  // Records a problem unless an earlier one is already kept.
  void fail(StateError e) {
    if (!error_) error_ = std::move(e);
  }

  // The next n bytes, or an empty view once reading has failed.
  qn_util::ByteView take(size_t n);
  uint8_t u8() { return static_cast<uint8_t>(number(1)); }
  uint16_t u16() { return static_cast<uint16_t>(number(2)); }
  uint64_t u64() { return number(8); }
  // A bool byte.
  bool flag();
  // A tag byte and then a u16, consumed whatever the tag; tag 0 drops the value.
  std::optional<uint16_t> opt_u16();

  // --- field-list verbs ---
  template <class C>
  void bytes(const char*, C& c) {
    const qn_util::ByteView b = take(c.size());
    if (!b.empty()) std::copy(b.begin(), b.end(), c.begin());
  }
  template <class T>
  void value(const char*, T& x) {
    if constexpr (std::is_same_v<T, bool>) x = flag();
    else x = static_cast<T>(number(sizeof(T)));
  }
  template <class A>
  void values(const char* name, A& a) {
    for (auto& x : a) value(name, x);
  }
  template <class T>
  void checked(const char*, qn_util::fields::Range range, T& x) {
    using Raw = std::conditional_t<std::is_signed_v<T>, std::make_signed_t<T>, std::make_unsigned_t<T>>;
    const auto raw = static_cast<Raw>(number(sizeof(T)));
    if (!failed() && !range.holds(static_cast<int64_t>(raw))) fail(StateError::invalid(range.what));
    x = static_cast<T>(raw);
  }
  template <class T>
  void masked(const char*, T mask, T& x) {
    x = static_cast<T>(number(sizeof(T)) & mask);
  }
  template <class T>
  void optional(const char* name, std::optional<T>& x) {
    const bool present = flag();
    T inner{};
    if constexpr (std::is_arithmetic_v<T>) value(name, inner);
    else record(name, inner);
    if (present) x = inner;
    else x.reset();
  }
  void tristate(const char*, const char* what, std::optional<bool>& x);
  template <class T>
  void record(const char*, T& x) {
    T::visit(*this, x);
  }
  // The PPU chunk: exactly STATE_BYTES bytes; its own refusal is the PPU-section case.
  void record(const char*, qn_ppu::state::Ppu& ppu);
  template <class F>
  void each(const char*, size_t count, F&& f) {
    for (size_t i = 0; i < count; ++i) f(*this, i);
  }

 private:
  uint64_t number(size_t width);

  qn_util::ByteView in_;
  size_t pos_ = 0;
  std::optional<StateError> error_;
};

// A complete snapshot of a Game. Constructed, it is the state of a power-on console (the
// target of from_bytes and the first content of each slot of the netplay ring).
struct GameState {
  ppu_bind::PpuBind ppu_bind;  // the picture unit (no frame records) and its bus side
  cpu::Cpu cpu;
  cpu::Mmc1 mmc1;
  ram::Ram ram;
  std::array<uint8_t, 8192> prg_ram{};
  std::array<uint8_t, 288> oam_palette_snapshot{};
  std::vector<uint8_t> frame_buffer;  // 256 x 240 palette colours
  bool strobe = false;
  uint8_t pad1 = 0;
  uint8_t pad2 = 0;
  uint8_t pad1_shift = 0;
  uint8_t pad2_shift = 0;
  uint64_t frame_base = 0;
  uint64_t frame = 0;
  uint64_t faults = 0;
  std::optional<cpu::ExecError> last_fault;
  coop::CoopState coop;
  wide::gameplay::WideState wide;
  enh::EnhState enh_state;

  GameState();

  // The version-3 image; the vector is sized once.
  qn_util::Bytes to_bytes() const;
  // An image of version 1, 2 or 3. Older versions lack the widescreen and enhancement
  // sections, which keep their power-on values. Nothing is returned unless the whole image
  // was read: the error is the first problem in reading order.
  static qn_util::Result<GameState, StateError> from_bytes(qn_util::ByteView bytes);
};

// The co-op section.
qn_util::Result<coop::CoopState, StateError> read_coop(Reader& r);
// The widescreen section.
qn_util::Result<wide::gameplay::WideState, StateError> read_wide(Reader& r);

}  // namespace qn_core::state
