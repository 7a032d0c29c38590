#pragma once
// A project: everything that makes a job, kept in one readable file (JSON), so that the job comes
// back as it was: the source file (where it was, and a copy of its bytes, in case it moves), the
// layers with their settings, the placement on the bed, and the options and speeds of the window.
// A file of a newer version, or with fields this version does not know, opens what it can and says
// what it left out; a file that is no project, or whose source is lost, is refused whole.

#include <QByteArray>
#include <string>
#include <vector>

#include "base/job_environment.h"
#include "base/job_options.h"
#include "plan/layers.h"
#include "plan/placement.h"

namespace lumacut {

inline constexpr int kProjectVersion = 1;
// A project carries a copy of its source: it may be as large as the largest file a job opens,
// written as base64 (4 bytes for 3) with room for the rest.
inline constexpr std::int64_t kMaxProjectFileBytes = 64 * 1024 * 1024 / 3 * 4 + 1024 * 1024;

// A layer's settings as saved: which layer of the source they belong to (by colour and name), in
// the order of the job's list.
struct SavedLayer {
  std::string name;
  std::uint32_t colour = 0;
  LayerSettings settings;
};

struct Project {
  std::string source_path;  // as it was when saved
  QByteArray source_copy;   // the source file's bytes
  std::vector<SavedLayer> layers;
  Placement placement;
  JobOptions options;
  JobSpeeds speeds;              // the window's "Program Speed", "Travel Speed" and power
  bool order_plot_cuts = false;  // an HPGL plot's cut order (off: the plot's own order)
};

// The project as the text of its file.
QByteArray ProjectText(const Project& project);

struct ProjectRead {
  bool ok = false;
  Project project;
  std::string error;               // why the file was refused
  std::vector<std::string> notes;  // what was left out, for the log ("newer version", fields)
};

// Reads a project's text. The source copy is checked, not decoded into a job: when the file
// carries none, or a damaged one, the source is read from `source_path` through `read_source`
// (false when it cannot be read), and the project is refused when that fails too.
using SourceReader = bool (*)(const std::string& path, QByteArray& bytes);
ProjectRead ParseProject(const QByteArray& text, SourceReader read_source);

// The layers of a job with the saved settings put back: a saved layer matches a layer of the
// source by colour and name (by colour alone when no name matches); matched layers take the saved
// order, layers the project does not know keep their settings and follow, saved layers the source
// no longer has are named in `notes`.
std::vector<Layer> WithSavedLayers(std::vector<Layer> layers, const std::vector<SavedLayer>& saved,
                                   std::vector<std::string>& notes);

}  // namespace lumacut
