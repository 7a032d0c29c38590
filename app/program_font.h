#pragma once
// The program's typeface: Tahoma, the face the window was designed with, where it is installed,
// and a narrow sans-serif of similar metrics elsewhere.

#include <QFont>

namespace lumacut {

// The family ProgramFont uses on this system.
QString ProgramFontFamily();

// The program's font at a character height in pixels.
QFont ProgramFont(int pixelHeight, bool bold = false);

}  // namespace lumacut
