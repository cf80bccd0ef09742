#pragma once

// Console output as usual, then one line per comparison: our figure beside its baseline,
// both measured in the same run, with the ratio and the ratio or figure to reach. Figures are
// CPU time per item, which time spent waiting for a core on a shared machine does not inflate,
// or, for a comparison that says so, wall-clock (or manual) time: what a caller waits for.
// With --benchmark_repetitions=N (and --benchmark_enable_random_interleaving=true, so that the
// programs' repetitions alternate) each figure is the median of its repetitions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ztk::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Comparison {
    std::string ours;      // benchmark name of our code
    std::string baseline;  // benchmark name of the peer it is held against
    double target;         // the ratio ours/baseline to reach (at most); 0 for a figure without one
    double perIteration;   // items per iteration, so that figures read per item
    const char* unit;      // "ns" or "us": the unit of the printed figures
    double limit = 0;      // the figure of ours to reach (at most), in `unit`; 0 for none
    // Whether the figures are wall-clock (or manual) time rather than CPU time.
    bool wallClock = false;
  };

  explicit RatioReporter(std::vector<Comparison> comparisons)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      if (run.run_type == Run::RT_Iteration) {
        const auto iterations = static_cast<double>(run.iterations);
        seconds_[run.benchmark_name()].push_back(run.cpu_accumulated_time / iterations);
        wallSeconds_[run.benchmark_name()].push_back(run.real_accumulated_time / iterations);
      } else if (run.aggregate_name == "median") {
        // With --benchmark_report_aggregates_only=true only the aggregates come: the median
        // stands in for the repetitions, under the benchmark's own name.
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        medianSeconds_[run.run_name.str()] = run.GetAdjustedCPUTime() / unit;
        medianWallSeconds_[run.run_name.str()] = run.GetAdjustedRealTime() / unit;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& c : comparisons_) {
      const auto& figures = c.wallClock ? wallSeconds_ : seconds_;
      const auto& medians = c.wallClock ? medianWallSeconds_ : medianSeconds_;
      const double ours = figure(figures, medians, c.ours);
      const double baseline = figure(figures, medians, c.baseline);
      if (ours <= 0 || baseline <= 0) continue;
      const double scale = (std::string(c.unit) == "us" ? 1e6 : 1e9) / c.perIteration;
      const double ratio = ours / baseline;
      std::printf("%s %.2f %s vs %s %.2f %s: ratio %.2f", c.ours.c_str(), ours * scale, c.unit, c.baseline.c_str(),
                  baseline * scale, c.unit, ratio);
      if (c.target > 0) std::printf(" (target <= %.2f, %s)", c.target, ratio <= c.target ? "met" : "not met");
      if (c.limit > 0) {
        std::printf("; %s %.2f %s (target <= %.2f %s, %s)", c.ours.c_str(), ours * scale, c.unit, c.limit, c.unit,
                    ours * scale <= c.limit ? "met" : "not met");
      }
      std::printf("\n");
    }
  }

 private:
  using Figures = std::map<std::string, std::vector<double>>;

  static double median(const Figures& figures, const std::string& name) {
    auto it = figures.find(name);
    if (it == figures.end() || it->second.empty()) return 0;
    std::vector<double> values = it->second;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  // The median of a benchmark's runs, or the median its aggregates reported.
  static double figure(const Figures& figures, const std::map<std::string, double>& medians, const std::string& name) {
    if (const double fromRuns = median(figures, name); fromRuns > 0) return fromRuns;
    auto it = medians.find(name);
    return it == medians.end() ? 0 : it->second;
  }

  std::vector<Comparison> comparisons_;
  Figures seconds_;                                                  // CPU time per iteration, one entry per run
  Figures wallSeconds_;                                              // wall-clock (or manual) time per iteration
  std::map<std::string, double> medianSeconds_, medianWallSeconds_;  // from aggregates alone
};

// The usual benchmark main, with the reporter printing the comparisons at the end.
inline int runWithComparisons(int argc, char** argv, std::vector<RatioReporter::Comparison> comparisons) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace ztk::bench
