#include "AtomicFile.h"
#include "KdeWorkspace.h"

namespace tovra::kde {

std::optional<std::string> KdeWorkspace::jsonText(const nlohmann::json& value) {
    // The strict handler refuses text that is not UTF-8: the writer's error report.
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

bool KdeWorkspace::writeFileAtomically(const std::string& path, const platform::Bytes& bytes) {
    return common::writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace tovra::kde
