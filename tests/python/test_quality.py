import math

import pytest

from velloran import DataQualityAnalyzer, DataQualityMetrics, OutlierPattern

@pytest.fixture
def analyzer():
    return DataQualityAnalyzer()


def counts(m):
    return (m.total_records, m.missing_values, m.duplicate_records, m.outlier_records,
            m.inconsistent_records, m.temporal_issues)


def ten_rows():
    # 3 "NULL" values, one repeat of an earlier row, 2 outlier values, 4 "OFFSET" values.
    rows = [{"id": str(i), "v": "ok"} for i in range(9)] + [{"id": "8", "v": "ok"}]
    for i in (0, 1, 2):
        rows[i]["v"] = "NULL"
    rows[3]["v"] = "ANOMALY"
    rows[4]["v"] = "x_INVALID"
    for i in (0, 5, 6, 7):
        rows[i]["when"] = f"OFFSET+{i}d"
    return rows


# (data, (total, missing, duplicates, outliers, inconsistent, temporal), score)
ANALYZE_CASES = {
    "empty": ([], (0, 0, 0, 0, 0, 0), 1.0),
    "two empty rows": ([{}, {}], (2, 0, 1, 0, 0, 0), 0.9),
    "null value": ([{"a": "NULL"}], (1, 1, 0, 0, 0, 0), 0.8),
    "null key only": ([{"NULL": "x"}], (1, 0, 0, 0, 0, 0), 1.0),
    "offset and fraud": ([{"a": "x_OFFSET_FRAUD"}], (1, 0, 0, 1, 0, 1), 0.6),
    "all three outlier markers": ([{"a": "INVALID ANOMALY FRAUD"}], (1, 0, 0, 1, 0, 0), 0.8),
    "lower-case markers": ([{"a": "fraud", "b": "offset", "c": "null"}], (1, 0, 0, 0, 0, 0), 1.0),
    "near misses of NULL": ([{"a": " NULL", "b": "NULLS", "c": "", "d": "None"}],
                            (1, 0, 0, 0, 0, 0), 1.0),
    "six NULLs clamp at zero": ([{str(i): "NULL" for i in range(6)}], (1, 6, 0, 0, 0, 0), 0.0),
    "item order ignored": ([{"a": "1", "b": "2"}, {"b": "2", "a": "1"}], (2, 0, 1, 0, 0, 0), 0.9),
    "extra empty value differs": ([{"a": "1"}, {"a": "1", "b": ""}], (2, 0, 0, 0, 0, 0), 1.0),
    "key and value swapped differ": ([{"a": "b"}, {"b": "a"}], (2, 0, 0, 0, 0, 0), 1.0),
    "ten rows": (ten_rows(), (10, 3, 1, 2, 0, 4), 0.8),
    "tuple of dicts": (({"a": "NULL"}, {"a": "NULL"}), (2, 2, 1, 0, 0, 0), 0.7),
    "non-ASCII text": ([{"k\u00e9": "caf\u00e9 FRAUD"}, {"k\u00e9": "caf\u00e9 FRAUD"}],
                       (2, 0, 1, 2, 0, 0), 0.7),
}


@pytest.mark.parametrize("data, expected, score", ANALYZE_CASES.values(), ids=ANALYZE_CASES.keys())
def test_analyze_counts_and_score(analyzer, data, expected, score):
    m = analyzer.analyze(data)
    assert type(m) is DataQualityMetrics
    assert counts(m) == expected
    assert m.overall_quality_score == pytest.approx(score, abs=1e-15)


def test_same_dict_listed_three_times_counts_two_duplicates(analyzer):
    row = {"a": "1"}
    assert analyzer.analyze([row, row, row]).duplicate_records == 2


def test_score_is_not_rounded(analyzer):
    # 1 issue over 3 rows: 1 - 1/15.
    m = analyzer.analyze([{"a": "NULL"}, {"a": "1"}, {"a": "2"}])
    assert m.overall_quality_score == 1.0 - 1 / 15
    assert repr(m) == "DataQualityMetrics(total=3, missing=1, duplicates=0, outliers=0, score=0.93)"


