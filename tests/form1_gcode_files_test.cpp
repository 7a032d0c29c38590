// The window's G-code buttons and the files dropped on it: each kind opens as its button would,
// anything else is refused with a message box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "app/unit1.h"
#include "form1_files_fixture.h"
#include "test_support.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

using Lines = std::vector<std::string>;

// Its buttons and drops, with the file dialogs and message boxes recorded.
class Form1GcodeFilesTest : public test::Form1FilesTest {};

// A G-code job is kept as text: the page must show the file's own lines without the CRLF endings,
// and neither rewriting nor inverting may touch them.
TEST_F(Form1GcodeFilesTest, OpenShowsTheLinesAndTheMovesAndModifyLeavesThem) {
  next_file = QString::fromStdString(
      dir.Write("square.nc", "G21 G90\r\nM4 S500\r\nG0 X10 Y10\r\nG1 X40 F600\r\n$H\r\nM5\r\n"));
  Click("BtnOpenGcode");
  EXPECT_EQ(dialogs, QStringList{"OpenGcodeDialog"});
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Importer().JobKind(), kJobGcode);
  EXPECT_EQ(form.Memo2Lines().ToVector(),
            (Lines{"G21 G90", "M4 S500", "G0 X10 Y10", "G1 X40 F600", "$H", "M5"}));
  // The burnt line from 10 to 40 mm at 10 mm, and nothing on the travel to it.
  EXPECT_TRUE(Burnt(60, 600));
  // Burnt looks for a white pixel. The view draws 3 pixels per mm with zero at row 630, so (60,
  // 600) is 20, 10 mm, on the burnt line, and (15, 615) is 5, 5 mm, halfway along the travel from
  // zero to 10, 10.
  EXPECT_FALSE(Burnt(15, 615));

  // For a drawing this button writes the lines again with the current speeds; here the six lines
  // have to stay.
  Click("Button7");
  form.Control<QCheckBox>("invertBox")->click();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_EQ(form.Memo2Lines().Count(), 6u);
  EXPECT_TRUE(Burnt(60, 600));
  EXPECT_EQ(form.Importer().JobKind(), kJobGcode);

  // A refused file leaves the job and the preview, and says why.
  next_file = QString::fromStdString(dir.Write("long.gcode", std::string(1025, 'X')));
  // The single line of 1025 characters is one over the limit that the message names.
  Click("BtnOpenGcode");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].contains("longer than 1024 characters")) << boxes[0].toStdString();
  EXPECT_EQ(form.Memo2Lines().Count(), 6u);
  EXPECT_TRUE(Burnt(60, 600));
}

TEST_F(Form1GcodeFilesTest, SaveWritesThePageOrShowsWhyNot) {
  next_file = QString::fromStdString(dir.Write("a.plt", "IN;PU40,40;PD80,40;"));
  Click("Button18");
  // The same next_file answers the open and the save dialog, so it must be pointed at the new name
  // before the save is clicked.
  next_file = QString::fromStdString(dir.File("a.nc"));
  Click("BtnSaveGcode");
  EXPECT_EQ(dialogs.last(), "SaveGcodeDialog");
  EXPECT_TRUE(boxes.isEmpty());
  // 40 plotter units are 1 mm, so PU40,40 is the travel to 1, 1 and PD80,40 the burn to 2, 1. The
  // comparison is by bytes: LF endings and the final newline count.
  EXPECT_EQ(test::ReadFileBytes(dir.File("a.nc")),
            "S0\nG0 X001.000 Y001.000 F800\nS50\nG1 X002.000 Y001.000 F500\n");

  // The folder "missing" is never made, so the file cannot be created.
  next_file = QString::fromStdString(dir.File("missing/a.nc"));
  Click("BtnSaveGcode");
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Cannot create the file")) << boxes[0].toStdString();
}

