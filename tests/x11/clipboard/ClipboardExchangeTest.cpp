// Text and files between the library and other X programs (xclip, xsel), both ways, on a real
// Xorg dummy server.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ClipboardFixture.h"

namespace {

using tovra::x11test::pasteWithXclip;
using tovra::x11test::pasteWithXsel;
using tovra::x11test::runPeer;

class X11ClipboardExchange : public X11ClipboardTest {};

const std::vector<std::string> kTexts = {"plain ASCII", "中文剪贴板", "emoji 😀🎉", "", "Grüße"};

TEST_F(X11ClipboardExchange, TextWeCopyIsPastedByXclipAndXsel) {
    for (const std::string& text : kTexts) {
        SetClipboardText(text.c_str());
        EXPECT_EQ(pasteWithXclip(display()), text);
        EXPECT_EQ(pasteWithXsel(display()), text);
        EXPECT_EQ(ourText(), text);
    }
}

TEST_F(X11ClipboardExchange, TextXclipCopiesIsReadAsUtf8) {
    for (const std::string& text : kTexts) {
        if (text.empty()) {
            continue;  // xclip serves no empty selection
        }
        copyWithXclipAndWait(text);
        EXPECT_EQ(ourText(), text);
    }
}

TEST_F(X11ClipboardExchange, Latin1StringIsConvertedAndBytesThatAreNotUtf8AreNothing) {
    copyWithXclipAndWait(
        "Gr\xFC\xDF"
        "e",
        "STRING");
    EXPECT_EQ(ourText(), "Grüße");
    copyWithXclipAndWait("bad \xC3\x28 bytes");
    EXPECT_EQ(ourText(), std::nullopt);
}

TEST_F(X11ClipboardExchange, TenMegabytesGoBothWaysByIncr) {
    std::string large(10 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4099) {
        large[i] = static_cast<char>('a' + i % 26);
    }
    SetClipboardText(large.c_str());
    EXPECT_TRUE(pasteWithXclip(display()) == large);
    EXPECT_TRUE(ourText() == large);

    large[0] = 'Z';
    copyWithXclipAndWait(large);
    EXPECT_TRUE(ourText() == large);
}

// The running owner program checks a text as it reads it, in pieces cut wherever the socket's
// reads end: no cut may split a character, and a fault anywhere is found. A text it refuses
// leaves its copy on the clipboard, uncounted.
TEST_F(X11ClipboardExchange, TheOwnerProgramChecksALargeTextWholeAsItReadsIt) {
    std::string wide;  // characters of two, three and four bytes: most cuts fall inside one
    while (wide.size() < 3 * 1024 * 1024) {
        wide += "中😀é";
    }
    std::string latin1, asLatin1;
    while (latin1.size() < 2 * 1024 * 1024) {
        latin1 += "Grüße, ";
        asLatin1 +=
            "Gr\xFC\xDF"
            "e, ";
    }
    std::string strayByte = wide;
    strayByte[2'000'001] = 'x';  // a lead without its continuation, or one without its lead
    const struct {
        const char* name;
        std::string text;
        bool utf8;
    } cases[] = {
        {"characters of every length", wide, true},
        {"Latin-1", latin1, true},
        {"a character cut short at the end", wide + "\xE4\xB8", false},
        {"a stray byte deep inside", strayByte, false},
        {"a surrogate after a megabyte of ASCII", std::string(1 << 20, 'a') + "\xED\xA0\x80",
         false},
    };
    for (const auto& c : cases) {
        SetClipboardText("kept");  // the program runs, and reads what follows
        Clipboard_Init();
        SetClipboardText(c.text.c_str());
        if (c.utf8) {
            EXPECT_TRUE(pasteWithXclip(display()) == c.text) << c.name;
            EXPECT_TRUE(Clipboard_HasChanged()) << c.name;
        } else {
            EXPECT_EQ(pasteWithXclip(display()), "kept") << c.name;
            EXPECT_FALSE(Clipboard_HasChanged()) << c.name;
        }
    }
    SetClipboardText(latin1.c_str());
    const std::optional<std::string> string = pasteWithXclip(display(), "STRING");
    ASSERT_TRUE(string);
    EXPECT_EQ(string->size(), asLatin1.size());
    EXPECT_TRUE(*string == asLatin1);
}

// Payloads from 64 KiB on reach the owner program through a pipe, smaller ones after the command
// on its socket: texts and file lists on either side of that size arrive whole, one after another
// on the same program.
TEST_F(X11ClipboardExchange, ContentsOnEitherSideOfThePipesSizeArriveWhole) {
    constexpr std::size_t kPipeFrom = 64 * 1024;
    for (const std::size_t size : {kPipeFrom - 1, kPipeFrom, kPipeFrom + 1}) {
        const std::string text = std::string(size - 4, 'p') + "😀";
        SetClipboardText(text.c_str());
        EXPECT_TRUE(pasteWithXclip(display()) == text) << size;
        EXPECT_TRUE(ourText() == text) << size;
    }
    for (const int count : {10, 2000}) {  // a list of about 1 KB, and one of about 90 KB
        std::vector<std::string> paths;
        std::vector<const char*> pointers;
        std::string joined;
        for (int i = 0; i < count; ++i) {
            paths.push_back("/srv/share/a folder/document number " + std::to_string(i) + ".txt");
        }
        for (const std::string& path : paths) {
            pointers.push_back(path.c_str());
            joined += (joined.empty() ? "" : "\n") + path;
        }
        SetClipboardFiles(pointers.data(), count);
        EXPECT_TRUE(ourFiles() == joined) << count;
        EXPECT_TRUE(pasteWithXclip(display()) == joined) << count;
    }
}

// The host is a separate tovra process: a large copy crosses into the owner program whole, and is
// read by INCR after the host has exited.
TEST_F(X11ClipboardExchange, ALargeTextAHostCopiedIsPastedWholeAfterTheHostHasExited) {
    constexpr std::size_t kSize = 20'000'000;
    const auto host = runPeer(display(), {"sh", "-c",
                                          "{ printf '\\342\\234\\223 '; yes 'line of text'; } | "
                                          "head -c " +
                                              std::to_string(kSize) +
                                              " | env LD_LIBRARY_PATH=" TOVRA_X11_LIBRARY_DIR
                                              " " TOVRA_HOST_PATH " clip set"});
    ASSERT_EQ(host.status, 0) << host.error;
    std::string expected = "✓ ";
    while (expected.size() < kSize) {
        expected += "line of text\n";
    }
    expected.resize(kSize);
    const std::optional<std::string> pasted = pasteWithXclip(display());
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->size(), kSize);
    EXPECT_TRUE(*pasted == expected);
}

