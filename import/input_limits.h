#pragma once
// The largest inputs the program takes from files, sized for the 150 x 210 mm bed with ample
// headroom. Anything larger is refused with a message before it can take the machine's memory:
// a file is never read beyond its limit, whatever size it claims or turns out to have.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gcode/gcode_words.h"

namespace lumacut {

// An HPGL plot file. Plots for the bed are well under a megabyte, dense engravings a few tens of
// megabytes; a file of the limit converts to about 8 million lines.
inline constexpr std::int64_t kMaxPlotFileBytes = 64 * 1024 * 1024;
// One HPGL command, its control characters dropped: a polyline of some 100 000 points.
inline constexpr std::int64_t kMaxPlotCommandBytes = 1024 * 1024;

// A G-code file is taken up to the plot file's limit. Its lines are sent to the controller as they
// stand; the longest a line may be is the reader's (kMaxGcodeLineChars).
inline constexpr std::int64_t kMaxGcodeFileBytes = kMaxPlotFileBytes;

// A drawing file (SVG, DXF), and an SVGZ once inflated: as large as a plot file may be. Its paths
// become about as many lines as a plot of the limit does, so the points it may hold are bounded
// alike; its coordinates lie within kMaxDrawingCoordinateMm of the origin, far beyond any bed.
inline constexpr std::int64_t kMaxDrawingFileBytes = kMaxPlotFileBytes;
inline constexpr std::int64_t kMaxDrawingPoints = 8'000'000;
inline constexpr std::int64_t kMaxDrawingPaths = 1'000'000;
inline constexpr double kMaxDrawingCoordinateMm = 100'000.0;

// A bitmap: at 0.1 mm per pixel the bed is 1500 x 2100 = 3 150 000 pixels; a phone's photo is
// 12 to 16 million (4000 x 3000, 4608 x 3456).
inline constexpr std::int64_t kMaxBitmapSide = 10000;
inline constexpr std::int64_t kMaxBitmapPixels = 16'000'000;
// The file: the largest image at 32 bits a pixel, and room for its headers and palette.
inline constexpr std::int64_t kMaxBitmapFileBytes = 4 * kMaxBitmapPixels + 1024 * 1024;

// Blocks of a DXF drawing inserted in blocks: CAD programs nest a handful deep; deeper is a loop
// or an attack.
inline constexpr int kMaxDxfInsertDepth = 32;

// A .grb settings file: a controller has a few dozen settings, extended firmware a few hundred.
inline constexpr std::int64_t kMaxSettingsFileBytes = 256 * 1024;
inline constexpr int kMaxSettingsRows = 1000;

enum class BoundedRead { kRead, kMissing, kFailed, kTooLarge };

// Reads the whole file, but never more than max_bytes + 1 bytes, so that a huge file cannot
// exhaust memory. kTooLarge when the file holds more than max_bytes; kFailed too for anything
// that is not a regular file (OpenRegularFile), refused without waiting. For anything but kRead,
// `bytes` is empty and `reason` says why, for the caller's message.
BoundedRead ReadFileBounded(const QString& path, std::int64_t max_bytes, QByteArray& bytes,
                            std::string& reason);

}  // namespace lumacut
