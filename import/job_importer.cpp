#include "import/job_importer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>
#include <utility>

#include "import/bitmap_trace.h"
#include "import/drawing_file.h"
#include "import/drawing_gcode.h"
#include "import/gcode_import.h"
#include "import/hpgl_drawing.h"
#include "import/input_format.h"
#include "import/input_limits.h"
#include "plan/raster_layer.h"
#include "project/project_io.h"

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

void JobImporter::SetBed(const WorkArea& bed) {
  waiting_bed_ = bed;
  if (busy_) return;  // taken when the running request has ended
  std::string unused;
  Submit({Request::kNone, {}}, unused);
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
  bool job_changed = request.kind != Request::kNone;
  bool redraw = false;
  for (;;) {
    // A new bed before anything else draws, so that what the next request draws is at its scale.
    if (waiting_bed_) {
      redraw = redraw || *waiting_bed_ != surface_.Bed();
      surface_.SetBed(*waiting_bed_);
      waiting_bed_.reset();
    }
    if (waiting_.kind != Request::kNone) {
      const Request next = std::exchange(waiting_, Request{});
      std::string later_error;
      if (!Run(next, later_error) && report_error_) report_error_(later_error);
      job_changed = true;
      continue;
    }
    if (!redraw) break;
    redraw = !RedrawPreview();
  }
  if (job_kind_ == kJobNone || job_kind_ == kJobGcode) {
    drawing_job_.reset();
    drawing_source_.reset();
  }
  if (job_changed && job_changed_) job_changed_();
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
    case Request::kOpenDrawing:
      return DoOpenDrawing(request.path, error);
    case Request::kShowDrawingJob:
      InstallDrawingJob(request.job, request.source, speeds_());
      return true;
    case Request::kOpenProject:
      return DoOpenProject(request.path, error);
  }
  return true;
}

