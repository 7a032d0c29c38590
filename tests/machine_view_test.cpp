#include <gtest/gtest.h>

#include <limits>

#include "base/machine_surface.h"
#include "view/machine_canvas.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

constexpr QRgb kWhite = 0xffffffff;

QRgb Pixel(const MachineCanvas& canvas, int column, int row) {
  return canvas.Image().pixel(column, row);
}

int WhitePixels(const MachineCanvas& canvas) {
  int count = 0;
  for (int row = 0; row < kViewHeight; ++row) {
    for (int column = 0; column < kViewWidth; ++column)
      count += Pixel(canvas, column, row) == kWhite;
  }
  return count;
}

void Plot(MachineCanvas& canvas, std::int64_t x, std::int64_t y, std::uint8_t mode) {
  PlotSegment(canvas, 0, 0, x, y, 3.0, 3.0, 40.0, mode);
}

TEST(PlotSegment, MapsPlotterUnitsWithTiesToEven) {
  struct Case {
    std::int64_t x, y;
    std::int64_t column, row;
  } cases[] = {
      {0, 0, 0, 630},       // the bottom edge lies just below the last row
      {6000, 0, 450, 630},  // 150 mm lies just right of the last column
      {20, 0, 2, 630},      // 1.5 rounds to 2
      {60, 0, 4, 630},      // 4.5 rounds to 4
      {0, 20, 0, 628},      // 628.5 rounds to 628
      {40, 80, 3, 624},    {440, 480, 33, 594},
      {-40, -40, -3, 633},  // outside the surface is accepted
  };
  for (const Case& c : cases) {
    MachineCanvas canvas;
    Plot(canvas, c.x, c.y, 2);
    EXPECT_EQ(canvas.PenColumn(), c.column) << c.x << "," << c.y;
    EXPECT_EQ(canvas.PenRow(), c.row) << c.x << "," << c.y;
  }
}

TEST(PlotSegment, OtherModesDoNothingAndClearKeepsThePen) {
  MachineCanvas canvas;
  Plot(canvas, 400, 400, 2);
  Plot(canvas, 800, 800, 1);
  Plot(canvas, 800, 800, 4);
  EXPECT_EQ(canvas.PenColumn(), 30);
  EXPECT_EQ(WhitePixels(canvas), 0);
  canvas.ClearMachineView();
  // A stroke right after a clear starts where the last one ended.
  Plot(canvas, 800, 400, 3);
  EXPECT_EQ(Pixel(canvas, 30, 600), kWhite);
  EXPECT_EQ(Pixel(canvas, 59, 600), kWhite);
  EXPECT_NE(Pixel(canvas, 60, 600), kWhite) << "the end pixel is left out";
  EXPECT_EQ(WhitePixels(canvas), 30);
}

TEST(MachineCanvas, ClearFillsTheBackgroundAndLinesAreClipped) {
  MachineCanvas canvas(QColor(10, 20, 30));
  canvas.ClearMachineView();
  EXPECT_EQ(Pixel(canvas, 0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(Pixel(canvas, 449, 629), qRgb(10, 20, 30));
  // A diagonal across the whole bed and far beyond it: drawn where it crosses, nothing hangs.
  canvas.MoveTo(-4'000'000'000'000LL, -4'000'000'000'000LL + 100);
  canvas.LineTo(4'000'000'000'000LL, 4'000'000'000'000LL + 100);
  EXPECT_EQ(Pixel(canvas, 10, 110), kWhite);
  EXPECT_GT(WhitePixels(canvas), 300);
  EXPECT_EQ(Pixel(canvas, 0, 629), qRgb(10, 20, 30));
  // A line on the bottom edge of the work area (row 630) is not visible.
  canvas.ClearMachineView();
  canvas.MoveTo(0, 630);
  canvas.LineTo(449, 630);
  EXPECT_EQ(WhitePixels(canvas), 0);
}

TEST(MachineView, TheHeadMarkIsDrawnOverThePreviewAndLeavesItAsItWas) {
  MachineView view;
  view.resize(kViewWidth, kViewHeight);
  view.Canvas().ClearMachineView();
  const QImage preview = view.Canvas().Image();
  struct Case {
    double x_mm, y_mm;
    QPoint pixel;
  } cases[] = {
      {10, 20, {30, 570}},    // on the bed
      {0, 0, {0, 630}},       // the machine zero, bottom left
      {-500, 900, {-1, -1}},  // far off: held at the edge it lies beyond
      {1e6, -1e6, {450, 630}},
  };
  for (const Case& c : cases) {
    view.ShowHead(QPointF(c.x_mm, c.y_mm));
    EXPECT_EQ(view.HeadPixel(), c.pixel) << c.x_mm << "," << c.y_mm;
  }
  view.ShowHead(QPointF(10, 20));
  const QImage shown = view.grab().toImage();
  EXPECT_NE(shown.pixel(30, 570), preview.pixel(30, 570));
  EXPECT_NE(shown.pixel(30 + 4, 570), preview.pixel(30 + 4, 570));
  EXPECT_EQ(shown.pixel(30 + 20, 570), preview.pixel(30 + 20, 570));
  EXPECT_EQ(view.Canvas().Image(), preview);
  view.ShowHead(std::nullopt);
  EXPECT_FALSE(view.HeadPixel());
  EXPECT_EQ(view.grab().toImage().pixel(30, 570), preview.pixel(30, 570));

  // On another bed the mark moves with the scale, where the head stands.
  view.ShowHead(QPointF(400, 200));
  view.SetBed(*WorkArea::Of(400, 400));
  EXPECT_EQ(view.HeadPixel(), QPoint(450, 405));
  view.ShowHead(QPointF(10, 20));
  EXPECT_EQ(view.HeadPixel(), QPoint(11, 608));  // 11.25 and 607.5
}

TEST(WorkArea, RefusesSidesTheViewCannotShow) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double width, height;
    bool taken;
  } cases[] = {
      {150, 210, true},   {10, 5000, true},   {400, 400, true},      {297.5, 420.25, true},
      {0, 210, false},    {150, 0, false},    {-400, 400, false},    {400, -0.0, false},
      {kNaN, 210, false}, {150, kNaN, false}, {kInf, 210, false},    {150, -kInf, false},
      {1e9, 210, false},  {9.99, 210, false}, {150, 5000.01, false},
  };
  for (const Case& c : cases) {
    const std::optional<WorkArea> bed = WorkArea::Of(c.width, c.height);
    EXPECT_EQ(bed.has_value(), c.taken) << c.width << " x " << c.height;
    if (bed) {
      EXPECT_EQ(bed->WidthMm(), c.width);
    }
  }
}

