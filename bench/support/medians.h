#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

// Keeps each benchmark's median real time per iteration over its repetitions, so that the
// benchmarks can be compared in one run.
class medianreporter : public benchmark::ConsoleReporter {
 public:
  medianreporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred) {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of the benchmark `name`; 0 when it did not run.
  double median(const std::string& name) const {
    const auto found = medians_.find(name);
    return found == medians_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> medians_;
};

// Initialises Google Benchmark with the repetitions of all benchmarks interleaved at random, so
// that on a busy machine the two sides of each ratio meet the same load; the command line's own
// options still apply.
inline void initializeinterleaved(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
}

// Prints "ratio <name> <value>" on a line of its own, when both times were measured.
inline void printratio(const char* name, double measured, double baseline) {
  if (measured > 0 && baseline > 0) {
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", measured / baseline);
    std::cout << "ratio " << name << " " << value << std::endl;
  }
}
