// File URLs and paths as the Linux bindings make and read them (uriparser underneath).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Url.h"
#include "Utf8.h"

namespace {

using tovra::common::appendFileUrlPath;
using tovra::common::appendParsedUrlPath;
using tovra::common::fileUrlFromPath;
using tovra::common::isFileUrl;
using tovra::common::isWellFormedUrl;
using tovra::common::urlPath;
using tovra::platform::isValidUtf8;

TEST(Url, FileUrlEscapesWhatAUrlMustAndThePathComesBack) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/tmp/a b", "file:///tmp/a%20b"},
        {"/x/100%/#1?q", "file:///x/100%25/%231%3Fq"},
        {"/caf\xc3\xa9", "file:///caf%C3%A9"},
        {"/", "file:///"},
        {"/dir/", "file:///dir/"},
        // Escapes in the name itself: one encoding on the way out, one decoding on the way back.
        {"/tmp/%41%2541", "file:///tmp/%2541%252541"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> url = fileUrlFromPath(c.path);
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, c.url);
        EXPECT_TRUE(isWellFormedUrl(*url));
        EXPECT_TRUE(isFileUrl(*url));
        EXPECT_EQ(urlPath(*url), std::optional<std::string>(c.path));
    }
    EXPECT_FALSE(fileUrlFromPath(""));
}

TEST(Url, PathOfAUrl) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///a%20b/c", "/a b/c"},
        {"file://localhost/srv/x", "/srv/x"},
        {"file:/a/b", "/a/b"},
        {"https://example.com/etc/passwd", "/etc/passwd"},
        {"file:///a%2Fb", "/a/b"},
        {"file:///tmp/%2541", "/tmp/%41"},  // decoded once, not twice
        {"file:", std::nullopt},            // no path at all
        {"https://example.com", std::nullopt},
        {"file:///bad%FF", std::nullopt},             // decodes to bytes that are not UTF-8
        {"file:///etc/passwd%00.txt", std::nullopt},  // a NUL byte would end the path early
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlPath(c.url), c.path);
    }
}

// The shortcut for plain local file URLs must give what uriparser's parse gives, or skip.
TEST(Url, FilePathShortcutMatchesTheFullParse) {
    const struct {
        const char* url;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///a/b", "/a/b"},
        {"FILE:///a", "/a"},
        {"File://localhost/a", "/a"},
        {"file://LOCALHOST/a", "/a"},
        {"file:///", "/"},
        {"file://localhost/", "/"},
        {"file:/a", "/a"},
        {"file:///a?q=1", "/a"},
        {"file:///a#top", "/a"},
        {"file:///a%2Fb", "/a/b"},
        {"file:///a%2541", "/a%41"},
        {"file:///caf%c3%a9", "/caf\xc3\xa9"},
        {"file:///a+b", "/a+b"},
        {"file:///a%0Ab%7f", "/a\nb\x7f"},
        {"file:///!$&'()*+,;=:@~-._", "/!$&'()*+,;=:@~-._"},
        {"file:////a//b/", "//a//b/"},
        {"file:///a/./../b", "/a/./../b"},
        {"file:///a%00b", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%4", std::nullopt},
        {"file:///a%", std::nullopt},
        {"file:///%FF", std::nullopt},
        {"file:///%80", std::nullopt},
        {"file:///caf\xc3\xa9", std::nullopt},
        {"file:///a b", std::nullopt},
        {"file:///a\\b", std::nullopt},
        {"file://", std::nullopt},
        {"file:", std::nullopt},
        {"https://example.com/a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string parsed = "kept", fast = "kept";
        const bool parsedFound = isFileUrl(c.url) && appendParsedUrlPath(c.url, parsed);
        const bool fastFound = appendFileUrlPath(c.url, fast);
        EXPECT_EQ(fastFound, parsedFound);
        EXPECT_EQ(fast, parsed);
        EXPECT_EQ(fastFound ? std::optional<std::string>(fast.substr(4)) : std::nullopt, c.path);
        EXPECT_EQ(fast.substr(0, 4), "kept");  // nothing taken back but what the call added
    }
    // Shapes that only the full parse reads: what it reads stands.
    for (const char* url :
         {"file://host/etc/passwd", "file://localhost:8080/a", "file://u@localhost/a",
          "file://[::1]/a", "file:a", "file:?q", "file://localhost"}) {
        SCOPED_TRACE(url);
        std::string parsed, fast;
        EXPECT_EQ(appendFileUrlPath(url, fast),
                  appendParsedUrlPath(url, parsed) && !parsed.empty());
        EXPECT_EQ(fast, parsed);
    }
}

// uriparser is loaded on the first call that needs it: without its functions every such call
// fails, and the process is told why once. Run in a child that finds the stub library first.
TEST(UrlDeathTest, WithoutUriparserEachCallFailsAndOneLineSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("LD_LIBRARY_PATH", TOVRA_STUB_URIPARSER_DIR, 1);
    EXPECT_EXIT(
        {
            FILE* log = std::tmpfile();
            dup2(fileno(log), 2);
            std::string out = "kept";
            const bool failed =
                !fileUrlFromPath("/a") && !urlPath("file:///a") && !isWellFormedUrl("file:///a") &&
                !appendFileUrlPath("file:///a", out) && out == "kept" && isFileUrl("file:///a");
            std::rewind(log);
            std::string logged(4096, '\0');
            logged.resize(std::fread(logged.data(), 1, logged.size(), log));
            const std::string line = "file URLs are neither read nor written: ";
            const std::size_t first = logged.find(line);
            const bool once = first != std::string::npos &&
                              logged.find(line, first + 1) == std::string::npos &&
                              logged.find("uri") != std::string::npos;
            std::_Exit(failed && once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    unsetenv("LD_LIBRARY_PATH");
}

TEST(Url, FileUrlIsTheFileScheme) {
    EXPECT_TRUE(isFileUrl("file:///x"));
    EXPECT_TRUE(isFileUrl("FiLe:///x"));
    EXPECT_FALSE(isFileUrl("https://example.com/x"));
    EXPECT_FALSE(isFileUrl("/x"));  // a relative reference has no scheme
    EXPECT_FALSE(isFileUrl("files:///x"));
    EXPECT_FALSE(isFileUrl("file"));
    EXPECT_FALSE(isWellFormedUrl("file:///a b"));
}

TEST(Url, Utf8Check) {
    for (const char* good : {"", "ascii", "\xc3\xa9", "\xe4\xb8\x96", "\xf0\x9f\x99\x82",
                             "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf"}) {
        EXPECT_TRUE(isValidUtf8(good)) << good;
    }
    for (const char* bad :
         {"\x80", "\xff", "\xc3", "\xc3\x28", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
          "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "ok\xe4\xb8"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << testing::PrintToString(std::string(bad));
    }
}

}  // namespace
