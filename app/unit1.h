#pragma once
// The main window. Its handlers read the controls, call the core and show the results.

#include <QWidget>

namespace lumacut {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
};

}  // namespace lumacut
