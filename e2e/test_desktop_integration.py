"""The program on a desktop: one running copy per data folder, later launches and desktop actions,
a start without a tray host, click-through from the first frame, private data files, and the
installed program."""
import configparser
import hashlib
import json
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from harness import BUILD, ROOT, Desktop, Program, wait_until
from tray import TrayWatcher

MANAGER_TITLE = "Pinora マネージャー"
DESKTOP_ENTRY = ROOT / "packaging" / "studio.kalvo.pinora.desktop"


def text_note(id, x, y, **extra):
    return {"id": id, "kind": "text", "x": x, "y": y, "w": 280, "h": 200, "z": 1, "createdAt": 1, "updatedAt": 1,
            "bgColor": "rgba(255, 250, 220, 0.96)", "contentHTML": "", **extra}


def write_store(desktop, **content):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True, **content}))


def stored(desktop):
    return json.loads((desktop.data_dir / "notes.json").read_text())


def launch(desktop, *args, binary="pinora-test", env=None):
    """A later launch of the program; returns once it has ended."""
    return subprocess.run([str(BUILD / binary), *args], env=env or desktop.env, capture_output=True, text=True,
                          timeout=60)


def mapped_windows(desktop, name):
    return desktop.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"]).stdout.split()


def wait_manager_mapped(desktop):
    return wait_until(lambda: mapped_windows(desktop, MANAGER_TITLE), timeout=20, what="manager window mapped")


def ready(program):
    program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=20)


def record_tray_events(program):
    program.eval("controller", """window.__trayEvents = [];
        window.__PINORA__.listen('tray-menu', (e, p) => window.__trayEvents.push(p)); 0""")
    return lambda: program.eval("controller", "window.__trayEvents")


def desktop_actions():
    entry = configparser.RawConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(DESKTOP_ENTRY, encoding="utf-8")
    names = entry["Desktop Entry"]["Actions"].strip(";").split(";")
    return {n: entry[f"Desktop Action {n}"] for n in names}, entry


def test_a_second_launch_hands_over_and_the_running_copy_opens_its_manager(desktop):
    write_store(desktop, notes=[text_note("a", 100, 100)])
    program = Program(desktop)
    try:
        ready(program)
        before = (desktop.data_dir / "notes.json").read_bytes()
        assert mapped_windows(desktop, MANAGER_TITLE) == []
        second = launch(desktop)
        assert (second.returncode, second.stderr) == (0, "")
        wait_manager_mapped(desktop)
        # One running copy: the note has one window, and the second launch wrote nothing.
        assert len(desktop.run(["xdotool", "search", "--onlyvisible", "--class", "Pinora"]).stdout.split()) == 2
        assert (desktop.data_dir / "notes.json").read_bytes() == before
        assert program.proc.poll() is None
    finally:
        program.close()


# Binds a socket under an abstract name as another user and keeps it until ended.
SQUATTER = r"""
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind("\0" + sys.argv[1])
s.listen(8)
print("ready", flush=True)
while True:
    s.accept()[0].close()
"""


def test_another_users_socket_under_the_hand_over_name_blocks_no_launch(desktop):
    write_store(desktop, notes=[text_note("a", 100, 100)])
    # The public name a copy of this data folder would take, held first by another user.
    key = hashlib.sha256(os.path.realpath(desktop.data_dir).encode()).hexdigest()[:32]
    squatter = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
                                 "-c", SQUATTER, f"studio.kalvo.pinora/{os.getuid()}/{key}"],
                                stdout=subprocess.PIPE, text=True)
    try:
        assert squatter.stdout.readline() == "ready\n"
        program = Program(desktop)
        try:
            ready(program)
            for args in [(), ("new_text",)]:
                r = launch(desktop, *args)
                assert (r.returncode, r.stderr) == (0, ""), args
            wait_manager_mapped(desktop)
            wait_until(lambda: len(stored(desktop).get("notes", [])) == 2, what="the new text note")
            assert "cannot reach" not in program.stderr()
            # The copy listens where only this user can reach.
            runtime = desktop.tmp / "runtime" / "studio.kalvo.pinora"
            assert runtime.stat().st_mode & 0o777 == 0o700
            assert [p.suffix for p in runtime.iterdir() if p.is_socket()] == [".sock"]
        finally:
            program.close()
    finally:
        squatter.kill()
        squatter.wait(5)


