#pragma once
// The current job: which kind it is, the G-code page's lines, the stored HPGL commands, and the
// operations that fill them from a file or regenerate them when the operator changes an option.
// The window calls these after reading its controls and showing its dialogs.

#include <string>

#include "base/job_environment.h"
#include "base/line_list.h"
#include "base/machine_surface.h"
#include "import/hpgl_import.h"

namespace lumacut {

enum JobKindValue : int { kJobNone = 0, kJobHpgl = 1, kJobBitmap = 2 };

class JobImporter {
 public:
  // gcode: the G-code page (Memo2); stored_commands: the HPGL commands of the last plot file
  // (lastFile); machine_log: Memo1; speeds: read from the window's controls when lines are made.
  JobImporter(LineList& gcode, LineList& stored_commands, LineList& machine_log,
              MachineSurface& surface, ProgressSink& progress, SpeedReader speeds);

  int JobKind() const { return job_kind_; }

  // "Open HPGL", before its file dialog: empties both lists, JobKind 0, clears the preview.
  void BeginOpenHpgl();
  // "Open HPGL", once a file was chosen. False with `error` for a message box when the file
  // cannot be read (both lists stay empty) or a value is out of range (the lines converted before
  // stay); JobKind stays 0 then. A path without a file loads nothing and still makes JobKind 1.
  bool LoadHpglFile(const std::string& path, std::string& error);
  // Converts the stored commands again onto an emptied page; the pen state carries over.
  bool RebuildHpglJob(std::string& error);

  const HpglConverter& Hpgl() const { return hpgl_; }

 private:
  LineList& gcode_;
  LineList& stored_commands_;
  LineList& machine_log_;
  MachineSurface& surface_;
  ProgressSink& progress_;
  SpeedReader speeds_;
  HpglConverter hpgl_;
  int job_kind_ = kJobNone;
};

}  // namespace lumacut
