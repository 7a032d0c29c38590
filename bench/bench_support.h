#pragma once
// Shared by the benchmark programs: ratios against a reference measured in the same run, and the
// process's peak memory.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <string>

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
// returns what it printed, or an empty text when it failed.
QString RunChild(const QString& name, const QStringList& args, const QString& platform);

}  // namespace lumacut::bench
