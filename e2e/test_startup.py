"""Start-up and exit of the real program."""
import os
import re
import signal
import subprocess
from pathlib import Path

from harness import BUILD, Program, wait_until


def window_ids_by_name(desktop, name):
    """Windows of the program itself (not the tray's fallback icon) with this title."""
    out = desktop.run(["xdotool", "search", "--name", f"^{name}$"]).stdout.split()
    return [int(w) for w in out
            if '"pinora' in desktop.run(["xprop", "-id", w, "WM_CLASS"]).stdout.lower()]


def test_normal_start_maps_no_window_and_controller_page_runs(desktop, program):
    assert program.wait_eval("controller", "document.documentElement.dataset.pageReady || null") == "controller"
    assert program.eval("controller", "location.origin.startsWith('http://127.0.0.1:')") is True
    # The controller window exists, never mapped, 1 by 1 off screen, out of the task bar.
    ids = wait_until(lambda: window_ids_by_name(desktop, "Pinora"), what="controller window")
    assert len(ids) == 1
    info = desktop.run(["xwininfo", "-id", str(ids[0])]).stdout
    assert "Map State: IsUnMapped" in info
    assert re.search(r"Width: 1\n", info) and re.search(r"Height: 1\n", info)
    props = desktop.run(["xprop", "-id", str(ids[0])]).stdout
    assert "_NET_WM_STATE_SKIP_TASKBAR" in props and "Depth: 32" in info
    assert "_MOTIF_WM_HINTS" in props
    assert "Absolute upper-left X:  -10000" in info and "Absolute upper-left Y:  -10000" in info
    # No window of the program is viewable.
    viewable = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split()
    assert viewable == []


def test_sigterm_ends_with_exit_code_zero(desktop, program):
    program.wait_eval("controller", "document.documentElement.dataset.pageReady || null")
    assert program.terminate(signal.SIGTERM) == 0


def test_start_without_display_exits_101_with_one_line(desktop):
    env = dict(desktop.env)
    env.pop("DISPLAY")
    r = subprocess.run([str(BUILD / "pinora")], env=env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 101
    assert len(r.stderr.strip().splitlines()) == 1, r.stderr


def web_process_of(pid):
    for child in subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split():
        if Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProces"):
            return int(child)
    return None


def test_program_maps_no_gl_and_its_web_process_gets_the_environment_unchanged(desktop):
    # A value of the user's own comes back once start-up is over; one never set stays unset.
    program = Program(desktop, extra_env={"GDK_GL": "always"})
    try:
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null")
        maps = Path(f"/proc/{program.proc.pid}/maps").read_text()
        assert not re.search(r"libLLVM|swrast_dri|libEGL_mesa|libGLX_mesa", maps)
        web = wait_until(lambda: web_process_of(program.proc.pid), what="web process")
        environ = Path(f"/proc/{web}/environ").read_bytes().split(b"\0")
        assert b"GDK_GL=always" in environ
        assert not any(v.startswith(b"__EGL_VENDOR_LIBRARY_FILENAMES=") for v in environ)
        # It needs its GL display: without one it would end, and be started again.
        assert program.eval("controller", "1 + 1") == 2 and web_process_of(program.proc.pid) == web
    finally:
        program.close()
