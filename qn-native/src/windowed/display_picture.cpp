// The window's view of the Display.
#include <ostream>

#include "qn_native/display/display.hpp"
#include "qn_native/windowed/event_loop.hpp"
#include "qn_util/text.hpp"

namespace qn_native::event_loop {

namespace {

// Adapts an app::Display, owned by value, to the Picture interface the event loop uses. Each call
// forwards to the Display or reads its settings.
class DisplayPicture final : public Picture {
 public:
  explicit DisplayPicture(app::Display display) : d_(std::move(display)) {}

  window::Size output_size() const override {
    return {d_.presenter.output_width(), d_.presenter.output_height()};
  }
  std::optional<window::Size> present_size() const override {
    // No fixed present size in the settings gives nullopt.
    if (!d_.settings.present_size) return std::nullopt;
    return window::Size{d_.settings.present_size->width, d_.settings.present_size->height};
  }
  uint32_t effective_scale() const override { return d_.effective_scale(); }
  uint8_t wide_tiles() const override { return d_.settings.wide_tiles; }
  bool needs_record() const override {
    // Drawing must be recorded when widescreen tiles are on, an HD pack is loaded, or HD recording
    // was asked for.
    return d_.settings.wide_tiles > 0 || d_.presenter.pack() != nullptr || d_.settings.hd_record.has_value();
  }
  std::vector<std::string> summary_lines() const override {
    std::vector<std::string> lines;
    if (d_.pack_summary) lines.push_back("HD pack: " + *d_.pack_summary);
    if (d_.settings.hd_record)
      lines.push_back("HD recording: a template pack for everything drawn this session will be written to " +
                      app::shown(*d_.settings.hd_record) + " on exit");
    const window::Size size = frame_size();
    // For a 768x720 frame_size at scale 3 this reads "present: 768x720 (3x scale)", with ",
    // widescreen" added when wide tiles are on.
    lines.push_back("present: " + std::to_string(size.w) + "x" + std::to_string(size.h) + " (" +
                    std::to_string(effective_scale()) + "x scale" + (d_.settings.wide_tiles > 0 ? ", widescreen" : "") +
                    ")");
    return lines;
  }
  // Points into this picture, so it stays valid only while the picture lives.
  app::Display* display() override { return &d_; }
  const qn_core::enh::display::DisplayEnh& display_enh() const override { return d_.settings.display_enh; }
  qn_util::Result<std::span<const uint8_t>, qn_util::Error> present(qn_core::game::Game& game) override {
    return d_.present(game);
  }
  qn_util::Result<std::optional<app::RecordedPack>, qn_util::Error> write_recorded_pack(
      qn_util::ByteView chr) override {
    return d_.write_recorded_pack(chr);
  }

 private:
  app::Display d_;
};

}  // namespace

// Moves the display into a heap-owned picture.
std::unique_ptr<Picture> picture_of(app::Display display) {
  return std::make_unique<DisplayPicture>(std::move(display));
}

// Resolves the display from the arguments and settings, then creates it, writing its warnings to
// the given stream. Either error is returned unchanged.
qn_util::Result<std::unique_ptr<Picture>, qn_util::Error> make_display(const app::NativeArgs& args,
                                                                      const config::NativeConfig& settings,
                                                                      std::ostream& warnings) {
  auto resolved = app::resolve_display(args, settings);
  if (!resolved) return qn_util::err(resolved.error());
  auto display = app::Display::create(std::move(*resolved), warnings);
  if (!display) return qn_util::err(display.error());
  return picture_of(std::move(*display));
}

}  // namespace qn_native::event_loop
