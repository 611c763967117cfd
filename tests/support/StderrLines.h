#pragma once
// The lines a call writes to standard error, where the library logs: what the desktops' tests
// check of its log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tovra::testsupport {

template <class Call>
std::vector<std::string> stderrLinesOf(Call call) {
    ::testing::internal::CaptureStderr();
    call();
    std::istringstream text(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tovra::testsupport
