"""Faded and dimmed notes, by their pixels over a solid blue desktop: the window fades the note,
the bar and the opacity popup stay unfaded while they show, repaints do not pile the fade up, and
a note made while click-through is on is dimmed like the others."""
import json

import pytest

from harness import Desktop, Program, wait_until
from test_media_notes import MediaNote
from test_note_window import open_note, text_note, wait_stored
from tray import TrayWatcher

BLUE = (0, 0, 255)
ORANGE = (255, 128, 0)


def blend(colour, alpha, under=BLUE):
    return tuple(round(c * alpha + u * (1 - alpha)) for c, u in zip(colour, under))


def near(pixel, expected, tolerance=3):
    return all(abs(p - e) <= tolerance for p, e in zip(pixel, expected))


def shows(note, x, y, expected, what):
    """Waits until the point (x, y) of the note shows `expected` (a colour, within 3 per channel,
    or a test of the colour)."""
    gx, gy, _, _ = note.geometry()
    test = expected if callable(expected) else lambda p: near(p, expected)
    seen = []

    def check():
        seen.append(note.pixel(gx + x, gy + y))
        return test(seen[-1])

    try:
        wait_until(check, timeout=10, what=what)
    except TimeoutError:
        raise AssertionError(f"{what}: {seen[-1]}, not {expected}") from None


@pytest.fixture
def blue_desktop():
    d = Desktop(root_colour=BLUE)
    yield d
    d.close()


def orange_note(**extra):
    return text_note(bgColor="rgb(255, 128, 0)", **extra)


def test_a_half_faded_note_stays_half_faded_through_slider_steps_and_typing(blue_desktop):
    program, n = open_note(blue_desktop, orange_note(opacity=0.5))
    try:
        _, _, _, h = n.geometry()
        shows(n, 160, 90, blend(ORANGE, 0.5), "the first render at 50 %")

        n.show_bar()
        n.click(".opacity-btn")
        n.program.wait_eval(n.label, "!!document.querySelector('.opacity-popup')", what="popup open")
        # The bar and the popup draw over the orange at full alpha: no blue comes through.
        shows(n, 150, h - 5, lambda p: p[2] <= 3, "the bar, unfaded")
        px, py = n.eval("""(() => { const r = document.querySelector('.opacity-popup').getBoundingClientRect();
            return [Math.round(r.left) + 4, Math.round(r.top) + 4]; })()""")
        shows(n, px, py, blend((30, 30, 30), 0.96, ORANGE), "the popup, unfaded")

        # Keyboard steps of the focused slider, each one stored: 0.5 -> 0.8 -> 0.5.
        n.click('.opacity-popup input[type="range"]')
        n.xdo("key", "Home")
        for _ in range(6):
            n.xdo("key", "Right")
        wait_stored(blue_desktop, lambda s: s["t1"].get("opacity") == 0.5, "back at 0.5")
        for _ in range(6):
            n.xdo("key", "Right")
        wait_stored(blue_desktop, lambda s: s["t1"].get("opacity") == 0.8, "at 0.8")
        shows(n, 160, 90, blend(ORANGE, 0.8), "80 %")
        for _ in range(6):
            n.xdo("key", "Left")
        wait_stored(blue_desktop, lambda s: s["t1"].get("opacity") == 0.5, "at 0.5 again")
        shows(n, 160, 90, blend(ORANGE, 0.5), "50 % after the slider")

        # The popup closes; once the bar hides, the note beneath it is faded again.
        n.focus_editor()
        n.program.wait_eval(n.label, "!document.querySelector('.opacity-popup')", what="popup closed")
        n.xdo("type", "--delay", "30", "abcdefghij")
        wait_stored(blue_desktop, lambda s: "abcdefghij" in s["t1"]["contentHTML"], "typed text stored")
        n.xdo("mousemove", 5, 5)
        shows(n, 160, 90, blend(ORANGE, 0.5), "50 % after typing ten characters")
        shows(n, 150, h - 5, blend(ORANGE, 0.5), "the hidden bar's place, faded")
    finally:
        program.close()