def test_another_users_link_in_place_of_the_runtime_folder_changes_nothing_of_ours(desktop):
    # A runtime folder others can write in, where another user has put a link to a folder of ours.
    ours = desktop.home / "Documents"
    ours.mkdir(mode=0o755)
    ours.chmod(0o755)
    runtime = desktop.tmp / "runtime"
    desktop.tmp.chmod(0o711)
    runtime.chmod(0o1777)
    planted = runtime / "studio.kalvo.pinora"
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln", "-s", str(ours),
                    str(planted)], check=True)
    r = launch(desktop)
    assert oct(ours.stat().st_mode & 0o7777) == oct(0o755)
    assert list(ours.iterdir()) == []
    assert (r.returncode, r.stderr) == (101, f"cannot make {planted}: Too many levels of symbolic links\n")


def test_launch_arguments_outside_the_tray_items_are_refused(desktop):
    r = launch(desktop, "--help")
    assert r.returncode == 2
    assert r.stderr.startswith("usage: pinora [new_text|") and len(r.stderr.splitlines()) == 1
    assert launch(desktop, "new_text", "quit").returncode == 2
    assert not (desktop.data_dir / "instance.lock").exists()


def test_each_desktop_action_does_what_its_tray_item_does(desktop):
    actions, entry = desktop_actions()
    tray = TrayWatcher(desktop)
    write_store(desktop, notes=[text_note("a", 100, 100)])
    program = Program(desktop)
    try:
        ready(program)
        menu = dict((label, None) for _, label in tray.menu(tray.wait_item()) if label)
        events = record_tray_events(program)
        expected = []
        for name, action in actions.items():
            exec_line = action["Exec"].split()
            assert exec_line[0] == entry["Desktop Entry"]["Exec"]
            item = exec_line[1]
            # The action's name is its tray item's label (the click-through item's without its state).
            assert action["Name"] in menu or (item == "toggle_edit" and "クリックスルー: OFF" in menu), name
            if item == "quit":
                continue
            r = launch(desktop, *exec_line[1:])
            assert (r.returncode, r.stderr) == (0, ""), name
            expected.append(item)
            wait_until(lambda: events() == expected, what=f"tray event of {name}")
        # The effects are the items' own: a new note, the global order and click-through stored.
        notes = wait_until(lambda: len(stored(desktop).get("notes", [])) == 2 and stored(desktop)["notes"],
                           what="the new text note")
        assert notes[0]["id"] == "a"
        assert stored(desktop)["mode"] == {"zOrder": "bottom", "transparent": True}
        wait_manager_mapped(desktop)
        r = launch(desktop, "quit")
        assert (r.returncode, r.stderr) == (0, "")
        assert program.proc.wait(15) == 0
    finally:
        program.close()
        tray.close()


def test_a_first_launch_with_an_item_runs_and_does_it_once_the_controller_listens(desktop):
    write_store(desktop)
    # "quit" with no running copy has nothing to end.
    t = time.monotonic()
    r = launch(desktop, "quit")
    assert (r.returncode, r.stderr) == (0, "")
    program = Program(desktop, args=["new_text"])
    try:
        notes = wait_until(lambda: stored(desktop).get("notes"), timeout=20, what="the new text note")
        assert len(notes) == 1
        time.sleep(1)
        assert len(stored(desktop)["notes"]) == 1  # done once
    finally:
        program.close()


def test_without_a_tray_host_the_manager_opens_and_stderr_says_why():
    desktop = Desktop(tray_host=False)
    try:
        write_store(desktop)
        program = Program(desktop)
        try:
            wait_manager_mapped(desktop)
            lines = [l for l in program.stderr().splitlines() if "tray" in l]
            assert lines == ["no tray host on this desktop (no StatusNotifier host, no XEmbed tray); "
                             "opening the manager window"]
        finally:
            program.close()
    finally:
        desktop.close()


