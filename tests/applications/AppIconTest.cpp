// Saving a running application's icon as a PNG file: matching, the icon pipeline, the guard and
// the atomic replacement of the file.
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "VirtualDesktopTest.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One decoded PNG. The pixels are four bytes each in the order R, G, B, A, rows from the top with
// no padding, so a 5x3 image has 60 bytes and compares directly with what bands() builds.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads with libpng's simplified API: begin parses the header, finish converts the pixels. A file
// that is missing or is no readable PNG gives nullopt at either step, which the tests tell apart
// from wrong pixels.
std::optional<Decoded> decodePng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    // Has to be set between begin and finish: it makes libpng convert whatever the file stores to
    // 8-bit RGBA, and PNG_IMAGE_SIZE below works out the buffer size from it.
    image.format = PNG_FORMAT_RGBA;
    Decoded decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 means tightly packed rows, and no background colour is needed because the
    // output keeps its alpha.
    if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

// Rows of pixels as the scenario's bands give them: each colour 0xRRGGBBAA for `rows` rows.
std::vector<std::uint8_t> bands(std::uint32_t width,
                                const std::vector<std::pair<std::uint32_t, int>>& rows) {
    std::vector<std::uint8_t> rgba;
    for (const auto& [color, count] : rows) {
        for (int row = 0; row < count; ++row) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // Takes the highest byte first, so 0x0A141E28 appends 0A, 14, 1E, 28, the order in
                // which Decoded holds a pixel.
                for (int shift = 24; shift >= 0; shift -= 8) {
                    rgba.push_back(static_cast<std::uint8_t>(color >> shift));
                }
            }
        }
    }
    return rgba;
}

