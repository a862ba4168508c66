"""The manager's actions in the real program: the bulk bar on selected notes (delete, show and hide,
stacking, click-through, colour, tags), the footer (off-screen recovery, grid, thumbnail clean-up)
and the first-launch welcome."""
import re
import time

from harness import Desktop, Program, wait_until
from test_desktop_integration import ClickLogger, note_xid as window_at
from test_manager import Manager, notes_of, show_manager, stored, wait_stored, write_store

PINK = "rgba(255, 224, 230, 0.96)"
WELCOME = "Pinora へようこそ"


def note(id, kind="text", x=1140, y=100, **extra):
    """A shown note right of the manager's window, out of the way of its clicks."""
    record = {"id": id, "kind": kind, "x": x, "y": y, "w": 130, "h": 60, "z": 1, "createdAt": 1000 + y,
              "updatedAt": 1000 + y}
    if kind == "text":
        record["contentHTML"] = f"<p>{id}</p>"
    return {**record, **extra}


def picture(desktop, name, colour="red"):
    path = desktop.home / name
    desktop.run(["convert", "-size", "32x32", f"xc:{colour}", str(path)], check=True)
    return path


def start(desktop, notes):
    write_store(desktop, {"first-launch-seen": True, "notes": notes})
    program = Program(desktop)
    show_manager(program)
    m = Manager(desktop, program, len(notes))
    # Newest created first: an order that the windows' own reports of their places leave alone.
    m.click(".toolbar .sort")
    time.sleep(0.5)
    m.key("Down", "Return")
    wait_until(lambda: m.eval("document.querySelector('.toolbar .sort').value") == "createdAt", what="sorted")
    return program, m


def origin(desktop, wid):
    info = desktop.run(["xwininfo", "-id", wid]).stdout
    return tuple(int(re.search(key + r":\s+(-?\d+)", info).group(1)) for key in ("Absolute upper-left X", "Absolute upper-left Y"))


def mapped(desktop, wid):
    return "IsViewable" in desktop.run(["xwininfo", "-id", wid]).stdout


