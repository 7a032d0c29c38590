// Benchmarks start here: an offscreen QApplication, so window benchmarks can build the real
// window, then Google Benchmark with a reporter that also prints the ratios asked for.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace lumacut::bench {

namespace {

// A function-local static is built on first use, so ReportRatio can be called from the static
// initialisers of other source files, which may run before this file's own.
std::vector<std::pair<std::string, std::string>>& Ratios() {
  static std::vector<std::pair<std::string, std::string>> ratios;
  return ratios;
}

// ReportRuns keeps one time per benchmark as results arrive, and Finalize compares the pairs once
// all are in.
class RatioReporter : public ::benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // The key is the function name plus its arguments, such as "Convert" or "BM_EstimateCost/1".
      // Suffixes for iterations or repetitions stay out, so names given to ReportRatio must leave
      // them out too.
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      // Time per iteration in the benchmark's own display unit, so a ratio means something only
      // when both sides use the same Unit.
      const double seconds = run.GetAdjustedRealTime();
      const auto cpu = run.counters.find("cpu_percent");
      // Plain runs arrive before their aggregates. Repetitions of 12, 10 and 14 overwrite one
      // another, leaving 14, until the median puts 12 in its place; without repetitions the single
      // result stays.
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          medians_[name] = seconds;
          if (cpu != run.counters.end()) cpu_medians_[name] = cpu->second;
        }
      } else if (!medians_.count(name) || single_[name]) {
        medians_[name] = seconds;
        if (cpu != run.counters.end()) cpu_medians_[name] = cpu->second;
        single_[name] = true;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, reference] : Ratios()) {
      auto a = medians_.find(name), b = medians_.find(reference);
      // A command-line filter can leave out either side; such a pair prints nothing.
      if (a == medians_.end() || b == medians_.end() || b->second == 0) continue;
      std::printf("ratio %s / %s = %.3f\n", name.c_str(), reference.c_str(), a->second / b->second);
      // Processor use against the reference's, in the same minutes: on a shared machine whose
      // speed drifts, the ratio says more than either figure.
      auto cpu_a = cpu_medians_.find(name), cpu_b = cpu_medians_.find(reference);
      if (cpu_a != cpu_medians_.end() && cpu_b != cpu_medians_.end() && cpu_b->second > 0) {
        std::printf("processor %s / %s = %.2f (%.1f %% / %.1f %% of one core)\n", name.c_str(),
                    reference.c_str(), cpu_a->second / cpu_b->second, cpu_a->second, cpu_b->second);
      }
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> cpu_medians_;
  std::map<std::string, bool> single_;
};

}  // namespace

void ReportRatio(const std::string& name, const std::string& reference) {
  Ratios().emplace_back(name, reference);
}

namespace {

std::size_t StatusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray name(field);
  for (const QByteArray& line : status.readAll().split('\n')) {
    // "VmRSS:    2048 kB" is cut to "2048" and gives 2097152 bytes. The colon in the field name
    // keeps longer names from matching.
    if (line.startsWith(name))
      return line.mid(name.size()).trimmed().split(' ').first().toULongLong() * 1024;
  }
  return 0;
}

std::map<QString, std::function<int(const QStringList&)>>& Children() {
  static std::map<QString, std::function<int(const QStringList&)>> children;
  return children;
}

}  // namespace

std::size_t PeakResidentBytes() { return StatusBytes("VmHWM:"); }
std::size_t ResidentBytes() { return StatusBytes("VmRSS:"); }

bool ResetPeakResident() {
  // Writing 5 to clear_refs starts the high-water mark again from the resident size.
  QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
  return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1;
}

// Must be called before main looks the name up, in practice from a static initialiser. A second
// registration under the same name replaces the first.
void RegisterChild(const QString& name, std::function<int(const QStringList&)> child) {
  Children()[name] = std::move(child);
}

QString RunChild(const QString& name, const QStringList& args, const QString& platform,
                 int limit_ms) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  process.setProcessEnvironment(environment);
  // Error output goes straight to this process's own, so only standard output is collected as the
  // result.
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--bench-child"), name} + args);
  // A child still running at the limit is killed when `process` is destroyed. A successful child
  // that prints nothing looks the same to the caller as a failed one.
  if (!process.waitForFinished(limit_ms) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The benchmark must be registered with UseManualTime, or the times set here are not used.
std::map<std::string, std::vector<double>> RunChildPerIteration(
    benchmark::State& state, const QString& name, const QStringList& args, const QString& platform,
    const std::vector<std::string>& fields, const std::string& timed, double to_seconds,
    int limit_ms) {
  std::map<std::string, std::vector<double>> values;
  if (platform == QLatin1String("xcb") && !qEnvironmentVariableIsSet("DISPLAY")) {
    state.SkipWithError("needs an X server: run under xvfb-run");
    return values;
  }
  for (auto _ : state) {
    const QString out = RunChild(name, args, platform, limit_ms);
    if (out.isEmpty()) {
      state.SkipWithError("the child failed");
      // SkipWithError does not leave the loop by itself, and returning here also drops the values
      // of earlier iterations.
      return {};
    }
    for (const QString& part : out.simplified().split(' ')) {
      const qsizetype equals = part.indexOf('=');
      const std::string field = part.left(equals).toStdString();
      if (equals > 0 && std::find(fields.begin(), fields.end(), field) != fields.end())
        values[field].push_back(part.mid(equals + 1).toDouble());
    }
    // `timed` must also be listed in `fields`, else the time is 0. With `to_seconds` 0.001, a
    // printed 250 counts as 0.25 s.
    state.SetIterationTime(values[timed].empty() ? 0 : values[timed].back() * to_seconds);
  }
  return values;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace lumacut::bench

int main(int argc, char** argv) {
  // Set before QApplication, which reads it while being built. A value already present wins, which
  // is how RunChild's platform reaches the child.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Handled before the benchmark library sees the arguments, so a child's own are not rejected as
  // unknown flags.
  if (argc >= 3 && std::string(argv[1]) == "--bench-child") {
    const QStringList args = app.arguments().mid(3);
    auto& children = lumacut::bench::Children();
    auto child = children.find(QString::fromLocal8Bit(argv[2]));
    // An unknown name exits with 2, which RunChild treats as a failure.
    return child == children.end() ? 2 : child->second(args);
  }
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  lumacut::bench::RatioReporter reporter;
  ::benchmark::RunSpecifiedBenchmarks(&reporter);
  ::benchmark::Shutdown();
  return 0;
}
