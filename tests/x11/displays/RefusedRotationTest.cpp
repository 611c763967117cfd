// A rotation the server does not offer: the dummy driver's CRTCs turn to 0 degrees only, so the
// request asks for nothing and the wait runs out. The one test that waits out the 10 seconds; a
// program of its own so that it runs beside the others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DummyServerTest.h"

namespace {

using ::testing::HasSubstr;
using tovra::x11test::DummyServerTest;

using RefusedRotation = DummyServerTest;

TEST_F(RefusedRotation, WaitsOutTheLimitAndChangesNothing) {
    const DisplayId dummy0 = idOf("DUMMY0");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SetDisplayRotation(dummy0, 90));
    const std::string output = ::testing::internal::GetCapturedStdout();
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(output, HasSubstr("Waited 10 of 10 seconds for screen " + std::to_string(dummy0) +
                                  " to complete rotating"));
    EXPECT_THAT(error, HasSubstr("Unable to confirm if screen " + std::to_string(dummy0) +
                                 " successfully rotated to degree:90"));
    const auto state = xrandr();
    EXPECT_EQ(state.output("DUMMY0").rotation, "normal");
    EXPECT_EQ(GetDisplayRotation(dummy0), 0);
}

}  // namespace