def test_results_are_new_objects_and_analyzer_keeps_no_state(analyzer):
    first = analyzer.analyze([{"a": "1"}])
    second = analyzer.analyze([{"a": "1"}])
    assert first is not second
    assert second.duplicate_records == 0
    assert repr(analyzer.analyze([{}, {}])) == (
        "DataQualityMetrics(total=2, missing=0, duplicates=1, outliers=0, score=0.90)")


class Text(str):
    pass


def test_str_subclasses_are_read_by_their_text(analyzer):
    class Loud(str):
        def __str__(self):
            return "NULL"

        def __eq__(self, other):
            return True

        __hash__ = str.__hash__

    m = analyzer.analyze([{Text("a"): Text("NULL")}, {Loud("a"): Loud("x")}, {"a": "x"}])
    assert counts(m) == (3, 1, 1, 0, 0, 0)


def test_dict_subclass_methods_are_never_called(analyzer):
    class Trap(dict):
        def _boom(self, *args, **kwargs):
            raise AssertionError("dict method called")

        items = keys = values = get = __iter__ = __getitem__ = __len__ = _boom
        __contains__ = copy = _boom

    m = analyzer.analyze([Trap(a="NULL", b="x_FRAUD"), Trap(b="x_FRAUD", a="NULL")])
    assert counts(m) == (2, 2, 1, 2, 0, 0)


def test_two_keys_with_the_same_text_keep_the_later_value(analyzer):
    class Distinct(str):
        # Equal only to itself, so a dict can hold two keys with the same text.
        def __eq__(self, other):
            return self is other

        def __hash__(self):
            return id(self)

    row = {Distinct("a"): "NULL", Distinct("a"): "x"}
    assert len(row) == 2
    m = analyzer.analyze([row, {"a": "x"}])
    assert counts(m) == (2, 0, 1, 0, 0, 0)


ERROR_CASES = {
    "str": ("NULL", TypeError, "argument 'data': a str cannot be converted to a list of str"),
    "str subclass": (Text("x"), TypeError,
                     "argument 'data': a str cannot be converted to a list of str"),
    "dict": ({"a": "b"}, TypeError,
             "argument 'data': 'dict' object cannot be converted to 'Sequence'"),
    "generator": ((r for r in [{}]), TypeError,
                  "argument 'data': 'generator' object cannot be converted to 'Sequence'"),
    "set": ({1}, TypeError, "argument 'data': 'set' object cannot be converted to 'Sequence'"),
    "int": (5, TypeError, "argument 'data': 'int' object cannot be converted to 'Sequence'"),
    "None": (None, TypeError,
             "argument 'data': 'NoneType' object cannot be converted to 'Sequence'"),
    "int element": ([{}, 1], TypeError,
                    "argument 'data': 'int' object cannot be converted to 'PyDict'"),
    "bytes element": (b"ab", TypeError,
                      "argument 'data': 'int' object cannot be converted to 'PyDict'"),
    "int value": ([{"a": 1}], TypeError,
                  "argument 'data': 'int' object cannot be converted to 'PyString'"),
    "int key": ([{1: "a"}], TypeError,
                "argument 'data': 'int' object cannot be converted to 'PyString'"),
    "bytes key": ([{b"a": "x"}], TypeError,
                  "argument 'data': 'bytes' object cannot be converted to 'PyString'"),
    "nested class name": ([{"a": Text}], TypeError,
                          "argument 'data': 'type' object cannot be converted to 'PyString'"),
}


@pytest.mark.parametrize("data, exc, text", ERROR_CASES.values(), ids=ERROR_CASES.keys())
def test_analyze_refuses_what_is_not_rows(analyzer, data, exc, text):
    with pytest.raises(exc) as info:
        analyzer.analyze(data)
    assert type(info.value) is exc
    assert str(info.value) == text


