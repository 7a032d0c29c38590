// Plots and bitmaps as jobs of layers in the window: a plot's pens and a bitmap's one layer on the
// "Layers" page, their placement, the plot's cut order, their projects, a project opened beside
// the window, and a job that follows the pointer while it is dragged.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/layers_table.h"
#include "app/unit1.h"
#include "form1_files_fixture.h"
#include "import/hpgl_drawing.h"
#include "import/job_importer.h"
#include "project/project_file.h"
#include "test_support.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

// Pen 1 draws (10, 10) to (20, 10) to (20, 20) mm, pen 2 (30, 10) to (40, 10), then pen 1 again
// (10, 30) to (20, 30): file order mixes the pens.
constexpr char kTwoPens[] =
    "IN;SP1;PU400,400;PD800,400;PD800,800;SP2;PU1200,400;PD1600,400;SP1;PU400,1200;PD800,1200;";

// The page a plot gets without layers, at program start, as it always has.
Lines PlainPlotLines(const std::string& path, JobSpeeds speeds = {}) {
  LineList gcode, stored, log;
  NullSurface surface;
  NullProgress progress;
  JobImporter importer(gcode, stored, log, surface, progress, [&] { return speeds; });
  std::string error;
  importer.BeginOpenHpgl();
  EXPECT_TRUE(importer.LoadHpglFile(path, error)) << error;
  return gcode.ToVector();
}

QImage ImageFromRows(const std::vector<std::string>& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, rows[y][x] == 'B' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
  return image;
}

// The bitmap the raster's description works through, and its lines.
const std::vector<std::string> kExampleRows{"BBWWWB", "WWWWWW", "WBBWBB"};
const Lines kExampleLines{"S0", "G0 X000.100 Y000.000 F800", "S50", "G1 X000.300 Y000.000 F500",
                          "S0", "G0 X000.400 Y000.000 F800", "S50", "G1 X000.600 Y000.000 F500",
                          "S0", "G0 X000.000 Y000.200 F800", "S50", "G1 X000.200 Y000.200 F500",
                          "S0", "G0 X000.500 Y000.200 F800", "S50", "G1 X000.600 Y000.200 F500"};

class Form1LayeredJobsTest : public test::Form1FilesTest {
 protected:
  void SetLayer(int row, int column, const QVariant& value, int role = Qt::EditRole) {
    LayersTable& list = form.LayersList();
    ASSERT_TRUE(list.setData(list.index(row, column), value, role));
    QCoreApplication::processEvents();  // the edit is applied once the list has returned
  }
  QString Cell(int row, int column) {
    return form.LayersList().index(row, column).data().toString();
  }
  std::string OpenPlot(const char* text = kTwoPens) {
    const std::string path = dir.Write("pens.plt", text);
    next_file = QString::fromStdString(path);
    Click("Button18");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    return path;
  }
  std::string OpenBitmap(const QImage& image, const char* name = "example.bmp") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
    next_file = QString::fromStdString(path);
    Click("Button8");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    return path;
  }
  Lines Page() { return form.Memo2Lines().ToVector(); }
  bool LogHas(const std::string& start) {
    const Lines log = form.Memo1Lines().ToVector();
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
  }
  // The job saved as a project, its source gone, other controls set meanwhile, the project opened.
  void SaveAndOpenProject(const std::string& source) {
    next_file = QString::fromStdString(dir.File("job.lumacut"));
    Click("BtnSaveProject");
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(source))) << "the copy stands in for it";
    // Another job and other speeds meanwhile.
    next_file = QString::fromStdString(dir.Write("other.plt", "IN;PU0,0;PD4000,4000;"));
    Click("Button18");
    form.FeedRate->setValue(900);
    form.Control<QDoubleSpinBox>("RotationValue")->setValue(0);
    form.Control<QComboBox>("RasterModeBox")->setCurrentIndex(static_cast<int>(RasterMode::kExact));
    next_file = QString::fromStdString(dir.File("job.lumacut"));
    Click("BtnOpenProject");
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  }
};

