"""The whole table of stored-markup cleaning cases, run in the real web view: each case is the
stored markup of one note, and its window's editor must hold exactly the cleaned markup."""
import json

from harness import ROOT, Program, wait_until

CASES = json.loads((ROOT / "page" / "tests" / "note" / "cleaning_cases.json").read_text())


def test_every_cleaning_case_in_the_web_view(desktop):
    notes = [{"id": f"c{i:02d}", "kind": "text", "x": 10 + (i % 8) * 155, "y": 10 + (i // 8) * 130, "w": 150,
              "h": 120, "z": 1, "createdAt": 1, "updatedAt": 1, "contentHTML": case[1]}
             for i, case in enumerate(CASES)]
    desktop.data_dir.mkdir(parents=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": notes, "first-launch-seen": True}))
    program = Program(desktop)
    try:
        shown = {}
        for note, (name, _, _) in zip(notes, CASES):
            # A one-element list, so that an empty editor still counts as an answer.
            shown[name] = program.wait_eval(
                "note-" + note["id"], "(e => e ? [e.innerHTML] : null)(document.querySelector('.editor'))",
                timeout=60)[0]
        assert shown == {name: expected for name, _, expected in CASES}
        # Nothing that a case tried to run ran: an alert would have opened a window of its own.
        def visible():
            found = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split()
            return len(found) if len(found) >= len(notes) else None
        assert wait_until(visible, timeout=60, interval=0.5, what="every note shown") == len(notes)
    finally:
        program.close()
