#!/usr/bin/env bash
# Installs the build into a staging directory (DESTDIR) and uses it as a program outside the tree
# would: the C example built through pkg-config and through find_package, the Python example by
# soname, and the installed tovra. Each runs on the staged library with TOVRA_DESKTOP=virtual,
# and the C example also on an X server of its own (WITH_XSERVER), where it must list the
# server's displays. The installed tovra also copies on that X server, through the X11 module
# and the clipboard owner program installed in the library's private folder.
#   StagedInstallTest.sh BUILD_DIR SOURCE_DIR WORK_DIR INSTALL_PREFIX LIBDIR C_COMPILER PYTHON
#                        WITH_XSERVER
set -euo pipefail
build=$1 source=$2 work=$3 prefix=$4 libdir=$5 cc=$6 python=$7 with_xserver=$8

rm -rf "$work"
mkdir -p "$work"
DESTDIR="$work/stage" cmake --install "$build" >"$work/install.log"
staged="$work/stage$prefix"
export PKG_CONFIG_PATH="$staged/$libdir/pkgconfig"
export TOVRA_VIRTUAL_DESKTOP= TOVRA_VIRTUAL_SESSION=
unset TOVRA_DESKTOP
unset LD_LIBRARY_PATH  # what the programs find, they find through the package's paths

fail() {
    echo "staged install: $*" >&2
    exit 1
}
expect_output() {  # PROGRAM_OUTPUT TEXT
    grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}

for file in include/TovraAppKit/TovraAppKit.h include/TovraAppKit/TovraAppKitVersion.h \
    include/TovraAppKit/TovraVirtualDesktop.h include/TovraAppKit/TovraDesktop.h \
    share/man/man1/tovra.1 bin/tovra "$libdir/libTovraDesktop.so.1" \
    "$libdir/libTovraVirtualDesktop.so.1" "$libdir/tovra/desktops/x11.so" \
    "$libdir/tovra/desktops/virtual.so" "$libdir/tovra/tovra-clipboard-owner" \
    share/bash-completion/completions/tovra \
    "$libdir/cmake/TovraAppKit/TovraAppKitConfigVersion.cmake"; do
    [[ -e "$staged/$file" ]] || fail "$file not installed"
done
[[ ! -e "$staged/$libdir/tovra-clipboard-owner" ]] || fail "the owner program is at the top of $libdir"

# One library for every desktop: it links no desktop library and exports exactly 33 functions.
needed=$(readelf -d "$staged/$libdir/libTovraAppKit.so.1" | grep NEEDED)
if grep -qE 'libxcb|libwayland|libsystemd|libX11' <<<"$needed"; then
    fail "libTovraAppKit links a desktop library: $needed"
fi
# The libraries of a few calls are loaded when first needed, so a module's first call does not
# pay for them; and a module has no RUNPATH whose folders the loader would search for each one.
for module in "$staged/$libdir"/tovra/desktops/*.so; do
    dynamic=$(readelf -d "$module")
    if grep -E 'NEEDED' <<<"$dynamic" |
        grep -qE 'libxcb-(xtest|keysyms|screensaver|res)|libpng|libz\.so|liburiparser'; then
        fail "$(basename "$module") links a library it loads on first use: $dynamic"
    fi
    if [[ $(basename "$module") != virtual.so ]] && grep -q RUNPATH <<<"$dynamic"; then
        fail "$(basename "$module") has a RUNPATH"
    fi
done
exports=$(nm -D --defined-only "$staged/$libdir/libTovraAppKit.so.1" | grep -c ' T ')
[[ $exports -eq 33 ]] || fail "libTovraAppKit exports $exports functions, not 33"

pkg-config --atleast-version=1 --exact-version="$(pkg-config --modversion TovraAppKit)" \
    TovraAppKit || fail "pkg-config does not find TovraAppKit 1"
if pkg-config --atleast-version=2 TovraAppKit; then fail "pkg-config claims version 2"; fi

# pkg-config: the library and its companion link; the program finds them by the staged path.
# shellcheck disable=SC2046
"$cc" -Werror -o "$work/pc-example" "$source/examples/c/tovra-example.c" \
    $(pkg-config --cflags --libs TovraAppKit TovraDesktop) -Wl,-rpath,"$staged/$libdir"
output=$(TOVRA_DESKTOP=virtual "$work/pc-example") || fail "the pkg-config example failed: $output"
expect_output "$output" "display 1 (main): 2880x1800 @ 60.00 Hz"
expect_output "$output" "clipboard: Hello from a TovraAppKit host, 你好"
expect_output "$output" "TovraAppKit $(pkg-config --modversion TovraAppKit)"

# The same program on an X server of its own lists that server's displays (RandR output ids).
output=$(TOVRA_DESKTOP= "$with_xserver" "$work/pc-example" 2>&1) ||
    fail "the pkg-config example on X failed: $output"
expect_output "$output" "desktop: x11"
expect_output "$output" " (main): 2048x1536"
# With no desktop at all it finds no display, and says so.
if output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u TOVRA_DESKTOP "$work/pc-example" 2>&1); then
    fail "the example succeeded without a desktop: $output"
fi
expect_output "$output" "no display found"

# CMake: find_package by version and the imported targets (found by the build's rpath).
cmake -S "$source/examples/c" -B "$work/cmake-example" -DCMAKE_PREFIX_PATH="$staged" \
    -DCMAKE_C_COMPILER="$cc" >"$work/cmake-example.log" ||
    fail "find_package failed: $(cat "$work/cmake-example.log")"
cmake --build "$work/cmake-example" >>"$work/cmake-example.log" ||
    fail "the CMake example did not build: $(cat "$work/cmake-example.log")"
output=$(TOVRA_DESKTOP=virtual "$work/cmake-example/tovra-example") ||
    fail "the CMake example failed: $output"
expect_output "$output" "screen 1: (1440, 0) 1920x1080"
mkdir -p "$work/major2"
cat >"$work/major2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(Major2 LANGUAGES NONE)
find_package(TovraAppKit 2 REQUIRED)
CMAKE
if cmake -S "$work/major2" -B "$work/major2/build" -DCMAKE_PREFIX_PATH="$staged" \
    >/dev/null 2>&1; then
    fail "find_package(TovraAppKit 2) accepted version 1"
fi

# By soname, as a Python host loads it, and the installed tovra, on the virtual desktop.
output=$(LD_LIBRARY_PATH="$staged/$libdir" TOVRA_DESKTOP=virtual "$python" \
    "$source/examples/python/tovra_example.py") || fail "the Python example failed: $output"
expect_output "$output" "clipboard: Hello from Python, 你好"
expect_output "$output" "display 2: 3840x2160 @ 60.00 Hz"
output=$("$staged/bin/tovra" --version)  # by its rpath, the library of its own prefix
expect_output "$output" "libTovraAppKit $(pkg-config --modversion TovraAppKit) ($staged/$libdir/libTovraAppKit.so."
# X11: what the installed tovra copies is served by the installed owner program, after tovra has
# exited, to another X program.
output=$(TOVRA_DESKTOP= "$with_xserver" sh -c '"$1" clip set "copied on X" && xclip -o -selection clipboard' \
    copy "$staged/bin/tovra" 2>&1) || fail "a copy on X through the installed library failed: $output"
expect_output "$output" "copied on X"
echo "staged install: all programs built and ran"
