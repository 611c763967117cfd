// The virtual clipboard's control API and scenario section.
#include "ClipboardFixture.h"

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fills or configures the clipboard through the control API or a loaded scenario, then reads it
// back through the host calls. The change count tells a write that was taken or refused from one
// that never happened.
class VirtualClipboard : public ClipboardTest {};

TEST_F(VirtualClipboard, CopyReplacesTheContentsKeepingTypeOrder) {
    EXPECT_THAT(items(), IsEmpty());
    EXPECT_EQ(changeCount(), 0);
    // Two items first, then one, so a second copy that appended instead of replacing would show in
    // the text below.
    copy({{{"com.example.z", "z"}, {kText, "t"}, {"com.example.a", "a"}}, {{kUrl, "https://x"}}});
    copy({{{"com.example.z", "z"}, {kText, "t"}, {"com.example.a", "a"}}});
    // Compared as text, since parsing into json would sort the keys and hide the order z, text, a.
    EXPECT_EQ(TovraVD_ClipboardItems(),
              std::string(R"([{"com.example.z":"z","public.utf8-plain-text":"t",)"
                          R"("com.example.a":"a"}])"));
    EXPECT_EQ(changeCount(), 2);
}

TEST_F(VirtualClipboard, CopyThatIsNotAListOfItemsChangesNothing) {
    copyText("kept");
    // Each string fails at a different depth: no JSON, no list, an item that is no object, a value
    // that is no string.
    for (const char* bad : {"not json", R"({"public.utf8-plain-text":"x"})", R"(["x"])",
                            R"([{"public.utf8-plain-text":1}])"}) {
        EXPECT_FALSE(TovraVD_CopyToClipboard(bad)) << bad;
        EXPECT_STRNE(TovraVD_LastError(), "");
    }
    EXPECT_FALSE(TovraVD_CopyToClipboard(nullptr));
    EXPECT_STREQ(GetClipboardText(), "kept");
    EXPECT_EQ(changeCount(), 1);
}

TEST_F(VirtualClipboard, ScenarioSectionRoundTrips) {
    const json clipboard = {
        {"items", {{{kText, "from scenario"}}}}, {"change_count", 41}, {"refuses_writes", true}};
    load({{"clipboard", clipboard}});
    EXPECT_STREQ(GetClipboardText(), "from scenario");
    EXPECT_EQ(changeCount(), 41);
    EXPECT_EQ(json::parse(TovraVD_DescribeDesktop())["clipboard"], clipboard);
    SetClipboardText("refused");
    // A refused write still empties the clipboard and counts as a change, from 41 to 42.
    EXPECT_THAT(items(), IsEmpty());
    EXPECT_EQ(changeCount(), 42);
}

TEST_F(VirtualClipboard, ScenarioKeepsTypeOrder) {
    const std::string items = R"([{"com.example.z":"z","public.utf8-plain-text":"t","a":"a"}])";
    ASSERT_TRUE(TovraVD_LoadScenario((R"({"clipboard":{"items":)" + items + "}}").c_str()));
    EXPECT_EQ(TovraVD_ClipboardItems(), items);
    // ordered_json keeps the keys as written; json would sort them and lose the order under test.
    EXPECT_EQ(nlohmann::ordered_json::parse(TovraVD_DescribeDesktop())["clipboard"]["items"].dump(),
              items);
}

TEST_F(VirtualClipboard, ScenarioWithBadItemsIsRefused) {
    EXPECT_FALSE(TovraVD_LoadScenario(R"({"clipboard":{"items":[{"t":false}]}})"));
    EXPECT_THAT(TovraVD_LastError(), HasSubstr("must be a string"));
}

TEST_F(VirtualClipboard, RefusedWritesStopAtReset) {
    TovraVD_SetClipboardRefusesWrites(true);
    TovraVD_Reset();
    SetClipboardText("written");
    EXPECT_STREQ(GetClipboardText(), "written");
}

}  // namespace
