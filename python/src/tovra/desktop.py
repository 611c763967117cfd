"""Typed wrappers of libTovraDesktop, the companion of libTovraAppKit: which desktop the library
serves in this process and why, and its online displays with their names and frames (which the
33 functions cannot tell). It reaches the same desktop as `tovra.Library` in the same process.
"""
from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import List, Optional

__all__ = ["Desktop", "Display", "Frame", "SONAME"]

SONAME = "libTovraDesktop.so.1"


class _Frame(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("width", ctypes.c_double),
                ("height", ctypes.c_double)]


@dataclass(frozen=True)
class Frame:
    """In points, the origin at the top left of the layout, y growing downwards."""
    x: float
    y: float
    width: float
    height: float


@dataclass(frozen=True)
class Display:
    id: int
    name: Optional[str]  # as the desktop calls it ("DP-1"); None when it gives none
    main: bool
    frame: Optional[Frame]  # None when the display is not shown


class Desktop:
    """libTovraDesktop, loaded by soname (or from `path`)."""

    def __init__(self, path: str = SONAME) -> None:
        self._c = ctypes.CDLL(path)
        signatures = {
            "TovraDesktop_Name": ([], ctypes.c_char_p),
            "TovraDesktop_Reason": ([], ctypes.c_char_p),
            "TovraDesktop_OnlineDisplays": ([ctypes.POINTER(ctypes.c_uint32), ctypes.c_uint32],
                                            ctypes.c_uint32),
            "TovraDesktop_DisplayName": ([ctypes.c_uint32], ctypes.c_char_p),
            "TovraDesktop_IsMainDisplay": ([ctypes.c_uint32], ctypes.c_bool),
            "TovraDesktop_DisplayFrame": ([ctypes.c_uint32, ctypes.POINTER(_Frame)],
                                          ctypes.c_bool),
        }
        for name, (arguments, result) in signatures.items():
            function = getattr(self._c, name)
            function.argtypes = arguments
            function.restype = result

    def name(self) -> str:
        """"x11", "wlroots", "gnome", "kde", "virtual", or "none"."""
        return self._c.TovraDesktop_Name().decode("utf-8")

    def reason(self) -> str:
        return self._c.TovraDesktop_Reason().decode("utf-8")

    def online_display_ids(self) -> List[int]:
        count = self._c.TovraDesktop_OnlineDisplays(None, 0)
        ids = (ctypes.c_uint32 * max(count, 1))()
        count = min(self._c.TovraDesktop_OnlineDisplays(ids, count), count)
        return list(ids[:count])

    def display(self, display_id: int) -> Display:
        name = self._c.TovraDesktop_DisplayName(display_id)
        frame = _Frame()
        shown = self._c.TovraDesktop_DisplayFrame(display_id, ctypes.byref(frame))
        return Display(display_id, name.decode("utf-8") if name is not None else None,
                       bool(self._c.TovraDesktop_IsMainDisplay(display_id)),
                       Frame(frame.x, frame.y, frame.width, frame.height) if shown else None)

    def displays(self) -> List[Display]:
        """Every online display, the main one first."""
        found = [self.display(display_id) for display_id in self.online_display_ids()]
        return sorted(found, key=lambda display: not display.main)