TEST_F(Form1LayeredJobsTest, APlotsPensAreLayersAndUntouchedItBurnsAsItAlwaysHas) {
  const std::string path = OpenPlot();
  ASSERT_EQ(form.LayersList().rowCount(), 2);
  EXPECT_EQ(Cell(0, LayersTable::kName), "Pen 1");
  EXPECT_EQ(Cell(1, LayersTable::kName), "Pen 2");
  EXPECT_EQ(form.LayersList().index(1, LayersTable::kName).data(Qt::DecorationRole).value<QColor>(),
            QColor::fromRgb(PenColour(2)));
  EXPECT_EQ(Cell(0, LayersTable::kMode), "Line");
  EXPECT_EQ(Page(), PlainPlotLines(path)) << "in file order, pen after pen as the file has them";

  // The window's speeds still make the plot's lines while nobody changed its layers.
  form.FeedRate->setValue(650);
  Click("Button7");
  EXPECT_EQ(Page(), PlainPlotLines(path, {800, 650, 50}));

  // Pen 2 at its own speed and power: 80 % is S800 before its stroke, pen 1's stay at S50.
  SetLayer(1, LayersTable::kPower, 80.0);
  SetLayer(1, LayersTable::kSpeed, 300.0);
  const Lines page = Page();
  const auto s800 = std::find(page.begin(), page.end(), "S800");
  ASSERT_NE(s800, page.end());
  EXPECT_EQ(*(s800 + 1), "G1 X040.000 Y010.000 F300");
  EXPECT_EQ(std::count(page.begin(), page.end(), "S50"), 2) << "pen 1's two strokes";
  EXPECT_NE(std::find(page.begin(), page.end(), "G1 X020.000 Y030.000 F650"), page.end());

  // Set back as the file made it, the plot burns command by command again.
  SetLayer(1, LayersTable::kPower, 5.0);
  SetLayer(1, LayersTable::kSpeed, 650.0);
  EXPECT_EQ(Page(), PlainPlotLines(path, {800, 650, 50}));
}

TEST_F(Form1LayeredJobsTest, OneSwitchOrdersAPlotsCutsAndTheLogSaysTheTravel) {
  const std::string path = OpenPlot();
  auto* order = form.Control<QCheckBox>("CutOrderBox");
  EXPECT_TRUE(order->isEnabled());
  EXPECT_FALSE(order->isChecked()) << "a plot keeps its own order";
  EXPECT_FALSE(LogHas("Travel "));
  order->click();
  EXPECT_TRUE(order->isChecked());
  EXPECT_TRUE(LogHas("Travel ")) << form.Memo1Lines().JoinedText();
  EXPECT_NE(Page(), PlainPlotLines(path));
  order->click();
  EXPECT_EQ(Page(), PlainPlotLines(path)) << "off again, the plot's own order";

  // A drawing orders its cuts unless told otherwise.
  next_file = QString::fromStdString(
      dir.Write("line.svg",
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                "viewBox=\"0 0 100 100\"><line x1=\"10\" y1=\"90\" x2=\"40\" y2=\"90\" "
                "stroke=\"red\"/></svg>"));
  Click("BtnOpenDrawing");
  EXPECT_TRUE(order->isChecked());
}

TEST_F(Form1LayeredJobsTest, APlotTurnedAQuarterTurnAndItsProjectGiveTheirLines) {
  const std::string path =
      OpenPlot("IN;SP1;PU400,400;PD800,400;PD800,800;SP2;PU1200,400;PD1600,400;");
  // The job's box is (10, 10) to (40, 20) mm; a quarter turn left about its centre (25, 15).
  Click("BtnRotateLeft");
  EXPECT_EQ(Page(), (Lines{"S0", "G0 X030.000 Y000.000 F800", "S50", "G1 X030.000 Y010.000 F500",
                           "G1 X020.000 Y010.000 F500", "S0", "G0 X030.000 Y020.000 F800", "S50",
                           "G1 X030.000 Y030.000 F500"}));
  SetLayer(1, LayersTable::kPasses, 2);
  const Lines page = Page();

  SaveAndOpenProject(path);
  EXPECT_EQ(Page(), page);
  EXPECT_EQ(form.Importer().JobKind(), kJobHpgl);
  EXPECT_DOUBLE_EQ(form.FeedRate->value(), 500.0);
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("RotationValue")->value(), 90.0);
  EXPECT_EQ(Cell(1, LayersTable::kPasses), "2");
  // The converter makes the same lines of the project.
  const test::ToolRun converted =
      test::RunConvert({QString::fromStdString(dir.File("job.lumacut"))});
  EXPECT_EQ(converted.exit_code, 0) << converted.err;
  EXPECT_EQ(converted.out, form.Memo2Lines().JoinedText());
}

