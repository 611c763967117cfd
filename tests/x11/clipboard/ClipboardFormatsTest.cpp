// The clipboard's representations and its change count, without a server: the parts where a
// wrong byte or a report counted twice would go unnoticed by a quick look at a real clipboard.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ClipboardChangeCount.h"
#include "ClipboardFormats.h"

namespace {

using namespace tovra::x11::clipboard;
using Uris = std::vector<std::string>;

TEST(X11ClipboardFormats, UriListsAreParsedLineByLine) {
    const struct {
        const char* list;
        Uris uris;
    } cases[] = {
        {"file:///a\r\nfile:///b\r\n", {"file:///a", "file:///b"}},
        {"file:///a\nfile:///b", {"file:///a", "file:///b"}},  // LF alone, no final line end
        {"# comment\r\n\r\nfile:///a\r\n#file:///not\r\n", {"file:///a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseUriList(c.list), c.uris) << c.list;
    }
    EXPECT_EQ(parseUriList(uriList({"file:///x", "http://y/"})), (Uris{"file:///x", "http://y/"}));
}

TEST(X11ClipboardFormats, GnomeCopiedFilesNeedCopyOrCutFirst) {
    EXPECT_EQ(parseGnomeCopiedFiles("copy\nfile:///a\nfile:///b"),
              (Uris{"file:///a", "file:///b"}));
    EXPECT_EQ(parseGnomeCopiedFiles("cut\nfile:///a\n"), (Uris{"file:///a"}));
    EXPECT_EQ(parseGnomeCopiedFiles("file:///a\nfile:///b"), Uris{});
    EXPECT_EQ(gnomeCopiedFiles({"file:///a", "file:///b"}), "copy\nfile:///a\nfile:///b");
}

// The one-pass reading gives what the URIs' own paths give: file URLs only, in order, a line with
// a NUL or a path that decodes to one skipped rather than cut short.
TEST(X11ClipboardFormats, FilePathsAreDecodedAndJoinedInOnePass) {
    const std::string nul("file:///etc/passwd\0/evil\r\n", 26);
    const struct {
        std::string list;
        const char* paths;
    } cases[] = {
        {"file:///a%20b\r\nfile://localhost/c?q\r\n", "/a b\n/c"},
        {"# comment\r\n\r\nhttps://x/y\r\nfile:///a\nnot a url\nfile:///%00\nfile:///b", "/a\n/b"},
        {nul + "file:///ok", "/ok"},
        {"https://x/y\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(filePathsOfUriList(c.list), c.paths);
    }
    EXPECT_EQ(filePathsOfGnomeCopiedFiles("cut\nfile:///a\n\nhttps://x/y\nfile:///b%2Fc"),
              "/a\n/b/c");
    EXPECT_EQ(filePathsOfGnomeCopiedFiles("file:///a\nfile:///b"), "");
}

// What the owner program answers for a file list, read from the host's payload in one pass.
TEST(X11ClipboardFormats, FileListPayloadsGiveEveryTargetsAnswer) {
    const struct {
        std::string payload;
        const char* uriList;
        const char* copied;
        const char* text;
    } cases[] = {
        {encodeUris({"file:///a%20b", "file:///c"}), "file:///a%20b\r\nfile:///c\r\n",
         "copy\nfile:///a%20b\nfile:///c", "/a b\n/c"},
        // Not a local file's path: the URI stands for itself in the text.
        {encodeUris({"http://host/x", "file:///%FF", "file:///d"}),
         "http://host/x\r\nfile:///%FF\r\nfile:///d\r\n",
         "copy\nhttp://host/x\nfile:///%FF\nfile:///d", "http://host/x\nfile:///%FF\n/d"},
        {encodeUris({"file:///%C3%A9"}), "file:///%C3%A9\r\n", "copy\nfile:///%C3%A9", "/\u00e9"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> targets;
        for (const Representation& answer : fileRepresentationsOfPayload(c.payload)) {
            targets.push_back(answer.target);
            if (answer.target == "text/uri-list") {
                EXPECT_EQ(*answer.data, c.uriList);
            } else if (answer.target == "x-special/gnome-copied-files") {
                EXPECT_EQ(*answer.data, c.copied);
            } else if (answer.target == "UTF8_STRING") {
                EXPECT_EQ(*answer.data, c.text);
            }
        }
        EXPECT_EQ(targets, (std::vector<std::string>{"text/uri-list",
                                                     "x-special/gnome-copied-files", "UTF8_STRING",
                                                     "text/plain;charset=utf-8", "TEXT", "STRING"}))
            << c.text;
    }
}

TEST(X11ClipboardFormats, Latin1RoundTripsAndRefusesWhatItCannotHold) {
    EXPECT_EQ(latin1FromUtf8("Grüße ÿ\u0080"),
              "Gr\xFC\xDF"
              "e \xFF\x80");
    EXPECT_EQ(utf8FromLatin1("Gr\xFC\xDF"
                             "e \xFF\x80"),
              "Grüße ÿ\u0080");
    EXPECT_EQ(latin1FromUtf8("Ā"), std::nullopt);  // U+0100
    EXPECT_EQ(latin1FromUtf8("中"), std::nullopt);
}

TEST(X11ClipboardFormats, TextIsOfferedAsStringOnlyWhenItIsLatin1) {
    const auto targets = [](const std::vector<Representation>& representations) {
        std::vector<std::string> names;
        for (const Representation& r : representations) {
            names.push_back(r.target + "=" + r.type + ":" + *r.data);
        }
        return names;
    };
    EXPECT_EQ(targets(textRepresentations("é")),
              (std::vector<std::string>{"UTF8_STRING=UTF8_STRING:é",
                                        "text/plain;charset=utf-8=text/plain;charset=utf-8:é",
                                        "TEXT=STRING:\xE9", "STRING=STRING:\xE9"}));
    EXPECT_EQ(targets(textRepresentations("中")),
              (std::vector<std::string>{"UTF8_STRING=UTF8_STRING:中",
                                        "text/plain;charset=utf-8=text/plain;charset=utf-8:中",
                                        "TEXT=UTF8_STRING:中"}));
}

// The check takes the text in blocks of words: a byte past ASCII is found wherever it lies in a
// block, or in the rest after the last one.
TEST(X11ClipboardFormats, OneByteBeyondAsciiIsFoundAnywhere) {
    const std::string ascii(71, 'a');
    EXPECT_TRUE(isAscii(ascii));
    for (std::size_t at = 0; at < ascii.size(); ++at) {
        std::string text = ascii;
        text[at] = '\x80';
        EXPECT_FALSE(isAscii(text)) << at;
    }
}

TEST(X11ClipboardFormats, MessagesSurviveTheirEncoding) {
    const Uris uris{"file:///a%20b", "file:///c"};
    EXPECT_EQ(decodeUris(encodeUris(uris)), uris);
    const std::string command = encodeCommand(Command::kSetText, std::string("a\0b", 3));
    EXPECT_EQ(readLittleEndian(std::string_view(command).substr(1), 8), 3u);

    const std::string bytes = encodeAcknowledgement({true, 0x01020304, 0xFFFFFFFE, "why"});
    EXPECT_EQ(decodeAcknowledgement(bytes.substr(0, bytes.size() - 1)), std::nullopt);
    const auto decoded = decodeAcknowledgement(bytes + "next");
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->first.done);
    EXPECT_EQ(decoded->first.owner, 0x01020304u);
    EXPECT_EQ(decoded->first.timestamp, 0xFFFFFFFEu);
    EXPECT_EQ(decoded->first.reason, "why");
    EXPECT_EQ(decoded->second, bytes.size());
}

// Our change and the server's report of it, in either order, count once; reports of others'
// changes count even while ours is under way.
TEST(X11ClipboardChangeCount, OurChangeCountsOnceWhicheverComesFirst) {
    const OwnerChange ours{7, 1000}, theirs{9, 1001};
    const struct {
        const char* order;
        std::vector<char> steps;  // b: our change begins, e: it ends, o: report of ours, t: theirs
        std::int64_t count;
    } cases[] = {
        {"report after", {'b', 'e', 'o'}, 1},
        {"report before the end", {'b', 'o', 'e'}, 1},
        {"theirs meanwhile", {'b', 't', 'o', 'e'}, 2},
        {"theirs after", {'b', 'e', 'o', 't'}, 2},
        {"a report of ours twice is a change", {'b', 'e', 'o', 'o'}, 2},
    };
    for (const auto& c : cases) {
        ClipboardChangeCount count;
        for (const char step : c.steps) {
            if (step == 'b') {
                count.ownChangeBegan();
            } else if (step == 'e') {
                count.ownChangeEnded(ours);
            } else {
                count.ownerChanged(step == 'o' ? ours : theirs);
            }
        }
        EXPECT_EQ(count.value(), c.count) << c.order;
    }
}

TEST(X11ClipboardChangeCount, AFailedChangeOfOursLeavesTheCount) {
    ClipboardChangeCount count;
    count.ownChangeBegan();
    count.ownChangeEnded(std::nullopt);
    EXPECT_EQ(count.value(), 0);
    count.ownChangeBegan();
    count.ownerChanged({3, 5});  // not ours after all: it counts
    count.ownChangeEnded(std::nullopt);
    EXPECT_EQ(count.value(), 1);
}

}  // namespace
