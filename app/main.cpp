#include <QApplication>

#include "app/unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Lumacut");
  lumacut::TForm1 form;
  form.show();
  return app.exec();
}