def test_key_is_converted_before_its_value(analyzer):
    with pytest.raises(TypeError, match=r"^argument 'data': 'float' object"):
        analyzer.analyze([{1.5: 2}])


def test_lone_surrogate_raises_the_interpreters_error(analyzer):
    for row in ({"a": "\ud800"}, {"\udfff": "a"}):
        with pytest.raises(UnicodeEncodeError):
            analyzer.analyze([row])


class Rows:
    """A sequence that is only ever read through its iterator."""

    def __init__(self, rows, length=None, iterate=None):
        self.rows = rows
        self.length = length
        self.iterate = iterate

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return len(self.rows) if self.length is None else self.length

    def __getitem__(self, i):
        raise AssertionError("read by index")

    def __iter__(self):
        return self.iterate() if self.iterate else iter(self.rows)


ROWS = [{"a": "NULL"}, {"a": "NULL"}, {"b": "OFFSET"}]
ROWS_COUNTS = (3, 2, 1, 0, 0, 1)


@pytest.mark.parametrize("length", [
    ValueError("no length"), TypeError("no length"), KeyError("x"), 2**62, 2**64, -1, 0,
    "three", 1,
], ids=repr)
def test_length_is_only_a_hint(analyzer, length):
    assert counts(analyzer.analyze(Rows(ROWS, length=length))) == ROWS_COUNTS


def test_list_subclass_is_read_through_its_own_iterator(analyzer):
    class Backwards(list):
        def __iter__(self):
            return iter([{"a": "NULL"}, {"a": "NULL"}])

        def __getitem__(self, i):
            raise AssertionError("read by index")

    assert counts(analyzer.analyze(Backwards([{}]))) == (2, 2, 1, 0, 0, 0)


def failing_after(first_rows, exc):
    def iterate():
        yield from first_rows
        raise exc
    return iterate


class MyTypeError(TypeError):
    pass


@pytest.mark.parametrize("exc, expected_type, text", [
    (TypeError("boom"), TypeError, "argument 'data': boom"),
    (KeyError("boom"), KeyError, "'boom'"),
    (ValueError("boom"), ValueError, "boom"),
    (MyTypeError("boom"), MyTypeError, "boom"),
    (UnicodeEncodeError("utf-8", "x", 0, 1, "bad"), UnicodeEncodeError,
     "'utf-8' codec can't encode character '\\x78' in position 0: bad"),
])
def test_iteration_errors_pass_on_prefixed_only_when_exactly_type_error(analyzer, exc,
                                                                        expected_type, text):
    data = Rows(ROWS, iterate=failing_after(ROWS, exc))
    with pytest.raises(BaseException) as info:
        analyzer.analyze(data)
    assert type(info.value) is expected_type
    assert str(info.value) == text


def test_iter_method_raising_type_error_gets_the_prefix(analyzer):
    def iterate():
        raise TypeError("cannot iterate")

    with pytest.raises(TypeError, match=r"^argument 'data': cannot iterate$"):
        analyzer.analyze(Rows(ROWS, iterate=iterate))


def test_bad_element_after_good_rows_fails_the_whole_call(analyzer):
    with pytest.raises(TypeError, match="'NoneType' object cannot be converted to 'PyDict'"):
        analyzer.analyze([{"a": "NULL"}] * 1000 + [None])


def test_analyzer_can_be_used_from_inside_its_own_iteration(analyzer):
    inner = []

    def iterate():
        inner.append(analyzer.analyze([{"a": "NULL"}]))
        inner.append(repr(analyzer))
        yield {"a": "x"}

    m = analyzer.analyze(Rows([], iterate=iterate))
    assert counts(m) == (1, 0, 0, 0, 0, 0)
    assert counts(inner[0]) == (1, 1, 0, 0, 0, 0)
    assert inner[1] == "DataQualityAnalyzer()"


