#include "app/program_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace lumacut {

QString ProgramFontFamily() {
  // DejaVu Sans Condensed is close to Tahoma in width, so the rulers' labels get the spacing
  // they were laid out for.
  static const QString family = [] {
    for (const char* candidate : {"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans"}) {
      if (QFontDatabase::hasFamily(candidate)) return QString(candidate);
    }
    return QString();
  }();
  return family;
}

QFont ProgramFont(int pixelHeight, bool bold) {
  QFont font;
  const QString family = ProgramFontFamily();
  if (!family.isEmpty()) font.setFamily(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace lumacut
