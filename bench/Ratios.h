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

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // Named without the fixed iteration count that some runs carry.
                std::string name = run.benchmark_name();
                name = name.substr(0, name.find("/iterations:"));
                realTimes_[name] = run.GetAdjustedRealTime();
                units_[name] = run.time_unit;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [measured, reference] : pairs_) {
            const auto a = seconds(measured);
            const auto b = seconds(reference);
            if (a > 0 && b > 0) {
                std::printf("ratio %s / %s = %.2f\n", measured.c_str(), reference.c_str(), a / b);
            } else {
                std::printf("ratio %s / %s: not measured\n", measured.c_str(), reference.c_str());
            }
        }
    }

  private:
    double seconds(const std::string& name) const {
        const auto time = realTimes_.find(name);
        if (time == realTimes_.end()) {
            return 0;
        }
        return time->second / benchmark::GetTimeUnitMultiplier(units_.at(name));
    }

    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> realTimes_;
    std::map<std::string, benchmark::TimeUnit> units_;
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
