/*
 * Starts the program: applies the visual style, reads the command line, then builds, centres and
 * shows the window and runs the event loop. Two options make the run end by itself: the start-up
 * probe quits after the first paint, and the screenshot run saves a picture of each tab page from
 * a timer and then quits.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "app/carbon_style.h"
#include "app/unit1.h"

namespace {

// Reports the first paint of the window and ends the program.
class FirstPaintProbe : public QObject {
 protected:
  // Only watches: the base class returns false, so the window still gets each event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      // A filter sees the event before the window does, so the report waits for the next turn of
      // the event loop, when the painting is done.
      QTimer::singleShot(0, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Lumacut"));
  // Matches the installed desktop entry, so desktops find the icon and group the windows.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.lumacut.Lumacut"));
  if (!lumacut::ApplyCarbonStyle(app)) {
    QMessageBox::critical(nullptr, QStringLiteral("Lumacut"),
                          QStringLiteral("The visual style \"Carbon\" cannot be applied."));
  }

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
  QCommandLineOption startup_probe(QStringLiteral("startup-probe"),
                                   QStringLiteral("Prints \"shown\" once the window has been "
                                                  "painted, then quits (for start-up timing)."));
  parser.addOption(startup_probe);
  // Ends the program itself after the help option or on an unknown option, so no window is built
  // then.
  parser.process(app);

  lumacut::TForm1 form(parser.values(port));
  FirstPaintProbe probe;
  if (parser.isSet(startup_probe)) form.installEventFilter(&probe);
  // Centred on the screen at start.
  if (const QScreen* screen = form.screen()) {
    // For the client area of 982 x 727 the offset is (490, 363).
    form.move(screen->availableGeometry().center() - form.rect().center());
  }
  form.show();
  if (parser.isSet(screenshots)) {
    const QString dir = parser.value(screenshots);
    // The lambda copies dir because it runs after this block has ended; form lives until exec
    // returns.
    QTimer::singleShot(300, &form, [&form, dir] {
      for (int page = 0; page < form.PageControl1->count(); ++page) {
        form.PageControl1->setCurrentIndex(page);
        form.grab().save(QStringLiteral("%1/page%2.png").arg(dir).arg(page + 1));
        qInfo("page %d: %dx%d", page + 1, form.PageControl1->currentWidget()->width(),
              form.PageControl1->currentWidget()->height());
      }
      QApplication::quit();
    });
  }
  return app.exec();
}
