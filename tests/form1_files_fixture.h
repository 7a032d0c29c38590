#pragma once
// A window whose file dialogs answer with `next_file` and whose message boxes are kept in
// `boxes`, for the tests of the buttons that open files and of the files dropped on it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>

#include "app/unit1.h"
#include "test_support.h"
#include "view/machine_view.h"

namespace lumacut::test {

class Form1FilesTest : public ::testing::Test {
 protected:
  Form1FilesTest() {
    form.prompts().run_file_dialog = [this](QFileDialog& dialog) {
      dialogs.push_back(dialog.objectName());
      return next_file;
    };
    form.prompts().show_box = [this](QMessageBox::Icon, const QString&, const QString& text) {
      boxes.push_back(text);
    };
  }
  bool Burnt(int column, int row) {
    return form.pb->Canvas().Image().pixel(column, row) == qRgb(255, 255, 255);
  }
  void Click(const char* name) { form.Control<QPushButton>(name)->click(); }
  // Drags the files over the window and drops them; true when the window took the drag.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(600, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(600, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    // The file opens once the drop has returned.
    QCoreApplication::processEvents();
    return true;
  }
  bool Drop(const std::string& path) {
    return Drop({QUrl::fromLocalFile(QString::fromStdString(path))});
  }

  TForm1 form;
  QString next_file;
  QStringList dialogs;
  QStringList boxes;
  TempDir dir;
};

}  // namespace lumacut::test
