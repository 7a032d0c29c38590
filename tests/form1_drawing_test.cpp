// The window's "Open Drawing": its dialog, the page and the preview, "Modify GCode", a dropped
// drawing, a refusal, and a window that answers while a large drawing is read.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <chrono>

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

class Form1DrawingTest : public test::Form1FilesTest {};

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

}  // namespace
}  // namespace lumacut
