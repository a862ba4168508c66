"""The real program under a virtual display: Xvfb with openbox and xcompmgr, a private session
bus, and temporary HOME and XDG directories. Used by every end-to-end test."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

from root_background import fill_root

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("PINORA_BUILD_DIR", ROOT / "build"))


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
            if last:
                return last
        except Exception as e:  # not ready yet
            last = e
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what} (last: {last!r})")


def _free_display():
    # Several test runs may share one machine: each claims its display number with an exclusive
    # file of its own before Xvfb starts, so two runs never race for the same number.
    base = int(os.environ.get("PINORA_E2E_DISPLAY_BASE", "90"))
    for n in range(base, base + 400):
        if Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists():
            continue
        try:
            os.close(os.open(f"/tmp/pinora-e2e-display-{n}", os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            continue
        return n
    raise RuntimeError("no free X display")


# A small GTK window that offers the given file addresses as a drag (text/uri-list).
DRAG_SOURCE = r"""
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
uris = sys.argv[1:]
w = Gtk.Window(title="drag-source")
w.set_default_size(100, 100)
w.move(20, 20)
box = Gtk.EventBox()
w.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda widget, ctx, data, info, time: data.set_uris(uris))
box.connect("drag-end", lambda *a: print("drag-end", flush=True))
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


