#!/usr/bin/env python3
"""A short host of libTovraAppKit through ctypes: lists the displays, writes and reads the
clipboard, and lists the running applications. The loader finds the library by its soname; it
serves the session's desktop (TOVRA_DESKTOP=virtual runs it on the simulated one)."""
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


def online_displays():
    """The online displays' identifiers, from the companion library libTovraDesktop."""
    desktop = ctypes.CDLL("libTovraDesktop.so.1")
    desktop.TovraDesktop_OnlineDisplays.argtypes = [ctypes.POINTER(ctypes.c_uint32), ctypes.c_uint32]
    desktop.TovraDesktop_OnlineDisplays.restype = ctypes.c_uint32
    count = desktop.TovraDesktop_OnlineDisplays(None, 0)
    ids = (ctypes.c_uint32 * max(count, 1))()
    count = min(desktop.TovraDesktop_OnlineDisplays(ids, count), count)
    return list(ids[:count])


def list_displays(tovra):
    main = tovra.GetMainDisplayID()
    displays = online_displays()
    for display in displays:
        modes = tovra.GetAllDisplayModes(display)
        count = 0
        if modes:
            try:
                count = tovra.GetModesCount(modes)
            finally:
                tovra.ReleaseModes(modes)
        current = tovra.GetDisplayResolution(display)
        print(f"display {display}{' (main)' if display == main else ''}: "
              f"{current.width:.0f}x{current.height:.0f} @ {current.refreshRate:.2f} Hz, "
              f"{count} modes")
    return len(displays)


def exchange_text(tovra):
    written = "Hello from Python, 你好"
    tovra.SetClipboardText(written.encode("utf-8"))
    read = tovra.GetClipboardText()
    text = read.decode("utf-8") if read is not None else None
    print(f"clipboard: {text}")
    return text == written


def main():
    tovra = load()
    if list_displays(tovra) == 0:
        print("tovra_example: no display found", file=sys.stderr)
        return 1
    exchanged = exchange_text(tovra)
    listed = tovra.GetRunningAppsList()
    for application in json.loads(listed.decode("utf-8")) if listed else []:
        print(f"application: {application['BundleId']} {application['Name']}")
    return 0 if exchanged else 1


if __name__ == "__main__":
    sys.exit(main())