def test_the_data_folder_and_its_files_are_the_users_alone(desktop):
    write_store(desktop, notes=[text_note("a", 100, 100)])
    desktop.data_dir.chmod(0o755)
    (desktop.data_dir / "notes.json").chmod(0o644)
    program = Program(desktop)
    try:
        # The start stores the mode: a save replaces the file that others could read.
        wait_until(lambda: "mode" in stored(desktop), what="the start-up save")
        modes = {p.name: p.stat().st_mode & 0o777 for p in desktop.data_dir.iterdir()}
        assert desktop.data_dir.stat().st_mode & 0o777 == 0o700
        assert {"notes.json", "instance.lock"} <= modes.keys()
        assert set(modes.values()) == {0o600}, modes  # a save's temporary file included
    finally:
        program.close()


def test_an_xembed_tray_is_a_tray_host():
    desktop = Desktop(tray_host=False)
    try:
        marker = desktop.tmp / "xembed-ready.txt"
        desktop._spawn(["/usr/bin/python3", str(ROOT / "e2e" / "xembed_tray.py"), str(marker)])
        wait_until(marker.exists, what="the XEmbed tray")
        write_store(desktop)
        program = Program(desktop)
        try:
            ready(program)
            time.sleep(2)
            assert mapped_windows(desktop, MANAGER_TITLE) == []
            assert "no tray host" not in program.stderr()
        finally:
            program.close()
    finally:
        desktop.close()


