#pragma once
// The program's own settings, shown on the "Program Setings" page and kept between runs: how jobs
// are written, how they are streamed, and how bitmaps are rastered. Every value is clamped to its
// range when it is read back, so a hand-edited or damaged settings file cannot reach a job.

#include <QSettings>

#include "base/job_options.h"

namespace lumacut {

// Where an arrow of the jog pad steps from: the last jog or "Goto XY" target, with a rapid move
// in machine coordinates (the default), or the head as it stands, with GRBL 1.1's "$J=".
enum class JogMode { kFromTarget, kFromHead };

struct ProgramSettings {
  JobOptions job;  // how jobs are written and bitmaps rastered
  StreamingMode streaming = StreamingMode::kLineByLine;
  bool show_head = true;
  JogMode jog = JogMode::kFromTarget;

  friend bool operator==(const ProgramSettings&, const ProgramSettings&) = default;
};

// Reads what `store` holds; anything missing, unreadable or out of range gives the default or
// the nearest limit.
ProgramSettings LoadProgramSettings(QSettings& store);
void SaveProgramSettings(const ProgramSettings& settings, QSettings& store);

}  // namespace lumacut
