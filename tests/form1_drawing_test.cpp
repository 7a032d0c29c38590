// The window's "Open Drawing": its dialog, the page and the preview, "Modify GCode", a dropped
// drawing, a refusal, and a window that answers while a large drawing is read.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "app/layers_table.h"
#include "app/unit1.h"
#include "form1_files_fixture.h"
#include "test_support.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

// A page of 100 x 100 mm whose user units are millimetres.
std::string Page(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
         "viewBox=\"0 0 100 100\">" +
         body + "</svg>";
}

class Form1DrawingTest : public test::Form1FilesTest {
 protected:
  // An edit of the "Layers" list is applied once the list has returned to the window.
  void SetLayer(int row, int column, const QVariant& value, int role = Qt::EditRole) {
    LayersTable& list = form.LayersList();
    ASSERT_TRUE(list.setData(list.index(row, column), value, role));
    QCoreApplication::processEvents();
  }
  void SetNumber(const char* name, double value) {
    form.Control<QDoubleSpinBox>(name)->setValue(value);
  }
  bool PageHas(const std::string& line) {
    const Lines page = form.Memo2Lines().ToVector();
    return std::find(page.begin(), page.end(), line) != page.end();
  }
};

TEST_F(Form1DrawingTest, OpenShowsTheLinesAndThePreviewAndModifyWritesThemAgain) {
  // A line from (10, 10) to (40, 10) mm on the bed.
  next_file = QString::fromStdString(dir.Write(
      "line.svg", Page("<line x1=\"10\" y1=\"90\" x2=\"40\" y2=\"90\" stroke=\"red\"/>")));
  Click("BtnOpenDrawing");
  EXPECT_EQ(dialogs, QStringList{"OpenDrawingDialog"});
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Importer().JobKind(), kJobDrawing);
  EXPECT_EQ(form.Memo2Lines().ToVector(),
            (Lines{"S0", "G0 X010.000 Y010.000 F800", "S50", "G1 X040.000 Y010.000 F500"}));
  EXPECT_TRUE(Burnt(60, 600));
  EXPECT_FALSE(Burnt(15, 615));

  form.FeedRate->setValue(650);
  Click("Button7");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Memo2Lines().Last(), "G1 X040.000 Y010.000 F650");
  EXPECT_TRUE(Burnt(60, 600));

  // A refused file leaves the job and the preview, and says why.
  next_file = QString::fromStdString(dir.Write("bad.svg", "<svg"));
  Click("BtnOpenDrawing");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Cannot read the drawing")) << boxes[0].toStdString();
  EXPECT_EQ(form.Memo2Lines().Count(), 4u);
  EXPECT_TRUE(Burnt(60, 600));
  EXPECT_EQ(form.Importer().JobKind(), kJobDrawing);
}

TEST_F(Form1DrawingTest, ADroppedDrawingOpensAsTheButtonWould) {
  ASSERT_TRUE(Drop(dir.Write(
      "a.SVG", Page("<rect x=\"10\" y=\"10\" width=\"10\" height=\"10\" stroke=\"red\"/>"))));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Importer().JobKind(), kJobDrawing);
  EXPECT_EQ(form.Memo2Lines().Count(), 7u);
  EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(Form1DrawingTest, TheWindowAnswersWhileALargeDrawingIsRead) {
  std::string body;
  for (int i = 0; i < 60000; ++i)
    body += "<circle cx=\"" + std::to_string(10 + i % 80) + "\" cy=\"50\" r=\"5\" stroke=\"red\"/>";
  next_file = QString::fromStdString(dir.Write("many.svg", Page(body)));
  // A timer due every 10 ms keeps firing while the file is read and written beside the window.
  QTimer tick;
  tick.setInterval(10);
  QElapsedTimer since;
  std::chrono::milliseconds longest{0};
  int ticks = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (ticks++ > 0) longest = std::max(longest, std::chrono::milliseconds(since.elapsed()));
    since.restart();
  });
  QElapsedTimer open;
  open.start();
  since.start();
  tick.start();
  Click("BtnOpenDrawing");
  tick.stop();
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Importer().JobKind(), kJobDrawing);
  // How long it was held at most is measured by the window-open benchmark; here it is enough that
  // the window went on answering.
  EXPECT_GE(ticks, 3) << "open " << open.elapsed() << " ms, longest gap " << longest.count()
                      << " ms";
}

