"""Typed wrappers of libTovraAppKit's 33 functions, through ctypes.

Every method of `Library` calls the C function of the same name (in snake case) and gives its
answer as Python values: texts as `str`, lists as `list`, records as frozen dataclasses. Texts
the library owns are copied at once and never freed; arrays it allocates for the host are freed
with the C library's free(), and mode lists are released with ReleaseModes, as the header says.
Failures are answered as the header tells them: `None`, `False`, `0` or an empty list.

The companion library's wrappers (libTovraDesktop: which desktop serves, its displays with
names and frames) are the module `tovra.desktop` beside this one.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import enum
import json
from dataclasses import dataclass, field
from typing import Any, Dict, Iterator, List, Optional, Sequence

__all__ = [
    "Application",
    "DisplaySize",
    "KeyType",
    "Library",
    "ModeList",
    "Resolution",
    "ResolutionEntry",
    "ScreenRect",
    "SONAME",
]

SONAME = "libTovraAppKit.so.1"

DisplayId = ctypes.c_uint32


class _Resolution(ctypes.Structure):
    _fields_ = [("width", ctypes.c_double), ("height", ctypes.c_double),
                ("refreshRate", ctypes.c_double)]


class _DisplaySize(ctypes.Structure):
    _fields_ = [("width", ctypes.c_double), ("height", ctypes.c_double)]


class _ResolutionEntry(ctypes.Structure):
    _fields_ = [("width", ctypes.c_double), ("height", ctypes.c_double),
                ("refreshRate", ctypes.c_double), ("extraFloat", ctypes.c_float)]


class _ScreenRect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("width", ctypes.c_double),
                ("height", ctypes.c_double)]


@dataclass(frozen=True)
class Resolution:
    width: float
    height: float
    refresh_rate: float

    def _c(self) -> _Resolution:
        return _Resolution(self.width, self.height, self.refresh_rate)


@dataclass(frozen=True)
class DisplaySize:
    width: float
    height: float


@dataclass(frozen=True)
class ResolutionEntry:
    """An entry of a display's private mode table."""
    width: float
    height: float
    refresh_rate: float
    extra: float


@dataclass(frozen=True)
class ScreenRect:
    """A screen's frame in the desktop's coordinates, in points."""
    x: float
    y: float
    width: float
    height: float


@dataclass(frozen=True)
class Application:
    """An application of the library's JSON texts; `fields` holds all of its members."""
    bundle_id: str
    name: str
    fields: Dict[str, Any] = field(default_factory=dict, compare=False)

    @classmethod
    def _from_json(cls, members: Dict[str, Any]) -> "Application":
        return cls(str(members.get("BundleId", "")), str(members.get("Name", "")), dict(members))


class KeyType(enum.IntEnum):
    """The special keys of SendSpecialKey (TOVRA_KEYTYPE_*)."""
    SOUND_UP = 0
    SOUND_DOWN = 1
    BRIGHTNESS_UP = 2
    BRIGHTNESS_DOWN = 3
    CAPS_LOCK = 4
    HELP = 5
    POWER = 6
    MUTE = 7
    UP_ARROW = 8
    DOWN_ARROW = 9
    NUM_LOCK = 10
    CONTRAST_UP = 11
    CONTRAST_DOWN = 12
    LAUNCH_PANEL = 13
    EJECT = 14
    VIDMIRROR = 15
    PLAY = 16
    NEXT = 17
    PREVIOUS = 18
    FAST = 19
    REWIND = 20
    ILLUMINATION_UP = 21
    ILLUMINATION_DOWN = 22
    ILLUMINATION_TOGGLE = 23