def test_rows_are_read_as_they_stand_when_delivered(analyzer):
    # A dict changed after the iterator handed it over is not read again.
    row = {"a": "NULL"}

    def iterate():
        yield row
        row["a"] = "x"
        yield row

    assert counts(analyzer.analyze(Rows([], iterate=iterate))) == (2, 1, 0, 0, 0, 0)


@pytest.mark.parametrize("call, text", [
    (lambda a: a.analyze(), "DataQualityAnalyzer.analyze() missing 1 required positional "
                            "argument: 'data'"),
    (lambda a: a.analyze([], []), "DataQualityAnalyzer.analyze() takes 1 positional arguments "
                                  "but 2 were given"),
    (lambda a: a.analyze(rows=[]), "DataQualityAnalyzer.analyze() got an unexpected keyword "
                                   "argument 'rows'"),
    (lambda a: a.analyze([], data=[]), "DataQualityAnalyzer.analyze() got multiple values for "
                                       "argument 'data'"),
    (lambda a: DataQualityAnalyzer(1), "DataQualityAnalyzer.__new__() takes 0 positional "
                                       "arguments but 1 was given"),
    (lambda a: DataQualityAnalyzer(x=1), "DataQualityAnalyzer.__new__() got an unexpected "
                                         "keyword argument 'x'"),
])
def test_analyzer_arity_errors(analyzer, call, text):
    with pytest.raises(TypeError) as info:
        call(analyzer)
    assert str(info.value) == text


def test_analyzer_face(analyzer):
    assert analyzer.analyze(data=[{}]).total_records == 1
    assert repr(analyzer) == "DataQualityAnalyzer()"


# DataQualityMetrics -------------------------------------------------------

COUNT_NAMES = ["total", "missing", "duplicates", "outliers", "inconsistent", "temporal"]
ATTRIBUTES = ["total_records", "missing_values", "duplicate_records", "outlier_records",
              "inconsistent_records", "temporal_issues", "overall_quality_score"]


def test_metrics_fields_in_order():
    m = DataQualityMetrics(1, 2, 3, 4, 5, 6, 0.5)
    assert [getattr(m, a) for a in ATTRIBUTES] == [1, 2, 3, 4, 5, 6, 0.5]
    assert repr(m) == "DataQualityMetrics(total=1, missing=2, duplicates=3, outliers=4, score=0.50)"
    by_keyword = DataQualityMetrics(score=0.5, temporal=6, inconsistent=5, outliers=4,
                                    duplicates=3, missing=2, total=1)
    assert [getattr(by_keyword, a) for a in ATTRIBUTES] == [1, 2, 3, 4, 5, 6, 0.5]
    assert [k for k in vars(DataQualityMetrics) if not k.startswith("__")] == ATTRIBUTES


def test_metrics_counts_take_the_full_unsigned_range():
    top = 2**64 - 1
    m = DataQualityMetrics(top, top, 0, True, False, top, 1)
    assert counts(m) == (top, top, 0, 1, 0, top)
    assert type(m.overall_quality_score) is float and m.overall_quality_score == 1.0
    assert repr(m).startswith(f"DataQualityMetrics(total={top}, missing={top}, duplicates=0, "
                              "outliers=1, score=1.00")


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


class Floaty:
    def __float__(self):
        return 0.25


def test_metrics_accept_index_and_float_protocols():
    m = DataQualityMetrics(Index(7), 0, 0, 0, 0, 0, Floaty())
    assert m.total_records == 7 and m.overall_quality_score == 0.25
    assert DataQualityMetrics(0, 0, 0, 0, 0, 0, Index(3)).overall_quality_score == 3.0


@pytest.mark.parametrize("score, text", [
    (float("nan"), "NaN"), (float("inf"), "inf"), (-float("inf"), "-inf"), (-0.0, "-0.00"),
    (0.125, "0.12"), (0.375, "0.38"), (0.005, "0.01"), (1.0, "1.00"), (-0.5, "-0.50"),
    (12345.678, "12345.68"), (1e-300, "0.00"),
])
def test_metrics_repr_score_two_digits_after_point(score, text):
    m = DataQualityMetrics(0, 0, 0, 0, 0, 0, score)
    assert repr(m) == f"DataQualityMetrics(total=0, missing=0, duplicates=0, outliers=0, score={text})"
    stored = m.overall_quality_score
    if math.isnan(score):
        assert math.isnan(stored)
    else:
        assert stored == score and math.copysign(1, stored) == math.copysign(1, score)


