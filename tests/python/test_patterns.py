"""Pattern constraints judge texts with Unicode classes and word boundaries."""
import pytest

from velloran import Schema, WorldGenerator

ROWS = 12


def violations(values, pattern):
    """Constraint violations of ROWS rows of an Enum field of `values` under `pattern`."""
    s = Schema()
    s.add_entity("t")
    s.add_field("t", "v", "enum(" + ", ".join(values) + ")")
    s.add_constraint("pattern", "t", pattern, field="v")
    return WorldGenerator(s).generate(ROWS, 5)["quality"]["constraint_violations"]


# (Enum values, pattern, whether every row breaks it)
CASES = {
    "word letters": (["été", "ünï"], r"^\w+$", False),
    "arabic-indic digits": (["١٢٣"], r"^\d+$", False),
    "no-break space": (["a\u00a0b"], r"^a\sb$", False),
    "boundary around accented word": (["été"], r"\bété\b", False),
    "no boundary inside accented word": (["été"], r"\bt", True),
    "non-boundary inside accented word": (["été"], r"\Bt\B", False),
    "negated word class in brackets": (["été"], r"^[^\W\d]+$", False),
    "digit excluded by the negation": (["é١"], r"^[^\W\d]+$", True),
    "non-word class": (["été"], r"\W", True),
    "case-insensitive boundary": (["un ÉTÉ"], r"(?i)\bété\b", False),
    "POSIX word stays ASCII": (["été"], r"^[[:word:]]+$", True),
    "ASCII range stays ASCII": (["été"], r"^[a-z]+$", True),
    # RE2 takes far deeper groups; the word boundary is Unicode at any depth.
    "boundary nested 1001 deep": (["aé"], "(" * 1001 + r"\bé" + ")" * 1001, True),
    "boundary nested 50000 deep": (["-é"], "(?:" * 50000 + r"\bé" + ")" * 50000, False),
}


@pytest.mark.parametrize("values, pattern, broken", CASES.values(), ids=CASES.keys())
def test_unicode_classes_and_boundaries(values, pattern, broken):
    assert violations(values, pattern) == (ROWS if broken else 0)


@pytest.mark.parametrize("pattern", ["(", r"\bété(", r"(?=\w)", r"(\w)\1", r"\Z", r"a{1001}",
                                     r"[a-\w]", r"\p{Cn}"])
def test_patterns_re2_refuses_stay_ignored(pattern):
    # A value no valid pattern here would accept: a refused pattern judges nothing.
    assert violations(["été"], pattern) == 0


def test_ascii_rows_keep_their_pattern_draws():
    # A String field's Pattern retries see ASCII texts only, where \w and
    # [A-Za-z0-9_] agree: the rows of the two schemas are the same.
    def rows(pattern):
        s = Schema()
        s.add_entity("t")
        s.add_field("t", "title", "string")
        s.add_constraint("pattern", "t", pattern, field="title")
        return WorldGenerator(s).generate(50, 9)["entities"]["t"]

    assert rows(r"^\w{5}\b") == rows(r"^[A-Za-z0-9_]{5}([^A-Za-z0-9_]|$)")
