import math

import pytest

from velloran import PrivacyBudget


def test_fresh_budget_reads_back():
    b = PrivacyBudget(1.0, 1e-5)
    assert (b.total_epsilon, b.total_delta, b.spent_epsilon, b.spent_delta) == (1.0, 1e-5, 0.0, 0.0)
    assert (b.remaining_epsilon, b.remaining_delta) == (1.0, 1e-05)
    assert b.is_exhausted() is False
    assert repr(b) == "PrivacyBudget(epsilon=0.0000/1.0000, delta=0.000000/0.000010)"


@pytest.mark.parametrize("eps, delta, text", [
    (0, 0, "epsilon must be > 0, got 0"),
    (-0.0, 0, "epsilon must be > 0, got -0"),
    (float("nan"), 0, "epsilon must be > 0, got NaN"),
    (-1, 5, "epsilon must be > 0, got -1"),
    (1, 1, "delta must be in [0, 1), got 1"),
    (1, -0.5, "delta must be in [0, 1), got -0.5"),
    (1, float("nan"), "delta must be in [0, 1), got NaN"),
])
def test_constructor_value_errors(eps, delta, text):
    with pytest.raises(ValueError) as info:
        PrivacyBudget(eps, delta)
    assert str(info.value) == text
    assert info.value.args == (text,)


def test_both_conversions_come_before_checks():
    with pytest.raises(TypeError, match=r"^argument 'delta': must be real number, not str$"):
        PrivacyBudget(-1, "x")
    with pytest.raises(TypeError, match=r"^argument 'epsilon': "):
        PrivacyBudget(None, 0)
    with pytest.raises(OverflowError):
        PrivacyBudget(10 ** 400, 0)
    with pytest.raises(TypeError, match=r"^PrivacyBudget\.__new__\(\) missing 1 required positional argument: 'delta'$"):
        PrivacyBudget(1.0)


def test_conversion_accepts_bool_index_and_float_protocols():
    class Idx:
        def __index__(self):
            return 2

    class Flt:
        def __float__(self):
            return 0.25

    assert PrivacyBudget(True, 0).total_epsilon == 1.0
    assert PrivacyBudget(Idx(), Flt()).total_delta == 0.25


def test_infinite_total_and_negative_zero_delta():
    b = PrivacyBudget(float("inf"), -0.0)
    assert b.remaining_epsilon == math.inf
    assert "epsilon=0.0000/inf" in repr(b)
    assert math.copysign(1, b.total_delta) == -1
    assert math.copysign(1, b.remaining_delta) == 1
    assert repr(b).endswith("delta=0.000000/-0.000000)")


def test_attributes_are_read_only():
    b = PrivacyBudget(1.0, 0.0)
    with pytest.raises(AttributeError):
        b.spent_epsilon = 0.5
    assert b.spent_epsilon == 0.0
