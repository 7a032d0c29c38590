#include "import/job_importer.h"

namespace lumacut {

JobImporter::JobImporter(LineList& gcode, LineList& stored_commands, LineList& machine_log,
                         MachineSurface& surface, ProgressSink& progress, SpeedReader speeds)
    : gcode_(gcode),
      stored_commands_(stored_commands),
      machine_log_(machine_log),
      surface_(surface),
      progress_(progress),
      speeds_(std::move(speeds)) {}

void JobImporter::BeginOpenHpgl() {
  gcode_.Clear();
  stored_commands_.Clear();
  job_kind_ = kJobNone;
  surface_.ClearMachineView();
}

bool JobImporter::LoadHpglFile(const std::string& path, std::string& error) {
  switch (ReadHpglCommands(path, stored_commands_, error)) {
    case HpglReadResult::kMissing:
      job_kind_ = kJobHpgl;
      return true;
    case HpglReadResult::kFailed:
      return false;
    case HpglReadResult::kRead:
      break;
  }
  // The page is filled in one step: a view that shows it redraws once, not per line.
  gcode_.BeginUpdate();
  const bool converted = hpgl_.ConvertAll(stored_commands_, speeds_(), gcode_, surface_, error);
  gcode_.EndUpdate();
  if (converted) job_kind_ = kJobHpgl;
  return converted;
}

bool JobImporter::RebuildHpglJob(std::string& error) {
  gcode_.BeginUpdate();
  gcode_.Clear();
  const bool converted = hpgl_.ConvertAll(stored_commands_, speeds_(), gcode_, surface_, error);
  gcode_.EndUpdate();
  return converted;
}

}  // namespace lumacut
