// The frontmost and the regular running applications as JSON, against the virtual workspace.
#include <cstring>

#include "VirtualDesktopTest.h"

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets up application lists in the virtual workspace and checks the JSON that GetActiveApp and
// GetRunningAppsList make of them. A test hands its list to applications(), calls one of the two
// functions and compares the parsed answer with objects from pair(), so spacing and key order
// count only where a test looks at the raw text. Input and output use different keys: name and
// bundle_id go in, Name and BundleId come out. Workspace, log and injected faults carry over from
// one call to the next within a test, so the order of steps matters.
class ApplicationInventory : public VirtualDesktopTest {
  protected:
    // A failed ASSERT_TRUE leaves only this helper; the calling test still runs its remaining
    // lines.
    static void applications(const json& list) {
        ASSERT_TRUE(TovraVD_SetApplications(list.dump().c_str())) << TovraVD_LastError();
    }

    // Policy 0 is the regular kind, the one the list keeps; 1, 2 and -1 are left out. The entry is
    // not frontmost until the caller adds that key.
    static json app(const char* name, const char* bundleId, int policy = 0) {
        return {{"name", name}, {"bundle_id", bundleId}, {"policy", policy}};
    }

    static json pair(const std::string& name, const std::string& bundleId) {
        return {{"Name", name}, {"BundleId", bundleId}};
    }

    // A null answer is recorded as a failure and becomes a JSON null, which equals no array, not
    // even an empty one. Parsing the null pointer itself is avoided.
    static json runningList() {
        const char* text = GetRunningAppsList();
        EXPECT_NE(text, nullptr);
        return text == nullptr ? json() : json::parse(text);
    }
};

TEST_F(ApplicationInventory, FrontmostApplicationIsAnObjectOfTwoStringsAndItsNameIsLogged) {
    const std::string text = GetActiveApp();  // the default desktop: Finder in front
    EXPECT_EQ(json::parse(text), pair("Finder", "com.apple.finder"));
    // Neither expected value holds a space, so one found here could only come from the layout of
    // the JSON.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    EXPECT_THAT(logLines(), ElementsAre("name: Finder"));
}

TEST_F(ApplicationInventory, MissingNameOrIdentifierOfTheFrontmostReadsAsEmptyText) {
    applications({{{"bundle_id", "org.example.nameless"}, {"frontmost", true}}});
    EXPECT_EQ(json::parse(GetActiveApp()), pair("", "org.example.nameless"));
    applications({{{"name", "Anonyme"}, {"frontmost", true}}});
    EXPECT_EQ(json::parse(GetActiveApp()), pair("Anonyme", ""));
    // Each call has added one line, and a missing name still gives the prefix with nothing after
    // it.
    EXPECT_THAT(logLines(), ElementsAre("name: ", "name: Anonyme"));
}

