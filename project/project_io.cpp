/*
 * Carries projects between a drawing job, memory and disk. Saving gathers a job and the window's
 * values into a Project and writes its text line by line. Opening takes two calls: ReadProjectFile
 * reads the file within a size limit and has it parsed, then ProjectDrawingJob rebuilds the job
 * from the source bytes, so it needs a project whose read ended with ok.
 */
#include "project/project_io.h"

#include <QString>
#include <string_view>

#include "base/line_list.h"
#include "import/drawing_file.h"
#include "import/gcode_import.h"
#include "import/input_limits.h"

namespace lumacut {

Project ProjectOf(const DrawingJob& job, const std::string& source_path,
                  const QByteArray& source_copy, const JobOptions& options,
                  const JobSpeeds& speeds) {
  Project project;
  project.source_path = source_path;
  project.source_copy = source_copy;
  for (const Layer& layer : job.layers)
    project.layers.push_back({layer.name, layer.colour, layer.settings});
  project.placement = job.placement;
  project.options = options;
  project.speeds = speeds;
  return project;
}

bool SaveProjectFile(const Project& project, const std::string& path, std::string& error) {
  // Written as lines, each ending in "\n", by the same writer as "Save GCode": the text's own
  // line breaks give the lines.
  const QByteArray text = ProjectText(project);
  LineList lines;
  // Points into `text`, which has to stay alive and unchanged through the loop. "{\n}\n" gives two
  // lines; the last line break adds no empty one.
  std::string_view rest(text.constData(), static_cast<std::size_t>(text.size()));
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    lines.Append(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return SaveLinesFile(lines, path, error);
}

ProjectRead ReadProjectFile(const std::string& path) {
  QByteArray text;
  std::string reason;
  if (ReadFileBounded(QString::fromStdString(path), kMaxProjectFileBytes, text, reason) !=
      BoundedRead::kRead) {
    ProjectRead refused;
    refused.error =
        "Cannot read the project " + path + ": " + (reason.empty() ? "no such file" : reason) + ".";
    return refused;
  }
  // Without captures the lambda converts to the plain function pointer SourceReader. The reason
  // for a failed read is dropped, as ParseProject words its own error.
  ProjectRead read = ParseProject(text, [](const std::string& source, QByteArray& bytes) {
    std::string unused;
    return ReadDrawingFileBytes(source, bytes, unused);
  });
  if (!read.ok) read.error = "Cannot open the project " + path + ". " + read.error;
  return read;
}

bool ProjectDrawingJob(const Project& project, DrawingJob& job, std::vector<std::string>& notes,
                       std::string& error) {
  Drawing drawing;
  const std::string_view copy(project.source_copy.constData(),
                              static_cast<std::size_t>(project.source_copy.size()));
  if (!ReadDrawingBytes(project.source_path, copy, drawing, error)) return false;
  for (const std::string& warning : drawing.warnings) notes.push_back("WARNING: " + warning);
  LayerSettings settings;
  settings.speeds = project.speeds;
  // Replaces the whole job, so the saved layers and placement have to follow. Until here `job` is
  // untouched, also when the source cannot be read.
  job = NewDrawingJob(drawing, settings);
  job.layers = WithSavedLayers(std::move(job.layers), project.layers, notes);
  job.placement = project.placement;
  return true;
}

}  // namespace lumacut
