#include "qn_native_platform/gui_overlay.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <variant>

#include "qn_native/windowed/hotkeys.hpp"
#include "qn_native_platform/gl_presenter.hpp"
#include "qn_native_platform/overlay_ui.hpp"
#include "qn_native_platform/sdl_window.hpp"

namespace qn_native::overlay {

namespace {

namespace ev = window::ev;

// A press that counts: not a release, not a key repeat.
std::optional<window::KeyCode> pressed_key(const window::WindowEvent& event) {
  const auto* key = std::get_if<ev::KeyboardInput>(&event.kind);
  if (key == nullptr || !key->pressed || key->repeat) return std::nullopt;
  return key->code;
}

// What the open menu takes for itself: keyboard, text, pointer, wheel and buttons. A change
// of the modifier keys goes on to the shell too.
bool consumed_while_open(const window::WindowEvent& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        return std::is_same_v<E, ev::KeyboardInput> || std::is_same_v<E, ev::TextInput> ||
               std::is_same_v<E, ev::CursorMoved> || std::is_same_v<E, ev::CursorEntered> ||
               std::is_same_v<E, ev::CursorLeft> || std::is_same_v<E, ev::MouseWheel> ||
               std::is_same_v<E, ev::MouseInput>;
      },
      event.kind);
}

// The built-in font, plus the one glyph beyond Latin-1 the window shows: the dash of the
// title line, drawn into the atlas by hand as a bar across the middle of its cell.
void add_font(ImFontAtlas& atlas) {
  ImFont* font = atlas.AddFontDefault();
  constexpr int W = 7, H = 13;
  const int rect = atlas.AddCustomRectFontGlyph(font, 0x2014, W, H, static_cast<float>(W));
  unsigned char* pixels = nullptr;
  int tex_w = 0, tex_h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &tex_w, &tex_h);
  const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(rect);
  if (pixels == nullptr || r == nullptr || !r->IsPacked()) return;
  unsigned char* row = pixels + (static_cast<size_t>(r->Y + 7) * tex_w + r->X) * 4;
  for (int x = 0; x < W; ++x) std::fill_n(row + x * 4, 4, static_cast<unsigned char>(255));
}

}  // namespace

GuiOverlay::GuiOverlay() { new_context(); }

GuiOverlay::~GuiOverlay() {
  detach();
  ImGui::DestroyContext(gui_);
}

void GuiOverlay::new_context() {
  if (gui_ != nullptr) ImGui::DestroyContext(gui_);
  gui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(gui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written into the working directory
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  add_font(*io.Fonts);
}

void GuiOverlay::attach(window::Window& window, window::PixelSurface& surface) {
  detach();
  // The GUI's memory of open headers and scroll offsets starts afresh with the window.
  new_context();
  primitives_ = false;
  auto* sdl = dynamic_cast<platform::SdlWindow*>(&window);
  SDL_GLContext gl = platform::gl_context_of(surface);
  if (sdl == nullptr || gl == nullptr) return;
  if (!ImGui_ImplSDL2_InitForOpenGL(sdl->sdl(), gl)) return;
  input_state_ = true;
  auto painter = Painter::create(gui_, window, surface);
  if (painter) painter_ = std::move(*painter);
}

void GuiOverlay::detach() {
  painter_.reset();
  if (input_state_) {
    ImGui::SetCurrentContext(gui_);
    ImGui_ImplSDL2_Shutdown();
    input_state_ = false;
  }
  primitives_ = false;
}

void GuiOverlay::set_open(bool open) {
  open_ = open;
  if (!open) {
    primitives_ = false;
  } else if (input_state_) {
    // Window events, focus changes included, do not reach the GUI while it is closed.
    ImGui::SetCurrentContext(gui_);
    ImGui::GetIO().AddFocusEvent(true);
  }
}

void GuiOverlay::close() { set_open(false); }

bool GuiOverlay::wants_keyboard() const {
  ImGui::SetCurrentContext(gui_);
  return ImGui::GetIO().WantTextInput;
}

EventOutcome GuiOverlay::on_window_event(window::Window& /*window*/, const window::WindowEvent& event) {
  const std::optional<window::KeyCode> key = pressed_key(event);
  const std::optional<hotkeys::Action> action = key ? hotkeys::action_of(*key, {}) : std::nullopt;
  if (open_ && key) {
    // The menu's key closes it unless a text field takes the letter; Back always does.
    if ((action == hotkeys::Action::OptionsMenu && !wants_keyboard()) || action == hotkeys::Action::Back) {
      close();
      return EventOutcome::Closed;
    }
  } else if (action == hotkeys::Action::OptionsMenu) {
    set_open(true);
    return EventOutcome::Opened;
  }
  if (!open_) return EventOutcome::NotConsumed;
  if (input_state_ && event.native != nullptr) {
    ImGui::SetCurrentContext(gui_);
    ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(event.native));
  }
  return consumed_while_open(event) ? EventOutcome::Consumed : EventOutcome::NotConsumed;
}

bool GuiOverlay::run(window::Window& /*window*/, OverlayOptions& options, std::string_view title) {
  if (!open_ || !input_state_) return false;
  ImGui::SetCurrentContext(gui_);
  if (painter_) painter_->new_frame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  if (trace_ != nullptr) trace_->clear();
  qn_enh_ui::Area area{trace_};
  const bool closed = overlay_ui(area, options, tab_, title);
  ImGui::Render();
  primitives_ = true;
  if (closed) {
    close();
    return true;
  }
  return false;
}

void GuiOverlay::paint(uint32_t width, uint32_t height) {
  if (!open_ || !primitives_ || !painter_) return;
  painter_->paint(width, height);
}

}  // namespace qn_native::overlay
