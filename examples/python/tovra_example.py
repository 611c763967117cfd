#!/usr/bin/env python3
"""A short host of libTovraAppKit through ctypes: lists the displays, writes and reads the
clipboard, and lists the running applications. The loader finds the library by its soname
(set LD_LIBRARY_PATH to pick another flavor, such as lib/tovra/virtual)."""
import ctypes
import json
import sys

DisplayId = ctypes.c_uint32


class Resolution(ctypes.Structure):
    _fields_ = [("width", ctypes.c_double), ("height", ctypes.c_double),
                ("refreshRate", ctypes.c_double)]


def load(soname="libTovraAppKit.so.1"):
    library = ctypes.CDLL(soname)
    signatures = {
        "GetMainDisplayID": ([], DisplayId),
        "GetAllDisplayModes": ([DisplayId], ctypes.c_void_p),
        "GetModesCount": ([ctypes.c_void_p], ctypes.c_int64),
        "ReleaseModes": ([ctypes.c_void_p], None),
        "GetDisplayResolution": ([DisplayId], Resolution),
        "SetClipboardText": ([ctypes.c_char_p], None),
        # Library-owned text: read as a pointer and copied at once, never freed.
        "GetClipboardText": ([], ctypes.c_char_p),
        "GetRunningAppsList": ([], ctypes.c_char_p),
    }
    for name, (arguments, result) in signatures.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = result
    return library


def list_displays(tovra):
    main = tovra.GetMainDisplayID()
    for display in range(1, 17):  # the interface lists no displays: probe a few identifiers
        modes = tovra.GetAllDisplayModes(display)
        if not modes:
            continue
        try:
            count = tovra.GetModesCount(modes)
        finally:
            tovra.ReleaseModes(modes)
        current = tovra.GetDisplayResolution(display)
        print(f"display {display}{' (main)' if display == main else ''}: "
              f"{current.width:.0f}x{current.height:.0f} @ {current.refreshRate:.2f} Hz, "
              f"{count} modes")


def exchange_text(tovra):
    written = "Hello from Python, 你好"
    tovra.SetClipboardText(written.encode("utf-8"))
    read = tovra.GetClipboardText()
    text = read.decode("utf-8") if read is not None else None
    print(f"clipboard: {text}")
    return text == written


def main():
    tovra = load()
    list_displays(tovra)
    exchanged = exchange_text(tovra)
    listed = tovra.GetRunningAppsList()
    for application in json.loads(listed.decode("utf-8")) if listed else []:
        print(f"application: {application['BundleId']} {application['Name']}")
    return 0 if exchanged else 1


if __name__ == "__main__":
    sys.exit(main())
