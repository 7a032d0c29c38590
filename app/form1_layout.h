#pragma once
// The layout of the main window as data: every control with its name, kind, container, caption,
// place and size, in focus order. The window builds itself from these tables and a test checks
// the built window against them.

#include <span>

namespace lumacut {

enum class ControlKind {
  kButton,       // push button
  kBitButton,    // push button with a picture
  kSpeedButton,  // button that takes no keyboard focus
  kLabel,
  kGroupBox,
  kPanel,
  kCheckBox,
  kSpinEdit,
  kPortList,
  kArrowPad,
  kProgressBar,
  kPageControl,
  kTabSheet,
  kMemo,
  kStringGrid,
  kPaintBox,
  kRuler,
  kComboBox,    // a drop-down list of fixed choices
  kLayerTable,  // the layers of a drawing job
};

struct ControlRow {
  const char* name;
  const char* parent;  // "Form1" for the window itself
  ControlKind kind;
  const char* caption;           // nullptr: no caption
  int left, top, width, height;  // width/height -1: sized to the text (labels)
  const char* hint = nullptr;    // kept with the control; the window never shows hints
};

struct SpinRow {
  const char* name;
  double minimum, maximum;  // both 0: no limits
  double step;
  int decimals;
  double value;
};

// The fixed choices of a drop-down list, in order; the first is the default.
struct ComboRow {
  const char* name;
  std::span<const char* const> items;
};

std::span<const ControlRow> Form1Controls();
std::span<const SpinRow> Form1SpinBoxes();
std::span<const ComboRow> Form1ComboBoxes();

inline constexpr const char* kForm1Caption = "Lumacut Beta 2 (by Quorne)            ";
inline constexpr int kForm1ClientWidth = 982;
inline constexpr int kForm1ClientHeight = 727;

}  // namespace lumacut