// Each write clears first; the owner program must still be the one that serves the next write.
TEST_F(X11ClipboardExchange, TheOwnerProgramIsReusedFromWriteToWrite) {
    tovra::x11test::Requestor requestor(display());
    SetClipboardText("first");
    const xcb_window_t owner = requestor.selectionOwner();
    ASSERT_NE(owner, static_cast<xcb_window_t>(XCB_NONE));
    for (int i = 0; i < 20; ++i) {
        SetClipboardText(("write " + std::to_string(i)).c_str());
        ASSERT_EQ(requestor.selectionOwner(), owner) << "write " << i;
    }
    ClearClipboard();
    SetClipboardText("after a clear");
    EXPECT_EQ(requestor.selectionOwner(), owner);
    EXPECT_EQ(pasteWithXclip(display()), "after a clear");
}

TEST_F(X11ClipboardExchange, ClearLeavesNothingForAnyReader) {
    SetClipboardText("to be cleared");
    ClearClipboard();
    EXPECT_EQ(ourText(), std::nullopt);
    EXPECT_EQ(pasteWithXclip(display()), std::nullopt);

    copyWithXclipAndWait("someone else's");
    ClearClipboard();
    EXPECT_EQ(ourText(), std::nullopt);
}

TEST_F(X11ClipboardExchange, FilesWeCopyAreOfferedAsUriListGnomeFilesAndPaths) {
    const std::vector<std::string> paths = {"/tmp/with space.txt", "/tmp/100%#hash",
                                            "/tmp/résumé 中.pdf"};
    std::vector<const char*> pointers;
    for (const std::string& path : paths) {
        pointers.push_back(path.c_str());
    }
    SetClipboardFiles(pointers.data(), static_cast<int>(pointers.size()));

    const std::string uris =
        "file:///tmp/with%20space.txt\r\nfile:///tmp/100%25%23hash\r\n"
        "file:///tmp/r%C3%A9sum%C3%A9%20%E4%B8%AD.pdf\r\n";
    EXPECT_EQ(pasteWithXclip(display(), "text/uri-list"), uris);
    EXPECT_EQ(pasteWithXclip(display(), "x-special/gnome-copied-files"),
              "copy\nfile:///tmp/with%20space.txt\nfile:///tmp/100%25%23hash\n"
              "file:///tmp/r%C3%A9sum%C3%A9%20%E4%B8%AD.pdf");
    const std::string joined = paths[0] + "\n" + paths[1] + "\n" + paths[2];
    EXPECT_EQ(pasteWithXclip(display()), joined);
    EXPECT_EQ(ourFiles(), joined);
}

