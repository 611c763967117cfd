#pragma once
// Two ways of doing one job measured side by side: each round runs both, in alternating order,
// and the ratio of that round's two times is kept; the median of the ratios is the figure, as a
// shared machine's drift then falls on both sides of each pair alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace tovra::bench {

struct PairedResult {
    double medianRatio = 0;                          // measured / reference
    double medianMeasured = 0, medianReference = 0;  // seconds
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline PairedResult runPaired(int rounds, const std::function<void()>& measured,
                              const std::function<void()>& reference) {
    using Clock = std::chrono::steady_clock;
    const auto timed = [](const std::function<void()>& run) {
        const auto start = Clock::now();
        run();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<double> ratios, ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = timed(measured);
            b = timed(reference);
        } else {
            b = timed(reference);
            a = timed(measured);
        }
        ratios.push_back(a / b);
        ours.push_back(a);
        theirs.push_back(b);
    }
    return {median(ratios), median(ours), median(theirs)};
}

inline void printPaired(const char* measured, const char* reference, const PairedResult& result,
                        const char* floorExchange) {
    std::printf("%-44s %10.1f us\n%-44s %10.1f us\n", measured, result.medianMeasured * 1e6,
                reference, result.medianReference * 1e6);
    std::printf("ratio %s / %s = %.2f (median of interleaved pairs; floor: %s)\n", measured,
                reference, result.medianRatio, floorExchange);
}

}  // namespace tovra::bench