TEST(WorkArea, TheLargerScaleThatFitsBothSidesFromTheBottomLeftCorner) {
  struct Case {
    double width, height;
    double pixels_per_mm;
    int columns, rows;  // of the view that show the bed
    const char* size;
  } cases[] = {
      {150, 210, 3, 450, 630, "150 x 210 mm"},  // the view's own shape, exactly as ever
      {400, 400, 1.125, 450, 450, "400 x 400 mm"},
      {300, 100, 1.5, 450, 150, "300 x 100 mm"},
      {100, 600, 1.05, 105, 630, "100 x 600 mm"},
      {297.5, 420.125, 630 / 420.125, 446, 630, "297.5 x 420.125 mm"},
  };
  for (const Case& c : cases) {
    const WorkArea bed = *WorkArea::Of(c.width, c.height);
    EXPECT_DOUBLE_EQ(bed.PixelsPerMm(), c.pixels_per_mm) << c.size;
    EXPECT_EQ(bed.BedColumns(), c.columns) << c.size;
    EXPECT_EQ(bed.BedRows(), c.rows) << c.size;
    EXPECT_EQ(bed.SizeText(), c.size);
    EXPECT_NEAR(bed.Column(c.width), c.columns, 0.5) << c.size;
    EXPECT_DOUBLE_EQ(bed.Row(0), kViewHeight) << c.size;
    EXPECT_DOUBLE_EQ(bed.YMm(bed.Row(12.5)), 12.5) << c.size;
  }
  EXPECT_EQ(WorkArea(), *WorkArea::Of(150, 210));
  EXPECT_EQ(WorkArea().PixelsPerMm(), 3.0);
}

TEST(MachineCanvas, ABedOfAnotherShapeLeavesADarkerBandAndStrokesFollowItsScale) {
  MachineCanvas canvas(QColor(10, 20, 30));
  canvas.SetBed(*WorkArea::Of(400, 400));  // 1.125 pixels per mm: the bed is 450 x 450 pixels
  canvas.ClearMachineView();
  const QRgb beyond = MachineCanvas::BeyondBed().rgb();
  EXPECT_EQ(Pixel(canvas, 0, 0), beyond);
  EXPECT_EQ(Pixel(canvas, 449, 179), beyond);
  EXPECT_EQ(Pixel(canvas, 0, 180), qRgb(10, 20, 30));
  EXPECT_EQ(Pixel(canvas, 449, 629), qRgb(10, 20, 30));
  // A plot from (0, 0) to (400 mm, 400 mm): 16000 plotter units are the bed's far corner.
  PlotSegment(canvas, 0, 0, 40.0, 2);
  EXPECT_EQ(canvas.PenRow(), 630);
  PlotSegment(canvas, 16000, 16000, 40.0, 3);
  EXPECT_EQ(canvas.PenColumn(), 450);
  EXPECT_EQ(canvas.PenRow(), 180);
  EXPECT_EQ(Pixel(canvas, 225, 405), kWhite);  // the middle of the diagonal
  // A stroke beyond the bed shows where the job leaves it.
  PlotSegment(canvas, 0, 0, 40.0, 2);
  PlotSegment(canvas, 0, 16800, 40.0, 3);  // 420 mm up: 472.5 pixels, row 157.5
  EXPECT_EQ(canvas.PenRow(), 158);
  EXPECT_EQ(Pixel(canvas, 0, 159), kWhite);
  EXPECT_EQ(Pixel(canvas, 0, 158), beyond) << "the end pixel is left out";
}

