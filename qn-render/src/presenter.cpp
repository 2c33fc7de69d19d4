/*
 * Turns each 256x240 frame of palette indices into the final image through a Compositor,
 * optionally widened by tiles of margin and dressed with animated actors from an HD pack. create
 * sizes the buffers and set_pack swaps the pack and rescales. set_actors builds this frame's
 * ordered actor instances and keeps per-slot animation clocks from one frame to the next. present
 * then composes into the owned output buffer and returns a view of it. present uses the clock that
 * the last set_actors call stored, so set_actors is meant to run before present on each frame.
 */
#include "qn_render/presenter.hpp"

#include <cmath>

#include "qn_render/numeric.hpp"

namespace qn_render::presenter {

using qn_util::err;

qn_util::Result<Presenter, ComposeError> Presenter::create(uint32_t scale, uint8_t tiles, bool fill_left,
                                                           bool fill_right) {
  auto c = Compositor::with_margins(scale, tiles);
  if (!c) return err(c.error());
  Presenter p(std::move(*c), tiles);
  p.margins_.fill_left_clip = fill_left;
  p.margins_.fill_right_clip = fill_right;
  // The output starts zeroed at exactly the size the compositor writes.
  p.output_.assign(p.compositor_.output_bytes(), 0);
  p.wide_.resize(tiles);
  p.scale_ = scale;
  p.tiles_ = tiles;
  return p;
}

qn_util::Result<void, ComposeError> Presenter::set_pack(std::optional<pack::HdPack> pack) {
  // Clip indices in the clocks and actor instances point into the old pack's library, so both are
  // cleared before the pack changes.
  clock_count_ = 0;
  compositor_.actors().clear();
  pack_ = std::move(pack);
  uint32_t e = scale_;
  // The pack's scale is used when the presenter's scale does not divide it, or when that scale is
  // 0. Presenter scale 2 with pack scale 4 keeps 2. Pack scale 3 gives 3 % 2 = 1, so 3 is used.
  if (pack_ && (scale_ == 0 || pack_->scale % scale_ != 0)) e = pack_->scale;
  if (auto ok = compositor_.set_scale(e); !ok) return ok;
  output_.resize(compositor_.output_bytes(), 0);
  wide_.resize(tiles_);
  return {};
}

void Presenter::set_actors(uint64_t frame, std::span<const ActorInput> inputs, double rate) {
  // A NaN, infinite, zero or negative rate cannot time animations. In that case no actors are
  // produced and every slot clock is dropped.
  const bool usable = std::isfinite(rate) && rate > 0;
  clock_ = compositor::FrameClock{frame, rate};
  std::vector<actors::ActorInstance>& out = compositor_.actors();
  out.clear();
  if (!pack_ || !usable) {
    clock_count_ = 0;
    return;
  }
  actors::ActorLibrary& library = pack_->actor_clips;

  struct Taken {
    const ActorInput* input;
    size_t clip;
  };
  std::array<Taken, MAX_ACTOR_INPUTS> taken{};
  size_t count = 0;
  // Inputs beyond MAX_ACTOR_INPUTS are ignored. Inputs with a priority outside the 64 OAM entries,
  // with no mask bit, with a non-finite or too distant anchor, or with no clip in the library are
  // skipped.
  for (size_t n = 0; n < inputs.size() && n < MAX_ACTOR_INPUTS; ++n) {
    const ActorInput& in = inputs[n];
    if (in.priority_oam >= 64 || (!in.oam_mask && !in.margin_mask)) continue;
    if (!std::isfinite(in.anchor[0]) || !std::isfinite(in.anchor[1]) || std::fabs(in.anchor[0]) > MAX_ANCHOR ||
        std::fabs(in.anchor[1]) > MAX_ANCHOR)
      continue;
    const auto clip = in.resolve(library);
    if (!clip) continue;
    taken[count++] = Taken{&in, *clip};
  }

  // Clocks of slots that are gone this frame are dropped; the rest keep their order.
  size_t kept = 0;
  for (size_t k = 0; k < clock_count_; ++k) {
    bool present = false;
    for (size_t n = 0; n < count; ++n) present = present || taken[n].input->slot == clocks_[k].slot;
    if (present) clocks_[kept++] = clocks_[k];
  }
  clock_count_ = kept;

  for (size_t n = 0; n < count; ++n) {
    const ActorInput& in = *taken[n].input;
    const size_t c = taken[n].clip;
    SlotClock* clock = nullptr;
    for (size_t k = 0; k < clock_count_; ++k)
      if (clocks_[k].slot == in.slot) clock = &clocks_[k];
    if (!clock) {
      // A slot seen for the first time starts its clock on this frame.
      clocks_[clock_count_] = SlotClock{c, frame, frame, in.slot};
      clock = &clocks_[clock_count_++];
    }
    // The clip restarts when it changes, when the frame number went backwards, or when restart is
    // set on a new frame. A repeated restart on the same frame does not reset it again.
    if (clock->clip != c || frame < clock->last || (frame != clock->last && in.restart)) {
      clock->clip = c;
      clock->start = frame;
    }
    clock->last = frame;

    const actors::ActorClip& clip = library.clips[c];
    const uint64_t elapsed = frame >= clock->start ? frame - clock->start : 0;
    // Example: fps 12 at rate 60 with 30 frames elapsed gives 12*0.5 = 6. The small offset keeps a
    // product such as 5.9999999 from flooring to 5. With 4 frames, a looped clip shows 6 % 4 = 2,
    // and a non-looped one holds on min(6, 3) = 3.
    const double m = clip.fps * (static_cast<double>(elapsed) / rate) + 0.000001;
    const uint64_t number = numeric::saturate<uint64_t>(std::floor(m));
    if (clip.frames.empty()) qn_util::fatal("Presenter::set_actors: a clip without frames");
    const uint64_t frames = clip.frames.size();
    const size_t shown = static_cast<size_t>(clip.looped ? number % frames : std::min(number, frames - 1));
    // If the library cannot provide that frame, the actor is left out for this frame, but its
    // clock has already advanced.
    if (!library.ensure(c, shown, frame)) continue;

    actors::ActorInstance a;
    a.clip = c;
    a.frame = shown;
    a.anchor = in.anchor;
    a.oam_mask = in.oam_mask;
    a.margin_mask = in.margin_mask;
    a.priority_oam = in.priority_oam;
    a.recolor = in.flash_palette.has_value();
    // Only the low two bits of the flash palette are kept.
    a.palette = in.flash_palette ? static_cast<uint8_t>(*in.flash_palette & 3) : 0;
    a.flip_h = in.flip_h;
    out.push_back(a);
  }
  // Stable by priority: equal keys keep input order.
  for (size_t k = 1; k < out.size(); ++k)
    for (size_t j = k; j > 0 && out[j].priority_oam < out[j - 1].priority_oam; --j) std::swap(out[j], out[j - 1]);
}

qn_util::Result<std::span<const uint8_t>, ComposeError> Presenter::present(qn_util::ByteView nes,
                                                                           const qn_ppu::record::FrameRecord& record,
                                                                           qn_util::ByteView chr) {
  // The source must hold exactly one index byte per pixel of a 256x240 frame.
  if (nes.size() != 256 * 240)
    return err(ComposeError{ComposeError::Kind::SourceSize, nes.size(), 256 * 240});
  compositor::ComposeInput in;
  in.clock = clock_;
  in.scene = scene;
  in.record = &record;
  in.chr = chr;
  // A palette from the pack replaces the built-in one.
  in.palette = pack_ && pack_->palette ? &*pack_->palette : &builtin_;
  in.pack = pack_ ? &*pack_ : nullptr;
  // With margin tiles, the wide render replaces the source, and its width is passed along.
  if (tiles_ != 0) {
    qn_ppu::wide::render_wide_indexed(nes, record, margins_, chr, wide_);
    in.indexed = wide_.pixels;
    in.width = wide_.width;
    in.margins = &margins_;
  } else {
    in.indexed = nes;
    in.width = 256;
  }
  if (auto ok = compositor_.compose(in, output_); !ok) return err(ok.error());
  return std::span<const uint8_t>(output_);
}

}  // namespace qn_render::presenter
