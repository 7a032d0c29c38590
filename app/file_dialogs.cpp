/*
 * Asks a file question in a short-lived dialog set up from a long-lived description, and writes
 * the last folder back into that description.
 */
#include "app/file_dialogs.h"

#include <QFileSystemModel>

namespace lumacut {

void StopWatchingFolder(QFileDialog& dialog) {
  for (QFileSystemModel* model : dialog.findChildren<QFileSystemModel*>())
    model->setOption(QFileSystemModel::DontWatchForChanges, true);
}

QString AskForFile(QFileDialog& described) {
  QFileDialog dialog(described.parentWidget(), described.windowTitle(),
                     described.directory().absolutePath());
  dialog.setNameFilters(described.nameFilters());
  dialog.selectNameFilter(described.selectedNameFilter());
  dialog.setAcceptMode(described.acceptMode());
  dialog.setDefaultSuffix(described.defaultSuffix());
  dialog.setFileMode(described.fileMode());
  dialog.setOptions(described.options());
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // Runs after a cancel as well, so the folder browsed to is remembered even when no file was
  // chosen.
  described.setDirectory(dialog.directory());
  return chosen ? dialog.selectedFiles().first() : QString();
}

}  // namespace lumacut
