"""Image, video and web-video notes in the real program: files dropped by real XDND drags become
notes with thumbnails, the video plays and its switches work, the scale menu resizes the window, a
moved file shows its badge and is relinked, and a web-video note shows the provider's player
(a stand-in served through a loopback proxy of this test) without any access to the commands."""
import json
import os
import re
import shutil
import subprocess
import time
import urllib.parse
from pathlib import Path

import pytest

from h264_fixture import write_h264_mp4
from harness import Program, wait_until
from test_note_window import Note, open_note, stored_notes, text_note, wait_stored
from test_plugins_dialogs_hotkey import new_window, press_until_answered, start_call, visible_windows

WEBP_SIGNATURE = re.compile(rb"^RIFF....WEBP", re.S)


def make_png(path, w, h, colour):
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["convert", "-size", f"{w}x{h}", f"xc:{colour}", str(path)], check=True)
    return path


def make_webm(path):
    """A 2 s WebM of 320 x 180 at 25 frames a second: red up to 0.12 s, green up to 0.48 s, then blue."""
    path.parent.mkdir(parents=True, exist_ok=True)
    caps = "video/x-raw,width=320,height=180,framerate=25/1"
    parts = []
    for colour, frames in (("0xffff0000", 3), ("0xff00ff00", 9), ("0xff0000ff", 38)):
        parts += ["videotestsrc", "pattern=solid-color", f"foreground-color={colour}", f"num-buffers={frames}",
                  "!", caps, "!", "c.", ]
    subprocess.run(["gst-launch-1.0", "-q", "concat", "name=c", "!", "videoconvert", "!", "vp8enc", "deadline=1",
                    "!", "webmmux", "!", "filesink", f"location={path}", *parts], check=True)
    return path


def picture_colour(path, x, y):
    out = subprocess.run(["convert", str(path), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())


def picture_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True, check=True)
    return tuple(int(v) for v in out.stdout.split())


def notes_of_kind(desktop, kind):
    return [n for n in (stored_notes(desktop) or {}).values() if n["kind"] == kind]


def media_note(desktop, id, kind, path, **extra):
    return {"id": id, "kind": kind, "x": 200, "y": 150, "w": 480, "h": 270, "z": 1, "createdAt": 1,
            "updatedAt": 1, "mediaPath": str(path), "mime": "video/webm" if kind == "video" else "image/png",
            "missing": False, **extra}


def test_dropped_picture_and_video_become_notes_with_their_thumbnails(desktop):
    png = make_png(desktop.home / "Pictures" / "red card.png", 640, 360, "#d01010")
    webm = make_webm(desktop.home / "Videos" / "three colours.webm")
    program, host = open_note(desktop, text_note(x=60, y=60, w=300, h=200))
    try:
        gx, gy, w, h = host.geometry()
        desktop.drag_files([png], gx + w // 2, gy + h // 2, lambda: notes_of_kind(desktop, "image"))
        desktop.drag_files([webm], gx + w // 2, gy + h // 2,
                           lambda: [n for n in notes_of_kind(desktop, "video") if "thumbPath" in n])
        (image,) = notes_of_kind(desktop, "image")
        (video,) = notes_of_kind(desktop, "video")

        assert (image["w"], image["h"]) == (400, 225)
        assert image["aspectRatio"] == pytest.approx(640 / 360)
        assert image["mediaPath"] == str(png) and image["mime"] == "image/png"
        assert (image["missing"], image["muted"], image["loop"], image["autoplay"]) == (False, True, False, False)
        thumb = desktop.data_dir / "thumb" / (image["id"] + ".webp")
        assert image["thumbPath"] == str(thumb) and WEBP_SIGNATURE.match(thumb.read_bytes())

        assert (video["w"], video["h"]) == (480, 270)
        assert video["mime"] == "video/webm" and "aspectRatio" not in video
        assert (video["missing"], video["muted"], video["loop"], video["autoplay"]) == (False, True, True, True)
        thumb = desktop.data_dir / "thumb" / (video["id"] + ".webp")
        assert video["thumbPath"] == str(thumb)
        # Real WebP bytes (the web view's canvas answers PNG when asked for WebP), of the frame at
        # 0.2 s of a 2 s video: green, neither the red first frames nor the blue later ones.
        assert WEBP_SIGNATURE.match(thumb.read_bytes())
        assert picture_size(thumb) == (320, 180)
        r, g, b = picture_colour(thumb, 160, 90)
        assert g > 180 and r < 80 and b < 80, (r, g, b)

        # Each has its window, of its record's size, labelled with the file's name.
        for record, name in ((image, "red card.png"), (video, "three colours.webm")):
            n = MediaNote(desktop, program, record)
            assert n.eval("document.querySelector('.label span').textContent") == name
            assert n.geometry()[2:] == (record["w"], record["h"])
    finally:
        program.close()


def make_note_from_drop(program, path):
    """The controller makes a note of `path` as for a file dropped onto a note window."""
    program.eval("controller", f"""window.__PINORA__.call("event|emit",
        {{event: "pn:new-media-from-drop", payload: {{path: {json.dumps(str(path))}}}}}); 0""")


class MediaNote(Note):
    """The note window of one record, among other windows of the program: found by its size."""

    def __init__(self, desktop, program, record):
        self.record = record
        super().__init__(desktop, program, record["id"])

    def _find(self):
        for wid in self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.proc.pid)]).stdout.split():
            info = self.desktop.run(["xwininfo", "-id", wid]).stdout
            if f"Width: {self.record['w']}\n" in info and f"Height: {self.record['h']}\n" in info:
                return int(wid)
        return None


