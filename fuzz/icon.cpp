// Saving an icon by bundle identifier and path: the file write is reached exactly when a running
// application with an icon has that identifier and both texts are UTF-8; the write is made to
// fail, so nothing touches the file system and success is never reported.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::fuzz;

namespace {

constexpr const char* kApplications = R"([
  {"name": "Editor", "bundle_id": "org.example.editor", "icon": {"size": [2, 2], "color": "#112233"}},
  {"name": "Viewer", "bundle_id": "org.example.viewer", "icon": null},
  {"name": "Bytes", "bundle_id_hex": "6f72672eff", "icon": {"size": [1, 1], "color": "#445566"}},
  {"name": "Editor 2", "bundle_id": "org.example.editor", "icon": null}
])";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TovraVD_SetLogEcho(false);
    check(TovraVD_SetApplications(kApplications), "the applications load");
    TovraVD_InjectFault("writeFileAtomically", TOVRA_VD_FAULT_NO_RESULT, 0, 0, -1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The identifier, a NUL, then the path.
    const std::string bytes = bytesOf(data, size);
    const std::size_t separator = bytes.find('\0');
    const std::string bundleId = bytes.substr(0, separator);
    const std::string path =
        separator == std::string::npos ? std::string() : asCString(bytes.substr(separator + 1));
    TovraVD_ClearLog();
    const int writes = TovraVD_FileWriteCount();
    const bool saved = SaveAppIconById(bundleId.c_str(), path.c_str());
    check(!saved, "a write that failed is not reported as saved");
    const bool reachesWrite = bundleId == "org.example.editor" && isUtf8(bundleId) && isUtf8(path);
    check(TovraVD_FileWriteCount() == writes + (reachesWrite ? 1 : 0),
          "the write is reached exactly for the first application of the identifier");
    check(TovraVD_OutstandingIconObjects() == 0, "every icon and bitmap is released");
    return 0;
}
