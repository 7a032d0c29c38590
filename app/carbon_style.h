#pragma once
// The dark visual style "Carbon": Fusion with a dark palette and the style sheet kept among the
// program's resources.

class QApplication;
class QString;

namespace lumacut {

// The resource path of the style sheet.
extern const char* const kCarbonStyleSheetPath;

// Applies the style to the whole application. Returns false, and leaves the look as it was, when
// the style sheet is missing, empty or cannot be parsed; the caller then reports it and goes on
// in the system look.
bool ApplyCarbonStyle(QApplication& application);

// Applies a given sheet the same way; ApplyCarbonStyle is this with the stored sheet.
bool ApplyDarkStyleSheet(QApplication& application, const QString& sheet);

}  // namespace lumacut
