// The workspace of the virtual desktop: running applications from the scenario, their icons
// drawn as coloured bands, and every step of the icon pipeline open to faults under its own name.
#include "VirtualApplications.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "AtomicFile.h"
#include "Desktop.h"
#include "Png.h"
#include "ScenarioField.h"
#include "TovraAppKit/TovraVirtualDesktop.h"
#include "Utf8.h"

namespace tovra::virtualdesktop {

namespace {

using nlohmann::json;
using platform::Bytes;
using Member = Field<json>;

// Bounds icons from a scenario and image data alike, so an icon that loads also decodes. The
// largest one takes 4096 * 4096 * 4 = 67108864 bytes, which fits a 32-bit size_t.
constexpr std::uint32_t kLargestIconSide = 4096;

// The virtual desktop's image interchange format: a tag, width and height (little endian), then
// the RGBA pixels.
constexpr char kImageDataTag[4] = {'T', 'V', 'D', 'I'};
// 12 bytes: the tag at 0, the width at 4, the height at 8, the pixels from 12 on. The tag is an
// array of four characters without a terminator, so sizeof gives 4.
constexpr std::size_t kImageDataHeader = sizeof kImageDataTag + 8;

// Lowest byte first, whatever the host's byte order: 258 (0x102) becomes 02 01 00 00.
void appendLittleEndian(Bytes& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The caller must have four bytes at this address. Each is widened before the shift, because a
// byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t readLittleEndian(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The inverse of decodeImageData. An image of 2 by 1 pixels gives 12 + 8 = 20 bytes.
Bytes encodeImageData(const Pixels& pixels) {
    Bytes data(kImageDataTag, kImageDataTag + sizeof kImageDataTag);
    data.reserve(kImageDataHeader + pixels.rgba.size());
    appendLittleEndian(data, pixels.width);
    appendLittleEndian(data, pixels.height);
    data.insert(data.end(), pixels.rgba.begin(), pixels.rgba.end());
    return data;
}

// Decodes into pixels, whose storage is reused; false unless the data is one whole image of this
// format. The sides are bounded first, so that their product cannot overflow.
bool decodeImageData(const Bytes& data, Pixels& pixels) {
    // The length is tested first: the tag comparison and the two reads below need the 12 header
    // bytes, and the later subtraction would wrap around on shorter data.
    if (data.size() < kImageDataHeader ||
        !std::equal(kImageDataTag, kImageDataTag + sizeof kImageDataTag, data.begin())) {
        return false;
    }
    const std::uint32_t width = readLittleEndian(data.data() + 4);
    const std::uint32_t height = readLittleEndian(data.data() + 8);
    if (width == 0 || height == 0 || width > kLargestIconSide || height > kLargestIconSide ||
        data.size() - kImageDataHeader != std::size_t{width} * height * 4) {
        return false;
    }
    // pixels is touched only once the data has passed, so after a refusal the caller still has its
    // storage to keep.
    pixels.width = width;
    pixels.height = height;
    // assign writes into the existing capacity when that is large enough, which is the point of
    // passing in the spare storage.
    pixels.rgba.assign(data.begin() + kImageDataHeader, data.end());
    return true;
}

// Keeps the larger storage of the spare and this one.
void keepBitmapStorage(ApplicationsState& state, std::vector<std::uint8_t>&& storage) noexcept {
    // Compares capacity, not size, because an emptied vector still owns its memory. When the spare
    // is at least as large, the argument is not moved from and stays with the caller.
    if (storage.capacity() > state.spareBitmapStorage.capacity()) {
        state.spareBitmapStorage = std::move(storage);
    }
}

// The step's value is used directly as the index, so it must stay below kIconSteps.
bool stepYieldsNothing(const Desktop& d, TovraVDIconStep step) {
    return d.applications.stepYieldsNothing[static_cast<std::size_t>(step)];
}

// The library may hand back only applications of the current workspace.
const Application& checked(const Desktop& d, const platform::Application* handle,
                           const char* where) {
    const auto* application = static_cast<const Application*>(handle);
    const auto& running = d.applications.running;
    // std::less orders unrelated pointers consistently, which the built-in < does not promise; the
    // handle may point anywhere.
    const std::less<const Application*> before;
    // Accepts an address from the first element up to, but not including, the end of the vector.
    // The handle is only compared here, not read, so a stale one outside that range is refused
    // without being followed.
    if (application == nullptr || running.empty() || before(application, running.data()) ||
        !before(application, running.data() + running.size())) {
        throw std::invalid_argument(std::string(where) + " of an application not running");
    }
    return *application;
}

// Erasing the entry destroys the object through its unique_ptr. The address serves only as a key,
// so null, an unknown pointer or a second release is counted and not followed.
template <typename Object>
void releaseLive(std::unordered_map<const void*, std::unique_ptr<Object>>& live, int& strays,
                 const void* object) {
    if (live.erase(object) == 0) {
        ++strays;
    }
}

// ---- Scenario ----

std::string hexOf(const std::string& bytes) {
    std::string hex;
    // unsigned char matters: a negative char would be widened with its sign and print as ffffffc3
    // instead of c3.
    for (unsigned char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Hexadecimal digits and nothing else: no sign, no spaces, no "0x".
std::optional<std::uint32_t> hexNumber(std::string_view digits) {
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    // from_chars stops at the first foreign character, so "1g" fails on stop != end, and a value
    // above 32 bits fails on error. isxdigit comes last, when the characters have already been
    // parsed as digits.
    if (digits.empty() || error != std::errc{} || stop != end ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    return value;
}

// The inverse of hexOf: "c3a9" gives the two bytes C3 A9. An empty string gives empty text, which
// differs from no text. key is used only in the error messages.
std::string bytesOfHex(const std::string& hex, const std::string& key) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument(key + " must have two hex digits per byte");
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::optional<std::uint32_t> byte = hexNumber(hex.substr(i, 2));
        if (!byte) {
            throw std::invalid_argument(key + ": '" + hex.substr(i, 2) + "' is not a hex byte");
        }
        // Two digits give at most 255, so the cast to a char drops nothing.
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

// Text members come as "<key>" (a JSON string; null or absent: none) or, for bytes that are not
// UTF-8, as "<key>_hex".
std::optional<std::string> parseText(const Member& value, const std::string& key) {
    const std::string hexKey = key + "_hex";
    // The hex form wins when both members are present. Unlike the plain one it may not be null:
    // text() then fails.
    if (value.has(hexKey)) {
        return bytesOfHex(value.at(hexKey).text(), value.at(hexKey).path());
    }
    if (!value.has(key) || value.at(key).json().is_null()) {
        return std::nullopt;
    }
    return value.at(key).text();
}

// Writes what parseText reads back: no member for no text, and the hex form for bytes that a JSON
// string cannot carry, on which dump() would throw.
void describeText(json& into, const std::string& key, const std::optional<std::string>& text) {
    if (!text) {
        return;
    }
    if (platform::isValidUtf8(*text)) {
        into[key] = *text;
    } else {
        into[key + "_hex"] = hexOf(*text);
    }
}

std::uint32_t parseColor(const Member& value) {
    const std::string text = value.text();
    // The lengths count the '#'. Testing them first also makes sure that text[0] exists.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        throw std::invalid_argument("colour '" + text + "' must be #RRGGBB or #RRGGBBAA");
    }
    const std::optional<std::uint32_t> color = hexNumber(std::string_view(text).substr(1));
    if (!color) {
        throw std::invalid_argument("colour '" + text + "' is not hexadecimal");
    }
    // Six digits get a full alpha: #FF8000 is read as 0x00FF8000 and becomes 0xFF8000FF.
    return text.size() == 7 ? *color << 8 | 0xFF : *color;
}

std::string describeColor(std::uint32_t color) {
    // Room for '#', eight digits and the terminator. Alpha is written even when the scenario left
    // it out, so #FF8000 comes back as #FF8000FF.
    char text[10];
    std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(color));
    return text;
}

// Takes the bands from "colors" or, when that is absent, a single one from "color", which is then
// required.
IconPicture parseIcon(const Member& value) {
    IconPicture picture;
    const Member size = value.at("size");
    const std::vector<Member> sides = size.elements();
    if (sides.size() != 2) {
        size.fail("must be [width, height]");
    }
    picture.width = sides[0].integer<std::uint32_t>();
    picture.height = sides[1].integer<std::uint32_t>();
    if (picture.width == 0 || picture.height == 0 || picture.width > kLargestIconSide ||
        picture.height > kLargestIconSide) {
        size.fail("icon sides must be 1 to " + std::to_string(kLargestIconSide));
    }
    if (value.has("colors")) {
        for (const Member& color : value.elements("colors")) {
            picture.colors.push_back(parseColor(color));
        }
    } else {
        picture.colors.push_back(parseColor(value.at("color")));
    }
    // drawIcon gives each row one band, so with more colours than rows some would not appear. With
    // none, it would index an empty list; "colors": [] is caught here.
    if (picture.colors.empty() || picture.colors.size() > picture.height) {
        value.fail("an icon needs 1 to height colours");
    }
    return picture;
}

json describeIcon(const IconPicture& picture) {
    json colors = json::array();
    for (std::uint32_t color : picture.colors) {
        colors.push_back(describeColor(color));
    }
    // nlohmann::json turns the outer list of name and value pairs into an object and the inner
    // pair of numbers into an array. A single colour is written as a list of one.
    return {{"size", {picture.width, picture.height}}, {"colors", colors}};
}

Application parseApplication(const Member& value) {
    Application application;
    application.name = parseText(value, "name");
    application.bundleId = parseText(value, "bundle_id");
    // The constant also fixes the type that the member is checked against. The number itself is
    // not compared with known policies.
    application.policy = value.get("policy", platform::kRegularActivationPolicy);
    if (value.has("icon") && !value.at("icon").json().is_null()) {
        application.icon = parseIcon(value.at("icon"));
        // icon and iconPixels are set together; copyIcon tests only icon, and imageData then
        // follows the pixels without a test.
        application.iconPixels = std::make_shared<const Pixels>(drawIcon(*application.icon));
    }
    return application;
}

}  // namespace

// Needs at least one colour, which parseIcon ensures for icons from a scenario.
Pixels drawIcon(const IconPicture& picture) {
    Pixels pixels{picture.width, picture.height, {}};
    pixels.rgba.reserve(static_cast<std::size_t>(picture.width) * picture.height * 4);
    const std::size_t bands = picture.colors.size();
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Spreads the rows over the bands by integer division: with 5 rows and 2 colours, rows 0
        // to 2 get the first and rows 3 and 4 the second. y is below height, so the index stays
        // below bands.
        const std::uint32_t color = picture.colors[y * bands / picture.height];
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // From the top byte down, so that 0xRRGGBBAA lands in memory as R, G, B, A.
            for (int shift = 24; shift >= 0; shift -= 8) {
                pixels.rgba.push_back(static_cast<std::uint8_t>(color >> shift));
            }
        }
    }
    return pixels;
}

void loadApplicationList(ApplicationsState& state, const json& applications) {
    // Built aside and moved in at the end, so an error in any application leaves the old list as
    // it was. After the move, handles into the old vector no longer belong to the running
    // applications.
    std::vector<Application> running;
    int frontmost = -1;
    for (const Member& value : Member(applications, "applications").elements()) {
        if (value.get("frontmost", false)) {
            if (frontmost >= 0) {
                value.at("frontmost").fail("two frontmost applications");
            }
            // The application is appended below, so the present size is the index it will have.
            frontmost = static_cast<int>(running.size());
        }
        running.push_back(parseApplication(value));
    }
    state.running = std::move(running);
    state.frontmost = frontmost;
}

void loadApplications(ApplicationsState& state, const json& scenario) {
    // Also clears switches, counters and icons and bitmaps still alive, which loadApplicationList
    // alone keeps. If the section then fails to parse, the state stays at these defaults.
    state = ApplicationsState{};
    if (scenario.contains("applications")) {
        loadApplicationList(state, scenario["applications"]);
    }
}

// Writes the section in the form that loadApplications reads; switches and records are left out.
// "frontmost" appears only on the application in front, as its absence reads as false.
void describeApplications(const ApplicationsState& state, json& scenario) {
    json applications = json::array();
    for (std::size_t i = 0; i < state.running.size(); ++i) {
        const Application& application = state.running[i];
        json described = json::object();
        describeText(described, "name", application.name);
        describeText(described, "bundle_id", application.bundleId);
        described["policy"] = application.policy;
        if (static_cast<int>(i) == state.frontmost) {
            described["frontmost"] = true;
        }
        described["icon"] = application.icon ? describeIcon(*application.icon) : json(nullptr);
        applications.push_back(std::move(described));
    }
    scenario["applications"] = std::move(applications);
}

// ---- The workspace ----

const platform::Application* VirtualWorkspace::frontmostApplication() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The fault check stands first, so the call is entered there even when no application is in
    // front.
    if (d.faults.enter("frontmostApplication").noResult() || d.applications.frontmost < 0) {
        return nullptr;
    }
    // Points into the running vector, so the handle holds only until the list is replaced.
    return &d.applications.running[static_cast<std::size_t>(d.applications.frontmost)];
}

