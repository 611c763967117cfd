"""The typed wrappers on the virtual desktop's default desktop (docs/VIRTUAL_DESKTOP.md):
display 1 (main, 2880x1800 with 12 modes, 1440x900 points) and display 2 (3840x2160, 1920x1080
points) to its right."""
import gc
import pathlib
import re

import pytest

import tovra

HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "TovraAppKit" / "TovraAppKit.h"


def test_every_exported_function_has_a_signature_and_a_method():
    exported = set(re.findall(r"^TOVRA_API\s+[^;(]*?\b(\w+)\s*\(", HEADER.read_text(), re.M))
    assert len(exported) == 33
    assert exported == set(tovra.SIGNATURES)
    methods = {re.sub(r"(?<=[a-z])(?=[A-Z])", "_", name).lower().replace("__", "_")
               for name in exported}
    missing = {name for name in methods if not hasattr(tovra.Library, name)}
    assert not missing


def test_displays_come_back_as_dataclasses(desktop):
    main = desktop.get_main_display_id()
    assert main == 1
    assert desktop.get_display_resolution(main) == tovra.Resolution(2880, 1800, 60)
    assert desktop.get_max_supported_resolution(main) == tovra.DisplaySize(2880, 1800)
    assert desktop.get_display_rotation(2) == 0
    assert desktop.get_screen_rects() == [tovra.ScreenRect(0, 0, 1440, 900),
                                          tovra.ScreenRect(1440, 0, 1920, 1080)]
    assert desktop.get_all_display_modes(99) is None
    assert desktop.display_modes(99) is None


def test_mode_lists_are_released_once_on_every_path(desktop, control):
    modes = desktop.display_modes(1)
    assert len(modes) == 12 and modes[0] == tovra.Resolution(2880, 1800, 60)
    with desktop.get_all_display_modes(2) as listed:
        assert listed.count() == desktop.get_modes_count(listed) > 0
        assert desktop.get_display_resolution_from_mode(listed, 0).width == 3840
    with pytest.raises(ValueError):
        listed.count()
    dropped = desktop.get_all_display_modes(1)
    del dropped
    gc.collect()
    copies = control.TovraVD_ModeListCopies()
    assert copies >= 3
    assert [control.TovraVD_ModeListReleases(i) for i in range(copies)] == [1] * copies


def test_the_private_table_is_a_list_of_entries(desktop):
    table = desktop.get_display_all_resolutions_new(1)
    assert len(table) == 120
    assert all(isinstance(entry, tovra.ResolutionEntry) for entry in table)
    current = desktop.get_display_cur_resolution_new(1)
    assert current in table
    assert desktop.get_display_all_resolutions_new(99) == []
    other = next(entry for entry in table if (entry.width, entry.height) != (2880, 1800))
    request = tovra.Resolution(other.width, other.height, other.refresh_rate)
    assert desktop.set_display_resolution_new(1, request)
    assert desktop.get_display_cur_resolution_new(1).width == other.width


def test_switching_arranging_and_rotating_answer_as_the_header_says(desktop):
    assert not desktop.set_display_resolution(1, tovra.Resolution(1, 1, 60))
    assert not desktop.set_display_resolution_ex(1, tovra.Resolution(1, 1, 60))
    assert desktop.set_display_resolution_ex(2, tovra.Resolution(3840, 2160, 30))
    assert desktop.get_display_resolution(2).refresh_rate == 30
    desktop.set_display_mirror_of_display(2, 1)
    rects = desktop.get_screen_rects()
    assert rects[0] == rects[1]
    assert desktop.set_display_mode_type(1)
    assert len(set(desktop.get_screen_rects())) == 2
    assert desktop.set_display_rotation(2, 90)
    assert desktop.get_display_rotation(2) == 90


def test_clipboard_text_and_files_as_str_and_list(desktop):
    desktop.set_clipboard_text("剪切板\ntext")
    assert desktop.get_clipboard_text() == "剪切板\ntext"
    assert desktop.get_clipboard_files() is None
    desktop.set_clipboard_files(["/tmp/a b", "/tmp/c"])
    assert desktop.get_clipboard_files() == ["/tmp/a b", "/tmp/c"]
    assert desktop.get_clipboard_text() is None
    desktop.clear_clipboard()
    assert desktop.get_clipboard_files() is None
    with pytest.raises(ValueError, match="NUL"):
        desktop.set_clipboard_text("a\0b")


def test_the_watcher_reports_changes_and_keeps_paths_whole(desktop):
    assert desktop.clipboard_get_text() is None  # before init
    desktop.clipboard_init()
    desktop.set_clipboard_files(["/tmp/line\nfeed", "/tmp/x"])
    assert desktop.clipboard_has_changed()
    assert desktop.clipboard_get_files() == ["/tmp/line\nfeed", "/tmp/x"]
    assert not desktop.clipboard_has_changed()
    desktop.set_clipboard_text("watched")
    assert desktop.clipboard_has_changed()
    assert desktop.clipboard_get_text() == "watched"
    assert desktop.clipboard_get_files() == []


def test_applications_as_dataclasses_and_icons_as_png(desktop, tmp_path):
    running = desktop.get_running_apps_list()
    assert tovra.Application("com.apple.finder", "Finder") in running
    assert any(application.name == "微信" for application in running)
    active = desktop.get_active_app()
    assert active == tovra.Application("com.apple.finder", "Finder")
    assert active.fields["BundleId"] == "com.apple.finder"
    icon = tmp_path / "finder.png"
    assert desktop.save_app_icon_by_id("com.apple.finder", str(icon))
    assert icon.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert not desktop.save_app_icon_by_id("no.such.app", str(tmp_path / "none.png"))


def test_no_frontmost_application_is_none(desktop, control):
    assert control.TovraVD_LoadScenario(b'{"applications": []}')
    assert desktop.get_active_app() is None
    assert desktop.get_running_apps_list() == []


def test_keys_scripts_idle_and_sleep(desktop, control):
    desktop.send_special_key(tovra.KeyType.MUTE, True)
    desktop.send_special_key(tovra.KeyType.MUTE, False)
    assert control.TovraVD_PostedEventCount() == 2
    desktop.run_apple_script('display dialog "你好"')
    assert control.TovraVD_ScriptSource(control.TovraVD_ScriptCount() - 1).decode() == \
        'display dialog "你好"'
    control.TovraVD_SetIdleMilliseconds(42_000)
    assert desktop.get_system_hold_time() == 42
    assert desktop.standby() == 0


def test_the_companion_names_the_desktop_and_lists_every_display(desktop, library_path):
    import tovra.desktop

    companion = tovra.desktop.Desktop(str(pathlib.Path(library_path).parent / "libTovraDesktop.so.1"))
    assert companion.name() == "virtual"
    assert "TOVRA_DESKTOP" in companion.reason()
    displays = companion.displays()
    assert [display.id for display in displays] == [1, 2]
    assert displays[0].main and not displays[1].main
    assert displays[0].name is None  # simulated displays have no connector names
    assert displays[0].frame == tovra.desktop.Frame(0, 0, 1440, 900)
    assert displays[1].frame == tovra.desktop.Frame(1440, 0, 1920, 1080)
    assert companion.display(99) == tovra.desktop.Display(99, None, False, None)
