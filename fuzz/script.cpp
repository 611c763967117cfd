// Scripts: UTF-8 source becomes one script of that source, run once and released; other bytes
// make no script.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TovraAppKit/TovraAppKit.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TovraVD_SetLogEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes = bytesOf(data, size);
    const std::string source = asCString(bytes);
    // Alternate the outcomes so that the error path runs too.
    TovraVD_SetScriptOutcome(size % 2 == 0 ? TOVRA_VD_SCRIPT_SUCCESS : TOVRA_VD_SCRIPT_RUN_ERROR,
                             nullptr);
    TovraVD_ClearInputRecords();
    TovraVD_ClearLog();
    const int before = TovraVD_ScriptCount();
    RunAppleScript(bytes.c_str());
    if (isUtf8(source)) {
        check(TovraVD_ScriptCount() == before + 1, "UTF-8 source makes one script");
        const int script = TovraVD_ScriptCount() - 1;
        check(source == TovraVD_ScriptSource(script), "the script has the source given");
        check(TovraVD_ScriptExecutions(script) == 1, "the script runs once");
        check(TovraVD_ScriptReleases(script) == 1, "the script is released once");
    } else {
        check(TovraVD_ScriptCount() == before, "source that is not UTF-8 makes no script");
    }
    check(TovraVD_OutstandingObjects() == 0, "every object is released");
    return 0;
}