TEST_F(X11ClipboardExchange, FilesXclipCopiesAreListedWithoutCommentsOrRemoteUrls) {
    copyWithXclipAndWait(
        "# a comment\r\nfile:///home/user/a%20b.txt\r\nhttps://example.com/remote\r\n"
        "file:///home/user/%E4%B8%AD%23.txt\r\n",
        "text/uri-list");
    EXPECT_EQ(ourFiles(), "/home/user/a b.txt\n/home/user/中#.txt");

    copyWithXclipAndWait("copy\nfile:///srv/one\nfile:///srv/two", "x-special/gnome-copied-files");
    EXPECT_EQ(ourFiles(), "/srv/one\n/srv/two");
}

// The host is a separate tovra process here: what it copied must outlive it.
TEST_F(X11ClipboardExchange, WhatAHostCopiedIsPastedAfterTheHostHasExited) {
    const std::string library = "LD_LIBRARY_PATH=" TOVRA_X11_LIBRARY_DIR;
    const auto host =
        runPeer(display(), {"env", library, TOVRA_HOST_PATH, "clip", "set", "出口 ✓"});
    ASSERT_EQ(host.status, 0) << host.error;
    EXPECT_EQ(pasteWithXclip(display()), "出口 ✓");
    EXPECT_EQ(pasteWithXsel(display()), "出口 ✓");

    const auto files = runPeer(
        display(), {"env", library, TOVRA_HOST_PATH, "clip", "set-files", "/tmp/a b", "/tmp/c"});
    ASSERT_EQ(files.status, 0) << files.error;
    EXPECT_EQ(pasteWithXclip(display(), "text/uri-list"), "file:///tmp/a%20b\r\nfile:///tmp/c\r\n");
    EXPECT_EQ(ourFiles(), "/tmp/a b\n/tmp/c");
}

// The host's children that have ended and were not reaped.
int zombieChildren() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // After "pid (name)": the state, then the parent's id.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        zombies += state == 'Z' && parent == getpid() ? 1 : 0;
    }
    return zombies;
}

TEST_F(X11ClipboardExchange, TheOwnerProgramThatEndsIsNoZombieOfTheHost) {
    SetClipboardText("ours for a moment");
    copyWithXclipAndWait("taken over");
    // Our program has ended (another took the selection); the host makes no further call.
    EXPECT_TRUE(eventually([] { return zombieChildren() == 0; }));
}

// Without the owner program beside the library, a write cannot be served: what the user had
// copied stays on the clipboard, and the log says why.
TEST_F(X11ClipboardExchange, AWriteThatCannotBeServedLeavesTheClipboardAsItWas) {
    namespace fs = std::filesystem;
    const fs::path copy =
        fs::temp_directory_path() / ("tovra-no-owner-" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::copy(TOVRA_X11_LIBRARY_DIR, copy,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_TRUE(fs::remove(copy / "tovra" / "tovra-clipboard-owner"));
    copyWithXclipAndWait("the user's copy");
    const std::string library = "LD_LIBRARY_PATH=" + copy.string();
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"clip", "set", "lost"}, {"clip", "set-files", "/tmp/lost"}}) {
        std::vector<std::string> command{"env", library, TOVRA_HOST_PATH};
        command.insert(command.end(), verb.begin(), verb.end());
        const auto host = runPeer(display(), command);
        EXPECT_THAT(
            host.error,
            testing::HasSubstr("X11 clipboard: nothing was put on the clipboard: cannot start "))
            << verb[1];
        EXPECT_EQ(pasteWithXclip(display()), "the user's copy") << verb[1];
    }
    fs::remove_all(copy);
}

}  // namespace
