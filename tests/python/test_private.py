import math

import pytest

from velloran import PrivacyBudget, Schema, WorldGenerator

def people_schema():
    s = Schema()
    s.add_entity("users")
    s.add_field("users", "id", "int", unique=True)
    s.add_field("users", "name", "string")
    s.add_field("users", "age", "int", nullable=True)
    s.add_entity("orders")
    s.add_field("orders", "total", "float")
    s.add_constraint("range", "users", "18-65", field="age")
    return s


def test_layout_and_privacy_section():
    gen = WorldGenerator(people_schema())
    budget = PrivacyBudget(1.0, 1e-5)
    r = gen.generate_private(50, 3, budget, 0.3)
    assert list(r) == ["entities", "metadata", "quality", "privacy"]
    p = r["privacy"]
    assert list(p) == ["epsilon_spent", "delta_spent", "fields_privatized", "values_perturbed",
                       "budget_remaining_epsilon"]
    assert p["epsilon_spent"] == 0.3 and p["delta_spent"] == 0.0
    assert p["fields_privatized"] == ["users.id", "users.age", "orders.total"]
    nulls = sum(1 for u in r["entities"]["users"] if u["age"] is None)
    assert p["values_perturbed"] == 50 + (50 - nulls) + 50
    assert p["budget_remaining_epsilon"] == pytest.approx(0.7)
    assert budget.spent_epsilon == 0.3 and budget.spent_delta == 0.0
    assert all(u["age"] is None or (isinstance(u["age"], int) and 18 <= u["age"] <= 65)
               for u in r["entities"]["users"])
    assert all(round(o["total"], 2) == o["total"] for o in r["entities"]["orders"])
    with pytest.raises(ValueError) as info:
        gen.generate_private(50, 3, budget, 0.8)
    assert str(info.value).startswith("privacy budget exhausted: 0.8 epsilon requested")
    assert budget.spent_epsilon == 0.3


def test_rows_before_noise_and_repeatability():
    gen = WorldGenerator(people_schema())
    plain = gen.generate(40, 8)
    a = gen.generate_private(40, 8, PrivacyBudget(10, 0), 1.0)
    b = gen.generate_private(40, 8, PrivacyBudget(10, 0), 1.0)
    assert a["quality"] == plain["quality"]
    assert a["entities"] == b["entities"] and a["privacy"] == b["privacy"]
    names = [u["name"] for u in plain["entities"]["users"]]
    assert [u["name"] for u in a["entities"]["users"]] == names
    assert a["entities"]["users"] != plain["entities"]["users"]


def test_zero_epsilon_changes_nothing_but_counts():
    gen = WorldGenerator(people_schema())
    plain = gen.generate(20, 5)
    budget = PrivacyBudget(1, 0)
    r = gen.generate_private(20, 5, budget, 0)
    assert budget.spent_epsilon == 0
    for before, after in zip(plain["entities"]["orders"], r["entities"]["orders"]):
        assert before == after
    assert r["privacy"]["values_perturbed"] > 0


def test_fixed_and_reversed_ranges_pin_values():
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "five", "int")
    s.add_field("t", "ten", "float")
    s.add_constraint("range", "t", "5-5", field="five")
    s.add_constraint("range", "t", "10-0", field="ten")
    r = WorldGenerator(s).generate_private(10, 1, PrivacyBudget(5, 0), 2.0)
    assert {row["five"] for row in r["entities"]["t"]} == {5}
    assert {row["ten"] for row in r["entities"]["t"]} == {10.0}


def test_refusals_leave_budget_unchanged():
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "name", "string")
    budget = PrivacyBudget(1, 0)
    with pytest.raises(ValueError) as info:
        WorldGenerator(s).generate_private(5, 1, budget, 0.5)
    assert str(info.value) == "no Int/Float fields in this schema to privatize"

    nan_range = Schema()
    nan_range.add_entity("t")
    nan_range.add_field("t", "x", "int")
    nan_range.add_constraint("range", "t", "nan-5", field="x")
    with pytest.raises(ValueError) as info:
        WorldGenerator(nan_range).generate_private(5, 1, budget, 0.5)
    assert "t.x" in str(info.value) and "nan-5" in str(info.value)

    with pytest.raises(ValueError) as info:
        WorldGenerator(people_schema()).generate_private(5, 1, budget, -0.5)
    assert str(info.value) == "epsilon spend must be >= 0, got -0.5"
    assert budget.spent_epsilon == 0.0


def test_argument_errors_and_borrow():
    gen = WorldGenerator(people_schema())
    with pytest.raises(TypeError) as info:
        gen.generate_private(1, 1, "budget", 0.1)
    assert str(info.value) == "argument 'budget': 'str' object cannot be converted to 'PrivacyBudget'"
    with pytest.raises(TypeError, match=r"^argument 'epsilon_to_spend': "):
        gen.generate_private(1, 1, PrivacyBudget(1, 0), "x")
    with pytest.raises(OverflowError):
        gen.generate_private(1, 1, PrivacyBudget(1, 0), 10 ** 400)

    budget = PrivacyBudget(1, 0)
    seen = []

    class Eps:
        def __float__(self):
            for probe in (lambda: budget.spent_epsilon,
                          lambda: gen.generate_private(1, 1, budget, 0.1)):
                try:
                    probe()
                except RuntimeError as e:
                    seen.append(str(e))
            return 0.1

    gen.generate_private(1, 1, budget, Eps())
    assert seen == ["Already mutably borrowed", "Already borrowed"]


def test_infinite_epsilon_adds_no_noise():
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "x", "int")
    gen = WorldGenerator(s)
    plain = gen.generate(10, 4)["entities"]["t"]
    r = gen.generate_private(10, 4, PrivacyBudget(math.inf, 0), math.inf)
    assert r["entities"]["t"] == plain
