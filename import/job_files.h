#pragma once
// What a file is by its name, for a file dropped on the window: it opens as the button for its
// kind would open it.

#include <string>
#include <string_view>

namespace lumacut {

// The extension without its point, in small letters ("plt" for "a/Job.PLT"); empty when the
// name has none.
std::string ExtensionOf(std::string_view path);

enum class JobFileKind { kPlot, kBitmap, kSettings, kGcode, kDrawing, kUnknown };

// The names of the images "Open Bitmap" reads: BMP files and the photo formats.
inline constexpr const char* kBitmapExtensions[] = {"bmp", "png", "jpg",  "jpeg",
                                                    "gif", "tif", "tiff", "webp"};
// "Bitmaps (*.bmp *.png ...)", the file dialog's filter for them.
std::string BitmapFileFilter();

// By the name's extension, in any case: .plt, the bitmap extensions above, .grb, .nc, .gcode,
// .gc, .ngc or .txt for G-code, and .svg, .svgz or .dxf for a drawing.
JobFileKind JobFileKindOf(std::string_view path);
bool IsGcodeFileName(std::string_view path);
bool IsBitmapFileName(std::string_view path);

// The messages for a drop that opens nothing.
inline constexpr const char* kOneDroppedFileOnly = "Drop one file at a time.";
std::string UnknownFileKindMessage(const std::string& path);

}  // namespace lumacut
