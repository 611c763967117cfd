// Owners that answer what no honest owner would, or answer in a way that other readers handle:
// the wrong type or format, a NUL inside a file URI, an INCR transfer without end, a slow one
// that keeps coming, TEXT in the owner's encoding.
#include <gmock/gmock.h>

#include <chrono>
#include <string>

#include "ClipboardFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovra::x11test::FakeOwner;
using Answers = std::map<std::string, FakeOwner::Answer>;
using namespace std::string_literals;

// What the library promises: one read gathers at most 512 MiB, and waits about a second for an
// answer that does not come.
constexpr std::size_t kReadCap = std::size_t{512} * 1024 * 1024;
constexpr auto kReadDeadline = std::chrono::seconds(1);

class X11ClipboardHostileOwners : public X11ClipboardTest {};

TEST_F(X11ClipboardHostileOwners, TextIsReadOnlyFromAnswersOfATextTypeAndFormat) {
    const std::string latin1 =
        "Gr\xFC\xDF"
        "e";
    struct Case {
        const char* what;
        Answers answers;
        std::optional<std::string> text;
    } cases[] = {
        {"an INTEGER answer to UTF8_STRING", {{"UTF8_STRING", {"INTEGER", 32, "\1\0\0\0"s}}}, {}},
        {"UTF8_STRING in format 16", {{"UTF8_STRING", {"UTF8_STRING", 16, "abcd"}}}, {}},
        {"a wrong answer, then a right one",
         {{"UTF8_STRING", {"INTEGER", 32, "\1\0\0\0"s}}, {"STRING", {"STRING", 8, latin1}}},
         "Grüße"},
        {"TEXT answered as STRING", {{"TEXT", {"STRING", 8, latin1}}}, "Grüße"},
        {"TEXT answered as UTF8_STRING", {{"TEXT", {"UTF8_STRING", 8, "中文"}}}, "中文"},
        {"TEXT as plain compound text", {{"TEXT", {"COMPOUND_TEXT", 8, latin1}}}, "Grüße"},
        {"TEXT as compound text with escapes",
         {{"TEXT", {"COMPOUND_TEXT", 8, "\x1b$)A\xd6\xd0"}}},
         {}},
        {"text/plain only", {{"text/plain", {"text/plain", 8, "plain ✓"}}}, "plain ✓"},
        {"text/plain that is not UTF-8", {{"text/plain", {"text/plain", 8, latin1}}}, {}},
    };
    for (const Case& c : cases) {
        const FakeOwner owner(display(), c.answers);
        EXPECT_EQ(ourText(), c.text) << c.what;
    }
}

TEST_F(X11ClipboardHostileOwners, AUriThatHoldsOrDecodesToANulNamesNoFile) {
    const std::string list =
        "file:///etc/passwd\0/evil\r\nfile:///tmp/a%00b\r\nfile:///tmp/good\r\n"s;
    const FakeOwner owner(display(), Answers{{"text/uri-list", {"text/uri-list", 8, list}}});
    EXPECT_EQ(ourFiles(), "/tmp/good");
}

TEST_F(X11ClipboardHostileOwners, AnIncrTransferWithoutEndStopsAtTheCap) {
    constexpr std::size_t kChunk = 4 * 1024 * 1024;
    const FakeOwner owner(display(), FakeOwner::Incr{kChunk});
    testing::internal::CaptureStderr();
    EXPECT_EQ(ourText(), std::nullopt);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::HasSubstr("X11 clipboard: no text read: the owner of the clipboard "
                                        "sent more than the 512 MiB that one read takes"));
    // The read gave up at the cap, not before it and not long after.
    const int capChunks = static_cast<int>(kReadCap / kChunk);
    EXPECT_GE(owner.chunksSent(), capChunks);
    EXPECT_LE(owner.chunksSent(), capChunks + 2);
}

TEST_F(X11ClipboardHostileOwners, AnIncrTransferThatKeepsComingOutlastsTheReadDeadline) {
    // 20 chunks of 256 KiB, 100 ms apart: two seconds, twice the read's deadline.
    constexpr std::size_t kChunk = 256 * 1024;
    const FakeOwner owner(display(), FakeOwner::Incr{kChunk, 20, std::chrono::milliseconds(100)});
    const Clock::time_point start = Clock::now();
    const std::optional<std::string> text = ourText();
    EXPECT_GT(Clock::now() - start, kReadDeadline);
    EXPECT_TRUE(text == std::string(20 * kChunk, 'e'));
}

TEST_F(X11ClipboardHostileOwners, TextXclipOffersOnlyAsTextOrPlainTextIsRead) {
    for (const char* target : {"TEXT", "text/plain", "text/plain;charset=utf-8"}) {
        copyWithXclipAndWait("Grüße 中文", target);
        EXPECT_EQ(ourText(), "Grüße 中文") << target;
    }
}

}  // namespace
