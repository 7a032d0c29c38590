// Job times as the operator sees them: a raster job from a dithered photograph and a vector job
// from a plot of circles and text, each streamed by the real window ("Run Gcode") to the emulator
// at speed 1 (default settings, a 115200-baud line) on a pseudo-terminal, in every G-code form and
// streaming mode of the "Program Setings" page. Each run is a fresh window process, offscreen and
// under a real X server (the "xcb" cases need one: run under xvfb-run; without a display they are
// skipped). Each run reports
//  - job_s: from the first line at the controller to the machine idle again (timed by the
//    emulator's own process), and its ratio to the planner's own time for the same lines, that
//    is the emulator fed the whole job at once in simulated time (goal: laser mode + buffered
//    within 5 %); beside it the window's own estimate for the same lines and streaming mode;
//  - cpu: the window process's processor time over the job's wall time, the mean and the busiest
//    second (goal: under 5 % of one core).
// Across runs: laser mode + buffered against today's default (power on its own line, line by
// line) on the raster job (goal: at least 2x faster), and the raster job with bidirectional rows
// against one-way rows. The controller's default rates (500 mm/min, 10 mm/s^2) hold the head
// below the job's F1500 and F3000, so every case runs again on a faster machine ("fast_machine":
// 6000 mm/min, 1000 mm/s^2), where the stream has to keep up with the head. Pick cases with
// --benchmark_filter, e.g. 'JobTime/raster/laser_mode'. Under a real X server:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/job_time_bench
// Each job runs in real time (the default form's raster job about four minutes); the times
// suffer little from running cases side by side, the processor use does.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/carbon_style.h"
#include "app/unit1.h"
#include "bench_fixtures.h"
#include "bench_support.h"
#include "model/grbl_emulator.h"
#include "model/job_estimate.h"
#include "paced_peer_unix.h"
#include "view/machine_view.h"

namespace lumacut {
namespace {

// Program Speed 1500 and Travel Speed 3000: the window's speed boxes stop at 1500, so the lines
// come from the core converter with these speeds, through the window's own job options.
constexpr JobSpeeds kJobSpeeds{3000, 1500, 50};
// About 2,000 lines in today's form (four lines a run), half of that in laser mode.
constexpr int kPictureWidth = 80, kPictureHeight = 16;
constexpr double kPlannerGoal = 1.05;
constexpr double kCpuGoalPercent = 5.0;
constexpr std::chrono::seconds kJobLimit{1500};

enum class Job { kRaster, kVector };

struct Case {
  Job job;
  GcodeForm form;
  StreamingMode streaming;
  bool bidirectional;
  bool fast_machine;
  const char* platform;
};

constexpr const char* kFastMachine[] = {"$110=6000", "$111=6000", "$120=1000", "$121=1000"};

const char* JobName(Job job) { return job == Job::kRaster ? "raster" : "vector"; }
const char* FormName(GcodeForm form) {
  return form == GcodeForm::kLaserMode ? "laser_mode" : "power_own_line";
}
const char* StreamingName(StreamingMode mode) {
  return mode == StreamingMode::kBuffered ? "buffered" : "line_by_line";
}

std::string CaseName(const Case& c) {
  return std::string("JobTime/") + JobName(c.job) + "/" + FormName(c.form) + "/" +
         StreamingName(c.streaming) + (c.bidirectional ? "/bidirectional" : "") +
         (c.fast_machine ? "/fast_machine/" : "/") + c.platform;
}

// ---------------------------------------------------------------------------------------------
// The inputs

// HPGL points, 40 to the millimetre.
void PlotPolyline(std::string& plot, const std::vector<std::pair<double, double>>& mm) {
  auto point = [](double x, double y) {
    return std::to_string(std::lround(x * 40)) + "," + std::to_string(std::lround(y * 40));
  };
  plot += "PU" + point(mm[0].first, mm[0].second) + ";PD";
  for (std::size_t i = 1; i < mm.size(); ++i)
    plot += (i > 1 ? "," : "") + point(mm[i].first, mm[i].second);
  plot += ";\n";
}

// Strokes cut into pieces of at most 1 mm, as a drawing program's text comes out.
std::vector<std::pair<double, double>> Stroke(std::vector<std::pair<double, double>> corners) {
  std::vector<std::pair<double, double>> points{corners[0]};
  for (std::size_t i = 1; i < corners.size(); ++i) {
    const auto [x0, y0] = corners[i - 1];
    const auto [x1, y1] = corners[i];
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0))));
    for (int k = 1; k <= pieces; ++k)
      points.emplace_back(x0 + (x1 - x0) * k / pieces, y0 + (y1 - y0) * k / pieces);
  }
  return points;
}

