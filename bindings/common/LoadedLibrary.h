#pragma once
// A library loaded by its soname the first time a call needs it, for the libraries that only a
// few calls use: linked into a desktop module, each would be loaded (and its symbols bound) on
// the first call of every process, however few processes ever reach the calls that need it.
#include <string>

namespace tovra::common {

class LoadedLibrary {
  public:
    // By soname, as the loader finds a linked library: never a path from the environment or the
    // working folder.
    explicit LoadedLibrary(const char* soname);
    // The library stays loaded for the rest of the process: the functions looked up in it stay
    // in use wherever they were handed out.
    ~LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Looks the function up; a missing one makes the library unusable, with the reason kept.
    template <typename Function>
    bool lookUp(const char* name, Function& function) {
        function = reinterpret_cast<Function>(address(name));
        return function != nullptr;
    }

    bool usable() const { return missing_.empty(); }
    // dlerror's words when the library or one of its functions could not be found.
    const std::string& missing() const { return missing_; }

  private:
    void* address(const char* name);

    void* handle_ = nullptr;
    std::string missing_;
};

// What every table of looked-up functions carries: why its library cannot be used (the loader's
// words), empty when it can.
struct FunctionTable {
    std::string missing;
    bool usable() const { return missing.empty(); }
};

// The table of a library's functions that fill looks up, made on the first call and kept, with
// the library, for the rest of the process. One library per table type: the type keys the table.
template <typename Table>
const Table& functionTable(const char* soname, void (*fill)(LoadedLibrary&, Table&)) {
    static LoadedLibrary library(soname);
    static const Table table = [&] {
        Table looked;
        fill(library, looked);
        looked.missing = library.missing();
        return looked;
    }();
    return table;
}

}  // namespace tovra::common