def test_dimming_fades_a_note_to_45_percent_and_a_full_note_is_unchanged(blue_desktop):
    program, n = open_note(blue_desktop, orange_note())
    try:
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null")
        shows(n, 160, 90, ORANGE, "the note at opacity 1, as drawn")
        blue_desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        n.program.wait_eval(n.label, "!!document.querySelector('.dimmed')", what="dimmed")
        shows(n, 160, 90, blend(ORANGE, 0.45), "dimmed to 45 %")
        blue_desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        n.program.wait_eval(n.label, "!document.querySelector('.dimmed')", what="not dimmed")
        shows(n, 160, 90, ORANGE, "undimmed")
    finally:
        program.close()


def test_a_note_made_from_the_tray_while_click_through_is_on_is_dimmed_from_the_start(blue_desktop):
    blue_desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (blue_desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True}))
    program = Program(blue_desktop)
    try:
        tray = TrayWatcher(blue_desktop)
        item = tray.wait_item()
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=20)
        blue_desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(lambda: "クリックスルー: ON" in [label for _, label in tray.menu(item)], what="click-through on")
        tray.click(item, "新規テキスト付箋")
        (record,) = wait_stored(blue_desktop, lambda s: len(s) == 1, "the new note stored").values()
        n = MediaNote(blue_desktop, program, record)
        assert n.eval("!!document.querySelector('.note-root.dimmed')")
        shows(n, 140, 100, blend((255, 250, 220), 0.96 * 0.45), "the new note dimmed to 45 %")
        n.screenshot("new-note-dimmed.png")
        # Switched off again, it shows as drawn, like every other note.
        blue_desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        shows(n, 140, 100, blend((255, 250, 220), 0.96), "undimmed")
    finally:
        program.close()


def test_a_note_of_the_default_colour_keeps_its_alpha_where_typing_repaints_it(blue_desktop):
    cream = (255, 250, 220)
    program, n = open_note(blue_desktop, text_note())
    try:
        shows(n, 160, 120, blend(cream, 0.96), "the first render at the colour's alpha")
        n.focus_editor()
        n.xdo("type", "--delay", "30", "abcdefghij")
        wait_stored(blue_desktop, lambda s: "abcdefghij" in s["t1"]["contentHTML"], "typed text stored")
        n.xdo("mousemove", 5, 5)
        # The typed line is repainted with each key and with the caret's blinking.
        for _ in range(3):
            shows(n, 250, 14, blend(cream, 0.96), "the typed line, as translucent as the rest")
            shows(n, 160, 120, blend(cream, 0.96), "the rest of the note")
    finally:
        program.close()


def corners(note):
    """The pixels just inside the window's four corners, outside the note's rounded ones."""
    gx, gy, w, h = note.geometry()
    points = [(x, y) for cx, cy in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1))
              for x, y in ((cx, cy), (cx + (1 if cx == 0 else -1), cy), (cx, cy + (1 if cy == 0 else -1)))]
    return [note.pixel(gx + x, gy + y) for x, y in points]


@pytest.mark.parametrize("record", [orange_note(), text_note()], ids=["opaque", "translucent"])
def test_the_rounded_corners_stay_as_clean_as_at_first_paint(blue_desktop, record):
    program, n = open_note(blue_desktop, record)
    try:
        gx, gy, w, h = n.geometry()
        first = corners(n)
        assert all(near(p, BLUE, 40) for p in first), first
        for _ in range(5):
            n.show_bar()
            n.xdo("mousemove", gx + w // 2, gy + 40)
            n.program.wait_eval(n.label, "!document.querySelector('.bar.visible')", what="bar hidden")
        n.show_bar()
        n.click(".opacity-btn")
        n.program.wait_eval(n.label, "!!document.querySelector('.opacity-popup')", what="popup open")
        n.click(".opacity-btn")
        n.program.wait_eval(n.label, "!document.querySelector('.opacity-popup')", what="popup closed")
        n.xdo("mousemove", gx + w // 2, gy + 40)
        n.program.wait_eval(n.label, "!document.querySelector('.bar.visible')", what="bar hidden")
        n.screenshot("corners-after-hover.png")
        wait_until(lambda: all(near(a, b) for a, b in zip(corners(n), first)), timeout=5,
                   what=f"corners {corners(n)} as at first paint {first}")
    finally:
        program.close()

