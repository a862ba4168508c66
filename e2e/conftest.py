import pytest

from harness import Desktop, Program


@pytest.fixture
def desktop():
    d = Desktop()
    yield d
    d.close()


@pytest.fixture
def program(desktop):
    p = Program(desktop)
    yield p
    p.close()