class ClickLogger:
    """A window beneath the notes that logs each button press it gets (xev)."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.log = desktop.tmp / "xev.txt"
        self.proc = subprocess.Popen(["xev", "-geometry", "1280x800+0+0", "-name", "beneath", "-event", "button"],
                                     env=desktop.env, stdout=open(self.log, "w"), stderr=subprocess.DEVNULL)
        wait_until(lambda: mapped_windows(desktop, "beneath"), what="the window beneath")

    def presses(self):
        return self.log.read_text().count("ButtonPress event")

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)


def note_xid(desktop, program, x, y):
    def find():
        for w in desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split():
            if f"Position: {x},{y}" in desktop.run(["xdotool", "getwindowgeometry", w]).stdout:
                return w
        return None
    return wait_until(find, timeout=20, what=f"note window at {x},{y}")


def click_at(desktop, x, y):
    desktop.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])


def test_click_through_holds_from_the_first_frame(desktop):
    beneath = ClickLogger(desktop)
    write_store(desktop, notes=[text_note("plain", 100, 100), text_note("through", 500, 100, clickThrough=True)])
    program = Program(desktop)
    try:
        ready(program)
        note_xid(desktop, program, 100, 100)
        note_xid(desktop, program, 500, 100)
        program.wait_eval("note-through", "!!document.querySelector('.note-shell')")
        time.sleep(0.5)
        # A note takes the click itself; a stored click-through note lets it through.
        click_at(desktop, 240, 200)
        time.sleep(0.5)
        assert beneath.presses() == 0
        click_at(desktop, 640, 200)
        wait_until(lambda: beneath.presses() == 1, what="the click beneath the click-through note")

        # A note made while global click-through is on lets clicks through as it appears.
        assert launch(desktop, "toggle_edit").returncode == 0
        wait_until(lambda: stored(desktop).get("mode", {}).get("transparent") is True, what="click-through on")
        assert launch(desktop, "new_text").returncode == 0
        new = wait_until(lambda: [n for n in stored(desktop).get("notes", []) if n["id"] not in ("plain", "through")],
                         what="the new note")[0]
        note_xid(desktop, program, new["x"], new["y"])
        time.sleep(0.5)
        click_at(desktop, new["x"] + 140, new["y"] + 100)
        wait_until(lambda: beneath.presses() == 2, what="the click beneath the new note")
    finally:
        program.close()
        beneath.close()


def png_size(path):
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


@pytest.fixture
def installed(desktop):
    prefix = desktop.tmp / "prefix"
    r = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return prefix


def test_the_installed_program_starts_from_its_desktop_entry(desktop, installed):
    share = installed / "share"
    entry_file = share / "applications" / "studio.kalvo.pinora.desktop"
    metainfo = share / "metainfo" / "studio.kalvo.pinora.metainfo.xml"
    assert (installed / "bin" / "pinora").is_file() and os.access(installed / "bin" / "pinora", os.X_OK)
    assert (share / "pinora" / "README.txt").read_text() == (ROOT / "README.txt").read_text()
    for size in (16, 24, 32, 48, 64, 128, 256):
        assert png_size(share / f"icons/hicolor/{size}x{size}/apps/studio.kalvo.pinora.png") == (size, size)
    assert png_size(share / "icons/hicolor/128x128@2/apps/studio.kalvo.pinora.png") == (256, 256)
    assert (share / "icons/hicolor/scalable/apps/studio.kalvo.pinora.svg").is_file()
    for validate in (["desktop-file-validate", str(entry_file)], ["appstreamcli", "validate", "--no-net", str(metainfo)]):
        r = subprocess.run(validate, capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr

    entry = configparser.RawConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(entry_file, encoding="utf-8")
    main = entry["Desktop Entry"]
    assert main["Icon"] == "studio.kalvo.pinora" and "Utility" in main["Categories"].split(";")
    assert "<launchable type=\"desktop-id\">studio.kalvo.pinora.desktop</launchable>" in metainfo.read_text()

    # Started as the desktop would: the Exec line, the program found on PATH.
    write_store(desktop)
    env = dict(desktop.env, PATH=f"{installed / 'bin'}:{os.environ['PATH']}")
    program = subprocess.Popen(main["Exec"].split(), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    try:
        TrayWatcher(desktop).wait_item()
        windows = wait_until(lambda: desktop.run(["xdotool", "search", "--pid", str(program.pid)]).stdout.split(),
                             what="the program's windows")
        classes = {desktop.run(["xprop", "-id", w, "WM_CLASS"]).stdout.strip() for w in windows}
        assert classes == {f'WM_CLASS(STRING) = "pinora", "{main["StartupWMClass"]}"'}
        quit_line = entry["Desktop Action quit"]["Exec"].split()
        assert subprocess.run(quit_line, env=env, timeout=60).returncode == 0
        assert program.wait(15) == 0
    finally:
        if program.poll() is None:
            program.kill()
            program.wait(5)

    # Its resource folder is the installed share folder: README.txt there opens, the build's not.
    shutil.copy(BUILD / "pinora-test", installed / "bin" / "pinora-test")
    fake = desktop.install_fake_default_program(["text/plain"])
    probe = Program(desktop, binary=str(installed / "bin" / "pinora-test"))
    try:
        ready(probe)
        readme = share / "pinora" / "README.txt"
        assert probe.call("controller", "opener|open_path", {"path": str(readme)}) == {"ok": True, "value": None}
        assert probe.call("controller", "opener|open_path", {"path": str(BUILD / "README.txt")}) == \
            {"ok": False, "error": f"Not allowed to open path {BUILD / 'README.txt'}"}
        wait_until(lambda: fake() == [str(readme)], what="README.txt opened")
    finally:
        probe.close()


def test_the_debian_package_holds_the_installed_files(tmp_path):
    r = subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(tmp_path)],
                       capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stdout + r.stderr
    deb = tmp_path / "pinora_1.0.1_amd64.deb"
    fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Package", "Version", "Depends"], capture_output=True,
                            text=True).stdout
    assert "Package: pinora\n" in fields and "Version: 1.0.1\n" in fields and "libwebkit2gtk-4.1-0" in fields
    files = {line.split()[-1] for line in subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True,
                                                          text=True).stdout.splitlines()}
    for f in ("./usr/bin/pinora", "./usr/share/pinora/README.txt", "./usr/share/applications/studio.kalvo.pinora.desktop",
              "./usr/share/metainfo/studio.kalvo.pinora.metainfo.xml",
              "./usr/share/icons/hicolor/48x48/apps/studio.kalvo.pinora.png"):
        assert f in files
    assert not any("pinora-test" in f for f in files)
