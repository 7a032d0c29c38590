#pragma once
// The current job: which kind it is, the G-code page's lines, the stored HPGL commands, and the
// operations that fill them from a file or regenerate them when the operator changes an option.
// The window calls these after reading its controls and showing its dialogs.
//
// A conversion lets the window process its messages between its slices (a bitmap row, about
// 10 ms of an HPGL conversion) and while worker threads read and decode the file or, on preview
// layers, make a plot's lines and preview or split and draw a G-code file, so a handler can ask
// for another conversion while one runs. Such a request never runs inside the running one: it is
// kept (a later request replaces an earlier one, a regeneration adds nothing to a request that is
// already waiting), the running conversion stops at its next slice without touching the page, and
// the kept request runs when it has returned. The page and the preview then match the files and the
// options as they are at that time.

#include <QByteArray>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/job_environment.h"
#include "base/job_kind.h"
#include "base/line_list.h"
#include "base/machine_surface.h"
#include "import/bitmap_import.h"
#include "import/drawing.h"
#include "import/hpgl_import.h"
#include "plan/drawing_job.h"
#include "project/project_file.h"

namespace lumacut {

// Layers of the preview: blank surfaces that workers draw parts of a plot on at the same time,
// each laid on the window's surface in one step when all are done, in the order of the parts.
// Laying them must give the pixels that drawing every stroke there in order gives.
struct PreviewLayers {
  std::function<std::unique_ptr<MachineSurface>()> make;
  std::function<void(MachineSurface& layer)> lay;
};

// The file a drawing job was read from: where it was and its bytes as they were read.
struct DrawingSource {
  std::string path;
  QByteArray bytes;
};

class JobImporter {
 public:
  // gcode: the G-code page (Memo2); stored_commands: the HPGL commands of the last plot file
  // (lastFile); machine_log: Memo1; speeds: read from the window's controls when lines are made.
  JobImporter(LineList& gcode, LineList& stored_commands, LineList& machine_log,
              MachineSurface& surface, ProgressSink& progress, SpeedReader speeds);

  // The three image check boxes, read when a bitmap conversion prepares its image. Without a
  // reader no option is ticked.
  void SetBitmapOptionsReader(BitmapOptionsReader options) { options_ = std::move(options); }
  // How jobs are made (G-code form, raster mode, pixel size, row direction), read when a
  // conversion starts. Without a reader the defaults apply.
  void SetJobOptionsReader(JobOptionsReader job_options) { job_options_ = std::move(job_options); }
  // Lets the window process its pending messages: called once per bitmap row and about every
  // 10 ms of an HPGL conversion. Without it a conversion runs in one go on the calling thread.
  void SetRowCallback(std::function<void()> process_messages) {
    process_messages_ = std::move(process_messages);
  }
  // With layers, a plot's preview is drawn by workers while the window answers, not in slices
  // on the window's thread.
  void SetPreviewLayers(PreviewLayers layers) { layers_ = std::move(layers); }
  // Shows the message of a request that ran after the conversion it arrived during, since the
  // handler that asked for it has long returned.
  void SetErrorReporter(std::function<void(const std::string&)> report) {
    report_error_ = std::move(report);
  }

  // Where the head stands in work coordinates, for a drawing placed at the head. Without a reader
  // the head stands on the work zero.
  void SetHeadReader(std::function<DrawingPoint()> head) { head_ = std::move(head); }

  // A plot's pens become the layers of its job too (SP1 ... SP8), for the operator to change; a
  // plot whose layers nobody changed still burns command by command, as without them. Off, a plot
  // is its commands alone.
  void SetPlotLayers(bool on) { plot_layers_ = on; }

  // Shows a project's speeds and options in the window once the project is read, before its job
  // is written with them.
  void SetProjectHandler(std::function<void(const Project&)> show) {
    project_shown_ = std::move(show);
  }

  // Told when a request and those kept while it ran have finished: the page holds the job now.
  void SetJobChangedHandler(std::function<void()> handler) { job_changed_ = std::move(handler); }

  JobKindValue JobKind() const { return job_kind_; }
  const std::string& BitmapFileName() const { return bitmap_file_name_; }
  // A conversion is running: the window is processing messages between two of its slices.
  bool Busy() const { return busy_; }

  // The requests of the window. While Busy() each is kept for later and reports success at once;
  // its own failure, if any, then goes to the error reporter.

