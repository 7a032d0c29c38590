#pragma once
// Project files on disk, and a drawing job made again from a project: what "Save Project" and
// "Open Project" do, apart from their dialogs.

#include <string>
#include <vector>

#include "plan/drawing_job.h"
#include "project/project_file.h"

namespace lumacut {

// A drawing job as a project: its source, its layers' settings and its placement, with the
// window's options and speeds.
Project ProjectOf(const DrawingJob& job, const std::string& source_path,
                  const QByteArray& source_copy, const JobOptions& options,
                  const JobSpeeds& speeds);

// Writes the project's file through a file beside it, so a failed save keeps the old file; a
// target that is no regular file (a FIFO, a device) is refused. False with `error`.
bool SaveProjectFile(const Project& project, const std::string& path, std::string& error);

// Reads and checks the project file at `path` (its source read from where it was when the file
// carries no sound copy).
ProjectRead ReadProjectFile(const std::string& path);

// The drawing job of a project: its source read from the copy, new layers with the project's
// speeds, the saved layers' settings and order put back and its placement. What was left out
// goes to `notes` (the reader's warnings too); false with `error` when the copy is no drawing.
bool ProjectDrawingJob(const Project& project, DrawingJob& job, std::vector<std::string>& notes,
                       std::string& error);

}  // namespace lumacut
