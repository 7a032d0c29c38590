#pragma once
// The program's own settings, shown on the "Program Setings" page and kept between runs: how jobs
// are written, how they are streamed, and how bitmaps are rastered. Every value is clamped to its
// range when it is read back, so a hand-edited or damaged settings file cannot reach a job.

#include <QSettings>

namespace lumacut {

// How a job sets the laser's power.
enum class GcodeForm {
  kPowerOwnLine,  // "S<n>" on a line of its own before the moves it applies to (GRBL 0.9)
  kLaserMode,     // "M4 S0" once, then each cutting move carries its power (GRBL 1.1, $32=1)
};

enum class StreamingMode {
  kLineByLine,  // each line waits for the reply to the one before
  kBuffered,    // as many lines in flight as the controller's receive buffer holds
};

enum class RasterMode { kExact, kThreshold, kDither, kGreyLevels };

struct ProgramSettings {
  GcodeForm form = GcodeForm::kPowerOwnLine;
  StreamingMode streaming = StreamingMode::kLineByLine;
  bool show_head = true;

  RasterMode raster = RasterMode::kExact;
  int threshold = 128;             // grey level 1-254: darker pixels burn
  int grey_levels = 16;            // 2-256
  double min_power_percent = 0.0;  // the power of the lightest grey that still burns
  double pixel_size_mm = 0.1;      // 0.05-1.0, across and up
  bool bidirectional = false;      // odd rows right to left

  friend bool operator==(const ProgramSettings&, const ProgramSettings&) = default;
};

// The ranges the page and the reader share.
struct ProgramSettingLimits {
  static constexpr int kThresholdMin = 1;
  static constexpr int kThresholdMax = 254;
  static constexpr int kGreyLevelsMin = 2;
  static constexpr int kGreyLevelsMax = 256;
  static constexpr double kPixelSizeMin = 0.05;
  static constexpr double kPixelSizeMax = 1.0;
};

// Reads what `store` holds; anything missing, unreadable or out of range gives the default or
// the nearest limit.
ProgramSettings LoadProgramSettings(QSettings& store);
void SaveProgramSettings(const ProgramSettings& settings, QSettings& store);

}  // namespace lumacut
