#!/usr/bin/env python3
"""A short host of libTovraAppKit in Python, through the tovra package (python/, installed with
`pip install ./python`): lists the displays, writes and reads the clipboard, and lists the
running applications. The loader finds the library by its soname; it serves the session's desktop
(TOVRA_DESKTOP=virtual runs it on the simulated one)."""
import pathlib
import sys

try:
    import tovra
except ImportError:  # not installed: the package of the source tree this example lies in
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python" / "src"))
    import tovra
import tovra.desktop


def list_displays(library: tovra.Library) -> int:
    """Prints each online display (from the companion library); returns how many there are."""
    displays = tovra.desktop.Desktop().displays()
    for display in displays:
        modes = library.display_modes(display.id) or []
        current = library.get_display_resolution(display.id)
        name = f" {display.name}" if display.name else ""
        print(f"display {display.id}{name}{' (main)' if display.main else ''}: "
              f"{current.width:.0f}x{current.height:.0f} @ {current.refresh_rate:.2f} Hz, "
              f"{len(modes)} modes")
    return len(displays)


def exchange_text(desktop: tovra.Library) -> bool:
    written = "Hello from Python, 你好"
    desktop.set_clipboard_text(written)
    text = desktop.get_clipboard_text()
    print(f"clipboard: {text}")
    return text == written


def main() -> int:
    desktop = tovra.Library()
    if list_displays(desktop) == 0:
        print("tovra_example: no display found", file=sys.stderr)
        return 1
    exchanged = exchange_text(desktop)
    for application in desktop.get_running_apps_list() or []:
        print(f"application: {application.bundle_id} {application.name}")
    return 0 if exchanged else 1


if __name__ == "__main__":
    sys.exit(main())
