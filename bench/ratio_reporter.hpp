#pragma once
// What the micro benchmarks share: the console output, with each benchmark's throughput kept so
// that main() can print a figure as a ratio of two of them, and their own size flag.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `counter` names the throughput counter the benchmarks set ("bytes_per_second", ...).
  explicit RatioReporter(std::string counter) : counter_(std::move(counter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark: one run slowed by a neighbour moves
    // it least. Without them the single run does.
    for (const auto& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const auto rate = run.counters.find(counter_);
      if (rate == run.counters.end() || run.error_occurred) continue;
      auto& slot = throughput_[run.run_name.function_name];
      if (median || !slot.from_median) slot = {rate->second.value, median};
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The throughput of the benchmark function `name`, when it ran.
  std::optional<double> rate(const std::string& name) const {
    const auto found = throughput_.find(name);
    if (found == throughput_.end()) return std::nullopt;
    return found->second.value;
  }

  // Prints "<figure>: ratio <x> (goal <goal>)" for `measured` against `baseline`, when both ran.
  void print_ratio(const char* figure, const std::string& measured, const std::string& baseline,
                   const char* goal) const {
    const auto top = rate(measured);
    const auto bottom = rate(baseline);
    if (!top || !bottom || *bottom <= 0) return;
    std::printf("%s: ratio %.3f (goal %s)\n", figure, *top / *bottom, goal);
  }

 private:
  struct Rate {
    double value = 0;
    bool from_median = false;
  };
  std::string counter_;
  std::map<std::string, Rate> throughput_;
};

// Takes "<flag>N" (flag with its "=") out of the arguments, since Google Benchmark refuses flags
// it does not know, and stores N in `value`.
inline void take_count_flag(int& argc, char** argv, std::string_view flag, std::size_t& value) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with(flag)) {
      value = std::strtoull(argv[i] + flag.size(), nullptr, 10);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

}  // namespace zuvo::bench
