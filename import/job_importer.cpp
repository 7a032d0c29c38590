#include "import/job_importer.h"

#include <utility>

#include "import/gcode_import.h"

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
  std::string unused;
  Submit({Request::kBeginOpenHpgl, {}}, unused);
}

bool JobImporter::LoadHpglFile(const std::string& path, std::string& error) {
  return Submit({Request::kLoadHpgl, path}, error);
}

bool JobImporter::OpenBitmap(const std::string& path, std::string& error) {
  return Submit({Request::kOpenBitmap, path}, error);
}

bool JobImporter::Regenerate(std::string& error) {
  return Submit({Request::kRegenerate, {}}, error);
}

bool JobImporter::RebuildHpglJob(std::string& error) {
  return RefuseWhileBusy(error) && DoRebuildHpglJob(error);
}

bool JobImporter::RebuildBitmapJob(std::string& error) {
  return RefuseWhileBusy(error) && DoRebuildBitmapJob(error);
}

bool JobImporter::ConvertBitmap(const std::string& path, double pitch, std::string& error) {
  return RefuseWhileBusy(error) && DoConvertBitmap(path, pitch, error);
}

bool JobImporter::RefuseWhileBusy(std::string& error) const {
  if (!busy_) return true;
  error = "A conversion is running; try again when it has finished.";
  return false;
}

bool JobImporter::Submit(Request request, std::string& error) {
  error.clear();
  if (busy_) {
    // The HPGL dialog ran while busy, so its BeginOpenHpgl was kept too: the load brings it along.
    if (request.kind == Request::kLoadHpgl) request.kind = Request::kOpenHpgl;
    // Whatever waits already converts the job afresh when it runs.
    if (request.kind == Request::kRegenerate && waiting_.kind != Request::kNone) return true;
    waiting_ = std::move(request);
    return true;
  }
  struct Idle {
    JobImporter& importer;
    ~Idle() {
      importer.busy_ = false;
      importer.waiting_ = {};
    }
  } idle{*this};
  busy_ = true;
  const bool done = Run(request, error);
  while (waiting_.kind != Request::kNone) {
    const Request next = std::exchange(waiting_, Request{});
    std::string later_error;
    if (!Run(next, later_error) && report_error_) report_error_(later_error);
  }
  return done;
}

bool JobImporter::Run(const Request& request, std::string& error) {
  switch (request.kind) {
    case Request::kNone:
      return true;
    case Request::kBeginOpenHpgl:
      DoBeginOpenHpgl();
      return true;
    case Request::kOpenHpgl:
      DoBeginOpenHpgl();
      return DoLoadHpglFile(request.path, error);
    case Request::kLoadHpgl:
      return DoLoadHpglFile(request.path, error);
    case Request::kOpenBitmap:
      return DoOpenBitmap(request.path, error);
    case Request::kRegenerate:
      return DoRegenerate(error);
    case Request::kOpenGcode:
      return DoOpenGcode(request.path, error);
  }
  return true;
}

void JobImporter::DoBeginOpenHpgl() {
  gcode_.Clear();
  stored_commands_.Clear();
  job_kind_ = kJobNone;
  surface_.ClearMachineView();
}

bool JobImporter::DoLoadHpglFile(const std::string& path, std::string& error) {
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

bool JobImporter::DoRebuildHpglJob(std::string& error) {
  gcode_.BeginUpdate();
  gcode_.Clear();
  const bool converted = hpgl_.ConvertAll(stored_commands_, speeds_(), gcode_, surface_, error);
  gcode_.EndUpdate();
  return converted;
}

void JobImporter::EmptyPageForBitmap() {
  // Give the memory back before the new lines are made: a bitmap job can take a hundred
  // megabytes, and Clear would keep that allocated while the next one is built beside it.
  if (!gcode_.Empty()) gcode_.ReplaceWith(LineList{});
}

bool JobImporter::DoOpenBitmap(const std::string& path, std::string& error) {
  job_kind_ = kJobNone;
  EmptyPageForBitmap();
  stored_commands_.Clear();
  surface_.ClearMachineView();
  bitmap_file_name_ = path;
  return DoConvertBitmap(bitmap_file_name_, CurrentJobOptions().pixel_size_mm, error);
}

bool JobImporter::DoRegenerate(std::string& error) {
  if (job_kind_ != kJobHpgl && job_kind_ != kJobBitmap) return true;
  gcode_.BeginUpdate();
  surface_.ClearMachineView();
  const bool converted =
      job_kind_ == kJobHpgl ? DoRebuildHpglJob(error) : DoRebuildBitmapJob(error);
  gcode_.EndUpdate();
  return converted;
}

bool JobImporter::DoRebuildBitmapJob(std::string& error) {
  EmptyPageForBitmap();
  return DoConvertBitmap(bitmap_file_name_, CurrentJobOptions().pixel_size_mm, error);
}

JobOptions JobImporter::CurrentJobOptions() const {
  return WithinLimits(job_options_ ? job_options_() : JobOptions{});
}

bool JobImporter::DoConvertBitmap(const std::string& path, double pitch, std::string& error) {
  QImage image = LoadBitmap(path, error);
  if (image.isNull()) return false;
  JobOptions job = CurrentJobOptions();
  job.pixel_size_mm = pitch;
  image = PrepareBitmap(image, options_ ? options_() : BitmapOptions{}, job);
  if (image.isNull()) {
    error = "Cannot read the bitmap " + path + ": not enough memory for its image.";
    return false;
  }
  machine_log_.Clear();
  job_kind_ = kJobBitmap;

  // Sized once, so the store never holds two copies of itself while it grows.
  LineList lines;
  const BitmapScanSize size = MeasureBitmapScan(image, job, speeds_());
  lines.Reserve(size.lines, size.text_bytes);
  const bool finished = ScanBitmap(image, job, speeds_, lines, surface_, progress_, [this] {
    if (process_messages_) process_messages_();
    // A request that arrived meanwhile replaces this conversion's result: stop here.
    return waiting_.kind == Request::kNone;
  });
  if (finished) gcode_.ReplaceWith(std::move(lines));
  progress_.SetPosition(0);
  return true;
}

// A G-code file's job: its lines as they stand, nothing to regenerate.
bool JobImporter::OpenGcode(const std::string& path, std::string& error) {
  return Submit({Request::kOpenGcode, path}, error);
}

bool JobImporter::DoOpenGcode(const std::string& path, std::string& error) {
  LineList lines;
  if (!ReadGcodeFile(path, lines, error)) return false;
  stored_commands_.Clear();
  surface_.ClearMachineView();
  PreviewGcode(lines, surface_);
  gcode_.ReplaceWith(std::move(lines));
  job_kind_ = kJobGcode;
  return true;
}

}  // namespace lumacut