std::vector<const platform::Application*> VirtualWorkspace::runningApplications() {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    std::vector<const platform::Application*> running;
    if (d.faults.enter("runningApplications").noResult()) {
        return running;
    }
    running.reserve(d.applications.running.size());
    for (const Application& application : d.applications.running) {
        running.push_back(&application);
    }
    return running;
}

std::optional<std::string> VirtualWorkspace::localizedName(
    const platform::Application* application) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The handle is checked before the fault, so a wrong one throws even where a fault would have
    // hidden the name.
    const Application& checkedApplication = checked(d, application, "localizedName");
    if (d.faults.enter("localizedName").noResult()) {
        return std::nullopt;
    }
    return checkedApplication.name;
}

std::optional<std::string> VirtualWorkspace::bundleIdentifier(
    const platform::Application* application) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const Application& checkedApplication = checked(d, application, "bundleIdentifier");
    if (d.faults.enter("bundleIdentifier").noResult()) {
        return std::nullopt;
    }
    return checkedApplication.bundleId;
}

int VirtualWorkspace::activationPolicy(const platform::Application* application) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const Application& checkedApplication = checked(d, application, "activationPolicy");
    const FaultOutcome outcome = d.faults.enter("activationPolicy");
    // A status from a fault replaces the policy; without one, the scenario's value is returned.
    return outcome.hasStatus() ? outcome.status : checkedApplication.policy;
}