TEST_F(Form1LayeredJobsTest, AnUntouchedPlotsProjectBurnsAsThePlotDid) {
  const std::string path = OpenPlot();
  const Lines page = Page();
  SaveAndOpenProject(path);
  EXPECT_EQ(Page(), page);
  EXPECT_EQ(form.LayersList().rowCount(), 2);
}

TEST_F(Form1LayeredJobsTest, ABitmapIsOneLayerWhoseSettingsShowInItsLines) {
  OpenBitmap(ImageFromRows(kExampleRows));
  ASSERT_EQ(form.LayersList().rowCount(), 1);
  EXPECT_EQ(Cell(0, LayersTable::kName), "Bitmap");
  EXPECT_EQ(Page(), kExampleLines) << "a new layer burns the bitmap as it always has";

  SetLayer(0, LayersTable::kPower, 80.0);
  Lines stronger = kExampleLines;
  std::replace(stronger.begin(), stronger.end(), std::string("S50"), std::string("S800"));
  EXPECT_EQ(Page(), stronger);

  SetLayer(0, LayersTable::kPasses, 2);
  SetLayer(0, LayersTable::kAir, Qt::Checked, Qt::CheckStateRole);
  Lines twice{"S0", "M8"};
  for (int pass = 0; pass < 2; ++pass) twice.insert(twice.end(), stronger.begin(), stronger.end());
  twice.insert(twice.end(), {"S0", "M9"});
  EXPECT_EQ(Page(), twice);
  SetLayer(0, LayersTable::kPasses, 1);
  SetLayer(0, LayersTable::kAir, Qt::Unchecked, Qt::CheckStateRole);

  // Placed: turned a quarter left about the centre (0.3, 0.1) of its runs' box.
  Click("BtnRotateLeft");
  EXPECT_EQ(Page().at(1), "G0 X000.400 Y-000.100 F800");
  EXPECT_EQ(Page().at(3), "G1 X000.400 Y000.100 F500");
  // At the lower-left corner, the whole raster lies on the bed from the zero.
  form.Control<QComboBox>("OriginBox")->setCurrentIndex(static_cast<int>(JobOrigin::kLowerLeft));
  const Lines placed = Page();
  EXPECT_EQ(placed.at(1), "G0 X000.200 Y000.100 F800");
  // "Modify GCode" scans the file again and keeps the layer and the placement.
  Click("Button7");
  EXPECT_EQ(Page(), placed);

  SetLayer(0, LayersTable::kMode, "Off");
  EXPECT_TRUE(Page().empty());
}

