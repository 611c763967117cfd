// Display ids made from head names, and the clipboard's formats, checked without a compositor.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ClipboardFormats.h"
#include "Session.h"

namespace {

using namespace tovra::wayland::clipboard;
using tovra::wlroots::displayIdOf;

TEST(DisplayIds, ConnectorNamesGiveDistinctSmallIdsAndOtherNamesNeverZero) {
    std::set<std::uint32_t> seen;
    // Eight kinds with the numbers 1 to 31 make 248 names. One set holds the ids of all kinds, so
    // a clash between DP-1 and VGA-1 fails just as one between DP-1 and DP-2 does.
    for (const char* kind : {"eDP", "DP", "HDMI-A", "HDMI-B", "DVI-D", "VGA", "HEADLESS", "WL"}) {
        for (int number = 1; number < 32; ++number) {
            const std::string name = std::string(kind) + "-" + std::to_string(number);
            const std::uint32_t id = displayIdOf(name);
            EXPECT_GT(id, 0u) << name;
            EXPECT_LT(id, 1024u) << name;
            EXPECT_TRUE(seen.insert(id).second) << name << " shares its id";
        }
    }
    EXPECT_EQ(displayIdOf("HEADLESS-1"), displayIdOf("HEADLESS-1")) << "stable";
    // Outside the connectors' pattern: a hash with the top bit, so never one of theirs, never 0.
    for (const char* name : {"", "DP", "DP-0", "DP-32", "DP-1x", "Monitor", "HDMI-A-"}) {
        // DP-0 and DP-32 lie just outside the numbers 1 to 31, DP-1x has text after its number,
        // and HDMI-A- has no number at all.
        const std::uint32_t id = displayIdOf(name);
        EXPECT_GE(id, 0x80000000u) << '"' << name << '"';
    }
}

TEST(ClipboardFormats, UriListsReadAsOtherClientsWriteThem) {
    struct Case {
        std::string list;
        std::vector<std::string> uris;
    };
    const std::vector<Case> cases = {
        {"file:///a\r\nfile:///b\r\n", {"file:///a", "file:///b"}},
        {"file:///a\nfile:///b", {"file:///a", "file:///b"}},  // LF alone, no final newline
        {"# from a file manager\r\n\r\nfile:///a\r\n", {"file:///a"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseUriList(c.list), c.uris) << c.list;
    }
    // Writing and reading back must leave the escape %20 as it is: the list carries URIs, not
    // decoded paths.
    EXPECT_EQ(parseUriList(uriList({"file:///x%20y", "https://e.org/"})),
              (std::vector<std::string>{"file:///x%20y", "https://e.org/"}));
    EXPECT_EQ(parseGnomeCopiedFiles("cut\nfile:///a\n"), std::vector<std::string>{"file:///a"});
    EXPECT_TRUE(parseGnomeCopiedFiles("file:///a\n").empty()) << "no copy or cut line";
}

TEST(ClipboardFormats, TheOwnersContentsComeWholeOrNotAtAll) {
    // The explicit length 3 keeps the NUL byte and the b, which a plain literal would lose. The
    // second representation is empty, so a type without data must survive too.
    const std::vector<Representation> contents = {{"text/plain", std::string("a\0b", 3)},
                                                  {"text/uri-list", ""}};
    const std::string encoded = encodeRepresentations(contents);
    EXPECT_EQ(decodeRepresentations(encoded), contents);
    // The first representation ends after its lengths (4 and 8 bytes), its type and its data.
    const std::size_t boundary = 4 + std::string("text/plain").size() + 8 + 3;
    // The boundary is 4 + 10 + 8 + 3 = 25 bytes: a cut there leaves one whole representation,
    // which decodes, and other cuts must give no value. Cut 0 is left out because empty input is a
    // valid empty list, checked below.
    for (std::size_t cut = 1; cut < encoded.size(); ++cut) {
        const auto partial = decodeRepresentations(std::string_view(encoded).substr(0, cut));
        EXPECT_EQ(partial.has_value(), cut == boundary) << cut;
    }
    EXPECT_EQ(decodeRepresentations(""), std::vector<Representation>{});
}

}  // namespace
