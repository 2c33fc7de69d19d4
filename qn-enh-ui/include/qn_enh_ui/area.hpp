#pragma once
// The GUI area the option panels draw into: the current Dear ImGui window, plus an optional
// trace of every item drawn in it (what it is, its text, whether its hover text showed,
// whether it took input, the option it edits and where it lies). The trace is how tests
// find and click widgets; the running program passes none. No GUI header here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn_enh_ui {

enum class ItemKind : uint8_t {
  Check,
  Slider,
  Drag,
  Combo,   // the closed box
  Choice,  // one entry of an open combo box's list
  Button,
  Selectable,
  Label,
  Hint,
  Header,
};

struct TracedItem {
  ItemKind kind = ItemKind::Label;
  std::string label;
  bool hover_shown = false;              // its hover text was shown in this frame
  bool enabled = true;                   // outside any disabled scope
  bool checked = false;                  // a ticked box, a selected list entry or tab
  const void* field = nullptr;           // the value it edits, when it edits one
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen rectangle in points
  float cx() const { return (x0 + x1) / 2; }
  float cy() const { return (y0 + y1) / 2; }
};

struct Area {
  // Null in the running program.
  std::vector<TracedItem>* trace = nullptr;

  // After an item is submitted: shows `hover` as its tooltip while the pointer rests on
  // it (never on a disabled item) and, when tracing, records it.
  void item(ItemKind kind, std::string_view label, const void* field, std::string_view hover = {},
            bool checked = false);
};

}  // namespace qn_enh_ui