// Six circles of 0.5 mm chords and the word "LUMACUT" twice in 4 mm letters.
std::string CirclesAndText() {
  std::string plot = "IN;SP1;\n";
  for (int i = 0; i < 6; ++i) {
    const double cx = 15 + (i % 3) * 30, cy = 20 + (i / 3) * 30, r = 4 + 1.5 * i;
    const int chords = static_cast<int>(std::ceil(2 * M_PI * r / 0.5));
    std::vector<std::pair<double, double>> circle;
    for (int k = 0; k <= chords; ++k)
      circle.emplace_back(cx + r * std::cos(2 * M_PI * k / chords),
                          cy + r * std::sin(2 * M_PI * k / chords));
    PlotPolyline(plot, circle);
  }
  using Strokes = std::vector<std::vector<std::pair<double, double>>>;
  const std::pair<char, Strokes> font[] = {
      {'L', {{{0, 4}, {0, 0}, {3, 0}}}},
      {'U', {{{0, 4}, {0, 0}, {3, 0}, {3, 4}}}},
      {'M', {{{0, 0}, {0, 4}, {1.5, 2}, {3, 4}, {3, 0}}}},
      {'A', {{{0, 0}, {1.5, 4}, {3, 0}}, {{0.75, 2}, {2.25, 2}}}},
      {'C', {{{3, 4}, {0, 4}, {0, 0}, {3, 0}}}},
      {'T', {{{0, 4}, {3, 4}}, {{1.5, 4}, {1.5, 0}}}},
  };
  for (int line = 0; line < 2; ++line) {
    double x = 10;
    const double y = 80 + line * 8;
    for (char letter : std::string("LUMACUT")) {
      for (const auto& [name, strokes] : font) {
        if (name != letter) continue;
        for (auto stroke : strokes) {
          for (auto& [px, py] : stroke) px += x, py += y;
          PlotPolyline(plot, Stroke(stroke));
        }
      }
      x += 4.5;
    }
  }
  return plot;
}

struct Inputs {
  QTemporaryDir dir;
  QString Path(Job job) {
    const QString path = dir.filePath(job == Job::kRaster ? "photo.bmp" : "circles.plt");
    if (QFile::exists(path)) return path;
    if (job == Job::kRaster) {
      bench::DitheredPicture(kPictureWidth, kPictureHeight).save(path, "BMP");
    } else {
      const std::string plot = CirclesAndText();
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write(plot.data(), qint64(plot.size()));
    }
    return path;
  }
  // The window keeps its page's settings here, not in the user's own.
  QString ConfigHome() { return dir.filePath("config"); }
};

Inputs& Files() {
  static Inputs inputs;
  return inputs;
}

// ---------------------------------------------------------------------------------------------
// The planner's own time: the lines fed as fast as the receive buffer takes them, no line delay,
// in simulated time.