def test_the_video_plays_and_its_switches_and_controls_work(desktop):
    webm = make_webm(desktop.home / "Videos" / "clip.webm")
    # A record without muted, loop and autoplay: all three count as on (looping: see below).
    program, note = open_note(desktop, media_note(desktop, "v1", "video", webm))
    try:
        video = "document.querySelector('video')"
        assert note.eval(f"[{video}.muted, {video}.autoplay, {video}.controls]") == [True] * 3
        first = program.wait_eval(note.label, f"{video}.currentTime > 0 && {video}.currentTime", what="playing")
        program.wait_eval(note.label, f"{video}.currentTime !== {first}", what="time advancing")

        # Over the player's controls the frame's bar stays away; at the very bottom edge it shows.
        gx, gy, w, h = note.geometry()
        note.xdo("mousemove", gx + 40, gy + h - 20)
        time.sleep(0.3)
        assert note.eval("document.querySelector('.bar').classList.contains('visible')") is False
        note.xdo("mousemove", gx + 40, gy + h - 2)
        program.wait_eval(note.label, "document.querySelector('.bar').classList.contains('visible')", what="bar")
        mute = ".extra-wrap .icon-btn"
        assert note.eval(f"document.querySelector('{mute}').textContent") == "🔇"
        note.click(mute)
        program.wait_eval(note.label, f"{video}.muted === false", what="sound on")
        assert note.eval(f"document.querySelector('{mute}').textContent") == "🔊"
        wait_stored(desktop, lambda ns: ns["v1"].get("muted") is False, "muted false stored")
        note.click(mute)
        program.wait_eval(note.label, f"{video}.muted === true", what="sound off")
        wait_stored(desktop, lambda ns: ns["v1"].get("muted") is True, "muted true stored")

        # A press on the seek bar that slides along it works the player, not the window.
        note.xdo("mousemove", gx + 200, gy + h // 2)
        time.sleep(0.3)
        note.xdo("mousemove", gx + 160, gy + h - 22)
        note.screenshot("video-controls.png")
        note.xdo("mousedown", 1)
        for i in range(1, 11):
            note.xdo("mousemove", gx + 160 + 10 * i, gy + h - 22)
            time.sleep(0.03)
        note.xdo("mouseup", 1)
        time.sleep(0.5)
        assert note.geometry()[:2] == (gx, gy)
        # So does a press on the volume slider that pops up above the sound button.
        note.xdo("mousemove", gx + w - 62, gy + h - 22)
        time.sleep(0.8)
        note.xdo("mousemove", gx + w - 59, gy + h - 60, "mousedown", 1)
        for i in range(1, 11):
            note.xdo("mousemove", gx + w - 59, gy + h - 60 - 5 * i)
            time.sleep(0.03)
        note.xdo("mouseup", 1)
        time.sleep(0.5)
        assert note.geometry()[:2] == (gx, gy)
        # A press on the picture that moves drags the window.
        note.xdo("mousemove", gx + w // 2, gy + 60, "mousedown", 1)
        for i in range(1, 11):
            note.xdo("mousemove", gx + w // 2 + 5 * i, gy + 60 + 3 * i)
            time.sleep(0.03)
        note.xdo("mouseup", 1)
        wait_until(lambda: note.geometry()[:2] != (gx, gy), what="window dragged")
    finally:
        program.close()


def test_an_h264_mp4_plays_and_gets_its_thumbnail(desktop):
    mp4 = write_h264_mp4(desktop.home / "Videos" / "phone clip.mp4")
    program, host = open_note(desktop, text_note(x=700, y=500, w=200, h=150))
    try:
        make_note_from_drop(program, mp4)
        stored = wait_stored(desktop, lambda ns: any(n["kind"] == "video" for n in ns.values()), "video note")
        (video,) = [n for n in stored.values() if n["kind"] == "video"]
        assert video["mime"] == "video/mp4"
        thumb = desktop.data_dir / "thumb" / (video["id"] + ".webp")
        assert video.get("thumbPath") == str(thumb) and WEBP_SIGNATURE.match(thumb.read_bytes())
        assert picture_size(thumb) == (160, 96)
        r, g, b = picture_colour(thumb, 80, 48)
        assert g > 180 and r < 80 and b < 80, (r, g, b)
        note = MediaNote(desktop, program, video)
        program.wait_eval(note.label, "document.querySelector('video').currentTime > 0.2", what="playing")
        assert note.eval("document.querySelector('video').error") is None
    finally:
        program.close()


# Counts the passes of the note's player as the page sees them: a pass ends where its time goes back.
WATCH_PASSES = """(() => { const v = document.querySelector('video');
    window.__passes = {wraps: 0, last: 0, seekedAt: null};
    v.addEventListener('timeupdate', () => { const p = window.__passes;
        if (v.currentTime < p.last - 0.5) p.wraps++; p.last = v.currentTime; });
    v.addEventListener('seeked', () => { window.__passes.seekedAt = v.currentTime; });
    return 0; })()"""
PASS_STATE = ("(() => { const v = document.querySelector('video'), p = window.__passes;"
              " return {wraps: p.wraps, t: v.currentTime, seeking: v.seeking, seekedAt: p.seekedAt,"
              " ended: v.ended, duration: v.duration}; })()")


@pytest.mark.parametrize("kind", ["webm", "mp4"])
def test_a_looping_video_plays_every_pass_and_seeks_after_the_first(desktop, kind):
    path = (make_webm(desktop.home / "Videos" / "loop.webm") if kind == "webm"
            else write_h264_mp4(desktop.home / "Videos" / "loop.mp4"))
    # No loop field: the video loops.
    record = media_note(desktop, "v1", "video", path, mime=f"video/{kind}")
    program, note = open_note(desktop, record)
    try:
        program.wait_eval(note.label, "document.querySelector('video')?.currentTime > 0", what="playing")
        note.eval(WATCH_PASSES)
        state = lambda: note.eval(PASS_STATE)
        wait_until(lambda: state()["wraps"] >= 1, timeout=15, what="first pass over")

        # A seek to the middle after the first loop sticks, and the video plays on from there.
        wraps = state()["wraps"]
        note.eval("window.__passes.seekedAt = null; document.querySelector('video').currentTime = 1.0; 0")
        wait_until(lambda: state()["seekedAt"] is not None, timeout=10, what="seek done")
        assert state()["seekedAt"] >= 0.9, state()
        wait_until(lambda: (s := state())["wraps"] == wraps and s["t"] > 1.3 and not s["seeking"],
                   timeout=10, what=f"playing on from the middle: {state()}")

        # In the third pass the time runs on (it is not held at 0 while seeking): two samples
        # within that pass, the later one further on.
        samples = []

        def advancing_in_third_pass():
            samples.append(state())
            a, b = samples[-2:] if len(samples) > 1 else (None, None)
            return bool(a) and a["wraps"] == b["wraps"] >= wraps + 1 and not a["seeking"] and not b["seeking"] \
                and b["t"] > a["t"] + 0.1

        wait_until(advancing_in_third_pass, timeout=20, interval=0.15, what="the third pass advancing")
        assert note.eval("document.querySelector('video').error") is None
    finally:
        program.close()


def test_a_video_with_its_loop_switched_off_stops_at_its_end(desktop):
    webm = make_webm(desktop.home / "Videos" / "once.webm")
    program, note = open_note(desktop, media_note(desktop, "v1", "video", webm, loop=False))
    try:
        program.wait_eval(note.label, "document.querySelector('video')?.ended === true", timeout=15, what="ended")
        time.sleep(1)
        s = note.eval("(() => { const v = document.querySelector('video');"
                      " return [v.ended, v.paused, v.currentTime === v.duration]; })()")
        assert s == [True, True, True]
    finally:
        program.close()


def test_files_that_are_no_playable_video_never_hold_a_creation_up(desktop):
    videos = desktop.home / "Videos"
    fake = videos / "not a video.mp4"
    fake.parent.mkdir(parents=True, exist_ok=True)
    fake.write_text("plain text, not a video\n" * 100)
    truncated = videos / "truncated.webm"
    truncated.write_bytes(make_webm(desktop.tmp / "whole.webm").read_bytes()[:200])
    fifo = videos / "pipe.webm"
    os.mkfifo(fifo)
    program, host = open_note(desktop, text_note(x=700, y=500, w=200, h=150))
    try:
        for path in (fifo, fake, truncated):
            make_note_from_drop(program, path)
        stored = wait_stored(desktop, lambda ns: len([n for n in ns.values() if n["kind"] == "video"]) == 2,
                             "two video notes")
        made = {n["mediaPath"]: n for n in stored.values() if n["kind"] == "video"}
        # A pipe is no regular file: it is refused before anything is made. The others become
        # 480 x 270 notes without a thumbnail.
        assert sorted(made) == sorted([str(fake), str(truncated)])
        for record in made.values():
            assert (record["w"], record["h"]) == (480, 270) and "thumbPath" not in record
        assert not list((desktop.data_dir / "thumb").glob("*"))
    finally:
        program.close()


def test_the_scale_menu_sizes_the_window_to_half_the_picture(desktop):
    png = make_png(desktop.home / "Pictures" / "wide.png", 640, 360, "#2060c0")
    program, note = open_note(desktop, media_note(desktop, "i1", "image", png, w=400, h=225))
    try:
        program.wait_eval(note.label, "document.querySelector('.img-wrap img').naturalWidth === 640")
        # The first load writes the ratio.
        wait_stored(desktop, lambda ns: ns["i1"].get("aspectRatio") == pytest.approx(640 / 360), "ratio stored")
        gx, gy, w, h = note.geometry()
        note.xdo("mousemove", gx + 100, gy + 80)
        note.xdo("click", 3)
        program.wait_eval(note.label, "!!document.querySelector('.scale-menu')", what="menu open")
        assert note.eval("document.querySelector('.scale-info').textContent") == "原寸 640×360"
        note.click(".scale-menu button:nth-of-type(2)")
        wait_until(lambda: note.geometry()[2:] == (320, 180), what="window at 50%")
        stored = wait_stored(desktop, lambda ns: (ns["i1"]["w"], ns["i1"]["h"]) == (320, 180), "size stored")
        assert (stored["i1"]["x"], stored["i1"]["y"]) == (200, 150)
        assert note.eval("document.querySelector('.scale-menu')") is None
        note.screenshot("image-note-50.png")
    finally:
        program.close()


def test_every_scale_step_of_a_menu_opened_at_the_bottom_corner_is_reachable(desktop):
    png = make_png(desktop.home / "Pictures" / "wide.png", 640, 360, "#2060c0")
    program, note = open_note(desktop, media_note(desktop, "i1", "image", png, w=400, h=225))
    try:
        program.wait_eval(note.label, "document.querySelector('.img-wrap img').naturalWidth === 640")
        gx, gy, w, h = note.geometry()
        # Opened just above the bar at the right edge, then the pointer goes down, showing the bar.
        program.wait_eval(note.label, "document.getAnimations().length === 0", what="appear animation over")
        note.xdo("mousemove", gx + w - 12, gy + h - 40)
        note.xdo("click", 3)
        program.wait_eval(note.label, "!!document.querySelector('.scale-menu')", what="menu open")
        note.xdo("mousemove", gx + w - 12, gy + h - 10)
        program.wait_eval(note.label, "document.querySelector('.bar').classList.contains('visible')", what="bar shown")
        # Each step lies inside the window and is the element a click at its centre meets.
        reachable = note.eval("""[...document.querySelectorAll('.scale-menu button')].map(b => {
            const r = b.getBoundingClientRect(), x = r.left + r.width / 2, y = r.top + r.height / 2;
            return [b.textContent, r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth
                    && document.elementFromPoint(x, y) === b]; })""")
        assert reachable == [[label, True] for label in
                             ("25%", "50%", "75%", "100% (原寸)", "125%", "150%", "200%", "300%")]
        note.click(".scale-menu button:nth-of-type(2)")
        wait_until(lambda: note.geometry()[2:] == (320, 180), what="window at 50%")
        wait_stored(desktop, lambda ns: (ns["i1"]["w"], ns["i1"]["h"]) == (320, 180), "size stored")
        assert note.eval("document.querySelector('.scale-menu')") is None
    finally:
        program.close()


def test_the_aspect_lock_records_the_size_the_window_takes(desktop):
    png = make_png(desktop.home / "Pictures" / "wide.png", 640, 360, "#2060c0")
    ratio = 640 / 360
    program, note = open_note(desktop, media_note(desktop, "i1", "image", png, x=20, y=20, w=300, h=169,
                                                  aspectRatio=ratio))
    try:
        program.wait_eval(note.label, "document.querySelector('.img-wrap img').naturalWidth === 640")
        program.wait_eval(note.label, "document.getAnimations().length === 0", what="appear animation over")
        for drag in range(30):
            gx, gy, w, h = note.geometry()
            dx = 200 if drag % 2 == 0 else -150
            ex, ey = gx + w - 3, gy + h // 2  # on the east edge
            note.xdo("mousemove", ex, ey, "mousedown", 1)
            time.sleep(0.2)  # the window manager takes the resize over
            for i in range(1, 11):
                note.xdo("mousemove", ex + dx * i // 10, ey)
                time.sleep(0.03)
            time.sleep(0.5 if drag % 3 == 2 else 0)  # held still a moment before letting go
            note.xdo("mouseup", 1)

            seen = {}

            def agreed():
                seen["window"] = note.geometry()[2:]
                seen["record"] = (lambda r: (r["w"], r["h"]))(stored_notes(desktop)["i1"])
                now_w, now_h = seen["window"]
                # The window manager may leave the edge short of the pointer; the lock follows the window.
                return (now_w > w) == (dx > 0) and now_w != w and abs(now_h - now_w / ratio) <= 2 and \
                    seen["record"] == seen["window"]

            def held():
                # The window manager may end the drag after the lock with the size it dragged to,
                # which the lock then corrects again: the agreement must last.
                if not agreed():
                    return False
                before = dict(seen)
                time.sleep(0.6)
                return agreed() and seen == before
            try:
                wait_until(held, timeout=10)
            except TimeoutError:
                raise AssertionError(f"drag {drag} of {dx} px from {w}x{h}: {seen}") from None
        shown = note.geometry()[2:]
        assert program.terminate() == 0
    finally:
        program.close()
    # The next start opens the note at the size it showed.
    program = Program(desktop)
    try:
        note = Note(desktop, program, "i1")
        assert note.geometry()[2:] == shown
    finally:
        program.close()


def test_a_picture_dragged_by_its_picture_stays_under_the_pointer(desktop):
    png = make_png(desktop.home / "Pictures" / "wide.png", 640, 360, "#2060c0")
    program, note = open_note(desktop, media_note(desktop, "i1", "image", png, x=100, y=100, w=400, h=225))
    try:
        program.wait_eval(note.label, "document.querySelector('.img-wrap img').naturalWidth === 640")
        program.wait_eval(note.label, "document.getAnimations().length === 0", what="appear animation over")
        for dx, dy in ((120, 90), (80, 40), (-150, -60), (40, 20), (-90, -90)):
            gx, gy, w, h = note.geometry()
            px, py = gx + w // 2, gy + 60
            note.xdo("mousemove", px, py, "mousedown", 1)
            for i in range(1, 21):
                note.xdo("mousemove", px + dx * i // 20, py + dy * i // 20)
                time.sleep(0.03)
            time.sleep(0.3)
            note.xdo("mouseup", 1)
            # The point it was grabbed by is under the pointer again.
            wait_until(lambda: note.geometry()[:2] != (gx, gy), what="window dragged")
            time.sleep(0.5)
            assert note.geometry()[:2] == (gx + dx, gy + dy), (dx, dy)
            wait_stored(desktop, lambda ns: (ns["i1"]["x"], ns["i1"]["y"]) == (gx + dx, gy + dy), "place stored")
    finally:
        program.close()


def relink_by_dialog(desktop, program, note, path):
    before = visible_windows(desktop, program)
    note.click(".relink")
    new_window(desktop, program, before)
    desktop.run(["xdotool", "key", "ctrl+l"], check=True)
    desktop.run(["xdotool", "type", "--delay", "20", str(path)], check=True)

    def chosen():
        desktop.run(["xdotool", "key", "Return"], check=True)
        return wait_until(lambda: program.eval(note.label, "document.querySelector('.missing-badge') === null"),
                          timeout=2)
    wait_until(chosen, timeout=20, what="relinked")


def test_a_moved_video_shows_its_badge_and_is_relinked(desktop):
    webm = make_webm(desktop.home / "Videos" / "trip.webm")
    program, host = open_note(desktop, text_note(x=700, y=500, w=200, h=150))
    try:
        make_note_from_drop(program, webm)
        stored = wait_stored(desktop, lambda ns: any("thumbPath" in n for n in ns.values()), "video note")
        (video,) = [n for n in stored.values() if n["kind"] == "video"]
        thumb = desktop.data_dir / "thumb" / (video["id"] + ".webp")
        program.terminate()
    finally:
        program.close()

    moved = desktop.home / "Documents" / "trip (moved).webm"
    moved.parent.mkdir(parents=True, exist_ok=True)
    shutil.move(webm, moved)
    program = Program(desktop)
    try:
        note = MediaNote(desktop, program, video)
        program.wait_eval(note.label, "!!document.querySelector('.missing-badge')")
        assert note.eval("document.querySelector('video')") is None
        assert note.eval("document.querySelector('.missing-badge').textContent.trim()").startswith("元動画が見つかりません")
        assert note.eval("document.querySelector('.label span').textContent") == "⚠ 欠損 — trip.webm"
        assert program.wait_eval(note.label, "document.querySelector('.vid-wrap img')?.naturalWidth || null") == 320
        note.screenshot("video-missing.png")
        gx, gy, w, h = note.geometry()
        # The thumbnail shows under the badge: green of the frame at 0.2 s (off the tooltip).
        r, g, b = note.pixel(gx + w // 4, gy + h // 3)
        assert g > 150 and r < 90 and b < 90, (r, g, b)

        relink_by_dialog(desktop, program, note, moved)
        stored = wait_stored(desktop, lambda ns: ns[video["id"]].get("missing") is False
                             and ns[video["id"]]["mediaPath"] == str(moved), "relink stored")
        assert stored[video["id"]]["thumbPath"] == str(thumb)
        program.wait_eval(note.label, "document.querySelector('video')?.currentTime > 0", what="new file plays")
        assert note.eval("document.querySelector('.label span').textContent") == "trip (moved).webm"
        assert WEBP_SIGNATURE.match(thumb.read_bytes())
        note.screenshot("video-relinked.png")
    finally:
        program.close()



# The provider's player, as the loopback proxy serves it: a page that tries every way it has to
# reach the program's commands and reports what it found.
STAND_IN_PLAYER = b"""<!doctype html><html><body style="margin:0;background:#e000e0;color:#fff;font:32px sans-serif">
<div>STAND-IN PLAYER</div><script>
(async () => {
  const report = {bridge: typeof window.__PINORA__, answers: []};
  try { report.parent = typeof parent.__PINORA__; } catch (e) { report.parent = "blocked"; }
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pinora;
  report.channel = !!channel;
  if (channel) for (const token of ["", null, "0".repeat(64)]) {
    const message = JSON.stringify({token, cmd: "save_thumb_bytes", args: {id: "from-frame", bytes: [1, 2, 3]}});
    const late = new Promise((resolve) => setTimeout(() => resolve("no answer"), 2000));
    try { report.answers.push(String(await Promise.race([channel.postMessage(message), late]))); }
    catch (e) { report.answers.push("refused: " + e); }
  }
  await fetch("/report?" + encodeURIComponent(JSON.stringify(report)));
})();
</script></body></html>"""


class LoopbackProxy:
    """An https proxy on 127.0.0.1 that answers every host itself, with a certificate of a test CA."""

    def __init__(self, tmp):
        import socketserver
        import ssl
        import threading
        self.log = []
        self.ca = tmp / "ca.pem"
        key, csr, leaf, ext = tmp / "leaf.key", tmp / "leaf.csr", tmp / "leaf.pem", tmp / "leaf.ext"
        ossl = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
        ossl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(tmp / "ca.key"), "-out", str(self.ca),
             "-days", "2", "-subj", "/CN=Pinora throw-away test CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        ossl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(csr), "-subj", "/CN=www.youtube.com")
        ext.write_text("subjectAltName=DNS:www.youtube.com,DNS:youtube.com,DNS:*.youtube.com,DNS:*.ytimg.com,"
                       "DNS:*.google.com,DNS:*.googlevideo.com,DNS:*.gstatic.com\nbasicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n")
        ossl("x509", "-req", "-in", str(csr), "-CA", str(self.ca), "-CAkey", str(tmp / "ca.key"), "-CAcreateserial",
             "-out", str(leaf), "-days", "2", "-extfile", str(ext))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(leaf), str(key))
        proxy = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                request = self.rfile.readline().decode("latin-1").split()
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                if len(request) < 2 or request[0] != "CONNECT":
                    self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                    return
                host = request[1].split(":")[0]
                self.wfile.write(b"HTTP/1.1 200 Connection Established\r\n\r\n")
                self.wfile.flush()
                try:
                    tls = context.wrap_socket(self.connection, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    proxy.log.append((host, "TLS failed", str(e)))
                    return
                with tls, tls.makefile("rwb") as f:
                    line = f.readline().decode("latin-1").split()
                    headers = {}
                    while (h := f.readline()) not in (b"\r\n", b"\n", b""):
                        k, _, v = h.decode("latin-1").partition(":")
                        headers[k.strip().lower()] = v.strip()
                    path = line[1] if len(line) > 1 else ""
                    proxy.log.append((host, path, headers.get("referer")))
                    if path.startswith("/embed/"):
                        status, body = b"200 OK", STAND_IN_PLAYER
                    else:
                        status, body = b"404 Not Found", b""
                    f.write(b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html\r\nContent-Length: "
                            + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
                    f.flush()

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def test_a_web_video_note_shows_the_providers_player_which_cannot_call_commands(desktop):
    proxy = LoopbackProxy(desktop.tmp)
    bundle = desktop.tmp / "ca-bundle.pem"
    bundle.write_bytes(open("/etc/ssl/certs/ca-certificates.crt", "rb").read() + proxy.ca.read_bytes())
    # The system bundle, seen by the program alone, also trusts the test CA.
    wrapper = ["unshare", "-m" if os.geteuid() == 0 else "-rm", "sh", "-c",
               f"mount --bind '{bundle}' /etc/ssl/certs/ca-certificates.crt && exec \"$0\" \"$@\""]
    record = {"id": "e1", "kind": "embed", "x": 200, "y": 150, "w": 480, "h": 270, "z": 1, "createdAt": 1,
              "updatedAt": 1, "url": "https://www.youtube.com/watch?v=Ab_c-12", "embedKind": "youtube",
              "videoId": "Ab_c-12", "aspectRatio": 16 / 9}
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": [record], "first-launch-seen": True}))
    program = Program(desktop, wrapper=wrapper, extra_env={"https_proxy": f"http://127.0.0.1:{proxy.port}",
                                                           "HTTPS_PROXY": f"http://127.0.0.1:{proxy.port}"})
    try:
        note = Note(desktop, program, "e1")
        assert note.eval("document.querySelector('iframe.embed-frame').getAttribute('src')") == \
            "https://www.youtube.com/embed/Ab_c-12"
        assert note.eval("document.querySelector('.label span').textContent") == \
            "▶ https://www.youtube.com/watch?v=Ab_c-12"
        reports = wait_until(lambda: [p for h, p, _ in proxy.log if p.startswith("/report?")], timeout=30,
                             what=f"the player's report (proxy log {proxy.log})")
        assert ("www.youtube.com", "/embed/Ab_c-12") in [(h, p) for h, p, _ in proxy.log]
        report = json.loads(urllib.parse.unquote(reports[0][len("/report?"):]))
        assert report["bridge"] == "undefined" and report["parent"] == "blocked"
        # Whatever the frame can post, no command runs for it.
        assert not any("from-frame" in a for a in report["answers"]), report
        assert not list((desktop.data_dir / "thumb").glob("from-frame*"))
        gx, gy, w, h = note.geometry()
        # The note fades in when it shows: its colour is whole once the fade has ended.
        wait_until(lambda: note.pixel(gx + w // 2, gy + h // 2) == (224, 0, 224), timeout=10,
                   what="the player's colour in the middle of the note")
        note.screenshot("embed-note.png")
    finally:
        program.close()
        proxy.close()


def make_bilevel_png(path, side):
    """A scanned page: `side` x `side` pixels of 1 bit, small on disk, over 500 MiB decoded."""
    import struct
    import zlib
    row = bytes([0]) + bytes([0xff, 0x81, 0xff, 0xff]) * (side // 32) + bytes([0xff]) * ((side + 7) // 8 - side // 32 * 4)
    data = zlib.compress(row * side, 6)
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)) +
                     chunk(b"IDAT", data) + chunk(b"IEND", b""))
    return path


def opened_by(program, path):
    fds = Path(f"/proc/{program.proc.pid}/fd")
    for fd in os.listdir(fds):
        try:
            if os.readlink(fds / fd) == str(path):
                return True
        except OSError:
            pass
    return False


def test_a_note_takes_typing_while_a_big_picture_gets_its_thumbnail(desktop):
    scan = make_bilevel_png(desktop.home / "Pictures" / "scan.png", 11585)
    program, n = open_note(desktop, text_note(x=60, y=60, w=360, h=240))
    try:
        thumbs = desktop.data_dir / "thumb"
        gx, gy, w, h = n.geometry()
        # Dropped: its thumbnail is being made once the program reads the picture.
        desktop.drag_files([scan], gx + w // 2, gy + h // 2, lambda: opened_by(program, scan))
        n.focus_editor()
        n.xdo("type", "--delay", 30, "still here")
        wait_until(lambda: n.eval("document.querySelector('.editor').innerText").strip() == "still here",
                   timeout=30, what="the typing shown")
        assert not list(thumbs.glob("*.webp")), "the typing waited for the thumbnail"
        # The answer comes once the thumbnail is made, and the note is made with it.
        (image,) = wait_until(lambda: [i for i in notes_of_kind(desktop, "image") if "thumbPath" in i], timeout=120,
                              what="the image note with its thumbnail")
        assert picture_size(Path(image["thumbPath"])) == (480, 480)
        wait_stored(desktop, lambda s: text_of_note(s["t1"]) == "still here", "the typing stored")
    finally:
        program.close()


def text_of_note(record):
    return re.sub(r"<[^>]*>", "", record.get("contentHTML") or "").strip()
