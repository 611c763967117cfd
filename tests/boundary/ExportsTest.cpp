// Both built libraries export exactly their interface by plain C names, each in its version node,
// under their sonames.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ExportTable.h"

namespace {

// Compares what the two built library files really export with what the sources promise. The
// output of nm becomes a map from symbol to version node, and the expected map comes from the
// export table for one library and from the control header's text for the other. Comparing whole
// maps catches a missing symbol, an extra one and a wrong node in one step. File names, links and
// sonames are checked separately through the file system and readelf.
constexpr char kLibraryNode[] = "TOVRAAPPKIT_1.0";
constexpr char kControlNode[] = "TOVRAVIRTUALDESKTOP_1.0";
constexpr char kPrivateNode[] = "TOVRAVIRTUALDESKTOP_PRIVATE";

// The command's exit status is not looked at. A tool that fails or is not installed shows up only
// as little or no output, which callers have to notice themselves.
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

// Each defined dynamic symbol with the version node it is defined in ("" when unversioned). The
// nodes themselves, which nm lists as absolute symbols, are left out.
std::map<std::string, std::string> definedExports(const std::string& library) {
    std::istringstream lines(
        commandOutput("nm -D --defined-only --with-symbol-versions " + library));
    std::map<std::string, std::string> exports;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, symbol;
        // A line without all three fields is skipped, and so are the version nodes, which have
        // type A.
        if (!(fields >> address >> type >> symbol) || type == "A") {
            continue;
        }
        // GetActiveApp@@TOVRAAPPKIT_1.0 splits at 12 into name and node. Without "@@" the whole
        // text is the name; a symbol with a single "@" keeps its suffix and so fails the
        // comparison.
        const std::size_t at = symbol.find("@@");
        exports[symbol.substr(0, at)] = at == std::string::npos ? "" : symbol.substr(at + 2);
    }
    return exports;
}

std::map<std::string, std::string> inNode(const std::set<std::string>& names,
                                          const std::string& node) {
    std::map<std::string, std::string> expected;
    for (const std::string& name : names) {
        expected[name] = node;
    }
    return expected;
}

std::set<std::string> builtFunctions() {
    std::set<std::string> names;
    for (const TovraExport& entry : kTovraExports) {
        // A row that is not built stays out of the expected names, so exporting it anyway makes
        // the comparison fail.
        if (entry.built) {
            names.insert(entry.name);
        }
    }
    return names;
}

// The functions that the control API's header declares.
std::set<std::string> declaredControlFunctions() {
    std::ifstream header(TOVRA_VIRTUAL_DESKTOP_HEADER);
    const std::string text{std::istreambuf_iterator<char>(header), {}};
    // Neither ";" nor "(" may come between the macro and the name, which keeps a match inside one
    // declaration. Group 1 is the function's name.
    const std::regex declaration(R"(TOVRA_VD_API[^;(]*\b(TovraVD_\w+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

void expectSonameAndFileNames(const std::filesystem::path& library, const std::string& stem) {
    EXPECT_EQ(library.filename(), stem + ".so.1.0.0");
    // read_symlink gives the link's own text, so the links must hold bare file names; it throws if
    // the path is not a link.
    EXPECT_EQ(std::filesystem::read_symlink(library.parent_path() / (stem + ".so.1")),
              stem + ".so.1.0.0");
    EXPECT_EQ(std::filesystem::read_symlink(library.parent_path() / (stem + ".so")),
              stem + ".so.1");
    const std::string dynamic = commandOutput("readelf -d " + library.string());
    EXPECT_NE(dynamic.find("Library soname: [" + stem + ".so.1]"), std::string::npos) << dynamic;
}

TEST(ExportTable, NamesThe33FunctionsOnce) {
    std::set<std::string> names;
    for (const TovraExport& entry : kTovraExports) {
        names.insert(entry.name);
    }
    EXPECT_EQ(kTovraExportCount, 33);
    // The set drops duplicates, so a name entered twice would leave 32 here while the row count
    // still said 33.
    EXPECT_EQ(names.size(), 33u);
}

TEST(Exports, LibraryDefinesExactlyTheBuiltFunctionsInItsVersionNode) {
    const auto exported = definedExports(TOVRA_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty()) << "nm read nothing from " << TOVRA_LIBRARY_PATH;
    EXPECT_EQ(exported, inNode(builtFunctions(), kLibraryNode));
}

TEST(Exports, VirtualDesktopDefinesItsControlApiAndOnlyAPrivateLinkBesides) {
    const std::set<std::string> declared = declaredControlFunctions();
    // Guards the pattern: if it stopped matching the header, the expected map would be nearly
    // empty and the comparison below would mislead.
    ASSERT_GT(declared.size(), 60u) << "the header's declarations were not read";
    auto expected = inNode(declared, kControlNode);
    // The mangled form of tovra::virtualdesktop::exported::virtualPlatform(). Renaming the
    // function or a namespace, or adding a parameter, changes this string.
    expected["_ZN5tovra14virtualdesktop8exported15virtualPlatformEv"] = kPrivateNode;
    EXPECT_EQ(definedExports(TOVRA_VIRTUAL_DESKTOP_PATH), expected);
}

TEST(Exports, BothLibrariesCarryTheirSonamesAndVersionedFileNames) {
    expectSonameAndFileNames(TOVRA_LIBRARY_PATH, "libTovraAppKit");
    expectSonameAndFileNames(TOVRA_VIRTUAL_DESKTOP_PATH, "libTovraVirtualDesktop");
}

}  // namespace