// A file that cannot be opened reads as an empty string, so a comparison with "old icon" also
// fails when the file has vanished.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Truncates an existing file. The stream is a temporary, so it is flushed and closed by the end of
// the statement, before the library touches the path.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Lists hidden names and subdirectories too, without descending. Comparing the result with an
// exact set therefore exposes a temporary file left beside the target.
std::set<std::string> entries(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

json application(const char* bundleId, const json& icon, int policy = 0) {
    return {{"name", "App"}, {"bundle_id", bundleId}, {"policy", policy}, {"icon", icon}};
}

// The colours become horizontal bands from the top, and a six-digit colour counts as opaque: the
// tests expect #123456 to decode as 0x123456FF.
json icon(int width, int height, const std::vector<std::string>& colors) {
    return {{"size", {width, height}}, {"colors", colors}};
}

// Gives each test its own temporary directory and the same set of applications, and checks after
// each that icon objects were released exactly once.
class AppIcon : public VirtualDesktopTest {
  protected:
    void SetUp() override {
        VirtualDesktopTest::SetUp();
        // mkdtemp replaces the six X characters in place, so it needs a writable string;
        // afterwards the pattern holds the real directory name.
        std::string pattern = (fs::temp_directory_path() / "tovra-icon-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        // 5x3, three bands with distinct channels and alpha: a swapped channel, a flipped or
        // transposed image shows.
        applications(
            {application("org.example.bands", icon(5, 3, {"#FF000080", "#00FF00FF", "#0A141E28"})),
             application("org.example.accessory", icon(2, 2, {"#123456"}), 1),
             application("org.example.twin", icon(1, 1, {"#111111"})),
             application("org.example.twin", icon(1, 1, {"#222222"})),
             {{"name", "Iconless"}, {"bundle_id", "org.example.iconless"}}});
    }

    void TearDown() override {
        // A test may have made the directory read-only, and without write permission its entries
        // could not be removed.
        fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(directory_);
        EXPECT_EQ(TovraVD_OutstandingIconObjects(), 0);
        EXPECT_EQ(TovraVD_StrayIconReleases(), 0);
        VirtualDesktopTest::TearDown();
    }

    // ASSERT_TRUE returns only from this helper: a rejected list marks the test as failed, but the
    // calling test runs on.
    static void applications(const json& list) {
        ASSERT_TRUE(TovraVD_SetApplications(list.dump().c_str())) << TovraVD_LastError();
    }

    fs::path file(const char* name) const { return directory_ / name; }

    // The expected pixels of org.example.bands, one row for each colour. They must change together
    // with that icon's entry in SetUp.
    static const std::vector<std::uint8_t>& bandPixels() {
        static const std::vector<std::uint8_t> pixels =
            bands(5, {{0xFF000080, 1}, {0x00FF00FF, 1}, {0x0A141E28, 1}});
        return pixels;
    }

    fs::path directory_;
};

TEST_F(AppIcon, SavedFileDecodesToTheIconsSizeAndPixels) {
    const fs::path path = file("bands.png");
    ASSERT_TRUE(SaveAppIconById("org.example.bands", path.c_str()));
    const std::optional<Decoded> decoded = decodePng(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 5u);
    EXPECT_EQ(decoded->height, 3u);
    EXPECT_EQ(decoded->rgba, bandPixels());
    // The exact set also shows that the save left nothing but its target in the directory.
    EXPECT_EQ(entries(directory_), std::set<std::string>{"bands.png"});
    EXPECT_TRUE(logLines().empty());
}

// A bitmap may take over the storage of one released before it, so icons of other sizes saved in
// turn (larger, smaller, between) must each come out in their own size and pixels.
TEST_F(AppIcon, IconsOfOtherSizesSavedInTurnKeepTheirOwnSizeAndPixels) {
    applications({application("org.example.tall", icon(6, 8, {"#102030", "#405060", "#708090"})),
                  application("org.example.dot", icon(2, 1, {"#A0B0C0D0"})),
                  application("org.example.wide", icon(9, 2, {"#FEDCBA98", "#01234567"}))});
    struct Expected {
        const char* bundleId;
        std::uint32_t width, height;
        std::vector<std::uint8_t> rgba;
    };
    // Eight rows do not divide evenly among three colours: the bands come out as 3, 3 and 2 rows,
    // the last one short.
    const Expected tall{"org.example.tall", 6, 8,
                        bands(6, {{0x102030FF, 3}, {0x405060FF, 3}, {0x708090FF, 2}})};
    const Expected dot{"org.example.dot", 2, 1, bands(2, {{0xA0B0C0D0, 1}})};
    const Expected wide{"org.example.wide", 9, 2, bands(9, {{0xFEDCBA98, 1}, {0x01234567, 1}})};
    const fs::path path = file("icon.png");
    // The order takes each of the six possible steps from one size to another once: tall to dot,
    // dot to wide, wide to dot, dot to tall, tall to wide and wide to tall. All go to the same
    // path, so a stale file would show as well.
    for (const Expected* icon : {&tall, &dot, &wide, &dot, &tall, &wide, &tall}) {
        ASSERT_TRUE(SaveAppIconById(icon->bundleId, path.c_str())) << icon->bundleId;
        const std::optional<Decoded> decoded = decodePng(path);
        ASSERT_TRUE(decoded) << icon->bundleId;
        EXPECT_EQ(decoded->width, icon->width) << icon->bundleId;
        EXPECT_EQ(decoded->height, icon->height) << icon->bundleId;
        EXPECT_EQ(decoded->rgba, icon->rgba) << icon->bundleId;
    }
}

TEST_F(AppIcon, ApplicationOutsideTheListStillHasItsIconSaved) {
    // Establishes the premise: the application is absent from the list handed to the host, yet the
    // save below must still find it.
    EXPECT_EQ(std::string(GetRunningAppsList()).find("org.example.accessory"), std::string::npos);
    const fs::path path = file("accessory.png");
    ASSERT_TRUE(SaveAppIconById("org.example.accessory", path.c_str()));
    const std::optional<Decoded> decoded = decodePng(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, bands(2, {{0x123456FF, 2}}));
}

// Two entries share this identifier with different colours, so the pixels reveal which one was
// used: 0x111111FF is the first.
TEST_F(AppIcon, FirstInstanceInTheWorkspacesOrderGivesTheIcon) {
    const fs::path path = file("twin.png");
    ASSERT_TRUE(SaveAppIconById("org.example.twin", path.c_str()));
    const std::optional<Decoded> decoded = decodePng(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, bands(1, {{0x111111FF, 1}}));
}

TEST_F(AppIcon, IdentifierMustMatchExactlyWithLetterCase) {
    // The near misses are another letter case, an identifier one letter short, and one with a
    // trailing space; the empty string must not act as a wildcard either.
    for (const char* request : {"ORG.EXAMPLE.BANDS", "org.example.Bands", "org.example.band",
                                "org.example.bands ", "", "org.example.missing"}) {
        EXPECT_FALSE(SaveAppIconById(request, file("icon.png").c_str())) << request;
    }
    EXPECT_TRUE(entries(directory_).empty());
    EXPECT_EQ(TovraVD_FileWriteCount(), 0);
}

TEST_F(AppIcon, NullOrNonUtf8ArgumentsGiveFalseAndWriteNothing) {
    const std::string target = file("icon.png").string();
    EXPECT_FALSE(SaveAppIconById(nullptr, target.c_str()));
    EXPECT_FALSE(SaveAppIconById("org.example.bands", nullptr));
    // The byte 0xFF never occurs in UTF-8, and 0xC3 in the next call opens a two-byte sequence
    // that the end of the string cuts short. The other argument is valid each time, so the refusal
    // comes from the bad one.
    EXPECT_FALSE(SaveAppIconById("org.example.bands\xff", target.c_str()));
    EXPECT_FALSE(SaveAppIconById("org.example.bands", (target + "\xc3").c_str()));
    EXPECT_TRUE(entries(directory_).empty());
    EXPECT_EQ(TovraVD_FileWriteCount(), 0);
}

TEST_F(AppIcon, StepThatYieldsNothingWritesNothingAndKeepsTheOldFile) {
    const fs::path path = file("icon.png");
    writeText(path, "old icon");
    for (TovraVDIconStep step : {TOVRA_VD_ICON_STEP_ICON, TOVRA_VD_ICON_STEP_IMAGE_DATA,
                                 TOVRA_VD_ICON_STEP_BITMAP, TOVRA_VD_ICON_STEP_PNG}) {
        // Only one step is disabled at a time and it is restored straight after, so each refusal
        // can be put down to the step printed with it.
        TovraVD_SetIconStepYieldsNothing(step, true);
        EXPECT_FALSE(SaveAppIconById("org.example.bands", path.c_str())) << step;
        TovraVD_SetIconStepYieldsNothing(step, false);
    }
    EXPECT_FALSE(SaveAppIconById("org.example.iconless", path.c_str()));
    // Read before the next fault is injected, because from there on the failure lies in the write
    // itself and not in a step ahead of it.
    EXPECT_EQ(TovraVD_FileWriteCount(), 0);

    TovraVD_InjectFault("writeFileAtomically", TOVRA_VD_FAULT_NO_RESULT, 0, 0, 1);
    EXPECT_FALSE(SaveAppIconById("org.example.bands", path.c_str()));
    EXPECT_EQ(contents(path), "old icon");
    EXPECT_EQ(entries(directory_), std::set<std::string>{"icon.png"});
}

// The guard catches the platform exception thrown in the virtual desktop's library and nothing
// else; owned icons and bitmaps are released on both paths (checked in TearDown).
TEST_F(AppIcon, GuardCatchesOnlyThePlatformException) {
    const fs::path path = file("icon.png");
    // Covers the path from looking up the application to writing the file, so the exception
    // strikes with nothing owned yet, with an icon held, or with a bitmap held too.
    for (const char* operation : {"runningApplications", "bundleIdentifier", "copyIcon",
                                  "imageData", "createBitmap", "pngData", "writeFileAtomically"}) {
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_PLATFORM_EXCEPTION, 0, 0, 1);
        EXPECT_FALSE(SaveAppIconById("org.example.bands", path.c_str())) << operation;
        TovraVD_InjectFault(operation, TOVRA_VD_FAULT_OTHER_EXCEPTION, 0, 0, 1);
        EXPECT_THROW(SaveAppIconById("org.example.bands", path.c_str()), std::runtime_error)
            << operation;
        // Checked inside the loop so that a leak is reported with the operation that caused it;
        // TearDown could only tell that there was one.
        EXPECT_EQ(TovraVD_OutstandingIconObjects(), 0) << operation;
    }
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(entries(directory_).empty());
    // With the faults used up the same request succeeds, which shows that the exceptions left no
    // lasting damage.
    EXPECT_TRUE(SaveAppIconById("org.example.bands", path.c_str()));
}

TEST_F(AppIcon, ExistingFileIsReplacedWithTheModeOfANewFile) {
    const fs::path path = file("icon.png");
    // A new file gets 0666 without the mask's bits: 0644 for 022, 0600 for 077 and 0666 for 0. The
    // old file has 0600, so the first and last masks show that its mode is not carried over.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        writeText(path, "old icon");
        chmod(path.c_str(), 0600);
        const mode_t previous = umask(mask);
        const bool saved = SaveAppIconById("org.example.bands", path.c_str());
        // The mask belongs to the whole process, so it is put back before an assertion can leave
        // the test.
        umask(previous);
        ASSERT_TRUE(saved) << mask;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        // 07777 keeps the permission bits and drops the file type that st_mode also carries.
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << mask;
        const std::optional<Decoded> decoded = decodePng(path);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->rgba, bandPixels());
        EXPECT_EQ(entries(directory_), std::set<std::string>{"icon.png"});
    }
}