_p = ctypes.c_void_p
_text = ctypes.c_char_p
# Every exported function: (arguments, result). Library-owned texts come back as plain pointers
# (c_void_p), so that ctypes converts nothing behind our back and we copy them at once.
SIGNATURES: Dict[str, tuple] = {
    "SendSpecialKey": ([ctypes.c_int, ctypes.c_bool], None),
    "RunAppleScript": ([_text], None),
    "GetDisplayCurResolutionNew": ([DisplayId], _ResolutionEntry),
    "GetMaxSupportedResolution": ([DisplayId], _DisplaySize),
    "GetDisplayAllResolutionsNew": ([DisplayId, ctypes.POINTER(ctypes.c_int)],
                                    ctypes.POINTER(_ResolutionEntry)),
    "SetDisplayResolutionNew": ([DisplayId, _Resolution], ctypes.c_bool),
    "Clipboard_Init": ([], None),
    "Clipboard_HasChanged": ([], ctypes.c_bool),
    "Clipboard_GetText": ([], _p),
    "Clipboard_GetFiles": ([], ctypes.POINTER(_p)),
    "GetActiveApp": ([], _p),
    "GetRunningAppsList": ([], _p),
    "SaveAppIconById": ([_text, _text], ctypes.c_bool),
    "Standby": ([], ctypes.c_int),
    "GetSystemHoldTime": ([], ctypes.c_int),
    "GetMainDisplayID": ([], DisplayId),
    "GetDisplayResolution": ([DisplayId], _Resolution),
    "GetAllDisplayModes": ([DisplayId], _p),
    "GetModesCount": ([_p], ctypes.c_int64),
    "GetDisplayResolutionFromMode": ([_p, ctypes.c_int], _Resolution),
    "ReleaseModes": ([_p], None),
    "SetDisplayResolution": ([DisplayId, _Resolution], ctypes.c_int),
    "SetDisplayResolutionEx": ([DisplayId, _Resolution], ctypes.c_bool),
    "SetDisplayMirrorOfDisplay": ([DisplayId, DisplayId], None),
    "SetDisplayModeType": ([ctypes.c_int], ctypes.c_bool),
    "GetDisplayRotation": ([DisplayId], ctypes.c_int),
    "SetDisplayRotation": ([DisplayId, ctypes.c_int], ctypes.c_bool),
    "GetScreenRects": ([ctypes.POINTER(ctypes.POINTER(_ScreenRect))], ctypes.c_int),
    "GetClipboardFiles": ([], _p),
    "SetClipboardFiles": ([ctypes.POINTER(_text), ctypes.c_int], None),
    "GetClipboardText": ([], _p),
    "SetClipboardText": ([_text], None),
    "ClearClipboard": ([], None),
}

_libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6")
_libc.free.argtypes = [_p]
_libc.free.restype = None


def _utf8(text: str, what: str) -> bytes:
    """The text as the library takes it; a NUL would cut it short without a word."""
    if "\0" in text:
        raise ValueError(f"{what} holds a NUL character, which the library's text cannot carry")
    return text.encode("utf-8")


def _copied(pointer: Optional[int]) -> Optional[str]:
    """A library-owned text, copied before the next call can replace it."""
    if not pointer:
        return None
    return ctypes.string_at(pointer).decode("utf-8")


def _resolution(c: _Resolution) -> Resolution:
    return Resolution(c.width, c.height, c.refreshRate)


class ModeList:
    """A display's mode list (GetAllDisplayModes), released with ReleaseModes once: by
    `release()`, at the end of a `with` block, or when collected."""

    def __init__(self, library: "Library", handle: int) -> None:
        self._library = library
        self._handle: Optional[int] = handle

    def __enter__(self) -> "ModeList":
        return self

    def __exit__(self, *exception: object) -> None:
        self.release()

    def __del__(self) -> None:
        self.release()

    def _live(self) -> int:
        if self._handle is None:
            raise ValueError("the mode list was released")
        return self._handle

    def count(self) -> int:
        return int(self._library._c.GetModesCount(self._live()))

    def resolution(self, index: int) -> Resolution:
        return _resolution(self._library._c.GetDisplayResolutionFromMode(self._live(), index))

    def __len__(self) -> int:
        return self.count()

    def __iter__(self) -> Iterator[Resolution]:
        return (self.resolution(i) for i in range(self.count()))

    def release(self) -> None:
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._library._c.ReleaseModes(handle)


