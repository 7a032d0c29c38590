#pragma once
// A read-only memo over a LineList: the G-code page and the machine log. It paints only the
// lines in sight, so showing a job of millions of lines costs the same as showing ten, and an
// append costs nothing until the next frame.

#include <QAbstractScrollArea>

#include "base/line_list.h"
#include "view/frame_pacer.h"

namespace lumacut {

class SteadyScrollBar;

class LinesView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Follows the list's changes from now on; the list must outlive the view.
  explicit LinesView(LineList& lines, QWidget* parent = nullptr);
  ~LinesView() override;

  LineList& Lines() { return lines_; }
  int FirstVisibleLine() const;
  int VisibleLineCount() const;
  // The index of the line shown at `point` of the viewport; -1 below the last line or above the
  // first.
  int LineAt(const QPoint& point) const;
  // Lines are shown as stored: bytes above 127 in Latin-1, never wrapped.
  static QString DisplayText(std::string_view line);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Refresh();
  int LineHeight() const;

  LineList& lines_;
  SteadyScrollBar* bar_ = nullptr;
  std::size_t shown_count_ = 0;
  std::uint64_t shown_rewrites_ = 0;
  // Changes came while the view was hidden; where it would stand now.
  bool behind_ = false;
  int hidden_first_ = 0;
  int hidden_maximum_ = 0;
  // Many appends, however fast, make at most one refresh a frame.
  FramePacer refresh_{[this] { Refresh(); }};
};

}  // namespace lumacut