TEST_F(AppIcon, PathThatIsADirectoryIsLeftAsItWas) {
    const fs::path target = file("icons");
    fs::create_directory(target);
    writeText(target / "inside", "kept");
    EXPECT_FALSE(SaveAppIconById("org.example.bands", target.c_str()));
    // The trailing slash names the same directory by another spelling and must be refused just the
    // same.
    EXPECT_FALSE(SaveAppIconById("org.example.bands", (target.string() + "/").c_str()));
    EXPECT_EQ(entries(directory_), std::set<std::string>{"icons"});
    EXPECT_EQ(entries(target), std::set<std::string>{"inside"});
    EXPECT_FALSE(SaveAppIconById("org.example.bands", file("missing/icon.png").c_str()));
}

TEST_F(AppIcon, UnwritableDirectoryKeepsTheOldFile) {
    const fs::path path = file("icon.png");
    writeText(path, "old icon");
    // Creating or renaming an entry needs write permission on the directory, not on the file, so
    // this blocks a replacement while the old file stays readable.
    chmod(directory_.c_str(), 0555);
    if (access(directory_.c_str(), W_OK) == 0) {
        // The mode does not bind root: save from a child that has given up root for nobody.
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group. The final access call confirms that the directory is now really closed to
            // it.
            const bool dropped = setresgid(65534, 65534, 65534) == 0 &&
                                 setresuid(65534, 65534, 65534) == 0 &&
                                 access(directory_.c_str(), W_OK) != 0;
            // _exit ends the child without running the parent's exit handlers or the rest of the
            // test. Status 0 means the save was refused as expected.
            _exit(!dropped ? 2 : SaveAppIconById("org.example.bands", path.c_str()) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not give up root; 1: the save succeeded";
    } else {
        EXPECT_FALSE(SaveAppIconById("org.example.bands", path.c_str()));
    }
    EXPECT_EQ(contents(path), "old icon");
    EXPECT_EQ(entries(directory_), std::set<std::string>{"icon.png"});
}

TEST_F(AppIcon, WriteThatFailsHalfwayKeepsTheOldFileAndLeavesNoTemporary) {
    const fs::path path = file("icon.png");
    writeText(path, "old icon");
    // A file size limit below the PNG's size makes the write stop partway, as a full disk does.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ kills the process that exceeds the limit; ignored, it lets the write fail
    // with an error that the library can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit is lowered, so it can be raised again without privilege. A PNG's
    // signature, header chunk and end chunk alone take 8 + 25 + 12 = 45 bytes, so no icon fits in
    // 40.
    limited.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved = SaveAppIconById("org.example.bands", path.c_str());
    // Restored before the checks, because the limit applies to every file this process writes,
    // test output included.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(contents(path), "old icon");
    EXPECT_EQ(entries(directory_), std::set<std::string>{"icon.png"});
}

// Whether this directory's file system makes unnamed files (O_TMPFILE).
bool hasUnnamedFiles(const fs::path& directory) {
    // O_TMPFILE takes the directory's path and creates a file without a name in it, which
    // disappears on close, so the probe leaves no entry. Any failure to open counts as no support.
    const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

TEST_F(AppIcon, WriterKilledAtAnyMomentLeavesTheWholeOldOrNewFileAndNoTemporary) {
    // The two contents the target alternates between, each saved once beforehand.
    const fs::path path = file("icon.png");
    ASSERT_TRUE(SaveAppIconById("org.example.bands", file("bands.png").c_str()));
    ASSERT_TRUE(SaveAppIconById("org.example.accessory", path.c_str()));
    // A truncated file, or a mixture of both icons, equals neither of these strings.
    const std::set<std::string> wholeFiles = {contents(file("bands.png")), contents(path)};
    fs::remove(file("bands.png"));
    const bool unnamed = hasUnnamedFiles(directory_);

    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    // Beyond a few writes' time, so that kills land at every step of one.
    std::uniform_int_distribution<int> momentMicroseconds(0, 3000);
    for (int round = 0; round < 40; ++round) {
        // Prints the seed with a failure, so that the same sequence of delays can be tried again.
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        const pid_t writer = fork();
        ASSERT_NE(writer, -1);
        if (writer == 0) {
            // The child never leaves this loop; only the signal ends it, so it cannot reach the
            // fixture's TearDown and delete the directory under the parent.
            for (int i = 0;; ++i) {
                SaveAppIconById(i % 2 == 0 ? "org.example.bands" : "org.example.accessory",
                                path.c_str());
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(momentMicroseconds(random)));
        ASSERT_EQ(kill(writer, SIGKILL), 0);
        int status = 0;
        // Once the writer is reaped nothing else changes the directory, so the checks below see
        // exactly the state it left.
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status));

        EXPECT_EQ(wholeFiles.count(contents(path)), 1u);
        if (!unnamed) {
            continue;  // a named temporary file stays where the killed writer left it
        }
        // Killed after naming its file, the writer leaves the name to the next write.
        ASSERT_TRUE(SaveAppIconById("org.example.bands", path.c_str()));
        // Checked only after one more complete save, since a kill may leave an extra name that
        // this save has to clear.
        EXPECT_EQ(entries(directory_), std::set<std::string>{"icon.png"});
    }
}

}  // namespace
