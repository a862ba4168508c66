"""Typed Unicode kept: the same lines typed with xdotool, which maps a spare key to each character
it types and back again, into a note of the program and into a bare WebKitGTK page in one run;
prints the characters each lost, round by round. Under a heavily loaded machine the bare page
loses some too: the figure to read is the program's beside it."""
import difflib
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, wait_until  # noqa: E402
from test_note_window import open_note, text_note  # noqa: E402

# A bare WebKitGTK page with one editable area; prints its text whenever asked on its standard input.
BARE_PAGE = r"""
import sys, gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2, GLib
w = Gtk.Window(title="bare-page")
w.set_default_size(420, 300)
w.move(700, 150)
view = WebKit2.WebView()
view.load_html("<body style='margin:0'><div id=e contenteditable style='height:290px'></div></body>", "http://127.0.0.1/")
w.add(view)
def ask(channel, condition):
    sys.stdin.readline()
    view.evaluate_javascript("document.getElementById('e').innerText", -1, None, None, None, answer, None)
    return True
def answer(v, result, _):
    print(repr(v.evaluate_javascript_finish(result).to_string()), flush=True)
GLib.io_add_watch(sys.stdin, GLib.IO_IN, ask)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""

LINES = ["全角スペース　と 半角", "ひらがな カタカナ 漢字", "「括弧」、句読点。", "ｈａｌｆ ｗｉｄｔｈ ＡＢＣ", "éàü ß ñ — …"]
WANT = "\n".join(LINES)


def lost(got):
    return len(WANT) - sum(b.size for b in difflib.SequenceMatcher(None, WANT, got).get_matching_blocks())


def main(rounds=5):
    desktop = Desktop()
    try:
        program, n = open_note(desktop, text_note(x=150, y=150, w=420, h=300))
        script = desktop.tmp / "bare_page.py"
        script.write_text(BARE_PAGE)
        bare = subprocess.Popen(["/usr/bin/python3", str(script)], env=desktop.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def bare_text():
            bare.stdin.write("\n")
            bare.stdin.flush()
            return eval(bare.stdout.readline()).strip()

        page = int(wait_until(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^bare-page$"])
                              .stdout.split()[0], timeout=30, what="bare page shown"))
        print(f"{len(WANT)} characters typed a round, xdotool type --delay 12")
        for r in range(rounds):
            for in_note, point in ((True, n.point(".editor")), (False, (900, 300))):
                def focused():
                    n.xdo("mousemove", *point)
                    n.xdo("click", 1)
                    return wait_until(lambda: n.eval("document.hasFocus()") == in_note and
                                      (in_note or int(desktop.run(["xdotool", "getwindowfocus"]).stdout) == page),
                                      timeout=1)
                wait_until(focused, timeout=20, what="focus in the window typed into")
                n.xdo("key", "ctrl+a")
                n.xdo("key", "BackSpace")
                for i, line in enumerate(LINES):
                    if i:
                        n.xdo("key", "Return")
                    n.xdo("type", "--delay", 12, line)
            time.sleep(2)  # the last keys arrive
            note = n.eval("document.querySelector('.editor').innerText").strip()
            print(f"round {r}: lost in the program {lost(note):3}, in the bare page {lost(bare_text()):3}", flush=True)
        bare.kill()
        program.close()
    finally:
        desktop.close()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
