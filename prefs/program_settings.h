#pragma once
// The program's own settings, shown on the "Program Setings" page and kept between runs: how jobs
// are written, how they are streamed, and how bitmaps are rastered. Every value is clamped to its
// range when it is read back, so a hand-edited or damaged settings file cannot reach a job.

#include <QSettings>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "base/job_options.h"
#include "base/line_list.h"
#include "base/machine_surface.h"

namespace lumacut {

class SettingsTable;

// Where an arrow of the jog pad steps from: the last jog or "Goto XY" target, with a rapid move
// in machine coordinates (the default), or the head as it stands, with GRBL 1.1's "$J=".
enum class JogMode { kFromTarget, kFromHead };

// Where the work area's size comes from: the width and height set on the page, or the
// controller's max travel ($130, $131) as its settings listing gives it.
enum class WorkAreaSource { kSetHere, kController };

struct ProgramSettings {
  JobOptions job;  // how jobs are written and bitmaps rastered
  StreamingMode streaming = StreamingMode::kLineByLine;
  bool show_head = true;
  JogMode jog = JogMode::kFromTarget;
  WorkAreaSource work_area_source = WorkAreaSource::kSetHere;
  // The bed set on the page, within WorkArea's limits; also what applies while the controller's
  // values are not known or not usable.
  double work_area_width_mm = WorkArea().WidthMm();
  double work_area_height_mm = WorkArea().HeightMm();

  friend bool operator==(const ProgramSettings&, const ProgramSettings&) = default;
};

// Reads what `store` holds; anything missing, unreadable or out of range gives the default or
// the nearest limit.
ProgramSettings LoadProgramSettings(QSettings& store);
void SaveProgramSettings(const ProgramSettings& settings, QSettings& store);

// Where the program keeps its settings: "Lumacut/Lumacut.ini" in the user's settings folder
// (the one QSettings uses for the ini format, so QSettings::setPath moves it too).
QString ProgramStorePath();

// The settings file of the window. Only a regular file is read and written: a FIFO there would
// hold the window before it ever appears, and a device is no settings file. Such a store is
// refused with one warning on the machine log, and the defaults hold for the run. A choice
// that cannot be saved (a read-only or full folder) is said on the log once, not at every change.
class ProgramStore {
 public:
  // `log`: the machine log (Memo1), for the warnings.
  explicit ProgramStore(LineList& log, const QString& path = ProgramStorePath());

  // What the file holds; the defaults when it was refused.
  ProgramSettings Load();
  void Save(const ProgramSettings& settings);
  const QString& FileName() const { return path_; }

 private:
  LineList& log_;
  QString path_;
  std::unique_ptr<QSettings> store_;  // nothing when the file was refused
  bool save_failed_ = false;
};

// The work area the settings choose, with the settings table for the controller's values.
struct ChosenWorkArea {
  WorkArea bed;
  // What the page says about it: which values apply and, when the controller's were not
  // taken, why ("The controller's $130=0.000 is not a length from 10 to 5000 mm: ...").
  std::string note;
  // Why the controller's max travel was not taken, when it listed one; empty otherwise.
  std::string refusal;
};
ChosenWorkArea ChooseWorkArea(const ProgramSettings& settings, const SettingsTable& table);

// Before a refusal, in the machine log after a settings read.
inline constexpr std::string_view kWorkAreaNotTakenWarning =
    "WARNING: work area not taken from the controller: ";

}  // namespace lumacut