platform::Image* VirtualWorkspace::copyIcon(const platform::Application* application) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    const Application& checkedApplication = checked(d, application, "copyIcon");
    // Null has three causes: a fault, the switch for this step, or an application without an icon.
    if (d.faults.enter("copyIcon").noResult() || stepYieldsNothing(d, TOVRA_VD_ICON_STEP_ICON) ||
        !checkedApplication.icon) {
        return nullptr;
    }
    auto image = std::make_unique<Image>(Image{{}, checkedApplication.iconPixels});
    // The raw pointer is taken before the unique_ptr moves into the map, which owns the image
    // until releaseImage. The pixels are shared, so a copy costs no pixel data.
    Image* copy = image.get();
    d.applications.liveImages.emplace(copy, std::move(image));
    return copy;
}

void VirtualWorkspace::releaseImage(platform::Image* image) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The outcome is ignored: a release cannot report failure, so it goes ahead regardless.
    d.faults.enter("releaseImage");
    releaseLive(d.applications.liveImages, d.applications.strayReleases, image);
}

std::optional<Bytes> VirtualWorkspace::imageData(const platform::Image* image) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // The map is asked before the cast is followed, so a released or foreign image throws instead
    // of being read.
    if (image == nullptr || !d.applications.liveImages.contains(image)) {
        throw std::invalid_argument("imageData of an icon not copied");
    }
    if (d.faults.enter("imageData").noResult() ||
        stepYieldsNothing(d, TOVRA_VD_ICON_STEP_IMAGE_DATA)) {
        return std::nullopt;
    }
    return encodeImageData(*static_cast<const Image*>(image)->pixels);
}