TEST_F(Form1DrawingTest, EachColourIsARowOfTheLayersListThatBurnsAsItSays) {
  next_file = QString::fromStdString(dir.Write(
      "two.svg", Page("<line x1=\"10\" y1=\"90\" x2=\"40\" y2=\"90\" stroke=\"red\"/>"
                      "<line x1=\"10\" y1=\"50\" x2=\"40\" y2=\"50\" stroke=\"blue\"/>")));
  Click("BtnOpenDrawing");
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  LayersTable& list = form.LayersList();
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.index(0, LayersTable::kName).data().toString(), "#FF0000");
  EXPECT_EQ(list.index(1, LayersTable::kName).data().toString(), "#0000FF");
  EXPECT_EQ(list.index(1, LayersTable::kName).data(Qt::DecorationRole).value<QColor>(),
            QColor(0, 0, 255));
  EXPECT_EQ(list.index(0, LayersTable::kMode).data().toString(), "Line");
  EXPECT_TRUE(PageHas("S50"));

  // The blue layer's power is its own: 80 % is S800 before its line.
  SetLayer(1, LayersTable::kPower, 80.0);
  EXPECT_DOUBLE_EQ(list.index(1, LayersTable::kPower).data().toDouble(), 80.0);
  const Lines page = form.Memo2Lines().ToVector();
  const auto s800 = std::find(page.begin(), page.end(), "S800");
  ASSERT_NE(s800, page.end());
  auto burns_at = [](const std::string& y) {
    return [y](const std::string& line) {
      return line.starts_with("G1") && line.find(" Y" + y + " ") != std::string::npos;
    };
  };
  EXPECT_TRUE(std::any_of(s800, page.end(), burns_at("050.000"))) << "the blue line follows";
  EXPECT_FALSE(std::any_of(s800, page.end(), burns_at("010.000"))) << "the red one came before";

  // Moved up, the blue layer burns first.
  form.Control<QTableView>("LayersGrid")->selectRow(1);
  Click("BtnLayerUp");
  QCoreApplication::processEvents();
  EXPECT_EQ(list.index(0, LayersTable::kName).data().toString(), "#0000FF");
  EXPECT_EQ(form.Memo2Lines().At(2), "S800");

  // Off, the red layer sends nothing, not even its travel.
  SetLayer(1, LayersTable::kMode, "Off");
  const Lines blue_only = form.Memo2Lines().ToVector();
  EXPECT_FALSE(std::any_of(blue_only.begin(), blue_only.end(), [](const std::string& line) {
    return line.find("Y010.000") != std::string::npos;
  }));
  EXPECT_TRUE(std::any_of(blue_only.begin(), blue_only.end(), burns_at("050.000")));
}

