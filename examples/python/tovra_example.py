#!/usr/bin/env python3
"""A short host of libTovraAppKit in Python, through the tovra package (python/, installed with
`pip install ./python`): lists the displays, writes and reads the clipboard, and lists the
running applications. The loader finds the library by its soname (set LD_LIBRARY_PATH to pick
another flavor, such as lib/tovra/virtual)."""
import pathlib
import sys

try:
    import tovra
except ImportError:  # not installed: the package of the source tree this example lies in
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python" / "src"))
    import tovra


def list_displays(desktop: tovra.Library) -> None:
    main = desktop.get_main_display_id()
    for display in range(1, 17):  # the interface lists no displays: probe a few identifiers
        modes = desktop.display_modes(display)
        if modes is None:
            continue
        current = desktop.get_display_resolution(display)
        print(f"display {display}{' (main)' if display == main else ''}: "
              f"{current.width:.0f}x{current.height:.0f} @ {current.refresh_rate:.2f} Hz, "
              f"{len(modes)} modes")


def exchange_text(desktop: tovra.Library) -> bool:
    written = "Hello from Python, 你好"
    desktop.set_clipboard_text(written)
    text = desktop.get_clipboard_text()
    print(f"clipboard: {text}")
    return text == written


def main() -> int:
    desktop = tovra.Library()
    list_displays(desktop)
    exchanged = exchange_text(desktop)
    for application in desktop.get_running_apps_list() or []:
        print(f"application: {application.bundle_id} {application.name}")
    return 0 if exchanged else 1


if __name__ == "__main__":
    sys.exit(main())