  // "Open HPGL", before its file dialog: empties both lists, JobKind 0, clears the preview.
  void BeginOpenHpgl();
  // "Open HPGL", once a file was chosen. False with `error` for a message box when the file
  // cannot be read (both lists stay empty) or a value is out of range (the lines converted before
  // stay); JobKind stays 0 then. A path without a file loads nothing and still makes JobKind 1.
  bool LoadHpglFile(const std::string& path, std::string& error);
  // "Open Bitmap", once a file was chosen: JobKind 0, both lists emptied, the preview cleared,
  // BitmapFileName set, then the conversion: the raster scan, or under "Trace" the outlines
  // written as a drawing's paths. False with `error` when the file cannot be read as a bitmap
  // (or traced): the page stays empty and JobKind 0.
  bool OpenBitmap(const std::string& path, std::string& error);
  // "Modify GCode" and the three image check boxes: converts the current job again with the
  // current speeds, power and options, the page's updates suspended and the preview cleared
  // first. Does nothing at all without a job.
  bool Regenerate(std::string& error);

  // "Open GCode", once a file was chosen: the file's lines replace the page as they stand,
  // JobKind 3, and the preview is cleared and shows the program's moves. "Modify GCode" and the
  // image boxes leave such a job as it is. False with `error` when the file cannot be read:
  // then nothing changes. With layers, workers read, split and draw the file while the window
  // answers, and the page and the preview change in one step at the end.
  bool OpenGcode(const std::string& path, std::string& error);
  // "Open Drawing", once a file was chosen: the file is read beside the window as a drawing (SVG,
  // SVGZ, ...); then the HPGL commands are emptied, the preview cleared, JobKind 4, the
  // reader's warnings go to the machine log and the drawing's lines fill the page. "Modify GCode"
  // writes them again from the drawing with the current speeds, power and G-code form. False
  // with `error` when the file cannot be read as a drawing: then nothing changes.
  bool OpenDrawing(const std::string& path, std::string& error);
  // The layers and placement of the job as they stand: a drawing's colours, a plot's pens (with
  // SetPlotLayers) or a bitmap's one layer (a traced one's outlines); null for any other job.
  const DrawingJob* CurrentDrawingJob() const { return drawing_job_.get(); }
  // The file of that job; null for any other job.
  const DrawingSource* CurrentDrawingSource() const {
    return drawing_job_ ? drawing_source_.get() : nullptr;
  }
  // Changes the job's layers or placement and writes its lines again, as "Modify GCode" does;
  // does nothing for a job without layers. A change made while a conversion runs is kept, and
  // the job is written with it once the conversion has returned.
  bool ChangeDrawingJob(const std::function<void(DrawingJob&)>& change, std::string& error);
  // Makes `job` the drawing job (one kept in a project), read from `source`, and writes its page
  // and preview. A source without a path: the job was made here (a material test), of no file.
  void ShowDrawingJob(DrawingJob job, DrawingSource source);
  // "Open Project", once a file was chosen: the project is read and its job made beside the
  // window; then its notes go to the machine log, the project handler shows its speeds and
  // options, and its job (a drawing, a plot or a bitmap, with the saved layers and placement)
  // fills the page. False with `error` when the project is refused: then nothing changes.
  bool OpenProject(const std::string& path, std::string& error);

  // Empties the page and converts BitmapFileName again; on failure the page stays empty and
  // JobKind keeps its value. Refused with `error` while Busy().
  bool RebuildBitmapJob(std::string& error);

  // The bed the preview shows from now on: the surface takes it and the page's preview is drawn
  // again at its scale from the page's lines, as the controller would get them (a long page
  // beside the window); the job itself is left as it is. While a conversion runs the new bed
  // waits for its end, so that everything one conversion draws is at one scale.
  void SetBed(const WorkArea& bed);

 private:
  struct Request {
    enum Kind {
      kNone,
      kBeginOpenHpgl,
      kLoadHpgl,
      kOpenHpgl,
      kOpenBitmap,
      kRegenerate,
      kOpenGcode,
      kOpenDrawing,
      kShowDrawingJob,
      kOpenProject
    };
    Request() = default;
    Request(Kind what, std::string file) : kind(what), path(std::move(file)) {}
    Kind kind = kNone;
    std::string path;
    // kShowDrawingJob: the job and its file.
    std::shared_ptr<const DrawingJob> job;
    std::shared_ptr<const DrawingSource> source;
  };

  // Runs the request now, then every request kept while it ran; or keeps it when busy.
  bool Submit(Request request, std::string& error);
  bool Run(const Request& request, std::string& error);
  bool RefuseWhileBusy(std::string& error) const;

