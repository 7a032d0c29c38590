// Benchmarks start here: an offscreen QApplication, so window benchmarks can build the real
// window, then Google Benchmark with a reporter that also prints the ratios asked for.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFile>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace lumacut::bench {

namespace {

std::vector<std::pair<std::string, std::string>>& Ratios() {
  static std::vector<std::pair<std::string, std::string>> ratios;
  return ratios;
}

class RatioReporter : public ::benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      const double seconds = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = seconds;
      } else if (!medians_.count(name) || single_[name]) {
        medians_[name] = seconds;
        single_[name] = true;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, reference] : Ratios()) {
      auto a = medians_.find(name), b = medians_.find(reference);
      if (a == medians_.end() || b == medians_.end() || b->second == 0) continue;
      std::printf("ratio %s / %s = %.3f\n", name.c_str(), reference.c_str(), a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, bool> single_;
};

}  // namespace

void ReportRatio(const std::string& name, const std::string& reference) {
  Ratios().emplace_back(name, reference);
}

std::size_t PeakResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toULongLong() * 1024;
  }
  return 0;
}

}  // namespace lumacut::bench

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  lumacut::bench::RatioReporter reporter;
  ::benchmark::RunSpecifiedBenchmarks(&reporter);
  ::benchmark::Shutdown();
  return 0;
}