TEST_F(Form1LayeredJobsTest, BitmapProjectsRasterAndTracedGiveTheSameLines) {
  const std::string raster = OpenBitmap(ImageFromRows(kExampleRows));
  SetLayer(0, LayersTable::kSpeed, 250.0);
  Click("BtnRotateRight");
  const Lines page = Page();
  SaveAndOpenProject(raster);
  EXPECT_EQ(Page(), page);
  EXPECT_EQ(form.Importer().JobKind(), kJobBitmap);
  EXPECT_EQ(Cell(0, LayersTable::kSpeed), "250");
  const test::ToolRun converted =
      test::RunConvert({QString::fromStdString(dir.File("job.lumacut"))});
  EXPECT_EQ(converted.exit_code, 0) << converted.err;
  EXPECT_EQ(converted.out, form.Memo2Lines().JoinedText());

  // A black square traced into its outline, filled.
  form.Control<QComboBox>("RasterModeBox")->setCurrentIndex(static_cast<int>(RasterMode::kTrace));
  std::vector<std::string> rows(60, std::string(60, 'W'));
  for (int y = 10; y < 50; ++y) rows[y].replace(10, 40, std::string(40, 'B'));
  const std::string traced = OpenBitmap(ImageFromRows(rows), "square.bmp");
  ASSERT_EQ(form.LayersList().rowCount(), 1);
  SetLayer(0, LayersTable::kMode, "Fill");
  const Lines filled = Page();
  ASSERT_GT(filled.size(), 40u);
  SaveAndOpenProject(traced);
  EXPECT_EQ(form.Control<QComboBox>("RasterModeBox")->currentIndex(),
            static_cast<int>(RasterMode::kTrace))
      << "the project's options";
  EXPECT_EQ(Page(), filled);
  EXPECT_EQ(Cell(0, LayersTable::kMode), "Fill");

  // A project whose bitmap is no image is refused and changes nothing.
  Project damaged;
  damaged.source_path = dir.File("gone.bmp");
  damaged.source_copy = "BM and then nothing";
  damaged.speeds.feed_rate = 1000;
  const QByteArray text = ProjectText(damaged);
  next_file = QString::fromStdString(dir.Write(
      "damaged.lumacut", std::string(text.constData(), static_cast<std::size_t>(text.size()))));
  Click("BtnOpenProject");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Cannot read the bitmap")) << boxes[0].toStdString();
  EXPECT_EQ(Page(), filled);
  EXPECT_DOUBLE_EQ(form.FeedRate->value(), 500.0);
}

TEST_F(Form1LayeredJobsTest, TheWindowAnswersWhileALargeProjectOpens) {
  std::string body;
  for (int i = 0; i < 60000; ++i)
    body += "<circle cx=\"" + std::to_string(10 + i % 80) + "\" cy=\"50\" r=\"5\" stroke=\"red\"/>";
  Project project;
  project.source_path = dir.File("many.svg");
  project.source_copy = QByteArray::fromStdString(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" "
      "height=\"100mm\" viewBox=\"0 0 100 100\">" +
      body + "</svg>");
  const QByteArray text = ProjectText(project);
  next_file = QString::fromStdString(dir.Write(
      "many.lumacut", std::string(text.constData(), static_cast<std::size_t>(text.size()))));
  // A timer due every 10 ms keeps firing while the project is read and its job made.
  QTimer tick;
  tick.setInterval(10);
  int ticks = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  Click("BtnOpenProject");
  tick.stop();
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Importer().JobKind(), kJobDrawing);
  EXPECT_GE(ticks, 3);
}

TEST_F(Form1LayeredJobsTest, TheDraggedJobFollowsThePointerAndMovesOnRelease) {
  OpenPlot();
  // Pen 1's first stroke lies on pixel row 600 from column 30 to 60.
  ASSERT_TRUE(Burnt(45, 600));
  QTest::mousePress(form.pb, Qt::LeftButton, {}, QPoint(100, 500));
  QTest::mouseMove(form.pb, QPoint(130, 485));
  const QImage shown = form.pb->grab().toImage();
  EXPECT_EQ(shown.pixel(75, 585), qRgb(255, 255, 255)) << "shown 30 right and 15 up";
  EXPECT_NE(shown.pixel(45, 600), qRgb(255, 255, 255));
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("OffsetXValue")->value(), 0.0)
      << "the job moves on release";
  QTest::mouseRelease(form.pb, Qt::LeftButton, {}, QPoint(130, 485));
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("OffsetXValue")->value(), 10.0);
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("OffsetYValue")->value(), 5.0);
  EXPECT_EQ(form.Memo2Lines().At(1), "G0 X020.000 Y015.000 F800");
  EXPECT_TRUE(Burnt(75, 585));
}

}  // namespace
}  // namespace lumacut