// The view repaints only the rectangle the canvas reports: it must hold every changed pixel.
TEST(MachineCanvas, ReportsTheRectangleOfWhatChanged) {
  struct Case {
    const char* what;
    std::int64_t x0, y0, x1, y1;
    QRect at_most;  // the reported rectangle lies within this one
  } cases[] = {
      {"a row", 10, 100, 40, 100, QRect(10, 100, 31, 1)},
      {"a diagonal upwards", 50, 300, 20, 250, QRect(20, 250, 31, 51)},
      {"across the left and top edges", -30, -20, 30, 40, QRect(0, 0, 31, 41)},
      {"far outside the bed", -4'000'000'000'000LL, 5, 4'000'000'000'000LL, 5,
       QRect(0, 5, kViewWidth, 1)},
      {"wholly outside", 500, 700, 600, 800, QRect()},
  };
  for (const Case& c : cases) {
    MachineCanvas canvas;
    int told = 0;
    canvas.SetChangeObserver([&] { ++told; });
    const QImage before = canvas.Image().copy();
    canvas.MoveTo(c.x0, c.y0);
    canvas.LineTo(c.x1, c.y1);
    canvas.LineTo(c.x1, c.y1);  // a second stroke before the take: still one notice
    const QRect changed = canvas.TakeChanged();
    EXPECT_TRUE(c.at_most.contains(changed) || changed.isEmpty()) << c.what;
    EXPECT_EQ(told, changed.isEmpty() ? 0 : 1) << c.what;
    for (int row = 0; row < kViewHeight; ++row) {
      for (int column = 0; column < kViewWidth; ++column) {
        if (canvas.Image().pixel(column, row) != before.pixel(column, row)) {
          ASSERT_TRUE(changed.contains(column, row)) << c.what << " " << column << "," << row;
        }
      }
    }
    EXPECT_EQ(changed.isEmpty(), c.at_most.isEmpty()) << c.what;
  }
  MachineCanvas canvas;
  EXPECT_TRUE(canvas.TakeChanged().isEmpty());
  canvas.ClearMachineView();
  EXPECT_EQ(canvas.TakeChanged(), QRect(0, 0, kViewWidth, kViewHeight));
}

// Strokes drawn on layers and laid in order give the pixels, the changed rectangle and the pen
// that drawing them on the canvas gives; a layer's first line starts from the canvas's pen.
TEST(MachineCanvas, LayersLayThePixelsOfDrawingInOrder) {
  struct Stroke {
    bool line;
    std::int64_t column, row;
  };
  const std::vector<Stroke> strokes = {
      {true, 40, 600},  {false, 100, 100}, {true, 130, 90},  {true, 131, 200},
      {true, -50, 250}, {false, 500, 700}, {true, 300, 300}, {true, 4'000'000'000LL, 10},
      {false, 20, 20},  {true, 20, 25},    {true, 449, 629}, {false, 7, 7}};
  struct Case {
    const char* what;
    std::vector<std::size_t> cuts;  // where a new layer begins
  } cases[] = {
      {"one layer", {}},
      {"a layer that starts with a line", {1}},
      {"many layers, one a stroke", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"a layer of moves only and an empty one", {5, 6, 6, 9}},
  };
  for (const Case& c : cases) {
    MachineCanvas drawn, laid;
    drawn.MoveTo(3, 4);
    laid.MoveTo(3, 4);
    drawn.TakeChanged();
    laid.TakeChanged();
    for (const Stroke& s : strokes) {
      if (s.line)
        drawn.LineTo(s.column, s.row);
      else
        drawn.MoveTo(s.column, s.row);
    }
    std::vector<std::size_t> cuts = c.cuts;
    cuts.push_back(strokes.size());
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
      MachineCanvas::Layer layer;
      for (std::size_t i = from; i < to; ++i) {
        if (strokes[i].line)
          layer.LineTo(strokes[i].column, strokes[i].row);
        else
          layer.MoveTo(strokes[i].column, strokes[i].row);
      }
      laid.Lay(layer);
      from = to;
    }
    EXPECT_EQ(laid.Image(), drawn.Image()) << c.what;
    EXPECT_EQ(laid.TakeChanged(), drawn.TakeChanged()) << c.what;
    EXPECT_EQ(laid.PenColumn(), drawn.PenColumn()) << c.what;
    EXPECT_EQ(laid.PenRow(), drawn.PenRow()) << c.what;
  }
}

}  // namespace
}  // namespace lumacut
