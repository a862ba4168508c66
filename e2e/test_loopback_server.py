"""The loopback server under a flood of connections: descriptors stay bounded, idle and slow
clients are let go, peers of another user are refused, and pages and saves go on."""
import os
import resource
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

from harness import wait_until
from test_windows import NOTE_OPTIONS, create

CAP = 128  # the server's connection cap


@pytest.fixture(autouse=True)
def room_for_a_flood():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4096)), hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def server_port(program):
    program.wait_eval("controller", "!!window.__PINORA__")
    return int(program.eval("controller", "location.port"))


def closed_by_peer(sock, timeout):
    sock.settimeout(timeout)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def test_a_flood_of_idle_connections_leaves_pages_and_saves_working(desktop, program):
    port = server_port(program)
    store = program.call("controller", "store|load", {"path": "notes.json"})["value"]["path"]
    before = open_descriptors(program.proc.pid)
    flood = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
    try:
        time.sleep(2.0)  # the program has taken what it takes
        held = open_descriptors(program.proc.pid) - before
        assert held < 2 * CAP + 32, f"{held} descriptors for 1,000 idle connections"
        # A save and a new window's page, while the flood holds on.
        assert program.call("controller", "store|set", {"path": store, "key": "k", "value": 1})["ok"]
        assert program.call("controller", "store|save", {"path": store}) == {"ok": True, "value": None}
        assert create(program, "note-flood", NOTE_OPTIONS)["ok"]
        program.wait_eval("note-flood", "document.documentElement.dataset.pageReady || null", timeout=30)
    finally:
        for s in flood:
            s.close()
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=10) as r:
        assert r.status == 200


def test_idle_and_slow_clients_are_let_go(program):
    port = server_port(program)
    idle = socket.create_connection(("127.0.0.1", port))
    slow = socket.create_connection(("127.0.0.1", port))
    slow.sendall(b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n")
    deadline = time.monotonic() + 60
    closed = False
    while time.monotonic() < deadline and not closed:
        try:
            slow.sendall(b"X")  # one byte of a header a second: the request never ends
        except (BrokenPipeError, ConnectionResetError):
            closed = True
            break
        closed = closed_by_peer(slow, 1.0)
    assert closed, "the slow client was kept"
    assert closed_by_peer(idle, 30), "the idle client was kept"
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=10) as r:
        assert r.status == 200


FLOOD_AS_ANOTHER_USER = """
import socket, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
socks = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
closed = 0
for s in socks:
    s.settimeout(10)
    try:
        closed += s.recv(1) == b""
    except ConnectionResetError:
        closed += 1
    except socket.timeout:
        pass
print(closed)
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs to run a client as another user")
def test_peers_of_another_user_are_refused(program):
    port = server_port(program)
    out = subprocess.run([sys.executable, "-c", FLOOD_AS_ANOTHER_USER, str(port), "200"], user=65534,
                         capture_output=True, text=True, timeout=120, check=True).stdout
    assert int(out) == 200
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html", timeout=10) as r:
        assert r.status == 200
