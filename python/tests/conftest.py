"""The package on the virtual desktop: TOVRA_LIBRARY names the virtual flavor of
libTovraAppKit.so.1 (scripts/test gives build/test/virtual/...); its control API, loaded from
beside it, resets the desktop before each test and reads back what the library did."""
import ctypes
import os
import pathlib

import pytest

import tovra


@pytest.fixture(scope="session")
def library_path() -> str:
    path = os.environ.get("TOVRA_LIBRARY")
    if not path:
        pytest.skip("TOVRA_LIBRARY names no virtual flavor of libTovraAppKit")
    return path


@pytest.fixture(scope="session")
def control(library_path: str) -> ctypes.CDLL:
    virtual = ctypes.CDLL(str(pathlib.Path(library_path).parent / "libTovraVirtualDesktop.so.1"))
    for name, arguments, result in [
        ("TovraVD_Reset", [], None),
        ("TovraVD_LoadScenario", [ctypes.c_char_p], ctypes.c_bool),
        ("TovraVD_ModeListCopies", [], ctypes.c_int),
        ("TovraVD_ModeListReleases", [ctypes.c_int], ctypes.c_int),
        ("TovraVD_PostedEventCount", [], ctypes.c_int),
        ("TovraVD_ScriptCount", [], ctypes.c_int),
        ("TovraVD_ScriptSource", [ctypes.c_int], ctypes.c_char_p),
        ("TovraVD_SetIdleMilliseconds", [ctypes.c_int64], None),
    ]:
        function = getattr(virtual, name)
        function.argtypes, function.restype = arguments, result
    return virtual


@pytest.fixture()
def desktop(library_path: str, control: ctypes.CDLL) -> tovra.Library:
    control.TovraVD_Reset()
    return tovra.Library(library_path)
