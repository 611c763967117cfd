// Texts from the control API stay valid until the same function is called again.
#include <cstring>
#include <string>

#include "VirtualDesktopTest.h"

namespace {

class ControlTexts : public VirtualDesktopTest {};

TEST_F(ControlTexts, EachFunctionKeepsItsOwnText) {
    EXPECT_FALSE(TovraVD_LoadScenario("not json"));
    const char* description = TovraVD_DescribeDesktop();
    const std::string describedCopy = description;
    const char* error = TovraVD_LastError();
    const std::string errorCopy = error;
    // Other functions that return text leave both in place.
    TovraVD_Transactions();
    TovraVD_RotationRequests();
    TovraVD_StandardOutput();
    TovraVD_ClipboardItems();
    TovraVD_IdleQueries();
    EXPECT_EQ(std::string(description), describedCopy);
    EXPECT_EQ(std::string(error), errorCopy);
    EXPECT_FALSE(errorCopy.empty());
}

}  // namespace