def args_with(position, value):
    args = [0, 0, 0, 0, 0, 0, 1.0]
    args[position] = value
    return args


@pytest.mark.parametrize("position, value, exc, text", [
    (0, 1.5, TypeError, "argument 'total': 'float' object cannot be interpreted as an integer"),
    (1, "3", TypeError, "argument 'missing': 'str' object cannot be interpreted as an integer"),
    (5, None, TypeError,
     "argument 'temporal': 'NoneType' object cannot be interpreted as an integer"),
    (2, Index(TypeError("bad index")), TypeError, "argument 'duplicates': bad index"),
    (3, Index(ValueError("bad index")), ValueError, "bad index"),
    (6, "x", TypeError, "argument 'score': must be real number, not str"),
])
def test_metrics_conversion_errors(position, value, exc, text):
    with pytest.raises(exc) as info:
        DataQualityMetrics(*args_with(position, value))
    assert type(info.value) is exc
    assert str(info.value) == text


@pytest.mark.parametrize("position, value", [(0, -1), (4, 2**64), (1, Index(-5)), (6, 2**1024)])
def test_metrics_overflow_passes_without_prefix(position, value):
    with pytest.raises(OverflowError) as info:
        DataQualityMetrics(*args_with(position, value))
    assert not str(info.value).startswith("argument")


def test_metrics_first_failing_parameter_is_reported():
    with pytest.raises(TypeError, match=r"^argument 'outliers': "):
        DataQualityMetrics(0, 0, 0, "x", -1, 0, "y")
    with pytest.raises(OverflowError):
        DataQualityMetrics(0, -1, 0, "x", 0, 0, 1.0)


@pytest.mark.parametrize("call, text", [
    (lambda: DataQualityMetrics(), "DataQualityMetrics.__new__() missing 7 required positional "
     "arguments: 'total', 'missing', 'duplicates', 'outliers', 'inconsistent', 'temporal', "
     "and 'score'"),
    (lambda: DataQualityMetrics(1, 2, 3, 4, 5, 6), "DataQualityMetrics.__new__() missing 1 "
     "required positional argument: 'score'"),
    (lambda: DataQualityMetrics(*range(8)), "DataQualityMetrics.__new__() takes 7 positional "
     "arguments but 8 were given"),
    (lambda: DataQualityMetrics(*range(7), rows=1), "DataQualityMetrics.__new__() got an "
     "unexpected keyword argument 'rows'"),
])
def test_metrics_arity_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


def test_metrics_attributes_are_read_only():
    m = DataQualityMetrics(1, 2, 3, 4, 5, 6, 0.5)
    for name in ATTRIBUTES:
        with pytest.raises(AttributeError):
            setattr(m, name, 9)
    assert [getattr(m, a) for a in ATTRIBUTES] == [1, 2, 3, 4, 5, 6, 0.5]


# OutlierPattern -----------------------------------------------------------

@pytest.mark.parametrize("name", ["statistical", "isolation_forest", "local_outlier_factor"])
def test_outlier_pattern_names(name):
    method = getattr(OutlierPattern, name)
    assert method() == name and type(method()) is str
    assert method.__text_signature__ == "()"
    with pytest.raises(TypeError, match="takes no arguments"):
        method(1)


def test_outlier_pattern_cannot_be_made():
    for args, kwargs in [((), {}), ((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError) as info:
            OutlierPattern(*args, **kwargs)
        assert str(info.value) == "No constructor defined for OutlierPattern"
    assert [k for k in vars(OutlierPattern) if not k.startswith("__")] == [
        "statistical", "isolation_forest", "local_outlier_factor"]
