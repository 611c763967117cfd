#!/usr/bin/env bash
# Installs the build into a staging directory (DESTDIR) and uses it as a program outside the tree
# would: the C example built through pkg-config and through find_package, the Python example by
# soname, and the installed tovra. Each runs on the staged virtual flavor.
# The installed tovra also copies on an X server of its own (WITH_XSERVER), through the system's
# library, the X11 flavor, and the clipboard owner program installed beside it.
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
unset LD_LIBRARY_PATH  # what the programs find, they find through the package's paths

fail() {
    echo "staged install: $*" >&2
    exit 1
}
expect_output() {  # PROGRAM_OUTPUT TEXT
    grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}

for file in include/TovraAppKit/TovraAppKit.h include/TovraAppKit/TovraAppKitVersion.h \
    include/TovraAppKit/TovraVirtualDesktop.h share/man/man1/tovra.1 bin/tovra \
    share/bash-completion/completions/tovra \
    "$libdir/cmake/TovraAppKit/TovraAppKitConfigVersion.cmake"; do
    [[ -e "$staged/$file" ]] || fail "$file not installed"
done

pkg-config --atleast-version=1 --exact-version="$(pkg-config --modversion TovraAppKit)" \
    TovraAppKit || fail "pkg-config does not find TovraAppKit 1"
if pkg-config --atleast-version=2 TovraAppKit; then fail "pkg-config claims version 2"; fi

# pkg-config: the system's library links; the virtual desktop's links and runs by its rpath.
# shellcheck disable=SC2046
"$cc" -Werror -o "$work/pc-system" "$source/examples/c/tovra-example.c" \
    $(pkg-config --cflags --libs TovraAppKit)
# shellcheck disable=SC2046
"$cc" -Werror -o "$work/pc-virtual" "$source/examples/c/tovra-example.c" \
    $(pkg-config --cflags --libs TovraVirtualDesktop)
output=$("$work/pc-virtual") || fail "the pkg-config example failed: $output"
expect_output "$output" "display 1 (main): 2880x1800 @ 60.00 Hz"
expect_output "$output" "clipboard: Hello from a TovraAppKit host, 你好"
expect_output "$output" "TovraAppKit $(pkg-config --modversion TovraAppKit)"

# CMake: find_package by version, the imported targets, the rpath of TovraAppKit::VirtualDesktop.
cmake -S "$source/examples/c" -B "$work/cmake-example" -DCMAKE_PREFIX_PATH="$staged" \
    -DCMAKE_C_COMPILER="$cc" -DEXAMPLE_ON_VIRTUAL_DESKTOP=ON >"$work/cmake-example.log" ||
    fail "find_package failed: $(cat "$work/cmake-example.log")"
cmake --build "$work/cmake-example" >>"$work/cmake-example.log" ||
    fail "the CMake example did not build: $(cat "$work/cmake-example.log")"
output=$("$work/cmake-example/tovra-example") || fail "the CMake example failed: $output"
expect_output "$output" "screen 1: (1440, 0) 1920x1080"
cmake -S "$source/examples/c" -B "$work/cmake-system" -DCMAKE_PREFIX_PATH="$staged" \
    -DCMAKE_C_COMPILER="$cc" >"$work/cmake-system.log" && cmake --build "$work/cmake-system" \
    >>"$work/cmake-system.log" || fail "TovraAppKit::TovraAppKit: $(cat "$work/cmake-system.log")"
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

# By soname, as a Python host loads it, and the installed tovra, on the virtual flavor.
output=$(LD_LIBRARY_PATH="$staged/$libdir/tovra/virtual" "$python" \
    "$source/examples/python/tovra_example.py") || fail "the Python example failed: $output"
expect_output "$output" "clipboard: Hello from Python, 你好"
expect_output "$output" "display 2: 3840x2160 @ 60.00 Hz"
output=$(LD_LIBRARY_PATH="$staged/$libdir/tovra/virtual" "$staged/bin/tovra" --version)
expect_output "$output" "libTovraAppKit $(pkg-config --modversion TovraAppKit) ($staged/$libdir/tovra/virtual/"
output=$("$staged/bin/tovra" --version)  # by its rpath, the library of its own prefix
expect_output "$output" "libTovraAppKit $(pkg-config --modversion TovraAppKit) ($staged/$libdir/libTovraAppKit.so."
# X11: what the installed tovra copies is served by the installed owner program, after tovra has
# exited, to another X program.
output=$("$with_xserver" sh -c '"$1" clip set "copied on X" && xclip -o -selection clipboard' \
    copy "$staged/bin/tovra" 2>&1) || fail "a copy on X through the installed library failed: $output"
expect_output "$output" "copied on X"
echo "staged install: all programs built and ran"