void JobImporter::DoBeginOpenHpgl() {
  gcode_.Clear();
  stored_commands_.Clear();
  job_kind_ = kJobNone;
  drawing_job_.reset();
  drawing_source_.reset();
  plot_paths_pending_ = false;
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

struct JobImporter::PlotJob {
  JobSpeeds speeds;
  HpglConverter pen;  // the state before the plot, then after its lines
  LineList lines;
  bool converted = true;
  std::string error;
  std::vector<std::unique_ptr<MachineSurface>> layers;  // one a part of the plot, in order
  std::size_t layers_to_lay = 0;  // those up to the part where the conversion stopped
};

struct JobImporter::PlotPens {
  JobSpeeds speeds;
  bool read = false;
  std::shared_ptr<DrawingJob> job;
  std::shared_ptr<DrawingSource> source;
  std::vector<std::pair<std::string, LayerSettings>> fresh;
};

namespace {

// A job's layers as a project keeps them, for a job made afresh from the same file.
std::vector<SavedLayer> SavedLayersOf(const DrawingJob& job) {
  std::vector<SavedLayer> saved;
  for (const Layer& layer : job.layers) saved.push_back({layer.name, layer.colour, layer.settings});
  return saved;
}

// A plot keeps its own order unless the operator asks for the cut order.
LayerSettings NewPlotLayer(const JobSpeeds& speeds) {
  LayerSettings fresh;
  fresh.speeds = speeds;
  fresh.order_cuts = false;
  return fresh;
}

}  // namespace

void JobImporter::MakePlotPens(const std::string& path, const QByteArray& bytes,
                               const LineList& commands, PlotPens& pens) const {
  std::vector<std::int64_t> list;
  std::string unused;  // a plot whose pens cannot be read is its commands alone
  pens.read = ReadHpglPens(commands, list, unused);
  if (!pens.read) return;
  // The layers of a stroke of each pen, as the plot's strokes make them; the strokes themselves
  // are read when a layer first burns (LoadPlotPaths).
  Drawing strokes;
  for (const std::int64_t pen : list) {
    strokes.paths.push_back(
        {{{0, 0}, {0, 0}}, false, PenColour(pen), "Pen " + std::to_string(pen)});
  }
  pens.job = std::make_shared<DrawingJob>(NewDrawingJob(strokes, NewPlotLayer(pens.speeds)));
  for (Layer& layer : pens.job->layers) {
    layer.paths.clear();
    pens.fresh.emplace_back(layer.name, layer.settings);
  }
  pens.source = std::make_shared<DrawingSource>(DrawingSource{path, bytes});
}

void JobImporter::LoadPlotPaths() {
  plot_paths_pending_ = false;
  const std::shared_ptr<const DrawingSource> source = drawing_source_;
  const JobSpeeds speeds = window_speeds_;
  auto full = std::make_shared<DrawingJob>();
  std::vector<std::pair<std::string, LayerSettings>> fresh;
  RunBeside([&] {
    Drawing drawing;
    std::string unused;  // its pens were read with the same rules: its strokes read too
    const QByteArray& bytes = source->bytes;
    ReadHpglDrawing(source->path,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    drawing, unused);
    *full = NewDrawingJob(drawing, NewPlotLayer(speeds));
    for (const Layer& layer : full->layers) fresh.emplace_back(layer.name, layer.settings);
  });
  // The layers as listed (changed meanwhile, perhaps), now with their strokes.
  std::vector<std::string> unused;
  full->layers = WithSavedLayers(std::move(full->layers), SavedLayersOf(*drawing_job_), unused);
  full->placement = drawing_job_->placement;
  drawing_job_ = std::move(full);
  plot_fresh_ = std::move(fresh);
}

void JobImporter::InstallPlotPens(PlotPens& pens) {
  if (!pens.read) return;
  plot_paths_pending_ = true;
  drawing_job_ = std::move(pens.job);
  drawing_source_ = std::move(pens.source);
  plot_fresh_ = std::move(pens.fresh);
  window_speeds_ = pens.speeds;
}

bool JobImporter::PlotFollowsItsFile() const {
  if (!drawing_job_) return true;
  const DrawingJob& job = *drawing_job_;
  if (!job.placement.IsIdentity() || job.layers.size() != plot_fresh_.size()) return false;
  for (std::size_t i = 0; i < job.layers.size(); ++i) {
    LayerSettings fresh = plot_fresh_[i].second;
    fresh.speeds = window_speeds_;
    if (job.layers[i].name != plot_fresh_[i].first || !(job.layers[i].settings == fresh))
      return false;
  }
  return true;
}

bool JobImporter::DoLoadHpglFile(const std::string& path, std::string& error) {
  LineList commands;
  HpglReadResult read = HpglReadResult::kFailed;
  std::optional<PlotJob> job;
  std::optional<PlotPens> pens;
  if (plot_layers_) pens.emplace().speeds = speeds_();
  if (DrawsOnLayers()) {
    read = ReadHpglOnLayers(path, commands, job.emplace(), pens ? &*pens : nullptr, error);
  } else {
    RunBeside([&] {
      QByteArray bytes;
      read = ReadHpglBytes(path, bytes, error);
      if (read != HpglReadResult::kRead) return;
      read = SplitHpglFile(
          path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
          commands, error);
      if (read == HpglReadResult::kRead && pens) MakePlotPens(path, bytes, commands, *pens);
    });
  }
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
  // A request that arrived while the job was made on layers replaces it, as if it had never run.
  if (pens) InstallPlotPens(*pens);
  const bool converted = job ? waiting_.kind != Request::kNone || ShowPlotJob(*job, error)
                             : ConvertStoredCommands(error);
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
  if (DrawsOnLayers()) return ConvertStoredOnLayers(error);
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

bool JobImporter::DrawsOnLayers() const {
  return KeepsAnswering() && layers_.make && layers_.lay && surface_.DrawsPreview();
}

namespace {

using Making = HpglConverter::Making;

// A plot smaller than this is not worth a thread of its own.
constexpr std::size_t kLeastPart = 16 * 1024;

// How many parts of a file of `bytes` workers draw at once, on the cores that the rest of its
// reading leaves.
std::size_t PreviewParts(std::size_t bytes) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(
      std::min<std::size_t>(cores > 2 ? cores - 2 : 1, bytes / kLeastPart), 1, 3);
}

// Draws a G-code program on layers, a part on each, at once: each part from where the program
// stands at its start, which a follower works out, part by part, ahead of the drawers. The
// first layer is cleared first.
void DrawGcodeInParts(std::string_view text, std::vector<std::unique_ptr<MachineSurface>>& layers,
                      const std::atomic<bool>& stop, std::atomic<std::size_t>& progress) {
  const std::vector<std::size_t> starts = GcodePartStarts(text, layers.size());
  layers.front()->ClearMachineView();
  GcodePreview follower = GcodePreview::Follower();
  std::vector<std::thread> drawers;
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const std::string_view part = text.substr(starts[k], starts[k + 1] - starts[k]);
    drawers.emplace_back([&, part, preview = GcodePreview(follower, *layers[k])]() mutable {
      PreviewGcodeText(part, preview, stop, &progress);
    });
    if (k + 1 < layers.size()) PreviewGcodeText(part, follower, stop, nullptr);
  }
  for (std::thread& drawer : drawers) drawer.join();
}

// Where `count` parts of about equal size start in plot text, each where a command does, and
// where the last one ends.
std::vector<std::size_t> PartStarts(std::string_view text, std::size_t count) {
  std::vector<std::size_t> starts(count + 1, text.size());
  starts[0] = 0;
  for (std::size_t k = 1; k < count; ++k)
    starts[k] = HpglCommandStart(text, text.size() * k / count);
  return starts;
}

// The lines of plot text from the pen state `pen`, appended to `lines`; `pen` ends where they
// do. The second half is made beside the first and appended to it: the halves take half the time
// and the appending is a copy.
bool MakeLinesInHalves(std::string_view text, const JobSpeeds& speeds, HpglConverter& pen,
                       LineList& lines, std::string& error, const std::atomic<bool>& stop,
                       std::atomic<std::size_t>& progress) {
  const std::size_t middle =
      text.size() >= 2 * kLeastPart ? HpglCommandStart(text, text.size() / 2) : text.size();
  const HpglConverter start = pen;  // the first half changes `pen` while the second reads this
  HpglConverter second_pen = start;
  LineList second_lines;
  bool second_converted = true;
  std::string second_error;
  std::thread second_half;
  if (middle < text.size()) {
    second_half = std::thread([&] {
      second_pen = start.StateAt(text, middle);
      const HpglJobSize size = EstimateHpglJob(text.size() - middle);
      second_lines.Reserve(size.lines, size.text_bytes);
      NullSurface none;
      second_converted = second_pen.ConvertText(text.substr(middle), speeds, second_lines, none,
                                                second_error, Making::kLinesOnly, &stop, &progress);
    });
  }
  NullSurface none;
  bool converted = pen.ConvertText(text.substr(0, middle), speeds, lines, none, error,
                                   Making::kLinesOnly, &stop, &progress);
  if (!second_half.joinable()) return converted;
  second_half.join();
  // A conversion that stopped in the first half, or was given up, ends there.
  if (!converted || stop) return converted;
  for (std::size_t i = 0; i < second_lines.Count(); ++i) lines.Append(second_lines.At(i));
  pen = second_pen;
  if (!second_converted) error = std::move(second_error);
  return second_converted;
}

}  // namespace

