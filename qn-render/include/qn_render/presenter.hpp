#pragma once
// The HD renderer's front end: owns the compositor, the widescreen picture and margins, the
// installed pack with its actor clips, the per-slot clip clocks and the RGBA output, and turns
// each displayed frame into that output. Everything runs on the owner's thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qn_ppu/wide.hpp"
#include "qn_render/actors.hpp"
#include "qn_render/compositor.hpp"
#include "qn_render/pack.hpp"
#include "qn_render/palette.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_render::presenter {

using actors::ActorInput;
using compositor::ComposeError;
using compositor::Compositor;
using compositor::SceneKey;

// Actors considered per frame, and so clip clocks kept.
inline constexpr size_t MAX_ACTOR_INPUTS = 16;
inline constexpr float MAX_ANCHOR = 8192.0f;

struct SlotClock {
  uint64_t clip = 0;  // index into the pack's actor clips
  uint64_t start = 0;
  uint64_t last = 0;
  uint8_t slot = 0;
};

class Presenter {
 public:
  // A presenter at `scale` (1..=8) with `tiles` margin columns a side and no pack; fill_left
  // and fill_right set the margins' fill_left_clip and fill_right_clip. Fails on a scale out
  // of range.
  static qn_util::Result<Presenter, ComposeError> create(uint32_t scale, uint8_t tiles, bool fill_left,
                                                         bool fill_right);

  // Installs a pack (or none) and starts every animation again; the effective scale is the
  // configured one unless the pack's scale is not a multiple of it.
  qn_util::Result<void, ComposeError> set_pack(std::optional<pack::HdPack> pack);
  // This frame's actor clip requests, before present; rate is frames per second.
  void set_actors(uint64_t frame, std::span<const ActorInput> inputs, double rate);
  // The composed frame, a view of the presenter's own buffer valid until the next call.
  qn_util::Result<std::span<const uint8_t>, ComposeError> present(qn_util::ByteView nes, const qn_ppu::record::FrameRecord& record,
                                                                   qn_util::ByteView chr);

  // The owner writes it before present (the side-view scene when a pack with layers is on).
  std::optional<SceneKey> scene;

  // The game session fills the margin rows and sprites each frame.
  qn_ppu::wide::Margins& margins() { return margins_; }
  const pack::HdPack* pack() const { return pack_ ? &*pack_ : nullptr; }
  uint32_t scale() const { return compositor_.scale(); }  // effective
  uint32_t output_width() const { return compositor_.output_width(); }
  uint32_t output_height() const { return compositor_.output_height(); }
  std::span<const SlotClock> slot_clocks() const { return {clocks_.data(), clock_count_}; }
  const std::vector<actors::ActorInstance>& actors() const { return compositor_.actors(); }

 private:
  Presenter(Compositor c, uint8_t tiles) : compositor_(std::move(c)), wide_(tiles), margins_(tiles) {}

  std::optional<compositor::FrameClock> clock_;
  Compositor compositor_;
  std::array<SlotClock, MAX_ACTOR_INPUTS> clocks_{};
  size_t clock_count_ = 0;
  qn_ppu::wide::WideFrame wide_;
  qn_ppu::wide::Margins margins_;
  std::vector<uint8_t> output_;
  std::optional<pack::HdPack> pack_;
  uint32_t scale_ = 1;
  uint8_t tiles_ = 0;
  palette::MasterPalette builtin_ = palette::MasterPalette::builtin();
};

}  // namespace qn_render::presenter