TEST_F(Form1GcodeFilesTest, ADroppedFileOpensAsItsButtonWould) {
  QImage image(4, 2, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it is filled before the one black dot is set.
  image.fill(Qt::white);
  image.setPixel(1, 0, qRgb(0, 0, 0));
  const std::string bitmap = dir.File("dot.bmp");
  ASSERT_TRUE(image.save(QString::fromStdString(bitmap)));

  // Drop handles the pending events before it returns, so the file has been opened by the time the
  // checks run.
  ASSERT_TRUE(Drop(dir.Write("a.plt", "IN;PU40,40;PD80,40;")));
  EXPECT_EQ(form.Importer().JobKind(), kJobHpgl);
  EXPECT_EQ(form.LastFileLines().Count(), 3u);

  ASSERT_TRUE(Drop(bitmap));
  EXPECT_EQ(form.Importer().JobKind(), kJobBitmap);
  EXPECT_EQ(form.Importer().BitmapFileName(), bitmap);

  // The capital extension checks that the case of the name does not matter.
  ASSERT_TRUE(Drop(dir.Write("job.NGC", "S500 G1 X10\n")));
  EXPECT_EQ(form.Importer().JobKind(), kJobGcode);
  EXPECT_EQ(form.Memo2Lines().ToVector(), Lines{"S500 G1 X10"});

  ASSERT_TRUE(
      Drop(dir.Write("machine.grb", "\"$0=10\",\"10\"\r\n\"$1=25\",\"25\"\r\n\"$2=0\",\"0\"\r\n")));
  ASSERT_EQ(form.SettingsGrid().RowCount(), 3);
  // Cell takes the column first, then the row, both from 0: this is the second field of the file's
  // second line.
  EXPECT_EQ(form.SettingsGrid().Cell(1, 1), "25");

  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
  EXPECT_TRUE(dialogs.isEmpty()) << "a drop asks for no file";
}

TEST_F(Form1GcodeFilesTest, AnythingElseDroppedIsRefusedWithAMessage) {
  next_file.clear();
  // This job is the one each refused drop below must leave on the page.
  ASSERT_TRUE(Drop(dir.Write("job.nc", "S500 G1 X10\n")));
  const struct {
    const char* what;
    QList<QUrl> urls;
    const char* message;
  } cases[] = {
      {"a file of another kind",
       {QUrl::fromLocalFile(QString::fromStdString(dir.Write("a.doc", "x")))},
       "Lumacut opens HPGL plots (.plt), bitmaps and photos (.bmp, .png, .jpg, .gif, .tif, "
       ".webp), drawings (.svg, .svgz, .dxf), GRBL settings (.grb) and G-code files"},
      {"a file on the web",
       {QUrl("https://example.com/job.nc")},
       "Cannot open https://example.com/job.nc"},
      {"two files at once",
       {QUrl::fromLocalFile(QString::fromStdString(dir.File("job.nc"))),
        QUrl::fromLocalFile(QString::fromStdString(dir.File("job.nc")))},
       "Drop one file at a time."},
      {"a G-code file that cannot be read",
       {QUrl::fromLocalFile(QString::fromStdString(dir.File("none.nc")))},
       "no such file"},
  };
  for (const auto& c : cases) {
    // Boxes pile up over the cases, so they are emptied for the count of one to hold for each.
    boxes.clear();
    // The drag is taken even for files that are refused; the refusal comes as a message once the
    // drop is handled.
    ASSERT_TRUE(Drop(c.urls)) << c.what;
    ASSERT_EQ(boxes.size(), 1) << c.what;
    EXPECT_TRUE(boxes[0].contains(c.message)) << c.what << ": " << boxes[0].toStdString();
    EXPECT_EQ(form.Importer().JobKind(), kJobGcode) << c.what;
    EXPECT_EQ(form.Memo2Lines().ToVector(), Lines{"S500 G1 X10"}) << c.what;
  }
  // A drag of text alone is not taken at all.
  QMimeData text;
  text.setText("G0 X1");
  // The event is sent by hand because Drop always puts file addresses in the data.
  QDragEnterEvent enter(QPoint(600, 300), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &enter);
  EXPECT_FALSE(enter.isAccepted());
  // A file dropped on a spin box's text goes to the window too, not into the text.
  EXPECT_FALSE(form.Control<QWidget>("FeedRate")->findChild<QLineEdit*>()->acceptDrops());
}

}  // namespace
}  // namespace lumacut
