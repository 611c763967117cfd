#pragma once
// A console reporter that also prints, after the run, how each benchmark compares with the ones
// named as its floor or peer: "ratio A / B = 1.23". A program's main calls runWithRatios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

// Two sides of one job measured side by side: every iteration of the benchmark is one pair, both
// sides run once, each timed on its own, the order alternating from pair to pair. The ratio is the
// median of the pairs' ratios, so a machine that speeds up or slows down during the run moves
// both sides alike. The counters carry the medians; printInterleaved writes them with the floor's
// exchange beside the ratio.
struct InterleavedPair {
    std::string name;      // "what / against", as printed
    std::string exchange;  // what the reference side sends, and why nothing less would do
};

inline std::vector<InterleavedPair>& interleavedPairs() {
    static std::vector<InterleavedPair> pairs;
    return pairs;
}

inline double medianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

inline double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Registers "name" with `pairs` iterations (at least 31 keep the median steady on a shared
// machine). `beforeEach`, when given, runs untimed before each side's run (say, to bring the
// library to the state a host has when it makes the call).
inline benchmark::internal::Benchmark* registerInterleaved(const std::string& name,
                                                           std::function<void()> measured,
                                                           std::function<void()> reference,
                                                           std::string exchange, int pairs,
                                                           std::function<void()> beforeEach = {}) {
    interleavedPairs().push_back({name, std::move(exchange)});
    return benchmark::RegisterBenchmark(
               name.c_str(),
               [measured = std::move(measured), reference = std::move(reference),
                beforeEach = std::move(beforeEach)](benchmark::State& state) {
                   const auto timed = [&beforeEach](const std::function<void()>& run) {
                       if (beforeEach) {
                           beforeEach();
                       }
                       return secondsOf(run);
                   };
                   std::vector<double> a;
                   std::vector<double> b;
                   std::vector<double> ratios;
                   bool referenceFirst = false;
                   for (auto _ : state) {
                       double ta = 0;
                       double tb = 0;
                       if (referenceFirst) {
                           tb = timed(reference);
                           ta = timed(measured);
                       } else {
                           ta = timed(measured);
                           tb = timed(reference);
                       }
                       referenceFirst = !referenceFirst;
                       a.push_back(ta);
                       b.push_back(tb);
                       ratios.push_back(tb > 0 ? ta / tb : 0);
                   }
                   state.counters["measured_us"] = medianOf(a) * 1e6;
                   state.counters["reference_us"] = medianOf(b) * 1e6;
                   state.counters["ratio"] = medianOf(ratios);
                   state.counters["pairs"] = static_cast<double>(ratios.size());
               })
        ->Iterations(pairs)
        ->Unit(benchmark::kMicrosecond);
}

// Keeps the counters of the interleaved pairs for printInterleaved.
class InterleavedReporter : public TimeRecordingReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate) {
                continue;
            }
            std::string name = run.run_name.str();
            name = name.substr(0, name.find("/iterations:"));
            const auto counter = [&run](const char* key) {
                const auto found = run.counters.find(key);
                return found != run.counters.end() ? found->second.value : 0.0;
            };
            results_[name] = {counter("measured_us"), counter("reference_us"), counter("ratio"),
                              counter("pairs")};
        }
        TimeRecordingReporter::ReportRuns(runs);
    }

    // One line per pair: the median ratio, both medians, the number of pairs and the exchange.
    void printInterleaved() const {
        std::printf("\n%-58s %8s %11s %11s %6s\n", "measured / reference", "ratio", "measured us",
                    "refer. us", "pairs");
        for (const InterleavedPair& pair : interleavedPairs()) {
            const auto found = results_.find(pair.name);
            if (found == results_.end()) {
                continue;  // filtered out
            }
            const Result& r = found->second;
            std::printf("%-58s %8.2f %11.1f %11.1f %6.0f\n    reference: %s\n", pair.name.c_str(),
                        r.ratio, r.measured, r.reference, r.pairs, pair.exchange.c_str());
        }
    }

  private:
    struct Result {
        double measured = 0;
        double reference = 0;
        double ratio = 0;
        double pairs = 0;
    };
    std::map<std::string, Result> results_;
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
