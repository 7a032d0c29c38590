#pragma once
// Shared by the benchmark programs: ratios against a reference measured in the same run, and the
// process's peak memory.

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lumacut::bench {

// After all benchmarks ran, prints "ratio NAME / REFERENCE = R" from their median real times
// (the medians of --benchmark_repetitions when given, else the single result).
void ReportRatio(const std::string& name, const std::string& reference);

// Peak resident memory of this process in bytes, where the system tells it (Linux); else 0.
std::size_t PeakResidentBytes();
// Resident memory now, in bytes (Linux); else 0.
std::size_t ResidentBytes();
// Starts a new peak from the memory resident now, so that PeakResidentBytes tells the peak of
// what follows (Linux); false where the system cannot.
bool ResetPeakResident();

// Measurements in a fresh process: the program started as "PROGRAM --bench-child NAME ARGS..."
// runs the child registered under NAME with ARGS instead of the benchmarks, and exits with its
// result.
void RegisterChild(const QString& name, std::function<int(const QStringList& args)> child);
// Runs this program as child NAME with ARGS on the Qt platform given ("offscreen", "xcb") and
// returns what it printed, or an empty text when it failed or ran longer than `limit_ms`.
QString RunChild(const QString& name, const QStringList& args, const QString& platform,
                 int limit_ms = 120000);

// Runs child NAME once per iteration of `state`, each printing "field=value ..." on its output,
// and returns the values of `fields`, one per run; each iteration's time is its field `timed`
// times `to_seconds`. Under "xcb" without a display, or when a child fails, the benchmark is
// skipped with the reason and the result is empty.
std::map<std::string, std::vector<double>> RunChildPerIteration(
    benchmark::State& state, const QString& name, const QStringList& args, const QString& platform,
    const std::vector<std::string>& fields, const std::string& timed, double to_seconds,
    int limit_ms = 120000);

// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

}  // namespace lumacut::bench
