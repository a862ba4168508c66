import json

import pytest

from harness import Desktop, Program


@pytest.fixture
def desktop():
    d = Desktop()
    yield d
    d.close()


@pytest.fixture
def program(desktop):
    """The program past its first launch (which would open the manager), with no notes."""
    store = desktop.data_dir / "notes.json"
    if not store.exists():
        store.parent.mkdir(parents=True, exist_ok=True)
        store.write_text(json.dumps({"first-launch-seen": True}))
    p = Program(desktop)
    yield p
    p.close()
