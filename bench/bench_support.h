#pragma once
// Shared by the benchmark programs: ratios against a reference measured in the same run, and the
// process's peak memory.

#include <cstddef>
#include <string>

namespace lumacut::bench {

// After all benchmarks ran, prints "ratio NAME / REFERENCE = R" from their median real times
// (the medians of --benchmark_repetitions when given, else the single result).
void ReportRatio(const std::string& name, const std::string& reference);

// Peak resident memory of this process in bytes, where the system tells it (Linux); else 0.
std::size_t PeakResidentBytes();

}  // namespace lumacut::bench
