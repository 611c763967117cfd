// The scenario loader: a scenario that loads describes itself as a scenario that loads back to
// the same description; one that does not load says why and leaves the desktop as it was.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "TovraAppKit/TovraVirtualDesktop.h"

using namespace tovra::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TovraVD_SetLogEcho(false);
    check(TovraVD_LoadScenario(R"({"displays": [{"id": 1}]})"), "the start loads");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = asCString(bytesOf(data, size));
    const std::string before = TovraVD_DescribeDesktop();
    if (!TovraVD_LoadScenario(text.c_str())) {
        check(*TovraVD_LastError() != '\0', "a refusal says why");
        check(before == TovraVD_DescribeDesktop(), "a refused scenario changes nothing");
        return 0;
    }
    const std::string described = TovraVD_DescribeDesktop();
    check(TovraVD_LoadScenario(described.c_str()), "a description loads");
    check(described == TovraVD_DescribeDesktop(), "a description loads back as itself");
    return 0;
}
