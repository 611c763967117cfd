# The macOS build check: a stand-in used only to check on Linux that the macOS flavor compiles
# (warnings as errors) and links into a Mach-O x86-64 dylib with the library's identity. It pairs
# Debian's clang 14, ld64.lld 14 and libc++ 14 headers with what lives next to this file:
#   sdk/usr/include     our small Darwin C-library headers (only what the build uses)
#   sdk/System/...      our declarations of the framework classes and functions the binding calls
#   sdk/**/*.tbd        link stubs (TAPI v4) that list exactly the symbols the library uses
#   libcxx/__config_site  Debian's copy without _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS,
#                       so that libc++'s availability checks for macOS 14.5 are on
# The dylib it makes is a check, not a release: a release is built on a Mac with the real SDK,
# where none of this is used.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 23.5)  # the Darwin release of macOS 14.5
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOVRA_MACOS_CHECK ON)

set(_tovra_check ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_C_COMPILER /usr/bin/clang-14)
set(CMAKE_CXX_COMPILER /usr/bin/clang++-14)
set(CMAKE_OBJCXX_COMPILER /usr/bin/clang++-14)
foreach(lang C CXX OBJCXX)
    set(CMAKE_${lang}_COMPILER_TARGET x86_64-apple-macos14.5)
endforeach()
set(CMAKE_AR /usr/bin/llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-14 CACHE FILEPATH "")
set(CMAKE_INSTALL_NAME_TOOL /usr/bin/llvm-install-name-tool-14 CACHE FILEPATH "")

set(CMAKE_OSX_SYSROOT ${_tovra_check}/sdk)
set(CMAKE_OSX_DEPLOYMENT_TARGET 14.5)
set(CMAKE_OSX_ARCHITECTURES x86_64)

# libc++'s headers from Debian, with our __config_site found first. Debian's clang defaults to
# libstdc++ whatever the target, so libc++ is named.
set(_tovra_libcxx "-stdlib=libc++ -nostdinc++ -isystem ${_tovra_check}/libcxx -isystem /usr/lib/llvm-14/include/c++/v1")
set(CMAKE_CXX_FLAGS_INIT "${_tovra_libcxx}")
set(CMAKE_OBJCXX_FLAGS_INIT "${_tovra_libcxx} -fobjc-runtime=macosx-14.5")
foreach(kind EXE SHARED MODULE)
    # The compile flags reach the link line too, where the include options mean nothing.
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -Qunused-arguments")
endforeach()

# Nothing is searched on the Linux host but the programs that run here.
set(CMAKE_FIND_ROOT_PATH ${_tovra_check}/sdk)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# nlohmann/json is header-only and platform-neutral: Debian's headers, seen on their own.
set(nlohmann_json_DIR ${_tovra_check}/packages/nlohmann_json)
