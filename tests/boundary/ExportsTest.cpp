// The built library exports the built families' functions by their plain C names and nothing
// else, under its soname.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "ExportTable.h"

namespace {

std::string commandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return {};
    }
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        output.append(buffer.data(), read);
    }
    return output;
}

std::set<std::string> definedExports(const std::string& library) {
    std::istringstream lines(commandOutput("nm -D --defined-only " + library));
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) {
            names.insert(name);
        }
    }
    return names;
}

std::set<std::string> builtFunctions() {
    std::set<std::string> names;
    for (const TovraExport& entry : kTovraExports) {
        if (entry.built) {
            names.insert(entry.name);
        }
    }
    return names;
}

TEST(ExportTable, NamesThe33FunctionsOnce) {
    std::set<std::string> names;
    for (const TovraExport& entry : kTovraExports) {
        names.insert(entry.name);
    }
    EXPECT_EQ(kTovraExportCount, 33);
    EXPECT_EQ(names.size(), 33u);
}

TEST(Exports, LibraryDefinesExactlyTheBuiltFunctions) {
    const std::set<std::string> exported = definedExports(TOVRA_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty()) << "nm read nothing from " << TOVRA_LIBRARY_PATH;
    EXPECT_EQ(exported, builtFunctions());
}

TEST(Exports, LibraryCarriesItsSonameAndVersionedFileName) {
    const std::filesystem::path library(TOVRA_LIBRARY_PATH);
    EXPECT_EQ(library.filename(), "libTovraAppKit.so.1.0.0");
    EXPECT_EQ(std::filesystem::read_symlink(library.parent_path() / "libTovraAppKit.so.1"),
              "libTovraAppKit.so.1.0.0");
    EXPECT_EQ(std::filesystem::read_symlink(library.parent_path() / "libTovraAppKit.so"),
              "libTovraAppKit.so.1");
    const std::string dynamic = commandOutput("readelf -d " + library.string());
    EXPECT_NE(dynamic.find("Library soname: [libTovraAppKit.so.1]"), std::string::npos) << dynamic;
}

}  // namespace
