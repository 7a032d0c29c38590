#include "import/job_importer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>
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

bool JobImporter::RebuildBitmapJob(std::string& error) {
  return RefuseWhileBusy(error) && DoRebuildBitmapJob(error);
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
  if (job_changed_) job_changed_();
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

namespace {

// Work on a thread of its own, whose end the window waits for in an event loop of its own: it
// answers clicks and repaints meanwhile without spending a core on waiting.
class Worker {
 public:
  explicit Worker(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          done_ = true;  // before the wake-up, so that Wait never misses it
          QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { Wait(); }

  void Wait() {
    if (!thread_.joinable()) return;
    if (!done_) loop_.exec();
    // The loop also ends when the program quits; the work's data lives on until it is done.
    thread_.join();
  }

 private:
  QEventLoop loop_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

}  // namespace

bool JobImporter::KeepsAnswering() const {
  return process_messages_ && QCoreApplication::instance();
}

void JobImporter::RunBeside(const std::function<void()>& work) {
  if (!KeepsAnswering()) {
    work();
    return;
  }
  Worker(work).Wait();
}

bool JobImporter::DoLoadHpglFile(const std::string& path, std::string& error) {
  LineList commands;
  HpglReadResult read = HpglReadResult::kFailed;
  RunBeside([&] { read = ReadHpglCommands(path, commands, error); });
  switch (read) {
    case HpglReadResult::kMissing:
      job_kind_ = kJobHpgl;
      return true;
    case HpglReadResult::kFailed:
      return false;
    case HpglReadResult::kRead:
      break;
  }
  stored_commands_.ReplaceWith(std::move(commands));
  // The job is loaded: a box clicked during the conversion regenerates it, and a connection
  // made meanwhile leaves its preview alone.
  job_kind_ = kJobHpgl;
  const bool converted = ConvertStoredCommands(error);
  if (!converted) job_kind_ = kJobNone;
  return converted;
}

bool JobImporter::DoRebuildHpglJob(std::string& error) {
  gcode_.BeginUpdate();
  ReleasePage();
  const bool converted = ConvertStoredCommands(error);
  gcode_.EndUpdate();
  return converted;
}

bool JobImporter::ConvertStoredCommands(std::string& error) {
  using Clock = std::chrono::steady_clock;
  using Making = HpglConverter::Making;
  // A slice is short enough for the window to answer at once and long enough that the
  // messages between slices cost nothing; the clock is read about every 64 KB of commands.
  constexpr auto kSlice = std::chrono::milliseconds(10);
  constexpr std::size_t kBytesBetweenClockReads = 64 * 1024;
  hpgl_.SetForm(CurrentJobOptions().form);
  const bool laser_mode = hpgl_.Form() == GcodeForm::kLaserMode;
  const HpglConverter pen_before = hpgl_;
  const HpglJobSize size = EstimateHpglJob(stored_commands_.TextBytes());
  const JobSpeeds speeds = speeds_();
  const std::size_t count = stored_commands_.Count();
  LineList lines;
  // While the window answers, a worker makes the lines from the same pen state and this thread
  // draws the preview in slices; both passes stop at the same command.
  std::atomic<bool> stop = false;
  std::optional<Worker> line_maker;
  if (KeepsAnswering() && surface_.DrawsPreview()) {
    line_maker.emplace([this, &lines, &stop, size, speeds, count, converter = hpgl_]() mutable {
      lines.Reserve(size.lines, size.text_bytes);
      if (converter.Form() == GcodeForm::kLaserMode) lines.Append(kLaserModeJobStart);
      NullSurface none;
      std::string unused;
      for (std::size_t next = 0; next < count && !stop;) {
        const std::size_t end = std::min(count, next + 4096);
        if (!converter.ConvertRange(stored_commands_, next, end, speeds, lines, none, unused,
                                    Making::kLinesOnly))
          break;
      }
    });
  } else {
    lines.Reserve(size.lines, size.text_bytes);
    if (laser_mode) lines.Append(kLaserModeJobStart);
  }
  LineList none;  // the preview pass writes no lines
  LineList& out = line_maker ? none : lines;
  const Making making = line_maker ? Making::kPreviewOnly : Making::kLinesAndPreview;
  auto superseded = [&] {
    if (waiting_.kind == Request::kNone) return false;
    // A later request replaces this conversion: as if it had never run.
    stop = true;
    line_maker.reset();
    hpgl_ = pen_before;
    return true;
  };
  bool converted = true;
  bool progress_shown = false;
  Clock::time_point slice_start = Clock::now();
  std::size_t next = 0;
  while (next < count && converted) {
    std::size_t end = next;
    for (std::size_t bytes = 0; end < count && bytes < kBytesBetweenClockReads; ++end)
      bytes += stored_commands_.At(end).size();
    converted =
        hpgl_.ConvertRange(stored_commands_, next, end, speeds, out, surface_, error, making);
    if (!converted || next >= count || !process_messages_ || Clock::now() - slice_start < kSlice)
      continue;
    if (!progress_shown)
      progress_.SetMaximum(static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
    progress_shown = true;
    progress_.SetPosition(static_cast<int>(std::min<std::size_t>(next, INT_MAX)));
    process_messages_();
    if (superseded()) {
      progress_.SetPosition(0);
      return true;
    }
    slice_start = Clock::now();
  }
  if (line_maker) {
    line_maker->Wait();
    if (superseded()) {
      if (progress_shown) progress_.SetPosition(0);
      return true;
    }
  }
  if (progress_shown) progress_.SetPosition(0);
  // A job that switched the laser on in laser mode switches it off, even when it stopped short.
  if (laser_mode) lines.Append(kLaserModeJobEnd);
  // The page is filled in one step: a view that shows it redraws once, not per line.
  gcode_.ReplaceWith(std::move(lines));
  return converted;
}

void JobImporter::ReleasePage() {
  // Give the memory back before the new lines are made: a job can take a hundred megabytes, and
  // Clear would keep that allocated while the next one is built beside it.
  if (!gcode_.Empty()) gcode_.ReplaceWith(LineList{});
}

bool JobImporter::DoOpenBitmap(const std::string& path, std::string& error) {
  job_kind_ = kJobNone;
  ReleasePage();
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
  ReleasePage();
  return DoConvertBitmap(bitmap_file_name_, CurrentJobOptions().pixel_size_mm, error);
}

JobOptions JobImporter::CurrentJobOptions() const {
  return WithinLimits(job_options_ ? job_options_() : JobOptions{});
}

bool JobImporter::DoConvertBitmap(const std::string& path, double pitch, std::string& error) {
  const BitmapOptions options = options_ ? options_() : BitmapOptions{};
  const JobSpeeds speeds = speeds_();
  JobOptions job = CurrentJobOptions();
  job.pixel_size_mm = pitch;
  QImage image;
  BitmapScanSize size;
  // Reading, decoding and sizing take a while for a large image; the window answers meanwhile.
  RunBeside([&] {
    image = LoadBitmap(path, error);
    if (image.isNull()) return;
    image = PrepareBitmap(image, options, job);
    if (image.isNull()) {
      error = "Cannot read the bitmap " + path + ": not enough memory for its image.";
      return;
    }
    size = MeasureBitmapScan(image, job, speeds);
  });
  if (image.isNull()) return false;
  machine_log_.Clear();
  job_kind_ = kJobBitmap;

  // Sized once, so the store never holds two copies of itself while it grows.
  LineList lines;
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