  void DoBeginOpenHpgl();
  bool DoLoadHpglFile(const std::string& path, std::string& error);
  bool DoOpenBitmap(const std::string& path, std::string& error);
  bool DoRegenerate(std::string& error);
  bool DoRebuildHpglJob(std::string& error);
  // Converts the stored commands onto the page in slices. When a request arrives meanwhile the
  // page is left alone and the pen state put back, and the result is true.
  bool ConvertStoredCommands(std::string& error);
  // The window goes on processing its messages while a conversion runs.
  bool KeepsAnswering() const;
  // Runs `work` on a worker thread while the window goes on processing its messages.
  void RunBeside(const std::function<void()>& work);
  // Workers draw the preview on layers: the lines and the preview are made from the plot text
  // at once, the window's thread only waits.
  bool DrawsOnLayers() const;
  struct PlotJob;
  // On a worker: the lines and the layers of the plot text, from the pen state before it.
  void MakePlotJob(std::string_view text, PlotJob& job, const std::atomic<bool>& stop,
                   std::atomic<std::size_t>& progress) const;
  // A request kept while a conversion runs makes its result useless; a regeneration does so only
  // where it converts what the running one loads (not a G-code file, which it leaves alone).
  static bool Supersedes(const Request& waiting, bool regeneration_replaces);
  // Runs `work` beside the window and shows how far `progress` got of `total` bytes, once a
  // frame; a request that arrives meanwhile and supersedes the work sets `stop`.
  void RunBesideShowingProgress(const std::function<void()>& work,
                                const std::atomic<std::size_t>& total,
                                const std::atomic<std::size_t>& progress, std::atomic<bool>& stop,
                                bool regeneration_replaces);
  // Puts a finished plot job on the page and the preview, and its pen state in the converter.
  bool ShowPlotJob(PlotJob& job, std::string& error);
  // "Open HPGL" on layers: reads and splits the file while the job is made from its bytes.
  // With `pens`, the plot's pens are made its layers meanwhile (false when the plot's strokes
  // could not be read); `bytes` keeps the file's bytes.
  struct PlotPens;
  HpglReadResult ReadHpglOnLayers(const std::string& path, LineList& commands, PlotJob& job,
                                  PlotPens* pens, std::string& error);
  // The plot's pens as the layers of its job, read from its bytes.
  void MakePlotPens(const std::string& path, const QByteArray& bytes, const LineList& commands,
                    PlotPens& pens) const;
  // Reads the plot's strokes into its listed layers, beside the window.
  void LoadPlotPaths();
  void InstallPlotPens(PlotPens& pens);
  // The plot's layers are as its file made them (in their order, at the window's speeds, in
  // file order) and it lies as drawn: it burns command by command.
  bool PlotFollowsItsFile() const;
  // Layers that still have the speeds last taken from the window follow it: a plot's and a
  // bitmap's all, a drawing's when it has one layer.
  void FollowWindowSpeeds();
  bool DoOpenProject(const std::string& path, std::string& error);
  bool ConvertStoredOnLayers(std::string& error);
  bool DoRebuildBitmapJob(std::string& error);
  void ReleasePage();
  bool DoConvertBitmap(const std::string& path, double pitch, std::string& error);
  JobOptions CurrentJobOptions() const;
  bool DoOpenGcode(const std::string& path, std::string& error);
  bool DoOpenDrawing(const std::string& path, std::string& error);
  // Writes the drawing's lines and preview beside the window; the page is left alone when a
  // request arrives meanwhile.
  void ConvertDrawing();
  // Clears the preview and draws the page on it; false, with the preview left alone, when a
  // request or a bed arrived meanwhile.
  bool RedrawPreview();
  void InstallDrawingJob(std::shared_ptr<const DrawingJob> job,
                         std::shared_ptr<const DrawingSource> source, const JobSpeeds& speeds);

  LineList& gcode_;
  LineList& stored_commands_;
  LineList& machine_log_;
  MachineSurface& surface_;
  ProgressSink& progress_;
  SpeedReader speeds_;
  BitmapOptionsReader options_;
  JobOptionsReader job_options_;
  std::function<void()> process_messages_;
  std::function<void(const std::string&)> report_error_;
  std::function<void()> job_changed_;
  std::function<void(const Project&)> project_shown_;
  bool plot_layers_ = false;
  // The plot's layers as its file made them: their names in order and their settings.
  std::vector<std::pair<std::string, LayerSettings>> plot_fresh_;
  // The plot's layers are listed, their strokes not yet read: a plot burnt command by command
  // needs none of them.
  bool plot_paths_pending_ = false;
  // The bytes of a bitmap opened from a project, converted in place of its file.
  std::optional<QByteArray> bitmap_copy_;
  PreviewLayers layers_;
  HpglConverter hpgl_;
  JobKindValue job_kind_ = kJobNone;
  std::string bitmap_file_name_;
  // The drawing job, kept for "Modify GCode". A change replaces it whole, so a conversion
  // running meanwhile keeps reading the one it started with.
  std::shared_ptr<const DrawingJob> drawing_job_;
  std::shared_ptr<const DrawingSource> drawing_source_;
  // The speeds a job of one layer last took from the window: while its layer still has them, the
  // operator has not changed it, and it follows the window.
  JobSpeeds window_speeds_;
  std::function<DrawingPoint()> head_;
  bool busy_ = false;
  Request waiting_;
  std::optional<WorkArea> waiting_bed_;
};

}  // namespace lumacut
