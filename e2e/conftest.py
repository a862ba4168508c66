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


# Stored notes run to megabytes: pytest's own explanation of a failed == between such values
# diffs them character by character, which takes longer than any test may run. Name the first
# place where they differ instead.
_LARGE = 200_000


def _first_difference(left, right, path=""):
    if isinstance(left, str) and isinstance(right, str):
        at = next((i for i, (a, b) in enumerate(zip(left, right)) if a != b), min(len(left), len(right)))
        return [f"{path or 'the texts'} ({len(left)} and {len(right)} characters) differ from character {at}:",
                f"  {left[max(0, at - 60):at + 60]!r}", f"  {right[max(0, at - 60):at + 60]!r}"]
    if isinstance(left, (list, tuple)) and isinstance(right, (list, tuple)):
        for i, (a, b) in enumerate(zip(left, right)):
            if a != b:
                return _first_difference(a, b, f"{path}[{i}]")
        return [f"{path or 'the lists'} hold {len(left)} and {len(right)} items"]
    if isinstance(left, dict) and isinstance(right, dict):
        for key in sorted(set(left) | set(right), key=str):
            if key not in left or key not in right:
                return [f"{path}[{key!r}] is on one side only"]
            if left[key] != right[key]:
                return _first_difference(left[key], right[key], f"{path}[{key!r}]")
    return [f"{path or 'the values'} differ: {str(left)[:120]!r} against {str(right)[:120]!r}"]


def pytest_assertrepr_compare(op, left, right):
    if op == "==" and len(repr(left)) + len(repr(right)) > _LARGE:
        return ["values too large to show whole;", *_first_difference(left, right)]
    return None
