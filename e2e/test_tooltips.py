"""The web view's tooltips (an element's title, shown by GTK in a window of its own) over real note
windows: a tooltip goes when its element goes, and a click where it lies reaches the control beneath."""
import json
import re
import time

import pytest

from harness import wait_until
from test_media_notes import make_png, media_note
from test_note_window import open_note, text_note, wait_stored


def tooltips(note):
    """The program's shown tooltip windows as (x, y, w, h): its override-redirect windows."""
    shown = []
    for wid in note.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(note.program.proc.pid)]).stdout.split():
        info = note.desktop.run(["xwininfo", "-id", wid]).stdout
        if "Override Redirect State: yes" in info:
            w, h, x, y = (int(v) for v in re.search(r"-geometry (\d+)x(\d+)\+(-?\d+)\+(-?\d+)", info).groups())
            shown.append((x, y, w, h))
    return shown


def hover_until_tooltip(note, selector):
    """Rests the pointer on the element until its tooltip shows; the tooltip's rectangle."""
    x, y = note.point(selector)
    note.xdo("mousemove", x - 3, y)
    note.xdo("mousemove", x, y)
    (tip,) = wait_until(lambda: tooltips(note), what=f"tooltip of {selector}")
    return tip


def test_a_tooltip_goes_with_its_element(desktop):
    png = desktop.home / "Pictures" / "back.png"
    image = media_note(desktop, "i1", "image", png, w=400, h=225)
    program, note = open_note(desktop, image)
    try:
        program.wait_eval(note.label, "!!document.querySelector('.missing-badge .relink')")
        hover_until_tooltip(note, ".relink")
        # Another window relinks the note (the file is back): the badge goes under the resting pointer.
        make_png(png, 640, 360, "#2060c0")
        program.eval("controller", f"""window.__PINORA__.call("event|emit", {{event: "pn:note-content-updated",
            payload: {{noteId: "i1", patch: {{missing: false, mediaPath: {json.dumps(str(png))}}}}}}}); 0""")
        program.wait_eval(note.label, "document.querySelector('.missing-badge') === null", what="badge gone")
        wait_until(lambda: tooltips(note) == [], what="the badge's tooltip gone")
        # The next move of the pointer shows the title of what lies there now.
        hover_until_tooltip(note, ".img-wrap")
    finally:
        program.close()


def test_a_click_where_a_tooltip_lies_reaches_the_control_beneath(desktop):
    program, n = open_note(desktop, text_note(w=280, h=200, html='<div><a href="https://example.com/">行き先</a> の文字</div>'))
    try:
        n.open_format_menu()
        n.click('.ctx-menu button[title="リンク"]')
        program.wait_eval(n.label, "!!document.querySelector('.link-form')", what="link form")
        # Onto the size button beside the link button: its tooltip shows over the form's buttons.
        lx, ly = n.point('.ctx-menu button[title="文字サイズ"]')
        n.xdo("mousemove", lx, ly + 60)
        time.sleep(0.3)
        tx, ty, tw, th = hover_until_tooltip(n, '.ctx-menu button[title="文字サイズ"]')
        gx, gy, _, _ = n.geometry()
        left, top, right, bottom = n.eval("""(() => { const r = document.querySelector('.link-form button[title="リンク解除"]')
            .getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(Math.round); })()""")
        x0, y0 = max(tx, gx + left) + 1, max(ty, gy + top) + 1
        x1, y1 = min(tx + tw, gx + right) - 1, min(ty + th, gy + bottom) - 1
        assert x0 < x1 and y0 < y1, "the tooltip lies over the unlink button"
        n.screenshot("tooltip-over-unlink.png")
        # One motion and the press at once, as a quick hand does: the press finds the tooltip there.
        n.xdo("mousemove", (x0 + x1) // 2, (y0 + y1) // 2, "click", 1)
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == "<div>行き先 の文字</div>", "link removed")
    finally:
        program.close()


def open_scale_menu(note):
    note.xdo("click", 3)
    note.program.wait_eval(note.label, "!!document.querySelector('.scale-menu')", what="scale menu open")


def open_link_form(note):
    note.xdo("click", 1)
    note.program.wait_eval(note.label, "!!document.querySelector('.link-form')", what="link form open")


# A control's tooltip, the menu or form that opens over its place at a click on it, and where the
# pointer then rests: on the menu's first entry, or back on the button.
OPENERS = {
    "an image note's file name, its scale menu": (".img-wrap", open_scale_menu, ".scale-menu button"),
    "the format menu's link button, its link form": ('.ctx-menu button[title="リンク"]', open_link_form, ".ctx-menu button:has(+ .link-form)"),
}


@pytest.mark.parametrize("opener", OPENERS)
def test_a_tooltip_goes_when_a_menu_or_form_opens_over_its_place_and_stays_away(desktop, opener):
    selector, open_popup, rest_on = OPENERS[opener]
    if selector == ".img-wrap":
        png = desktop.home / "Pictures" / "tip.png"
        make_png(png, 640, 360, "#2060c0")
        program, n = open_note(desktop, media_note(desktop, "i1", "image", png, w=400, h=225))
        program.wait_eval(n.label, "document.querySelector('.img-wrap img')?.naturalWidth === 640")
    else:
        program, n = open_note(desktop, text_note(w=280, h=200, html="<div>リンクにする文字</div>"))
        n.open_format_menu()
    try:
        for trial in range(3):
            # Off the note first: the web view shows a title again only after the pointer left it.
            gx, gy, _, _ = n.geometry()
            n.xdo("mousemove", gx - 20, gy - 20)
            time.sleep(0.3)
            hover_until_tooltip(n, selector)
            open_popup(n)
            wait_until(lambda: tooltips(n) == [], what=f"trial {trial}: the tooltip gone from over the pop-up")
            x, y = n.point(rest_on)
            n.xdo("mousemove", gx - 20, gy - 20)
            time.sleep(0.3)
            n.xdo("mousemove", x, y)
            time.sleep(1.5)  # longer than a tooltip takes to show
            assert tooltips(n) == [], f"trial {trial}: a tooltip over the open pop-up"
            n.xdo("key", "Escape")
            n.program.wait_eval(n.label, "!document.querySelector('.scale-menu, .link-form')", what="pop-up closed")
            if not n.eval("!!document.querySelector('.ctx-menu')") and selector != ".img-wrap":
                n.open_format_menu()
    finally:
        program.close()