void JobImporter::MakePlotJob(std::string_view text, PlotJob& job, const std::atomic<bool>& stop,
                              std::atomic<std::size_t>& progress) const {
  // Every stroke has the pen's colour, so parts of the preview can be drawn at once, each from
  // the pen state where it starts, on the cores the lines leave.
  const std::size_t parts = PreviewParts(text.size());
  const std::vector<std::size_t> starts = PartStarts(text, parts);
  const HpglConverter start = job.pen;  // the lines change `job.pen` while the parts read this
  job.layers.clear();
  for (std::size_t k = 0; k < parts; ++k) job.layers.push_back(layers_.make());
  std::vector<char> drawn_whole(parts, 0);
  std::vector<std::thread> drawers;
  for (std::size_t k = 0; k < parts; ++k) {
    drawers.emplace_back([&, k] {
      HpglConverter pen = k == 0 ? start : start.StateAt(text, starts[k]);
      LineList no_lines;
      std::string unused;
      drawn_whole[k] =
          pen.ConvertText(text.substr(starts[k], starts[k + 1] - starts[k]), job.speeds, no_lines,
                          *job.layers[k], unused, Making::kPreviewOnly, &stop);
    });
  }
  const HpglJobSize size = EstimateHpglJob(text.size());
  job.lines.Reserve(size.lines, size.text_bytes);
  const bool laser_mode = job.pen.Form() == GcodeForm::kLaserMode;
  if (laser_mode) job.lines.Append(kLaserModeJobStart);
  job.converted =
      MakeLinesInHalves(text, job.speeds, job.pen, job.lines, job.error, stop, progress);
  // A job that switched the laser on in laser mode switches it off, even when it stopped short.
  if (laser_mode) job.lines.Append(kLaserModeJobEnd);
  for (std::thread& drawer : drawers) drawer.join();
  // The parts after one that stopped at a failure are not laid: the preview stops where the
  // lines do.
  job.layers_to_lay = parts;
  for (std::size_t k = 0; k < parts; ++k) {
    if (!drawn_whole[k]) {
      job.layers_to_lay = k + 1;
      break;
    }
  }
}

