/*
 * Keeps reported ports and added paths in two separate lists and rebuilds the visible entries from
 * both at each change, so replacing the reported names does not lose the added paths.
 */
#include "app/com_combo_box.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace lumacut {

ComComboBox::ComComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  SetPortNames(SystemPortNames());
}

QStringList ComComboBox::SystemPortNames() {
  QStringList names;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) names << port.portName();
  return names;
}

void ComComboBox::SetPortNames(const QStringList& names) {
  FReported = names;
  Fill(QString());
}

void ComComboBox::AddExtraPort(const QString& path) {
  if (!FExtra.contains(path)) FExtra << path;
  Fill(path);
}

QString ComComboBox::Text() const { return currentIndex() < 0 ? QString() : currentText(); }

void ComComboBox::Fill(const QString& selection) {
  QStringList all = FReported + FExtra;
  std::sort(all.begin(), all.end());
  // std::unique drops only neighbouring duplicates, which is why the sort comes first.
  all.erase(std::unique(all.begin(), all.end()), all.end());
  clear();
  addItems(all);
  const qsizetype selected = selection.isEmpty() ? 0 : all.indexOf(selection);
  // indexOf gives -1 for a name not in the list, which becomes entry 0.
  setCurrentIndex(all.isEmpty() ? -1 : static_cast<int>(std::max<qsizetype>(selected, 0)));
}

}  // namespace lumacut
