#pragma once
// A Dear ImGui context with a built font atlas and no window or GPU: each frame draws the
// body in one window filling the screen and keeps the trace of what it drew. The pointer is
// set on the context's input directly, so tests hover, click and drag traced items.

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string_view>
#include <vector>

#include "qn_enh_ui/area.hpp"

namespace qn_enh_ui::testing {

struct GuiRig {
  using Body = std::function<void(Area&)>;

  ImGuiContext* ctx = nullptr;
  std::vector<TracedItem> items;
  Body body;
  bool in_window = true;  // false: the body begins its own windows

  explicit GuiRig(Body b, float w = 900, float h = 4000) : body(std::move(b)) {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(w, h);
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    ImGui::StyleColorsDark();
    io.MousePos = ImVec2(-1, -1);
  }
  ~GuiRig() { ImGui::DestroyContext(ctx); }
  GuiRig(const GuiRig&) = delete;
  GuiRig& operator=(const GuiRig&) = delete;

  void frame() {
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    items.clear();
    Area area{&items};
    if (in_window) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("rig", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      body(area);
      ImGui::End();
    } else {
      body(area);
    }
    ImGui::Render();
  }
  void move(float x, float y) {
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().MousePos = ImVec2(x, y);
  }
  void button(bool down, bool ctrl = false) {
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().MouseDown[0] = down;
    ImGui::GetIO().KeyCtrl = ctrl;
  }
  // Hover, press, release at (x, y): three frames.
  void click_at(float x, float y, bool ctrl = false) {
    move(x, y);
    frame();
    button(true, ctrl);
    frame();
    button(false, false);
    frame();
  }
  void click(const TracedItem& t) { click_at(t.cx(), t.cy()); }
  // Press at the item's centre, move right by `dx` over a few frames, release.
  void drag(const TracedItem& t, float dx) {
    move(t.cx(), t.cy());
    frame();
    button(true);
    frame();
    for (int i = 1; i <= 4; ++i) {
      move(t.cx() + dx * i / 4, t.cy());
      frame();
    }
    button(false);
    frame();
  }

  const TracedItem* find(std::string_view label, ItemKind kind) const {
    for (const TracedItem& t : items)
      if (t.label == label && t.kind == kind) return &t;
    return nullptr;
  }
  const TracedItem& get(std::string_view label, ItemKind kind) const {
    const TracedItem* t = find(label, kind);
    if (t == nullptr) ADD_FAILURE() << "no item " << label;
    static const TracedItem none;
    return t ? *t : none;
  }
};

}  // namespace qn_enh_ui::testing