TEST_F(ApplicationInventory, NothingInFrontGivesTheConstantThatOutlivesLaterCalls) {
    // One json value in plain braces may be copied instead of wrapped, depending on the compiler;
    // json::array makes a list of one either way.
    applications(json::array({app("Finder", "com.apple.finder")}));
    const char* none = GetActiveApp();
    EXPECT_STREQ(none, "{}");
    EXPECT_THAT(logLines(), IsEmpty());

    json front = app("Finder", "com.apple.finder");
    front["frontmost"] = true;
    applications(json::array({front}));
    EXPECT_EQ(json::parse(GetActiveApp()), pair("Finder", "com.apple.finder"));
    // Reads through the pointer from the first call. If "{}" shared a buffer with ordinary
    // answers, Finder's object would show here.
    EXPECT_STREQ(none, "{}");

    // Finder is still marked frontmost, so this "{}" comes from the failing query and not from the
    // workspace.
    TovraVD_InjectFault("frontmostApplication", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    EXPECT_STREQ(GetActiveApp(), "{}");
}

TEST_F(ApplicationInventory, WriterErrorGivesTheConstantAfterTheNameIsLogged) {
    TovraVD_SetJsonWriterFails(true);
    EXPECT_STREQ(GetActiveApp(), "{}");
    TovraVD_SetJsonWriterFails(false);

    // A name that is not UTF-8 is the writer's error, not an exception.
    applications(
        {{{"name_hex", "46696e64ff"}, {"bundle_id", "com.apple.finder"}, {"frontmost", true}}});
    // The bytes 46 69 6e 64 are "Find", and ff occurs in no valid UTF-8, so the object cannot be
    // written.
    EXPECT_STREQ(GetActiveApp(), "{}");
    // Stops the test if a line is missing, since the indexing below would read past the end.
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_EQ(logLines()[0], "name: Finder");
    EXPECT_EQ(logLines()[1], "name: Find\xff");
}

TEST_F(ApplicationInventory, ListHasTheRegularApplicationsWithBothTextsInTheWorkspacesOrder) {
    // Spotlight, loginwindow and Odd drop out by policy. The two entries with a single text have
    // no policy, which counts as regular, so it is the missing text that removes them.
    applications({app("Mail", "com.apple.mail"),
                  app("Spotlight", "com.apple.Spotlight", 1),
                  app("Notes", "com.apple.Notes"),
                  app("loginwindow", "com.apple.loginwindow", 2),
                  {{"name", "Nameless"}},
                  {{"bundle_id", "org.example.untitled"}},
                  app("Calendar", "com.apple.iCal"),
                  app("Odd", "org.example.odd", -1)});
    EXPECT_EQ(runningList(),
              json::array({pair("Mail", "com.apple.mail"), pair("Notes", "com.apple.Notes"),
                           pair("Calendar", "com.apple.iCal")}));
    // Unlike GetActiveApp, the list query logs no names.
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(ApplicationInventory, TextsAreUtf8WithStandardEscaping) {
    const std::vector<std::string> names = {"微信",         "Aperçu",        "Café ☕ 🙂",
                                            "say \"hi\"",   "back\\slash",   "tab\tline\n",
                                            "bell\x07\x1f", "控制中心/设置", ""};
    json list = json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        list.push_back(app(names[i].c_str(), ("org.example.app" + std::to_string(i)).c_str()));
    }
    applications(list);
    const std::string text = GetRunningAppsList();
    const json parsed = json::parse(text);
    // Must hold before the loop, which indexes parsed by the positions in names.
    ASSERT_EQ(parsed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(parsed[i]["Name"], names[i]);
        EXPECT_EQ(parsed[i].size(), 2u);
    }
    // Non-ASCII letters appear as themselves, not as \u escapes; the text is compact.
    EXPECT_NE(text.find("微信"), std::string::npos);
    EXPECT_NE(text.find("Aperçu"), std::string::npos);
    EXPECT_EQ(parsed.dump(), text);
}

TEST_F(ApplicationInventory, TextThatIsNotUtf8LeavesOnlyThatApplicationOut) {
    // In order, the bad texts are a lead byte c3 with nothing after it, a two-byte form of the
    // one-byte character "/", the surrogate U+D800, and an identifier ending in ff. The last
    // entry's four bytes are valid and must stay.
    applications({app("Mail", "com.apple.mail"),
                  {{"name_hex", "4dc3"}, {"bundle_id", "org.example.truncated"}},
                  {{"name_hex", "c0af"}, {"bundle_id", "org.example.overlong"}},
                  {{"name_hex", "eda080"}, {"bundle_id", "org.example.surrogate"}},
                  {{"name", "Good name"}, {"bundle_id_hex", "6f72672eff"}},
                  app("Notes", "com.apple.Notes"),
                  {{"name_hex", "f09f9982"}, {"bundle_id", "org.example.emoji"}}});
    EXPECT_EQ(runningList(),
              json::array({pair("Mail", "com.apple.mail"), pair("Notes", "com.apple.Notes"),
                           pair("🙂", "org.example.emoji")}));
}

TEST_F(ApplicationInventory, NoRegularApplicationGivesAnEmptyArrayAndAWriterErrorNull) {
    applications(json::array({app("Spotlight", "com.apple.Spotlight", 1)}));
    EXPECT_STREQ(GetRunningAppsList(), "[]");
    TovraVD_SetJsonWriterFails(true);
    // Null marks a failed write, so a caller can tell it from "[]", which means that no
    // application qualified.
    EXPECT_EQ(GetRunningAppsList(), nullptr);
}

TEST_F(ApplicationInventory, ExceptionsOfBothKindsPassThroughTheUnguardedFunctions) {
    for (TovraVDFault kind : {TOVRA_VD_FAULT_OTHER_EXCEPTION, TOVRA_VD_FAULT_PLATFORM_EXCEPTION}) {
        TovraVD_InjectFault("runningApplications", kind, 0, 0, 1);
        EXPECT_ANY_THROW(GetRunningAppsList()) << kind;
        // The default desktop has Finder in front, so GetActiveApp gets as far as reading a name
        // and meets this fault.
        TovraVD_InjectFault("localizedName", kind, 0, 0, 1);
        EXPECT_ANY_THROW(GetActiveApp()) << kind;
    }
}

// The applications section survives a session file: what the desktop describes loads back.
TEST_F(ApplicationInventory, ScenarioDescriptionLoadsBackTheSameWorkspace) {
    applications({{{"name_hex", "4dff"},
                   {"bundle_id", "org.example.a"},
                   {"policy", 1},
                   {"icon", {{"size", {3, 2}}, {"colors", {"#102030", "#405060A0"}}}}},
                  {{"bundle_id_hex", "ff"}, {"frontmost", true}}});
    const json described = json::parse(TovraVD_DescribeDesktop());
    load(described);
    EXPECT_EQ(json::parse(TovraVD_DescribeDesktop())["applications"], described["applications"]);
    // The bytes 4d ff cannot stand in a JSON string, so the description has to give them back as
    // hex.
    EXPECT_EQ(described["applications"][0]["name_hex"], "4dff");
    // A colour without alpha comes back opaque: #102030 turns into #102030FF, while #405060A0
    // stays as it was.
    EXPECT_EQ(described["applications"][0]["icon"]["colors"],
              json::array({"#102030FF", "#405060A0"}));
    EXPECT_EQ(described["applications"][1]["frontmost"], true);
}

TEST_F(ApplicationInventory, ImpossibleApplicationsAreRefusedAndLeaveTheWorkspace) {
    // Each list breaks one rule. "-1", "0x1234" and " FFFFF" have the right length and would get
    // through strtol, which accepts a sign, a 0x prefix and leading space, so every character has
    // to be checked as a hex digit.
    const std::vector<json> refused = {
        json::object(),
        {{{"frontmost", true}}, {{"frontmost", true}}},
        {{{"icon", {{"size", {0, 4}}, {"color", "#FFFFFF"}}}}},
        {{{"icon", {{"size", {4, 4}}, {"color", "FFFFFF"}}}}},
        {{{"icon", {{"size", {4, 1}}, {"colors", {"#FFFFFF", "#000000"}}}}}},
        {{{"name_hex", "4"}}},
        {{{"name_hex", "zz"}}},
        {{{"name_hex", "-1"}}},
        {{{"icon", {{"size", {4, 4}}, {"color", "#0x1234"}}}}},
        {{{"icon", {{"size", {4, 4}}, {"color", "# FFFFF"}}}}},
    };
    for (const json& list : refused) {
        EXPECT_FALSE(TovraVD_SetApplications(list.dump().c_str())) << list;
        EXPECT_STRNE(TovraVD_LastError(), "") << list;
    }
    // Finder is still in front after all the refusals, so a refused list replaces nothing.
    EXPECT_EQ(json::parse(GetActiveApp())["Name"], "Finder");
}

}  // namespace