class Library:
    """libTovraAppKit, loaded by its soname (as every host does) or from a path."""

    def __init__(self, path: str = SONAME) -> None:
        self._c = ctypes.CDLL(path)
        for name, (arguments, result) in SIGNATURES.items():
            function = getattr(self._c, name)
            function.argtypes = arguments
            function.restype = result

    # ---- special keys, scripts, sleep, idle time

    def send_special_key(self, key: int, key_down: bool) -> None:
        self._c.SendSpecialKey(int(key), key_down)

    def run_apple_script(self, source: str) -> None:
        self._c.RunAppleScript(_utf8(source, "the script"))

    def standby(self) -> int:
        """0 when the request to sleep went out, else the status."""
        return int(self._c.Standby())

    def get_system_hold_time(self) -> int:
        """Seconds since the last user input (0 when unknown)."""
        return int(self._c.GetSystemHoldTime())

    # ---- displays

    def get_main_display_id(self) -> int:
        return int(self._c.GetMainDisplayID())

    def get_display_resolution(self, display: int) -> Resolution:
        return _resolution(self._c.GetDisplayResolution(display))

    def get_max_supported_resolution(self, display: int) -> DisplaySize:
        size = self._c.GetMaxSupportedResolution(display)
        return DisplaySize(size.width, size.height)

    def get_all_display_modes(self, display: int) -> Optional[ModeList]:
        """The display's mode list, to release (a `with` block does); None for no display."""
        handle = self._c.GetAllDisplayModes(display)
        return ModeList(self, handle) if handle else None

    def get_modes_count(self, modes: Optional[ModeList]) -> int:
        return modes.count() if modes is not None else 0

    def get_display_resolution_from_mode(self, modes: Optional[ModeList],
                                         index: int) -> Resolution:
        if modes is None:
            return Resolution(0.0, 0.0, 0.0)
        return modes.resolution(index)

    def release_modes(self, modes: Optional[ModeList]) -> None:
        if modes is not None:
            modes.release()

    def display_modes(self, display: int) -> Optional[List[Resolution]]:
        """The display's modes as a list, the mode list released at once."""
        modes = self.get_all_display_modes(display)
        if modes is None:
            return None
        with modes:
            return list(modes)

    def set_display_resolution(self, display: int, request: Resolution) -> bool:
        return self._c.SetDisplayResolution(display, request._c()) == 1

    def set_display_resolution_ex(self, display: int, request: Resolution) -> bool:
        return bool(self._c.SetDisplayResolutionEx(display, request._c()))

    def get_display_cur_resolution_new(self, display: int) -> ResolutionEntry:
        entry = self._c.GetDisplayCurResolutionNew(display)
        return ResolutionEntry(entry.width, entry.height, entry.refreshRate, entry.extraFloat)

    def get_display_all_resolutions_new(self, display: int) -> List[ResolutionEntry]:
        """The display's private mode table; the array the library allocated is freed."""
        count = ctypes.c_int(0)
        array = self._c.GetDisplayAllResolutionsNew(display, ctypes.byref(count))
        try:
            return [ResolutionEntry(e.width, e.height, e.refreshRate, e.extraFloat)
                    for e in (array[i] for i in range(count.value))]
        finally:
            _libc.free(ctypes.cast(array, _p))

    def set_display_resolution_new(self, display: int, request: Resolution) -> bool:
        return bool(self._c.SetDisplayResolutionNew(display, request._c()))

    def set_display_mirror_of_display(self, display: int, master: int) -> None:
        """master 0: the display stops mirroring."""
        self._c.SetDisplayMirrorOfDisplay(display, master)

    def set_display_mode_type(self, mode_type: int) -> bool:
        """0: every secondary display mirrors the main one; 1: they extend the desktop."""
        return bool(self._c.SetDisplayModeType(mode_type))

    def get_display_rotation(self, display: int) -> int:
        return int(self._c.GetDisplayRotation(display))

    def set_display_rotation(self, display: int, degrees: int) -> bool:
        """Waits up to 10 seconds for the display to show the rotation."""
        return bool(self._c.SetDisplayRotation(display, degrees))

    def get_screen_rects(self) -> List[ScreenRect]:
        """The screens' frames; the array the library allocated is freed."""
        array = ctypes.POINTER(_ScreenRect)()
        count = self._c.GetScreenRects(ctypes.byref(array))
        try:
            return [ScreenRect(r.x, r.y, r.width, r.height)
                    for r in (array[i] for i in range(count))]
        finally:
            _libc.free(ctypes.cast(array, _p))

    # ---- clipboard

    def get_clipboard_text(self) -> Optional[str]:
        return _copied(self._c.GetClipboardText())

    def set_clipboard_text(self, text: str) -> None:
        self._c.SetClipboardText(_utf8(text, "the text"))

    def clear_clipboard(self) -> None:
        self._c.ClearClipboard()

    def get_clipboard_files(self) -> Optional[List[str]]:
        """The clipboard's file paths (the library joins them with line feeds, so a path that
        holds one comes apart here; clipboard_get_files keeps it whole). None: no file."""
        text = _copied(self._c.GetClipboardFiles())
        return text.split("\n") if text is not None else None

    def set_clipboard_files(self, paths: Sequence[str]) -> None:
        encoded = [_utf8(path, "a path") for path in paths]
        array = (_text * len(encoded))(*encoded)
        self._c.SetClipboardFiles(array, len(encoded))

    def clipboard_init(self) -> None:
        self._c.Clipboard_Init()

    def clipboard_has_changed(self) -> bool:
        return bool(self._c.Clipboard_HasChanged())

    def clipboard_get_text(self) -> Optional[str]:
        return _copied(self._c.Clipboard_GetText())

    def clipboard_get_files(self) -> List[str]:
        listed = self._c.Clipboard_GetFiles()
        paths: List[str] = []
        index = 0
        while listed and listed[index]:
            paths.append(ctypes.string_at(listed[index]).decode("utf-8"))
            index += 1
        return paths

    # ---- applications

    def get_active_app(self) -> Optional[Application]:
        """The frontmost application; None when there is none (the library's "{}")."""
        members = json.loads(_copied(self._c.GetActiveApp()) or "{}")
        return Application._from_json(members) if members else None

    def get_running_apps_list(self) -> Optional[List[Application]]:
        """The regular running applications; None when the library gives no text."""
        text = _copied(self._c.GetRunningAppsList())
        if text is None:
            return None
        return [Application._from_json(members) for members in json.loads(text)]

    def save_app_icon_by_id(self, bundle_id: str, path: str) -> bool:
        return bool(self._c.SaveAppIconById(_utf8(bundle_id, "the bundle identifier"),
                                            _utf8(path, "the path")))
