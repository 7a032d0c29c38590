#pragma once
// ComComboBox: a drop-down list, without typing, of the serial port names the system reports,
// sorted by name, plus the device paths the program adds itself (a pseudo-terminal of the
// controller emulator, say).

#include <QComboBox>
#include <QStringList>

namespace lumacut {

class ComComboBox : public QComboBox {
  Q_OBJECT
 public:
  // Fills the list from the system's serial ports and selects the first entry.
  explicit ComComboBox(QWidget* parent = nullptr);

  // The names of the serial ports the system reports now, sorted by name.
  static QStringList SystemPortNames();

  // Replaces the reported names (the extra paths stay) and selects the first entry.
  void SetPortNames(const QStringList& names);
  // Adds a device path to the list, keeping it sorted, and selects it.
  void AddExtraPort(const QString& path);

  // The selected name; empty when the list is empty.
  QString Text() const;

 private:
  void Fill(const QString& selection);

  QStringList FReported;
  QStringList FExtra;
};

}  // namespace lumacut