bool JobImporter::Supersedes(const Request& waiting, bool regeneration_replaces) {
  return waiting.kind != Request::kNone &&
         (regeneration_replaces || waiting.kind != Request::kRegenerate);
}

void JobImporter::RunBesideShowingProgress(const std::function<void()>& work,
                                           const std::atomic<std::size_t>& total,
                                           const std::atomic<std::size_t>& progress,
                                           std::atomic<bool>& stop, bool regeneration_replaces) {
  // Within one 60 Hz frame: the bar moves smoothly and a request is noticed at once.
  constexpr auto kFrame = std::chrono::milliseconds(16);
  QTimer frame;
  frame.setInterval(kFrame);
  bool shown = false;
  QObject::connect(&frame, &QTimer::timeout, [&] {
    if (Supersedes(waiting_, regeneration_replaces)) stop = true;
    const std::size_t all = total.load();
    if (all == 0) return;
    if (!shown) progress_.SetMaximum(static_cast<int>(std::min<std::size_t>(all, INT_MAX)));
    shown = true;
    progress_.SetPosition(static_cast<int>(std::min<std::size_t>(progress.load(), INT_MAX)));
  });
  frame.start();
  RunBeside(work);
  if (shown) progress_.SetPosition(0);
}

bool JobImporter::ShowPlotJob(PlotJob& job, std::string& error) {
  for (std::size_t k = 0; k < job.layers_to_lay; ++k) layers_.lay(*job.layers[k]);
  // The page is filled in one step: a view that shows it redraws once, not per line.
  gcode_.ReplaceWith(std::move(job.lines));
  hpgl_ = job.pen;
  if (!job.converted) error = job.error;
  return job.converted;
}

HpglReadResult JobImporter::ReadHpglOnLayers(const std::string& path, LineList& commands,
                                             PlotJob& job, PlotPens* pens, std::string& error) {
  hpgl_.SetForm(CurrentJobOptions().form);
  job.speeds = speeds_();
  job.pen = hpgl_;
  QByteArray bytes;
  HpglReadResult read = HpglReadResult::kFailed;
  std::atomic<bool> stop = false;
  std::atomic<std::size_t> total = 0, progress = 0;
  RunBesideShowingProgress(
      [&] {
        read = ReadHpglBytes(path, bytes, error);
        if (read != HpglReadResult::kRead) return;
        const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // The commands are kept for "Modify GCode"; the lines need not wait for them. A file
        // that is refused stops the conversion too.
        std::thread splitter([&] {
          read = SplitHpglFile(path, all, commands, error);
          if (read != HpglReadResult::kRead) stop = true;
          // The pens are listed while the lines are still being made.
          if (read == HpglReadResult::kRead && pens) MakePlotPens(path, bytes, commands, *pens);
        });
        const std::string_view text = HpglPlotText(all);
        total = text.size();
        MakePlotJob(text, job, stop, progress);
        splitter.join();
      },
      total, progress, stop, true);
  return read;
}

