"""Synthetic relational data from a declared schema, reproducible from a seed."""

from velloran import _core
from velloran._core import *  # noqa: F401,F403

__all__ = list(_core.__all__)
