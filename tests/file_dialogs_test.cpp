// The window's file dialogs: hidden ones watch no folder, and each question is asked in a dialog
// of its own with what the window's dialog describes.
#include "app/file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>

#include "app/unit1.h"

namespace lumacut {
namespace {

// These tests inspect the QFileSystemModel children of file dialogs for the DontWatchForChanges
// option, first in a whole TForm1 and then around one question asked through AskForFile.
// AnswerWith plays the operator: it starts a timer, then calls AskForFile, which returns only when
// the question is closed. The timer fires meanwhile, copies the visible dialog into an Asked
// record and accepts or rejects it. The timer therefore has to be running before the question is
// put.
TEST(FileDialogs, TheWindowsHiddenDialogsWatchNoFolder) {
  TForm1 form;
  const QList<QFileDialog*> dialogs = form.findChildren<QFileDialog*>();
  int models = 0;
  for (QFileDialog* dialog : dialogs) {
    for (QFileSystemModel* model : dialog->findChildren<QFileSystemModel*>()) {
      ++models;
      EXPECT_TRUE(model->testOption(QFileSystemModel::DontWatchForChanges))
          << dialog->objectName().toStdString();
    }
  }
  // Without a single model found, the loop above would check nothing and still pass.
  EXPECT_GE(models, dialogs.size());
}

// What the dialog on the screen showed, and how the operator answers it.
struct Asked {
  QString title;
  QStringList filters;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  QString suffix;
  QString folder;
  bool watching = false;
};

QString AnswerWith(QFileDialog& described, const QString& file, Asked& asked) {
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Ticks before the question is on the screen are ignored, and the described dialog itself must
    // not be the one shown.
    if (!shown || shown == &described) return;
    answer.stop();
    asked = {shown->windowTitle(),
             shown->nameFilters(),
             shown->acceptMode(),
             shown->defaultSuffix(),
             shown->directory().absolutePath(),
             false};
    // One watching model is enough to set the flag.
    for (QFileSystemModel* model : shown->findChildren<QFileSystemModel*>())
      asked.watching = asked.watching || !model->testOption(QFileSystemModel::DontWatchForChanges);
    if (file.isEmpty()) {
      shown->reject();
    } else {
      shown->selectFile(file);
      // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs
      // the file dialog's own version.
      static_cast<QDialog*>(shown)->accept();
    }
  });
  answer.start();
  return AskForFile(described);
}

TEST(FileDialogs, AQuestionIsAskedAsDescribedAndKeepsTheFolder) {
  QTemporaryDir start, chosen;
  ASSERT_TRUE(start.isValid() && chosen.isValid());
  const QString plot = chosen.filePath("job.plt");
  QFile file(plot);
  // The file has to exist, because ExistingFile mode does not accept a missing name.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  QFileDialog described(nullptr, "Open HPGL File", start.path(), "HPGL File (*.plt)");
  described.setDefaultSuffix("plt");
  described.setFileMode(QFileDialog::ExistingFile);
  StopWatchingFolder(described);
  Asked asked;
  EXPECT_EQ(AnswerWith(described, plot, asked), plot);
  EXPECT_EQ(asked.title, "Open HPGL File");
  EXPECT_EQ(asked.filters, QStringList{"HPGL File (*.plt)"});
  EXPECT_EQ(asked.mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(asked.suffix, "plt");
  EXPECT_EQ(asked.folder, QDir(start.path()).absolutePath());
  EXPECT_TRUE(asked.watching);
  // The next question starts where this one ended; the description still watches nothing.
  EXPECT_EQ(described.directory().absolutePath(), QDir(chosen.path()).absolutePath());
  for (QFileSystemModel* model : described.findChildren<QFileSystemModel*>())
    EXPECT_TRUE(model->testOption(QFileSystemModel::DontWatchForChanges));

  // An empty name makes AnswerWith reject the dialog, and a cancelled question gives an empty
  // path.
  EXPECT_EQ(AnswerWith(described, QString(), asked), QString());
  EXPECT_EQ(asked.folder, QDir(chosen.path()).absolutePath());
}

}  // namespace
}  // namespace lumacut
