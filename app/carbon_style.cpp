/*
 * Gives the application its dark look, after a trial of the style sheet. ApplyCarbonStyle
 * registers the resources, reads the sheet as UTF-8 and hands it to ApplyDarkStyleSheet, which
 * tries it on a throwaway widget before it sets style, palette and sheet. The trial reports
 * through two globals shared with a temporary message handler, so one trial runs at a time.
 */
#include "app/carbon_style.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

// The resources of a static library are registered by hand: nothing else pulls in their object.
static void RegisterAppResources() { Q_INIT_RESOURCE(resources); }

namespace lumacut {

const char* const kCarbonStyleSheetPath = ":/lumacut/carbon.qss";

namespace {

QPalette CarbonPalette() {
  QPalette palette;
  const QColor window(43, 43, 43);
  const QColor base(30, 31, 32);
  const QColor button(60, 63, 65);
  const QColor text(224, 224, 224);
  const QColor disabledText(122, 122, 122);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::ToolTipBase, QColor(60, 63, 65));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, disabledText);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Light, QColor(90, 94, 96));
  palette.setColor(QPalette::Midlight, QColor(75, 78, 80));
  palette.setColor(QPalette::Mid, QColor(50, 52, 54));
  palette.setColor(QPalette::Dark, QColor(25, 25, 25));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(47, 101, 202));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(86, 156, 214));
  // setColor without a group writes all colour groups, so these greys must come after the calls
  // above or they would be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

// Qt reports a sheet it cannot parse only as a warning, so listen for it while a probe widget
// parses the sheet.
bool g_parseFailed = false;
QtMessageHandler g_previousHandler = nullptr;

// A Qt message handler is a plain function without a context of its own, so the result travels
// through g_parseFailed. The matching warning is swallowed; other messages go on to the handler
// installed before.
void ParseWarningCatcher(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.contains("Could not parse")) {
    g_parseFailed = true;
    return;
  }
  if (g_previousHandler) g_previousHandler(type, context, text);
}

bool SheetParses(const QString& sheet) {
  g_parseFailed = false;
  g_previousHandler = qInstallMessageHandler(ParseWarningCatcher);
  {
    QWidget probe;
    probe.setStyleSheet(sheet);
    // A widget that was never shown is not polished yet, and polishing makes the style read the
    // sheet, so it is forced here.
    probe.ensurePolished();
  }
  qInstallMessageHandler(g_previousHandler);
  g_previousHandler = nullptr;
  return !g_parseFailed;
}

}  // namespace

bool ApplyDarkStyleSheet(QApplication& application, const QString& sheet) {
  // A blank sheet would pass the trial, as it gives nothing to warn about, so it is refused
  // separately.
  if (sheet.trimmed().isEmpty() || !SheetParses(sheet)) return false;
  QStyle* fusion = QStyleFactory::create("Fusion");
  if (!fusion) return false;
  // The application takes ownership of the style object.
  QApplication::setStyle(fusion);
  QApplication::setPalette(CarbonPalette());
  application.setStyleSheet(sheet);
  return true;
}

bool ApplyCarbonStyle(QApplication& application) {
  RegisterAppResources();
  QFile file(kCarbonStyleSheetPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  return ApplyDarkStyleSheet(application, QString::fromUtf8(file.readAll()));
}

}  // namespace lumacut