platform::Bitmap* VirtualWorkspace::createBitmap(const Bytes& data) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("createBitmap").noResult() ||
        stepYieldsNothing(d, TOVRA_VD_ICON_STEP_BITMAP)) {
        return nullptr;
    }
    ApplicationsState& state = d.applications;
    // Borrows the spare storage for decoding. On a refusal it goes back below; on success it
    // leaves with the bitmap and returns in releaseBitmap.
    Pixels pixels{0, 0, std::move(state.spareBitmapStorage)};
    state.spareBitmapStorage.clear();
    if (!decodeImageData(data, pixels)) {
        keepBitmapStorage(state, std::move(pixels.rgba));
        return nullptr;
    }
    auto bitmap = std::make_unique<Bitmap>(Bitmap{{}, std::move(pixels)});
    Bitmap* created = bitmap.get();
    d.applications.liveBitmaps.emplace(created, std::move(bitmap));
    return created;
}

void VirtualWorkspace::releaseBitmap(platform::Bitmap* bitmap) noexcept {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    d.faults.enter("releaseBitmap");
    ApplicationsState& state = d.applications;
    const auto released = state.liveBitmaps.find(bitmap);
    if (released == state.liveBitmaps.end()) {
        ++state.strayReleases;
        return;
    }
    // The storage must be rescued before the erase, which destroys the bitmap and its pixels. This
    // is why releaseLive is not used here.
    keepBitmapStorage(state, std::move(released->second->pixels.rgba));
    state.liveBitmaps.erase(released);
}

