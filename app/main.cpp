#include <QApplication>
#include <QCommandLineParser>
#include <QTabWidget>
#include <QTimer>

#include "app/unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumacut"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Lumacut: GRBL laser engraver control"));
  parser.addHelpOption();
  QCommandLineOption port(QStringLiteral("port"),
                          QStringLiteral("Adds a serial device path to the port list (repeatable); "
                                         "the last one given is selected."),
                          QStringLiteral("PATH"));
  parser.addOption(port);
  QCommandLineOption screenshots(QStringLiteral("screenshot-dir"),
                                 QStringLiteral("Saves a picture of each page there and quits."),
                                 QStringLiteral("DIR"));
  parser.addOption(screenshots);
  parser.process(app);

  lumacut::TForm1 form(parser.values(port));
  form.show();
  if (parser.isSet(screenshots)) {
    const QString dir = parser.value(screenshots);
    QTimer::singleShot(300, &form, [&form, dir] {
      for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        form.grab().save(QStringLiteral("%1/page%2.png").arg(dir).arg(page + 1));
      }
      QApplication::quit();
    });
  }
  return app.exec();
}
