"""Which copy of the module the suite runs against: the build tree's, or
one installed into site-packages (as `make wheel-test` runs it)."""
from velloran import _core


def pytest_report_header():
    return f"velloran._core: {_core.__file__}"