std::optional<Bytes> VirtualWorkspace::pngData(const platform::Bitmap* bitmap) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // Same rule as in imageData: only a bitmap that is still in the map may be read.
    if (bitmap == nullptr || !d.applications.liveBitmaps.contains(bitmap)) {
        throw std::invalid_argument("pngData of a bitmap not created");
    }
    if (d.faults.enter("pngData").noResult() || stepYieldsNothing(d, TOVRA_VD_ICON_STEP_PNG)) {
        return std::nullopt;
    }
    const Pixels& pixels = static_cast<const Bitmap*>(bitmap)->pixels;
    return common::encodePng(pixels.width, pixels.height, pixels.rgba.data());
}

std::optional<std::string> VirtualWorkspace::jsonText(const json& value) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    if (d.faults.enter("jsonText").noResult() || d.applications.jsonWriterFails) {
        return std::nullopt;
    }
    // The strict handler refuses text that is not UTF-8 (type_error 316): that is the writer's
    // error report, not an exception for the library.
    try {
        return value.dump();
    } catch (const json::type_error&) {
        return std::nullopt;
    }
}

bool VirtualWorkspace::writeFileAtomically(const std::string& path, const Bytes& bytes) {
    const DesktopLock desktopLock;
    Desktop& d = desktop();
    // Counted before the fault check, so an attempt that a fault stops is in the number too.
    ++d.applications.fileWrites;
    if (d.faults.enter("writeFileAtomically").noResult()) {
        return false;
    }
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::virtualdesktop
