"""A frame of another origin inside a note window posts three 48 MiB messages to the native
channel. Prints, per round: how long the program's own main loop stalled at most (round trips of
the test probe's native-only request, sampled every 10 ms), how long the page's side stalled
(round trips of a script evaluated in the controller page), the growth of the program's peak
resident memory, and what the frame got back. Asserts nothing."""
import functools
import http.server
import json
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, Program, wait_until  # noqa: E402

PAGES = Path(__file__).resolve().parents[2] / "e2e" / "pages"
NOTE_OPTIONS = {
    "x": 200, "y": 150, "width": 280, "height": 200, "decorations": False, "transparent": True,
    "skipTaskbar": True, "focus": False, "visible": False, "backgroundColor": [0, 0, 0, 0],
}
ROUNDS = 3


def vm_hwm_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


class Sampler(threading.Thread):
    """Sends one probe request after another on a connection of its own; keeps the longest wait."""

    def __init__(self, socket_path, request):
        super().__init__(daemon=True)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(socket_path)
        self.file = self.sock.makefile("rw", encoding="utf-8")
        self.request = json.dumps(request) + "\n"
        self.longest = 0.0
        self.running = True

    def run(self):
        while self.running:
            t = time.monotonic()
            self.file.write(self.request)
            self.file.flush()
            self.file.readline()
            self.longest = max(self.longest, time.monotonic() - t)
            time.sleep(0.01)


def foreign_server():
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(type("Quiet", (http.server.SimpleHTTPRequestHandler,),
                                                 {"log_message": lambda *a: None}), directory=str(PAGES)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def one_round(origin):
    desktop = Desktop()
    try:
        desktop.data_dir.mkdir(parents=True, exist_ok=True)
        (desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True, "notes": []}))
        program = Program(desktop)
        try:
            program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=30)
            opts = dict(NOTE_OPTIONS, title="note-flood", url="/?noteId=flood")
            program.call("controller", "webview|create_webview_window", {"label": "note-flood", "options": opts})
            program.wait_eval("note-flood", "document.documentElement.dataset.pageReady || null", timeout=30)
            program.eval("note-flood", f"""window.__report = null; window.__flooded = null;
                addEventListener("message", (e) => {{
                  if (e.origin !== {json.dumps(origin)}) return;
                  if (e.data.flooded) window.__flooded = e.data.flooded; else window.__report = e.data;
                }});
                const f = document.createElement("iframe");
                f.src = {json.dumps(origin + "/foreign.html")};
                document.body.appendChild(f); 0""")
            report = program.wait_eval("note-flood", "window.__report", timeout=30)
            time.sleep(1.0)
            native = Sampler(program.socket_path, {"dialogs": True})
            page = Sampler(program.socket_path, {"label": "controller", "js": "1"})
            native.start()
            page.start()
            time.sleep(0.5)
            before = vm_hwm_kib(program.proc.pid)
            start = time.monotonic()
            program.eval("note-flood", "document.querySelector('iframe').contentWindow"
                                       ".postMessage({flood: 48 << 20, times: 3}, '*'); 0")
            answers = wait_until(lambda: program.eval("note-flood", "window.__flooded"), timeout=180, interval=0.02)
            took = time.monotonic() - start
            time.sleep(0.5)
            native.running = page.running = False
            native.join(5)
            page.join(5)
            grown = (vm_hwm_kib(program.proc.pid) - before) / 1024
            return {"channel in frame": report["channel"], "native stall s": round(native.longest, 3),
                    "page stall s": round(page.longest, 3), "peak growth MiB": round(grown, 1),
                    "attack s": round(took, 2), "answers": sorted(set(answers))}
        finally:
            program.close()
    finally:
        desktop.close()


def main():
    server, origin = foreign_server()
    try:
        for i in range(ROUNDS):
            print(json.dumps({"round": i + 1, **one_round(origin)}, ensure_ascii=False), flush=True)
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
