#pragma once
// A console reporter that also prints, after the run, how each benchmark compares with the ones
// named as its floor or peer: "ratio A / B = 1.23". A program's main calls runWithRatios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovra::bench {

// A console reporter that keeps each benchmark's real time, in seconds, for figures printed after
// the table. With --benchmark_repetitions the median stands for the run, as it is what a noisy
// shared machine spoils least.
class TimeRecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
                continue;
            }
            // Named without the fixed iteration count that some runs carry.
            std::string name = run.run_name.str();
            name = name.substr(0, name.find("/iterations:"));
            seconds_[name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the benchmark did not run (filtered out, or failed).
    double seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        return found != seconds_.end() ? found->second : 0;
    }

  private:
    std::map<std::string, double> seconds_;
};

// Prints "ratio A / B = 1.23" for each named pair after the table.
class RatioReporter : public TimeRecordingReporter {
  public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : pairs_(std::move(pairs)) {}

    void Finalize() override {
        TimeRecordingReporter::Finalize();
        for (const auto& [measured, reference] : pairs_) {
            const double a = seconds(measured);
            const double b = seconds(reference);
            if (a > 0 && b > 0) {
                std::printf("ratio %s / %s = %.2f\n", measured.c_str(), reference.c_str(), a / b);
            } else {
                std::printf("ratio %s / %s: not measured\n", measured.c_str(), reference.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

inline int runWithRatios(int argc, char** argv,
                         std::vector<std::pair<std::string, std::string>> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tovra::bench
