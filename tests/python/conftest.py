import pytest

from velloran import _core


@pytest.fixture
def core():
    return _core