TEST_F(Form1DrawingTest, ThePlacementTurnsAndMirrorsTheJobOnThePage) {
  // An L from (10, 10) to (40, 10) to (40, 20) mm; its centre is (25, 15).
  next_file = QString::fromStdString(
      dir.Write("l.svg", Page("<path d=\"M10 90 L40 90 L40 80\" stroke=\"red\" fill=\"none\"/>")));
  Click("BtnOpenDrawing");
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  // A quarter turn to the left about the centre: (30, 0), (30, 30), (20, 30).
  Click("BtnRotateLeft");
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("RotationValue")->value(), 90.0);
  EXPECT_EQ(form.Memo2Lines().ToVector(),
            (Lines{"S0", "G0 X030.000 Y000.000 F800", "S50", "G1 X030.000 Y030.000 F500",
                   "G1 X020.000 Y030.000 F500"}));
  Click("BtnRotateRight");
  // Mirrored left to right: (40, 10), (10, 10), (10, 20), entered at its end nearer the zero.
  form.Control<QCheckBox>("MirrorXBox")->click();
  EXPECT_EQ(form.Memo2Lines().ToVector(),
            (Lines{"S0", "G0 X010.000 Y020.000 F800", "S50", "G1 X010.000 Y010.000 F500",
                   "G1 X040.000 Y010.000 F500"}));
  // The origin on the lower-left corner, moved by the offset, at half the size.
  form.Control<QComboBox>("OriginBox")->setCurrentIndex(static_cast<int>(JobOrigin::kLowerLeft));
  SetNumber("OffsetXValue", 5);
  SetNumber("ScaleXValue", 50);
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("ScaleYValue")->value(), 50.0) << "keeps aspect";
  EXPECT_EQ(form.Memo2Lines().ToVector(),
            (Lines{"S0", "G0 X005.000 Y005.000 F800", "S50", "G1 X005.000 Y000.000 F500",
                   "G1 X020.000 Y000.000 F500"}));
  EXPECT_EQ(form.Importer().CurrentDrawingJob()->placement.offset_x_mm, 5.0);

  // Dragged 30 pixels right and 15 up on the machine view, the job moves by 10 mm and 5 mm.
  QTest::mousePress(form.pb, Qt::LeftButton, {}, QPoint(100, 500));
  QTest::mouseMove(form.pb, QPoint(130, 485));
  QTest::mouseRelease(form.pb, Qt::LeftButton, {}, QPoint(130, 485));
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("OffsetXValue")->value(), 15.0);
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("OffsetYValue")->value(), 5.0);
  EXPECT_EQ(form.Memo2Lines().At(1), "G0 X015.000 Y010.000 F800");
}

TEST_F(Form1DrawingTest, AProjectSavedAndOpenedGivesTheSamePage) {
  const std::string source = dir.Write(
      "two.svg", Page("<rect x=\"10\" y=\"10\" width=\"30\" height=\"30\" fill=\"black\"/>"
                      "<line x1=\"10\" y1=\"50\" x2=\"40\" y2=\"50\" stroke=\"blue\"/>"));
  next_file = QString::fromStdString(source);
  Click("BtnOpenDrawing");
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  SetLayer(0, LayersTable::kMode, "Fill");
  SetLayer(0, LayersTable::kInterval, 2.0);
  SetLayer(1, LayersTable::kPasses, 2);
  SetNumber("OffsetXValue", 7);
  const Lines page = form.Memo2Lines().ToVector();

  next_file = QString::fromStdString(dir.File("job.lumacut"));
  Click("BtnSaveProject");
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(dialogs.last(), "SaveProjectDialog");
  ASSERT_TRUE(QFile::remove(QString::fromStdString(source))) << "the copy stands in for it";

  // Another job, other speeds, then the project.
  next_file = QString::fromStdString(
      dir.Write("other.svg", Page("<circle cx=\"50\" cy=\"50\" r=\"5\" stroke=\"red\"/>")));
  Click("BtnOpenDrawing");
  form.FeedRate->setValue(900);
  SetNumber("OffsetXValue", 0);
  next_file = QString::fromStdString(dir.File("job.lumacut"));
  Click("BtnOpenProject");
  ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Memo2Lines().ToVector(), page);
  EXPECT_DOUBLE_EQ(form.FeedRate->value(), 500.0);
  EXPECT_DOUBLE_EQ(form.Control<QDoubleSpinBox>("OffsetXValue")->value(), 7.0);
  EXPECT_EQ(form.LayersList().index(0, LayersTable::kMode).data().toString(), "Fill");

  // A damaged project changes nothing and says why.
  next_file = QString::fromStdString(dir.Write("bad.lumacut", "{\"lumacut-project\": 1, \"sou"));
  Click("BtnOpenProject");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Cannot open the project")) << boxes[0].toStdString();
  EXPECT_EQ(form.Memo2Lines().ToVector(), page);
  EXPECT_EQ(form.LayersList().rowCount(), 2);
}

}  // namespace
}  // namespace lumacut