class Desktop:
    """A desktop session of its own: display, window manager, compositor, session bus and a tray
    host (a StatusNotifier watcher; e2e/tray.py reads and clicks the menus it is told of)."""

    def __init__(self, width=1280, height=800, compositor=True, tray_host=True, root_colour=None):
        self.tmp = Path(tempfile.mkdtemp(prefix="pinora-e2e-"))
        self.home = self.tmp / "home"
        for d in ("home", "data", "cache", "config", "runtime"):
            (self.tmp / d).mkdir(mode=0o700)
        self.procs = []
        self.display = f":{_free_display()}"
        self.env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE"):
            self.env.pop(k, None)
        self.env.update(
            DISPLAY=self.display, HOME=str(self.home), XDG_DATA_HOME=str(self.tmp / "data"),
            XDG_CACHE_HOME=str(self.tmp / "cache"), XDG_CONFIG_HOME=str(self.tmp / "config"),
            XDG_RUNTIME_DIR=str(self.tmp / "runtime"), LANG="C.UTF-8", NO_AT_BRIDGE="1",
            GDK_BACKEND="x11", WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1",
            # One GStreamer plug-in registry for every run, as a user's cache keeps it: a fresh
            # one costs seconds at the first video of each run.
            GST_REGISTRY=str(BUILD / "gstreamer-registry.bin"),
        )
        self._spawn(["Xvfb", self.display, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"])
        # The session's own programs start slowly on a loaded machine: their waits allow for it.
        wait_until(lambda: Path(f"/tmp/.X11-unix/X{self.display[1:]}").exists(), timeout=30, what="Xvfb")
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self.bus_pid = int(bus[1])
        self._spawn(["openbox", "--sm-disable"])
        if root_colour:
            fill_root(self.display, root_colour)  # before the compositor reads it
        if compositor:
            self._spawn(["xcompmgr"])
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK" in self.run(["xprop", "-root"]).stdout, timeout=30,
                   interval=0.2, what="openbox")
        self.tray_items_log = self.tmp / "sni-items.txt"
        self.tray_host = None
        if tray_host:
            self.tray_items_log.touch()
            self.tray_host = self._spawn(["/usr/bin/python3", str(ROOT / "e2e" / "sni_watcher.py"),
                                          str(self.tray_items_log)])
            wait_until(lambda: "ready" in self.tray_items_log.read_text(), timeout=30, what="status notifier watcher")

    def _spawn(self, argv):
        p = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def run(self, argv, **kw):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, **kw)

    def install_fake_default_program(self, mime_types):
        """Makes a logger the desktop's default program for these types; returns a function that
        gives what it was asked to open, one address or path a line."""
        log = self.tmp / "opened.txt"
        script = self.tmp / "fake-default-program"
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
        script.chmod(0o755)
        apps = self.tmp / "data" / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "fake-default.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake default program\nNoDisplay=true\n"
            f"Exec={script} %u\nMimeType={';'.join(mime_types)};\n")
        (self.tmp / "config" / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{t}=fake-default.desktop\n" for t in mime_types))
        return lambda: log.read_text().splitlines() if log.exists() else []

    def drag_files(self, paths, x, y, dropped, over=None, release_at=None):
        """Drags `paths` from a window of another program to the screen point (x, y) with real
        XDND and releases them there; `dropped()` tells when the drop has arrived. `over()` runs
        while they are held over (x, y); with `release_at` they are carried on to that point (out
        of the window) and released there instead."""
        script = self.tmp / "drag_source.py"
        script.write_text(DRAG_SOURCE)
        source = subprocess.Popen(["/usr/bin/python3", str(script), *[Path(p).as_uri() for p in paths]], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            def window():
                ids = self.run(["xdotool", "search", "--onlyvisible", "--name", "^drag-source$"]).stdout.split()
                return int(ids[0]) if ids else None
            src = wait_until(window, what="drag source shown")
            time.sleep(0.3)
            info = self.run(["xwininfo", "-id", str(src)]).stdout
            geo = re.search(r"Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)", info)
            sx, sy = int(geo.group(1)) + 50, int(geo.group(2)) + 50
            self.run(["xdotool", "mousemove", str(sx), str(sy), "mousedown", "1"])
            self._carry(sx, sy, x, y)
            if over:
                over()
            if release_at:
                self._carry(x + 1, y + 1, *release_at)
            self.run(["xdotool", "mouseup", "1"])
            return wait_until(dropped, timeout=20, what="file drop")
        finally:
            source.terminate()
            source.wait(5)

    def _carry(self, sx, sy, x, y):
        """Moves the held pointer from (sx, sy) to just past (x, y): a drag is a stream of motions."""
        for i in range(1, 21):
            self.run(["xdotool", "mousemove", str(sx + (x - sx) * i // 20), str(sy + (y - sy) * i // 20)])
            time.sleep(0.03)
        time.sleep(0.3)
        self.run(["xdotool", "mousemove", str(x + 1), str(y + 1)])
        time.sleep(0.3)

    @property
    def data_dir(self):
        return self.tmp / "data" / "studio.kalvo.pinora"

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                p.kill()
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except OSError:
            pass
        shutil.rmtree(self.tmp, ignore_errors=True)
        Path(f"/tmp/pinora-e2e-display-{self.display[1:]}").unlink(missing_ok=True)


class Program:
    """One running copy of the program (the test build, with its probe)."""

    def __init__(self, desktop, binary="pinora-test", extra_env=None, wrapper=(), args=(), preexec_fn=None):
        self.desktop = desktop
        self.socket_path = str(desktop.tmp / f"probe-{time.monotonic_ns()}.sock")
        env = dict(desktop.env, PINORA_PROBE_SOCKET=self.socket_path)
        env.update(extra_env or {})
        self.stderr_path = desktop.tmp / f"stderr-{time.monotonic_ns()}.txt"
        # `wrapper`: a command that execs the program (its process id stays the program's).
        # `preexec_fn`: runs in the child before the program starts (mounts of its own).
        self.proc = subprocess.Popen([*wrapper, str(BUILD / binary), *args], env=env, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "w"), preexec_fn=preexec_fn)
        self._sock = None

    def _connect(self):
        if self._sock is None:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(self.socket_path)
            self._sock = s
            self._file = s.makefile("rw", encoding="utf-8")
        return self._file

    def _ask(self, request):
        f = wait_until(self._connect, timeout=15, what="probe socket")
        try:
            f.write(json.dumps(request) + "\n")
            f.flush()
            line = f.readline()
        except OSError:
            line = ""
        if not line:  # the program started itself again: its probe listens anew
            self._sock.close()
            self._sock = None
            raise ConnectionError("the probe's connection ended")
        return json.loads(line)

    def eval(self, label, js, world=None):
        """Evaluates a script in the page of the window `label` (in the script world `world`, the
        page's own by default); returns its JSON value."""
        answer = self._ask({"label": label, "js": js, **({"world": world} if world else {})})
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["value"]

    def wait_eval(self, label, js, timeout=15, what=None):
        return wait_until(lambda: self.eval(label, js), timeout=timeout, what=what or js)

    def dialogs(self):
        """The message dialogs on screen: [{"title", "text"}]."""
        return self._ask({"dialogs": True})["value"]

    def call(self, label, cmd, args=None, timeout=10):
        """Calls a command or operation from the page of `label`; returns {"ok":..., "value"/"error"}."""
        key = f"__probe_{time.monotonic_ns()}"
        self.eval(label, f"""window.{key} = undefined;
            window.__PINORA__.call({json.dumps(cmd)}, {json.dumps(args if args is not None else {})})
              .then(v => window.{key} = {{ok: true, value: v}}, e => window.{key} = {{ok: false, error: String(e)}}); 0""")
        return self.wait_eval(label, f"window.{key}", timeout=timeout, what=f"answer of {cmd}")

    def stderr(self):
        return self.stderr_path.read_text()

    def terminate(self, sig=signal.SIGTERM, timeout=10):
        self.proc.send_signal(sig)
        return self.proc.wait(timeout)

    def close(self):
        if self._sock:
            self._sock.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