def net_state(desktop, wid):
    return desktop.run(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout


def select(m, *ids):
    """Exactly these notes selected, by clicks on their rows."""
    if m.selected():
        click_text(m, ".bulk button", "選択解除")
        wait_until(lambda: m.selected() == [], what="selection cleared")
    for id in ids:
        m.click(f".row[data-note-id={id}] .meta")
    wait_until(lambda: sorted(m.selected()) == sorted(ids), what=f"{ids} selected")


def click_text(m, selector, label):
    m.eval(f"""(() => {{ document.querySelectorAll('[data-probe-target]').forEach(e => e.removeAttribute('data-probe-target'));
        const e = [...document.querySelectorAll({selector!r})].find(b => b.textContent.trim() === {label!r});
        if (e) e.setAttribute('data-probe-target', ''); return 0; }})()""")
    m.click("[data-probe-target]")


def dialog(program, text=None, title=None):
    """The one message dialog on screen (its text, or title, as given)."""
    def find():
        shown = [d for d in program.dialogs() if (text is None or d["text"] == text) and (title is None or d["title"] == title)]
        return shown[0] if shown else None
    return wait_until(find, timeout=15, what=f"dialog {text or title}")


def answer(desktop, program, key):
    """Answers the dialog on screen from the keyboard (Return: its OK button; Escape: cancel)."""
    before = len(program.dialogs())
    time.sleep(0.5)
    desktop.run(["xdotool", "key", key])
    wait_until(lambda: len(program.dialogs()) < before, what="dialog answered")


def test_bulk_bar_colours_tags_stacks_hides_shows_and_deletes(desktop):
    thumbs = desktop.data_dir / "thumb"
    thumbs.mkdir(parents=True)
    photo = picture(desktop, "photo.png")
    (thumbs / "i1.webp").write_bytes(picture(desktop, "i1-thumb.png", "blue").read_bytes())
    notes = [note("t1", y=100, tags=["既存"]), note("t2", y=200),
             note("i1", "image", y=300, mediaPath=str(photo), mime="image/png", thumbPath=str(thumbs / "i1.webp")),
             note("keep", y=400)]
    program, m = start(desktop, notes)
    try:
        w = {n["id"]: window_at(desktop, program, n["x"], n["y"]) for n in notes}

        # A swatch colours the text note only.
        select(m, "t1", "i1")
        m.wait("document.querySelector('.bulk .count').textContent === '2 件選択中'")
        click_text(m, ".bulk button", "色変更 ▾")
        m.click(".palette .swatch[title=桃]")
        s = wait_stored(desktop, lambda s: notes_of(s)["t1"].get("bgColor") == PINK, "text note coloured")
        assert "bgColor" not in notes_of(s)["i1"]
        m.wait("!document.querySelector('.palette')")

        # Tags merged into both: a typed one after what each holds.
        click_text(m, ".bulk button", "タグ編集 ▾")
        m.click(".tag-editor input")
        m.type("travel")
        m.key("Return")
        m.wait("document.querySelector('.tag-editor .selected')?.textContent === '選択: #travel'")
        click_text(m, ".tag-editor .actions button", "追加")
        s = wait_stored(desktop, lambda s: notes_of(s)["i1"].get("tags") == ["travel"], "tags merged")
        assert notes_of(s)["t1"]["tags"] == ["既存", "travel"]
        assert "tags" not in notes_of(s)["t2"]
        m.screenshot("bulk-bar.png")

        # Pinned above, then back to normal.
        click_text(m, ".bulk button", "📌 最前面")
        wait_until(lambda: all("_NET_WM_STATE_ABOVE" in net_state(desktop, w[id]) for id in ("t1", "i1")), what="above")
        assert "_NET_WM_STATE_ABOVE" not in net_state(desktop, w["t2"])
        s = wait_stored(desktop, lambda s: notes_of(s)["t1"].get("alwaysOnTop") is True, "pinned stored")
        assert notes_of(s)["i1"]["alwaysOnBottom"] is False
        click_text(m, ".bulk button", "─ 通常")
        wait_until(lambda: not any("_NET_WM_STATE_ABOVE" in net_state(desktop, w[id]) for id in ("t1", "i1")), what="normal")
        wait_stored(desktop, lambda s: notes_of(s)["t1"].get("alwaysOnTop") is False, "normal stored")

        # Hidden and shown again: the windows go and come back, the records stay.
        click_text(m, ".bulk button", "隠す")
        wait_until(lambda: not mapped(desktop, w["t1"]) and not mapped(desktop, w["i1"]), what="hidden")
        assert mapped(desktop, w["t2"])
        s = wait_stored(desktop, lambda s: notes_of(s)["t1"].get("hidden") is True, "hidden stored")
        assert len(s["notes"]) == 4 and notes_of(s)["t1"]["contentHTML"] == "<p>t1</p>"
        click_text(m, ".bulk button", "表示")
        wait_until(lambda: mapped(desktop, w["t1"]) and mapped(desktop, w["i1"]), what="shown")
        wait_stored(desktop, lambda s: notes_of(s)["i1"].get("hidden") is False, "shown stored")

        # Three deleted after the question: records, thumbnail and windows gone.
        select(m, "t1", "i1", "t2")
        m.wait("document.querySelector('.bulk .count').textContent === '3 件選択中'")
        click_text(m, ".bulk button", "削除")
        dialog(program, text="3 件の付箋を削除する。元に戻せない。")
        answer(desktop, program, "Return")
        s = wait_stored(desktop, lambda s: [n["id"] for n in s["notes"]] == ["keep"], "three deleted")
        wait_until(lambda: not (thumbs / "i1.webp").exists(), what="thumbnail deleted")
        wait_until(lambda: not any(mapped(desktop, w[id]) for id in ("t1", "t2", "i1")), what="windows closed")
        assert mapped(desktop, w["keep"])
        m.wait_counts("1 / 1 件")
        assert m.eval("!!document.querySelector('.bulk.idle')") is True
    finally:
        program.close()


def test_typing_shows_in_the_row_at_once_and_a_colour_from_the_manager_reaches_the_note(desktop):
    program, m = start(desktop, [note("t1", y=100), note("t2", y=300)])
    try:
        window_at(desktop, program, 1140, 100)
        focused = "document.activeElement === document.querySelector('.editor')"

        def click_into_t1():
            # Above the bar, which shows along the bottom of a note this low.
            desktop.run(["xdotool", "mousemove", "1200", "115", "click", "1"], check=True)
            return program.wait_eval("note-t1", focused, timeout=1)

        wait_until(click_into_t1, timeout=20, what="editor of t1 focused")
        desktop.run(["xdotool", "type", "--delay", "60", "live"], check=True)
        # The row follows the typing: the patch reaches the manager as the note's own window sends it.
        m.wait("document.querySelector('.row[data-note-id=t1] .text-snippet').textContent.includes('live')",
               what="row of t1 shows the typing")
        assert "live" not in m.eval("document.querySelector('.row[data-note-id=t2] .text-snippet').textContent")

        m.activate()
        select(m, "t1")
        click_text(m, ".bulk button", "色変更 ▾")
        m.click(".palette .swatch[title=桃]")
        program.wait_eval("note-t1", "/255, 224, 230/.test(document.querySelector('.note').style.backgroundColor)",
                          what="t1 drawn pink")
        s = wait_stored(desktop, lambda s: notes_of(s)["t1"].get("bgColor") == PINK, "colour stored")
        assert "live" in notes_of(s)["t1"]["contentHTML"]
        assert "bgColor" not in notes_of(s)["t2"]
    finally:
        program.close()


def test_click_through_from_the_bar_lets_a_click_reach_the_window_beneath(desktop):
    beneath = ClickLogger(desktop)
    try:
        program, m = start(desktop, [note("a", y=100), note("b", y=300)])
        try:
            a = window_at(desktop, program, 1140, 100)
            time.sleep(0.5)
            desktop.run(["xdotool", "mousemove", "1205", "130", "click", "1"])
            time.sleep(0.5)
            assert beneath.presses() == 0
            m.activate()
            select(m, "a")
            click_text(m, ".bulk button", "👻 ON")
            wait_stored(desktop, lambda s: notes_of(s)["a"].get("clickThrough") is True, "click-through stored")
            time.sleep(0.5)
            desktop.run(["xdotool", "mousemove", "1205", "130", "click", "1"])
            wait_until(lambda: beneath.presses() == 1, what="the click beneath the note")
            m.activate()
            click_text(m, ".bulk button", "👻 OFF")
            wait_stored(desktop, lambda s: notes_of(s)["a"].get("clickThrough") is False, "click-through off")
            # The click beneath raised the window that took it over the note.
            desktop.run(["xdotool", "windowraise", a])
            time.sleep(0.5)
            desktop.run(["xdotool", "mousemove", "1205", "130", "click", "1"])
            time.sleep(0.5)
            assert beneath.presses() == 1
            assert mapped(desktop, a)
        finally:
            program.close()
    finally:
        beneath.close()


def test_footer_recovers_a_lost_note_and_lays_notes_out_as_a_grid(desktop):
    # The window manager keeps a mapped window on screen: the lost note is one without a window.
    notes = [note("lost", x=-500, y=100, hidden=True), note("b", y=300), note("c", y=400)]
    program, m = start(desktop, notes)
    try:
        click_text(m, ".footer button", "画面外復帰")
        s = wait_stored(desktop, lambda s: notes_of(s)["lost"]["x"] == 20, "recovery stored")
        assert (notes_of(s)["lost"]["y"], notes_of(s)["lost"]["w"]) == (100, 130)
        select(m, "lost")
        click_text(m, ".bulk button", "表示")
        lost = window_at(desktop, program, 20, 100)
        assert origin(desktop, lost) == (20, 100)
        click_text(m, ".bulk button", "選択解除")

        # Nothing is off screen now: the message, and nothing moves.
        click_text(m, ".footer button", "画面外復帰")
        dialog(program, text="画面外の付箋はありません")
        answer(desktop, program, "Return")

        # A grid of every note (none selected), in the list's stored order, on a 1280 wide screen.
        m.activate()
        click_text(m, ".footer button", "整列 ▾")
        click_text(m, ".footer .menu button", "グリッド")
        m.wait("!document.querySelector('.footer .menu')")
        want = {"lost": (20, 20), "b": (360, 20), "c": (700, 20)}
        s = wait_stored(desktop, lambda s: all((notes_of(s)[id]["x"], notes_of(s)[id]["y"]) == xy for id, xy in want.items()),
                        "grid stored")
        assert all((n["w"], n["h"]) == (320, 240) for n in s["notes"])
        for id, (x, y) in want.items():
            window_at(desktop, program, x, y)
        m.screenshot("footer-grid.png")
    finally:
        program.close()


def test_cache_clean_up_offers_exactly_what_it_removes_and_names_what_it_leaves(desktop):
    thumbs = desktop.data_dir / "thumb"
    (thumbs / "sub").mkdir(parents=True)
    photo = picture(desktop, "photo.png")
    for name, size in (("live.webp", 2048), ("orphan.webp", 1024), ("orphan.png", 100), ("animated.gif", 512),
                       (".webp", 20), ("sub/inside.webp", 4000)):
        (thumbs / name).write_bytes(b"\1" * size)
    program, m = start(desktop, [note("live", "image", mediaPath=str(photo), mime="image/png",
                                      thumbPath=str(thumbs / "live.webp"), hidden=True)])
    kept = {"・animated.gif: 拡張子が .webp .png .jpg ではありません", "・sub: フォルダは削除しません",
            "・.webp: 名前に付箋の ID がありません"}
    from test_export_import import Dialogs
    dialogs = Dialogs(desktop, program, m)

    def clean_up(expected_head):
        """The question (answered yes) and the report that follows it."""
        m.activate()
        before = dialogs.windows()
        click_text(m, ".footer button", "キャッシュ整理")
        lines = dialog(program, title="キャッシュ整理")["text"].split("\n")
        # The entries left come in the folder's listing order.
        assert (lines[:4], set(lines[4:7]), lines[7:]) == (expected_head, kept, ["", "孤立サムネを削除する?"]), lines
        dialogs.new_window(before, "the question's window")
        dialogs.key("Return")
        wait_until(lambda: not any(d["title"] == "キャッシュ整理" for d in program.dialogs()), what="the question answered")
        return dialogs.message(before)
    try:
        assert clean_up(["サムネイルキャッシュ", "合計: 6 件 (3.6 KB)", "未使用 (孤立): 2 件", "削除しない孤立: 3 件"]) == \
            "2 件削除完了\n3.6 KB → 2.5 KB"
        assert sorted(p.name for p in thumbs.iterdir()) == [".webp", "animated.gif", "live.webp", "sub"]
        # The next run offers nothing more to remove.
        assert clean_up(["サムネイルキャッシュ", "合計: 4 件 (2.5 KB)", "未使用 (孤立): 0 件", "削除しない孤立: 3 件"]) == \
            "削除できる孤立サムネはありません"
        assert sorted(p.name for p in thumbs.iterdir()) == [".webp", "animated.gif", "live.webp", "sub"]
    finally:
        program.close()


def test_first_launch_opens_the_manager_and_offers_the_readme_once(desktop):
    opened = desktop.install_fake_default_program(["text/plain"])
    program = Program(desktop)
    try:
        dialog(program, title=WELCOME)
        assert program.dialogs()[0]["text"] == "使い方や機能一覧が書かれた README.txt を開きますか？"
        assert wait_stored(desktop, lambda s: s.get("first-launch-seen") is True, "first launch seen")
        answer(desktop, program, "Return")
        wait_until(lambda: [p for p in opened() if p.endswith("/README.txt")], timeout=15, what="README opened")
        time.sleep(1)
        assert program.dialogs() == []
    finally:
        program.close()

    program = Program(desktop)
    try:
        show_manager(program)
        Manager(desktop, program, 0)
        time.sleep(2)
        assert program.dialogs() == []
        assert len([p for p in opened() if p.endswith("/README.txt")]) == 1
    finally:
        program.close()


def test_arrangement_uses_the_work_area_of_the_managers_monitor():
    desktop = Desktop(width=2560, height=800)
    try:
        # The virtual display has one output: its one monitor is the right half of the desktop.
        assert desktop.run(["xrandr", "--setmonitor", "right", "1280/338x800/211+1280+0", "screen"]).returncode == 0
        program, m = start(desktop, [note("a", y=100), note("b", y=300)])
        try:
            desktop.run(["xdotool", "windowmove", "--sync", str(m.xid), "1500", "60"])
            wait_until(lambda: m.origin()[0] >= 1280, what="the manager on the right monitor")
            click_text(m, ".footer button", "整列 ▾")
            click_text(m, ".footer .menu button", "グリッド")
            wait_stored(desktop, lambda s: [(n["x"], n["y"]) for n in s["notes"]] == [(1300, 20), (1640, 20)],
                        "grid on the right monitor")
            window_at(desktop, program, 1300, 20)
            window_at(desktop, program, 1640, 20)
        finally:
            program.close()
    finally:
        desktop.close()


def test_relink_all_with_a_typed_path_that_does_not_exist_tells_what_it_did(desktop):
    from test_export_import import Dialogs
    new_a = picture(desktop, "new-a.png")
    gone = [note(id, "image", y=100 + i * 80, hidden=True, mediaPath=str(desktop.home / f"{id}.png"),
                 mime="image/png") for i, id in enumerate(("a-gone", "b-gone", "c-gone"))]
    program, m = start(desktop, gone)
    try:
        m.wait("document.querySelector('.footer .relink').textContent.trim() === '欠損再リンク (3)' || null")
        dialogs = Dialogs(desktop, program, m)
        before = dialogs.windows()
        m.click(".footer .relink")
        assert wait_until(lambda: [d["text"] for d in program.dialogs()], what="the question") == \
            ["欠損 3 件 を順に再リンクします。"]
        dialogs.new_window(before, "the question's window")
        dialogs.key("Return")
        wait_until(lambda: not program.dialogs(), what="the question closed")
        order = [n["id"] for n in stored(desktop)["notes"]]
        for path in (new_a, desktop.home / "typed-but-gone.png"):
            chooser = dialogs.new_window(before, "the open dialog")
            time.sleep(0.5)
            dialogs.key("ctrl+l")
            dialogs.type(str(path))
            dialogs.answer_chooser(chooser)
        typed = desktop.home / "typed-but-gone.png"
        assert dialogs.message(before) == (f"1/3 件 再リンク完了\n{typed} を再リンクできないため中断しました:"
                                           " ファイルが見つかりません\n未処理 2 件")
        s = wait_stored(desktop, lambda s: notes_of(s)[order[0]]["mediaPath"] == str(new_a), "the one relink stored")
        assert [notes_of(s)[id]["mediaPath"] for id in order[1:]] == [str(desktop.home / f"{id}.png") for id in order[1:]]
        m.wait("document.querySelector('.footer .relink').textContent.trim() === '欠損再リンク (2)' || null")
        assert "Gtk-CRITICAL" not in program.stderr()
    finally:
        program.close()
