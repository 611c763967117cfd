// Other programs that misbehave: an owner that never answers, a requestor that never reads. The
// host stays alive and gets nothing, or its answer, within the read's deadline.
#include <chrono>
#include <cstring>
#include <string>

#include "ClipboardFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovra::x11test::pasteWithXclip;
using tovra::x11test::Peer;
using tovra::x11test::Requestor;

class X11ClipboardFaults : public X11ClipboardTest {};

// Well past the read's deadline of about a second, short of a hang.
constexpr auto kNoHang = std::chrono::seconds(4);

TEST_F(X11ClipboardFaults, AnOwnerThatNeverAnswersGivesNothingWithinTheDeadline) {
    Peer xclip(display(), {"xclip", "-quiet", "-selection", "clipboard", "-i"}, "frozen");
    ASSERT_TRUE(eventually([] { return pasteWithXclipIs("frozen", "UTF8_STRING"); }));
    xclip.pause();

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(GetClipboardText(), nullptr);
    EXPECT_EQ(GetClipboardFiles(), nullptr);
    EXPECT_LT(Clock::now() - start, 2 * kNoHang);

    // The host goes on: another program's copy is read at once.
    copyWithXclipAndWait("thawed");
    EXPECT_EQ(ourText(), "thawed");
}

TEST_F(X11ClipboardFaults, ARequestorThatNeverReadsDoesNotStopTheNext) {
    const std::string large(9 * 1024 * 1024, 'q');
    SetClipboardText(large.c_str());
    Requestor stalled(display());
    const xcb_atom_t property = stalled.atom("STALLED");
    ASSERT_EQ(stalled.convert(stalled.atom("UTF8_STRING"), property), property);
    EXPECT_EQ(stalled.property(property).first, stalled.atom("INCR"));
    // It never deletes the property, so its transfer never moves on.

    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(pasteWithXclip(display()) == large);
    EXPECT_TRUE(ourText() == large);
    EXPECT_LT(Clock::now() - start, kNoHang);
}

// The owner program finishes a transfer under way after losing the selection; a write of the host
// that reaches it meanwhile must be served all the same.
TEST_F(X11ClipboardFaults, AWriteAfterTheSelectionWasLostMidTransferIsServed) {
    SetClipboardText(std::string(9 * 1024 * 1024, 'r').c_str());
    Requestor stalled(display());
    const xcb_atom_t property = stalled.atom("STALLED");
    ASSERT_EQ(stalled.convert(stalled.atom("UTF8_STRING"), property), property);
    copyWithXclipAndWait("taken away");

    SetClipboardText("ours again");
    EXPECT_EQ(pasteWithXclip(display()), "ours again");
    EXPECT_EQ(ourText(), "ours again");
}

TEST_F(X11ClipboardFaults, OurOwnerAnswersMultipleAndTimestamp) {
    SetClipboardText("many at once");
    Requestor requestor(display());
    const xcb_atom_t pairs = requestor.atom("PAIRS"), text = requestor.atom("TEXT_HERE"),
                     files = requestor.atom("FILES_HERE");
    requestor.setProperty(
        pairs, requestor.atom("ATOM_PAIR"),
        {requestor.atom("UTF8_STRING"), text, requestor.atom("text/uri-list"), files});
    ASSERT_EQ(requestor.convert(requestor.atom("MULTIPLE"), pairs), pairs);
    EXPECT_EQ(requestor.property(text).second, "many at once");
    // The pair that could not be converted has its property replaced by None.
    const std::string answered = requestor.property(pairs).second;
    ASSERT_EQ(answered.size(), 4 * sizeof(xcb_atom_t));
    xcb_atom_t atoms[4];
    std::memcpy(atoms, answered.data(), sizeof atoms);
    EXPECT_EQ(atoms[1], text);
    EXPECT_EQ(atoms[3], static_cast<xcb_atom_t>(XCB_NONE));

    const xcb_atom_t stamp = requestor.atom("STAMP");
    ASSERT_EQ(requestor.convert(requestor.atom("TIMESTAMP"), stamp), stamp);
    const auto [type, bytes] = requestor.property(stamp);
    EXPECT_EQ(type, requestor.atom("INTEGER"));
    EXPECT_EQ(bytes.size(), 4u);
}

}  // namespace