double PlannerSeconds(const std::vector<std::string>& preamble, const LineList& job) {
  sim::EmulatorOptions options;
  options.start_banner = false;
  options.record_lines = false;
  sim::GrblEmulator emulator(options);
  sim::Clock::time_point now{};
  std::deque<std::size_t> in_flight;
  std::size_t bytes = 0;
  auto collect = [&] {
    const std::string out = emulator.TakeOutput();
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      const std::string_view line(out.data() + at,
                                  (end == std::string::npos ? out.size() : end) - at);
      if ((line.starts_with("ok") || line.starts_with("error")) && !in_flight.empty()) {
        bytes -= in_flight.front();
        in_flight.pop_front();
      }
      at = end == std::string::npos ? out.size() : end + 1;
    }
  };
  auto run = [&](auto&& line_at, std::size_t count) {
    std::size_t next = 0;
    while (next < count || !in_flight.empty() || emulator.State() != sim::MachineState::kIdle ||
           emulator.PlannedBlocks() != 0) {
      bool sent = false;
      while (next < count && bytes + line_at(next).size() + 1 <= 127) {
        const std::string line = std::string(line_at(next)) + "\n";
        emulator.Receive(line, now);
        in_flight.push_back(line.size());
        bytes += line.size();
        ++next;
        sent = true;
      }
      const std::size_t before = in_flight.size();
      collect();
      if (sent || in_flight.size() != before) continue;
      const auto event = emulator.NextEvent();
      if (!event) return false;
      now = std::max(now, *event);
      emulator.Advance(now);
    }
    return true;
  };
  run([&](std::size_t i) { return std::string_view(preamble[i]); }, preamble.size());
  const sim::Clock::time_point start = now;
  if (!run([&](std::size_t i) { return job.At(i); }, job.Count())) return -1;
  return std::chrono::duration<double>(now - start).count();
}

// ---------------------------------------------------------------------------------------------
// In the child: one job through the window.

// Laser-mode lines from lines in today's form, for a converter that writes only today's form:
// "M4 S0" first, the power on each burning move, no power line alone, "M5" last.
void ToLaserMode(LineList& lines) {
  LineList laser{"M4 S0"};
  std::string power = "S0";
  for (std::size_t i = 0; i < lines.Count(); ++i) {
    const std::string_view line = lines.At(i);
    if (line.starts_with('S')) {
      power = line;
    } else if (line.starts_with("G1")) {
      laser.Append(std::string(line) + " " + power);
    } else {
      laser.Append(line);
    }
  }
  laser.Append("M5");
  lines = laser;
}

void WaitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Arguments: raster|vector FILE FORM STREAMING BIDIRECTIONAL FAST_MACHINE (the last four as
// numbers).
int StreamInWindow(const QStringList& args) {
  if (args.size() != 6) return 2;
  const bool raster = args[0] == QLatin1String("raster");
  const auto form_index = static_cast<GcodeForm>(args[2].toInt());
  const bool laser = form_index == GcodeForm::kLaserMode;
  // The machine's settings, as its owner set them once.
  std::vector<std::string> settings;
  if (laser) settings.push_back("$32=1");
  if (args[5] == QLatin1String("1"))
    settings.insert(settings.end(), std::begin(kFastMachine), std::end(kFastMachine));
  sim::PtyServerOptions options;
  options.bytes_per_second = 11520;
  options.emulator.record_lines = false;
  bench::ForkedEmulator peer(options, [&settings](sim::PtyEmulatorServer& server) {
    // Their "ok"s are not for the program.
    server.WithEmulator([&settings](sim::GrblEmulator& emulator) {
      const std::string banner = emulator.TakeOutput();
      for (const std::string& line : settings) emulator.Receive(line + "\n", sim::Clock::now());
      emulator.TakeOutput();
      emulator.InjectOutput(banner);
    });
  });
  if (peer.DevicePath().empty()) return 1;

  // The look the program starts with, on the page that shows the head.
  ApplyCarbonStyle(*qApp);
  TForm1 form({QString::fromStdString(peer.DevicePath())});
  form.prompts().show_box = [](QMessageBox::Icon, const QString&, const QString& text) {
    std::fprintf(stderr, "message box: %s\n", text.toLocal8Bit().constData());
  };
  form.PageControl1->setCurrentIndex(0);
  form.show();
  WaitMs(300);
  form.Control<QComboBox>("GcodeFormBox")->setCurrentIndex(args[2].toInt());
  form.Control<QComboBox>("StreamingBox")->setCurrentIndex(args[3].toInt());
  form.Control<QCheckBox>("BidirectionalBox")->setChecked(args[4] == QLatin1String("1"));

  NullProgress progress;
  JobImporter importer(form.Memo2Lines(), form.LastFileLines(), form.Memo1Lines(),
                       form.pb->Canvas(), progress, [] { return kJobSpeeds; });
  importer.SetJobOptionsReader([&form] { return form.CurrentProgramSettings().job; });
  std::string error;
  const std::string path = args[1].toStdString();
  if (raster) {
    if (!importer.OpenBitmap(path, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  } else {
    importer.BeginOpenHpgl();
    if (!importer.LoadHpglFile(path, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  }
  const bool stand_in = laser && (form.Memo2Lines().Empty() || form.Memo2Lines().At(0) != "M4 S0");
  if (stand_in) ToLaserMode(form.Memo2Lines());

  form.Button1->click();  // "Open Comport": three seconds for the controller, then $$
  if (!form.Link().LinkOpen) return std::fprintf(stderr, "no link\n"), 1;
  // Today's form burns only once "LaserON" has switched the laser on, as the README says.
  std::vector<std::string> preamble = settings;
  if (!laser) {
    form.Control<QAbstractButton>("Button10")->click();
    preamble.push_back("S" + std::to_string(form.LaserPowerS) + " M3");
  }
  WaitMs(500);

  LineList sent = form.Memo2Lines();
  for (std::string_view line : JobStreamer::kClosingLines) sent.Append(line);
  if (!peer.StartJobClock(sent.Count(), kJobLimit)) return std::fprintf(stderr, "no clock\n"), 1;

  QElapsedTimer wall;
  const std::clock_t cpu_start = std::clock();
  std::clock_t cpu_mark = cpu_start;
  qint64 wall_mark = 0;
  double busiest = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const std::clock_t cpu = std::clock();
    const qint64 ms = wall.elapsed();
    if (ms > wall_mark)
      busiest = std::max(busiest, 100.0 * double(cpu - cpu_mark) / CLOCKS_PER_SEC /
                                      (double(ms - wall_mark) / 1000.0));
    cpu_mark = cpu;
    wall_mark = ms;
  });
  sampler.start(1000);
  wall.start();
  form.Control<QAbstractButton>("Button19")->click();  // "Run Gcode"
  const double answered_s = wall.elapsed() / 1000.0;

  std::optional<double> job_s;
  QEventLoop idle;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if ((job_s = peer.JobClockReading())) idle.quit();
  });
  watch.start(5);
  idle.exec();
  const double wall_s = wall.elapsed() / 1000.0;
  const double cpu_percent = 100.0 * double(std::clock() - cpu_start) / CLOCKS_PER_SEC / wall_s;
  sampler.stop();

  const double planner_s = PlannerSeconds(preamble, sent);
  // What the window's own estimate says for the same lines in the same streaming mode.
  EstimateSetup setup;
  setup.streaming = form.CurrentProgramSettings().streaming;
  LineList estimated;
  for (const std::string& line : preamble) {
    int number = 0;
    double value = 0;
    if (std::sscanf(line.c_str(), "$%d=%lf", &number, &value) == 2) {
      setup.settings[number] = value;
    } else {
      estimated.Append(line);
    }
  }
  for (std::size_t i = 0; i < sent.Count(); ++i) estimated.Append(sent.At(i));
  const double estimate_s = EstimateJobSeconds(estimated, setup).value_or(-1);
  std::printf(
      "job_s=%.3f planner_s=%.3f estimate_s=%.3f answered_s=%.3f cpu_percent=%.3f "
      "busiest_percent=%.3f lines=%zu stand_in=%d\n",
      *job_s, planner_s, estimate_s, answered_s, cpu_percent, busiest, sent.Count(),
      stand_in ? 1 : 0);
  const LineList& log = form.Memo1Lines();
  bool failed = *job_s < 0;
  for (std::size_t i = 0; i < log.Count(); ++i) {
    const std::string_view line = log.At(i);
    if (line.starts_with("ERROR") || line.starts_with("error") || line.starts_with("ALARM")) {
      std::fprintf(stderr, "log: %.*s\n", int(line.size()), line.data());
      failed = true;
    }
  }
  form.close();
  return failed ? 1 : 0;
}

const bool kChild = [] {
  bench::RegisterChild(QStringLiteral("job"), StreamInWindow);
  return true;
}();

// ---------------------------------------------------------------------------------------------
// The driver

void JobTime(benchmark::State& state, Case c) {
  qputenv("XDG_CONFIG_HOME", Files().ConfigHome().toLocal8Bit());
  const QStringList args = {JobName(c.job),
                            Files().Path(c.job),
                            QString::number(static_cast<int>(c.form)),
                            QString::number(static_cast<int>(c.streaming)),
                            c.bidirectional ? "1" : "0",
                            c.fast_machine ? "1" : "0"};
  auto values = bench::RunChildPerIteration(
      state, QStringLiteral("job"), args, QString::fromLatin1(c.platform),
      {"job_s", "planner_s", "estimate_s", "cpu_percent", "busiest_percent", "lines", "stand_in"},
      "job_s", 1.0, int(kJobLimit.count() + 60) * 1000);
  if (values.empty()) return;
  using bench::Median;
  const double job_s = Median(values["job_s"]), planner_s = Median(values["planner_s"]),
               cpu = Median(values["cpu_percent"]), busiest = Median(values["busiest_percent"]),
               lines = Median(values["lines"]), stand_in = Median(values["stand_in"]),
               estimate_s = Median(values["estimate_s"]);
  state.counters["job_s"] = job_s;
  state.counters["planner_s"] = planner_s;
  state.counters["estimate_s"] = estimate_s;
  state.counters["cpu_percent"] = cpu;
  state.counters["lines"] = lines;
  std::printf(
      "%s: %.0f lines%s, job %.2f s, planner %.2f s, ratio %.3f (goal %.2f for laser mode + "
      "buffered); the window's estimate %.2f s, ratio %.3f; processor %.2f %% of one core, "
      "busiest second %.2f %%, ratio to the %.0f %% goal %.2f\n",
      CaseName(c).c_str(), lines, stand_in ? " (laser-mode lines written by the benchmark)" : "",
      job_s, planner_s, job_s / planner_s, kPlannerGoal, estimate_s, job_s / estimate_s, cpu,
      busiest, kCpuGoalPercent, busiest / kCpuGoalPercent);
}

const bool kRegistered = [] {
  for (bool fast_machine : {false, true}) {
    for (const char* platform : {"offscreen", "xcb"}) {
      std::vector<Case> cases;
      for (Job job : {Job::kRaster, Job::kVector})
        for (GcodeForm form : {GcodeForm::kPowerOwnLine, GcodeForm::kLaserMode})
          for (StreamingMode mode : {StreamingMode::kLineByLine, StreamingMode::kBuffered})
            cases.push_back({job, form, mode, false, fast_machine, platform});
      const Case fast{Job::kRaster, GcodeForm::kLaserMode, StreamingMode::kBuffered,
                      false,        fast_machine,          platform};
      Case today = fast, both_ways = fast;
      today.form = GcodeForm::kPowerOwnLine;
      today.streaming = StreamingMode::kLineByLine;
      both_ways.bidirectional = true;
      cases.push_back(both_ways);
      for (const Case& c : cases) {
        benchmark::RegisterBenchmark(CaseName(c).c_str(), JobTime, c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
      }
      bench::ReportRatio(CaseName(fast), CaseName(today));  // goal: 0.5 or less
      bench::ReportRatio(CaseName(both_ways), CaseName(fast));
    }
  }
  return true;
}();

}  // namespace
}  // namespace lumacut
#endif