bool JobImporter::ConvertStoredOnLayers(std::string& error) {
  hpgl_.SetForm(CurrentJobOptions().form);
  PlotJob job;
  job.speeds = speeds_();
  job.pen = hpgl_;
  // The stored commands run together are plot text that splits into the same commands.
  const std::string_view text =
      stored_commands_.Empty()
          ? std::string_view()
          : std::string_view(stored_commands_.At(0).data(), stored_commands_.TextBytes());
  std::atomic<bool> stop = false;
  std::atomic<std::size_t> total = text.size(), progress = 0;
  RunBesideShowingProgress([&] { MakePlotJob(text, job, stop, progress); }, total, progress, stop,
                           true);
  if (waiting_.kind != Request::kNone) return true;
  return ShowPlotJob(job, error);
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
  drawing_job_.reset();
  drawing_source_.reset();
  bitmap_copy_.reset();
  bitmap_file_name_ = path;
  return DoConvertBitmap(bitmap_file_name_, CurrentJobOptions().pixel_size_mm, error);
}

bool JobImporter::DoRegenerate(std::string& error) {
  if (job_kind_ == kJobHpgl && drawing_job_) FollowWindowSpeeds();
  if (job_kind_ == kJobDrawing || (job_kind_ == kJobHpgl && !PlotFollowsItsFile())) {
    surface_.ClearMachineView();
    ConvertDrawing();
    return true;
  }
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

namespace {

bool SameSpeeds(const JobSpeeds& a, const JobSpeeds& b) {
  return a.travel_rate == b.travel_rate && a.feed_rate == b.feed_rate &&
         a.laser_power_s == b.laser_power_s;
}

}  // namespace

bool JobImporter::DoConvertBitmap(const std::string& path, double pitch, std::string& error) {
  const BitmapOptions options = options_ ? options_() : BitmapOptions{};
  const JobSpeeds speeds = speeds_();
  JobOptions job = CurrentJobOptions();
  job.pixel_size_mm = pitch;
  const bool trace = job.raster == RasterMode::kTrace;
  // The layers and placement the bitmap had so far (the last conversion's, or a project's) are
  // kept over a new conversion of it.
  const std::shared_ptr<const DrawingJob> before = drawing_job_;
  QImage image;
  BitmapScanSize size;
  auto source = std::make_shared<DrawingSource>();
  source->path = path;
  auto made = std::make_shared<DrawingJob>();
  const Layer raster = before && !before->layers.empty()
                           ? Layer{"Bitmap", 0x000000, before->layers.front().settings, {}}
                           : NewRasterLayer(speeds);
  const JobSpeeds scan_size_speeds = before && !SameSpeeds(raster.settings.speeds, window_speeds_)
                                         ? raster.settings.speeds
                                         : speeds;
  // Reading, decoding and sizing (or tracing) take a while for a large image; the window
  // answers meanwhile.
  RunBeside([&] {
    std::string reason;
    if (bitmap_copy_) {
      source->bytes = *bitmap_copy_;
    } else if (ReadFileBounded(QString::fromStdString(path), kMaxBitmapFileBytes, source->bytes,
                               reason) != BoundedRead::kRead) {
      error = "Cannot read the bitmap " + path + ": " + reason + ".";
      return;
    }
    image = DecodeBitmapFile(source->bytes, path, error);
    if (image.isNull()) return;
    image = PrepareBitmap(image, options, job);
    if (image.isNull()) {
      error = "Cannot read the bitmap " + path + ": not enough memory for its image.";
      return;
    }
    if (!trace) {
      size = MeasureBitmapScan(image, job, scan_size_speeds);
      return;
    }
    Drawing traced;
    if (!TraceBitmap(image, job, traced, reason)) {
      error = "Cannot trace the bitmap " + path + ": " + reason + ".";
      image = QImage();
      return;
    }
    // The outlines burn as a drawing's paths do; "Modify GCode" traces the file again.
    LayerSettings settings;
    settings.speeds = speeds;
    *made = NewDrawingJob(traced, settings);
    if (before) {
      std::vector<std::string> unused;  // a layer the new outlines lack is simply gone
      made->layers = WithSavedLayers(std::move(made->layers), SavedLayersOf(*before), unused);
      made->placement = before->placement;
    }
  });
  if (image.isNull()) return false;
  machine_log_.Clear();
  job_kind_ = kJobBitmap;
  drawing_source_ = std::move(source);
  if (!before) window_speeds_ = speeds;
  if (trace) {
    drawing_job_ = std::move(made);
    ConvertDrawing();
    return true;
  }
  made->layers.push_back(raster);
  if (before) made->placement = before->placement;
  drawing_job_ = std::move(made);
  FollowWindowSpeeds();
  const Layer& layer = drawing_job_->layers.front();
  const Placement placement = drawing_job_->placement;
  if (layer.settings.mode == LayerMode::kOff) {
    gcode_.ReplaceWith(LineList{});
    return true;
  }
  // A layer at the window's speeds reads them as the scan goes, as a bitmap always has.
  const JobSpeeds layer_speeds = layer.settings.speeds;
  const SpeedReader scan_speeds = SameSpeeds(layer_speeds, window_speeds_)
                                      ? speeds_
                                      : SpeedReader([layer_speeds] { return layer_speeds; });
  const LayerSettings settings = layer.settings;
  // A placed raster is drawn from its placed lines.
  const bool placed = !placement.IsIdentity();
  NullSurface unplaced;
  // Sized once, so the store never holds two copies of itself while it grows.
  LineList lines;
  lines.Reserve(size.lines, size.text_bytes);
  const bool finished =
      ScanBitmap(image, job, scan_speeds, lines,
                 placed ? static_cast<MachineSurface&>(unplaced) : surface_, progress_, [this] {
                   if (process_messages_) process_messages_();
                   // A request that arrived meanwhile replaces this conversion's result: stop here.
                   return waiting_.kind == Request::kNone;
                 });
  progress_.SetPosition(0);
  if (!finished) return true;
  if (placed) {
    const DrawingPoint head = head_ ? head_() : DrawingPoint{};
    RunBeside([&] { PlaceRasterLines(lines, placement, head); });
    if (surface_.DrawsPreview()) PreviewGcode(lines, surface_);
  }
  BurnRasterLayer(lines, settings, job.form);
  gcode_.ReplaceWith(std::move(lines));
  return true;
}

// A G-code file's job: its lines as they stand, nothing to regenerate.
bool JobImporter::OpenGcode(const std::string& path, std::string& error) {
  return Submit({Request::kOpenGcode, path}, error);
}

namespace {

// A page shorter than this is drawn again on the spot: that takes a few milliseconds.
constexpr std::size_t kRedrawOnTheSpotLines = 50'000;

}  // namespace

bool JobImporter::RedrawPreview() {
  if (!DrawsOnLayers() || gcode_.Count() < kRedrawOnTheSpotLines) {
    surface_.ClearMachineView();
    if (!gcode_.Empty()) PreviewGcode(gcode_, surface_);
    return true;
  }
  const std::unique_ptr<MachineSurface> layer = layers_.make();
  layer->ClearMachineView();
  const LineList page = gcode_;  // shares the lines: the page may change meanwhile, this not
  std::atomic<bool> stop = false;
  const std::atomic<std::size_t> nothing_shown = 0;
  // "Modify GCode" meanwhile converts a plot or a bitmap again once this is done, and leaves a
  // G-code job as it stands: it stops nothing here.
  RunBesideShowingProgress([&] { PreviewGcode(page, *layer, &stop); }, nothing_shown, nothing_shown,
                           stop, false);
  if (stop || waiting_bed_) return false;
  layers_.lay(*layer);
  return true;
}

bool JobImporter::DoOpenGcode(const std::string& path, std::string& error) {
  LineList lines;
  bool read = false;
  std::vector<std::unique_ptr<MachineSurface>> layers;
  if (DrawsOnLayers()) {
    // The file is split into the page's lines while workers draw it from its bytes on layers,
    // the first of which starts cleared: laid, they clear the view and show the program in one
    // step.
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> total = 0, progress = 0;
    RunBesideShowingProgress(
        [&] {
          QByteArray bytes;
          if (!ReadGcodeBytes(path, bytes, error)) return;
          const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
          total = all.size();
          for (std::size_t k = 0; k < PreviewParts(all.size()); ++k)
            layers.push_back(layers_.make());
          std::thread splitter([&] {
            read = SplitGcodeFile(path, all, lines, error);
            if (!read) stop = true;  // a refused file is not drawn to its end
          });
          DrawGcodeInParts(all, layers, stop, progress);
          splitter.join();
        },
        total, progress, stop, false);
    // A request that arrived meanwhile opens another job: this one never was. "Modify GCode"
    // leaves a G-code job as it is, so a click of it lets the open finish.
    if (Supersedes(waiting_, false)) return true;
  } else {
    RunBeside([&] { read = ReadGcodeFile(path, lines, error); });
  }
  if (!read) return false;
  stored_commands_.Clear();
  if (!layers.empty()) {
    for (const auto& layer : layers) layers_.lay(*layer);
  } else {
    surface_.ClearMachineView();
    PreviewGcode(lines, surface_);
  }
  gcode_.ReplaceWith(std::move(lines));
  job_kind_ = kJobGcode;
  return true;
}

// A drawing's job: its lines and preview written from the drawing, again at "Modify GCode".
bool JobImporter::OpenDrawing(const std::string& path, std::string& error) {
  return Submit({Request::kOpenDrawing, path}, error);
}

bool JobImporter::DoOpenDrawing(const std::string& path, std::string& error) {
  Drawing drawing;
  auto job = std::make_shared<DrawingJob>();
  auto source = std::make_shared<DrawingSource>();
  source->path = path;
  bool read = false;
  LayerSettings settings;
  settings.speeds = speeds_();
  RunBeside([&] {
    read = ReadDrawingFileBytes(path, source->bytes, error) &&
           ReadDrawingBytes(path,
                            std::string_view(source->bytes.constData(),
                                             static_cast<std::size_t>(source->bytes.size())),
                            drawing, error);
    if (read) *job = NewDrawingJob(drawing, settings);
  });
  if (!read) return false;
  for (const std::string& warning : drawing.warnings) machine_log_.Append("WARNING: " + warning);
  InstallDrawingJob(std::move(job), std::move(source), settings.speeds);
  return true;
}

void JobImporter::ShowDrawingJob(DrawingJob job, DrawingSource source) {
  Request request(Request::kShowDrawingJob, {});
  request.job = std::make_shared<const DrawingJob>(std::move(job));
  // A job made here, such as a material test, comes from no file: a project cannot keep it.
  if (!source.path.empty())
    request.source = std::make_shared<const DrawingSource>(std::move(source));
  std::string unused;
  Submit(std::move(request), unused);
}

bool JobImporter::OpenProject(const std::string& path, std::string& error) {
  return Submit({Request::kOpenProject, path}, error);
}

bool JobImporter::DoOpenProject(const std::string& path, std::string& error) {
  ProjectRead read;
  InputFormat format = InputFormat::kUnknown;
  std::vector<std::string> notes;
  auto job = std::make_shared<DrawingJob>();
  LineList commands;
  PlotPens pens;
  bool made = false;
  // Reading the project, decoding its copy and making its job take a while for a large one.
  RunBeside([&] {
    read = ReadProjectFile(path);
    if (!read.ok) return;
    const Project& project = read.project;
    notes = read.notes;
    const QByteArray& copy = project.source_copy;
    const std::string_view bytes(copy.constData(), static_cast<std::size_t>(copy.size()));
    format = DetectInputFormat(bytes.substr(0, kInputFormatHeadBytes), project.source_path);
    if (ReadsAsDrawing(format)) {
      made = ProjectDrawingJob(project, *job, notes, error);
    } else if (format == InputFormat::kHpgl) {
      made = SplitHpglFile(project.source_path, bytes, commands, error) == HpglReadResult::kRead;
      pens.speeds = project.speeds;
      if (made) MakePlotPens(project.source_path, copy, commands, pens);
      if (made && !pens.read) error = "Cannot read the strokes of " + project.source_path + ".";
      made = made && pens.read;
      if (made) {
        pens.job->layers = WithSavedLayers(std::move(pens.job->layers), project.layers, notes);
        pens.job->placement = project.placement;
      }
    } else if (IsImageFormat(format)) {
      // A copy that is no image is refused before anything changes; the bitmap is converted
      // afresh with the saved layer and placement.
      made = !DecodeBitmapFile(copy, project.source_path, error).isNull();
      for (const SavedLayer& saved : project.layers)
        job->layers.push_back({saved.name, saved.colour, saved.settings, {}});
      job->placement = project.placement;
    } else {
      error = "Cannot open the project " + path + ": its source " + project.source_path + " is " +
              std::string(InputFormatDescription(format)) + ", which no project job is made of.";
    }
  });
  if (!read.ok) {
    error = read.error;
    return false;
  }
  const Project& project = read.project;
  if (!made) return false;
  for (const std::string& note : notes) machine_log_.Append(note);
  if (project_shown_) project_shown_(project);
  auto source =
      std::make_shared<DrawingSource>(DrawingSource{project.source_path, project.source_copy});
  if (ReadsAsDrawing(format)) {
    InstallDrawingJob(std::move(job), std::move(source), project.speeds);
    return true;
  }
  if (format == InputFormat::kHpgl) {
    DoBeginOpenHpgl();
    stored_commands_.ReplaceWith(std::move(commands));
    job_kind_ = kJobHpgl;
    InstallPlotPens(pens);
    return DoRegenerate(error);
  }
  job_kind_ = kJobNone;
  ReleasePage();
  stored_commands_.Clear();
  surface_.ClearMachineView();
  bitmap_file_name_ = project.source_path;
  bitmap_copy_ = project.source_copy;
  drawing_job_ = std::move(job);
  window_speeds_ = project.speeds;
  return DoConvertBitmap(bitmap_file_name_, CurrentJobOptions().pixel_size_mm, error);
}

void JobImporter::InstallDrawingJob(std::shared_ptr<const DrawingJob> job,
                                    std::shared_ptr<const DrawingSource> source,
                                    const JobSpeeds& speeds) {
  // The drawing is the job now: a request kept meanwhile (a "Modify GCode") works on it.
  stored_commands_.Clear();
  job_kind_ = kJobDrawing;
  drawing_job_ = std::move(job);
  drawing_source_ = std::move(source);
  window_speeds_ = speeds;
  surface_.ClearMachineView();
  ConvertDrawing();
}

bool JobImporter::ChangeDrawingJob(const std::function<void(DrawingJob&)>& change,
                                   std::string& error) {
  error.clear();
  if (!drawing_job_) return true;
  auto changed = std::make_shared<DrawingJob>(*drawing_job_);
  change(*changed);
  drawing_job_ = std::move(changed);
  return Regenerate(error);
}

void JobImporter::FollowWindowSpeeds() {
  const JobSpeeds speeds = speeds_();
  const bool every_layer = job_kind_ != kJobDrawing || drawing_job_->layers.size() == 1;
  if (every_layer && !SameSpeeds(speeds, window_speeds_)) {
    auto following = std::make_shared<DrawingJob>(*drawing_job_);
    bool followed = false;
    for (Layer& layer : following->layers) {
      if (!SameSpeeds(layer.settings.speeds, window_speeds_)) continue;
      layer.settings.speeds = speeds;
      followed = true;
    }
    if (followed) drawing_job_ = std::move(following);
  }
  window_speeds_ = speeds;
}

void JobImporter::ConvertDrawing() {
  if (plot_paths_pending_ && job_kind_ == kJobHpgl) LoadPlotPaths();
  FollowWindowSpeeds();
  const std::shared_ptr<const DrawingJob> job = drawing_job_;
  const GcodeForm form = CurrentJobOptions().form;
  const DrawingPoint head = head_ ? head_() : DrawingPoint{};
  LineList lines;
  std::vector<std::string> log;
  if (DrawsOnLayers()) {
    // The preview is drawn on a layer beside the window and laid in one step.
    std::unique_ptr<MachineSurface> layer = layers_.make();
    RunBeside([&] { WriteDrawingJob(*job, form, head, lines, *layer, log); });
    // A request that arrived meanwhile makes the page and the preview afresh.
    if (waiting_.kind != Request::kNone) return;
    layers_.lay(*layer);
  } else if (!surface_.DrawsPreview()) {
    NullSurface none;
    RunBeside([&] { WriteDrawingJob(*job, form, head, lines, none, log); });
    if (waiting_.kind != Request::kNone) return;
  } else {
    WriteDrawingJob(*job, form, head, lines, surface_, log);
  }
  for (const std::string& line : log) machine_log_.Append(line);
  gcode_.ReplaceWith(std::move(lines));
}

}  // namespace lumacut
