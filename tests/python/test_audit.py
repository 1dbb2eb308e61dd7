import calendar
import json
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from velloran import AuditEvent, AuditEventType

TIMESTAMP = re.compile(
    r"^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(?:\.(\d{3}|\d{6}|\d{9}))?([+-])(\d\d):(\d\d)$")
ZONEINFO = Path("/usr/share/zoneinfo")


# AuditEventType -----------------------------------------------------------

@pytest.mark.parametrize("name", ["data_access", "data_modification", "policy_change",
                                  "compliance_check"])
def test_event_type_names(name):
    method = getattr(AuditEventType, name)
    assert method() == name and type(method()) is str
    assert method.__text_signature__ == "()"
    with pytest.raises(TypeError, match="takes no arguments"):
        method("x")


def test_event_type_cannot_be_made():
    for args in [(), ("data_access",)]:
        with pytest.raises(TypeError) as info:
            AuditEventType(*args)
        assert str(info.value) == "No constructor defined for AuditEventType"
    assert [k for k in vars(AuditEventType) if not k.startswith("__")] == [
        "data_access", "data_modification", "policy_change", "compliance_check"]


# AuditEvent ---------------------------------------------------------------

class Kind(str):
    pass


@pytest.mark.parametrize("event_type", ["", "anything at all", "it's", Kind("sub"), "\u00e9v\u00e9nement"])
def test_event_keeps_its_type_text(event_type):
    e = AuditEvent(event_type)
    assert e.event_type == event_type and type(e.event_type) is str
    assert repr(e) == f"AuditEvent(type='{event_type}', timestamp='{e.timestamp}')"


def test_event_by_keyword_and_stable_reads():
    e = AuditEvent(event_type=AuditEventType.policy_change())
    assert e.event_type == "policy_change"
    assert e.timestamp == e.timestamp
    assert TIMESTAMP.match(e.timestamp), e.timestamp


def test_event_attributes_are_read_only():
    e = AuditEvent("x")
    stamp = e.timestamp
    for attr in ("event_type", "timestamp"):
        with pytest.raises(AttributeError):
            setattr(e, attr, "y")
    assert (e.event_type, e.timestamp) == ("x", stamp)
    assert [k for k in vars(AuditEvent) if not k.startswith("__")] == ["event_type", "timestamp"]
    assert AuditEvent.__text_signature__ == "(event_type)"


@pytest.mark.parametrize("call, exc, text", [
    (lambda: AuditEvent(), TypeError,
     "AuditEvent.__new__() missing 1 required positional argument: 'event_type'"),
    (lambda: AuditEvent("a", "b"), TypeError,
     "AuditEvent.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: AuditEvent(kind="a"), TypeError,
     "AuditEvent.__new__() got an unexpected keyword argument 'kind'"),
    (lambda: AuditEvent("a", event_type="b"), TypeError,
     "AuditEvent.__new__() got multiple values for argument 'event_type'"),
    (lambda: AuditEvent(5), TypeError,
     "argument 'event_type': 'int' object cannot be converted to 'PyString'"),
])
def test_event_argument_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


def test_event_type_with_lone_surrogate():
    with pytest.raises(UnicodeEncodeError):
        AuditEvent("\ud800")


def test_fraction_has_the_fewest_exact_digits():
    for _ in range(500):
        m = TIMESTAMP.match(AuditEvent("x").timestamp)
        assert m, "bad timestamp"
        fraction = m.group(7)
        if fraction is not None:
            # A shorter group would have shown the same value.
            assert not fraction.endswith("000"), fraction


# Timestamps under a chosen TZ, each in a fresh interpreter ----------------

def run_python(code, tz):
    env = dict(os.environ)
    env.pop("TZ", None)
    if tz is not None:
        env["TZ"] = tz
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


STAMP = """
    import json, time
    from velloran import AuditEvent
    before = time.time()
    stamp = AuditEvent("x").timestamp
    after = time.time()
    print(json.dumps([before, stamp, after]))
"""


def instant_of(stamp, offset_seconds):
    """Seconds since the epoch of `stamp`, read with the zone's exact offset."""
    m = TIMESTAMP.match(stamp)
    assert m, stamp
    y, mo, d, h, mi, s = (int(g) for g in m.groups()[:6])
    fraction = float("0." + m.group(7)) if m.group(7) else 0.0
    return calendar.timegm((y, mo, d, h, mi, s)) + fraction - offset_seconds


def offset_of(stamp):
    m = TIMESTAMP.match(stamp)
    sign = -1 if m.group(8) == "-" else 1
    return sign * (int(m.group(9)) * 3600 + int(m.group(10)) * 60)


@pytest.mark.parametrize("tz, offset, suffix", [
    ("UTC0", 0, "+00:00"),
    ("XST5", -18000, "-05:00"),
    ("IST-5:30", 19800, "+05:30"),
    ("<+0530>-5:30", 19800, "+05:30"),
    ("IST-5:30:30", 19830, "+05:31"),
    ("XXX5:30:29", -19829, "-05:30"),
    ("XXX-23:59:59", 86399, "+24:00"),
])
def test_timestamp_under_tz_rule(tz, offset, suffix):
    before, stamp, after = run_python(STAMP, tz)
    assert stamp.endswith(suffix), stamp
    assert before - 1e-3 <= instant_of(stamp, offset) <= after + 1e-3, (before, stamp, after)


@pytest.mark.parametrize("zone", ["UTC", "Asia/Kolkata", "America/New_York", "Europe/Berlin"])
def test_timestamp_under_zone_name(zone):
    if not (ZONEINFO / zone).is_file():
        pytest.skip(f"no zone file for {zone}")
    zoneinfo = pytest.importorskip("zoneinfo")
    import datetime

    before, stamp, after = run_python(STAMP, zone)
    when = datetime.datetime.fromtimestamp(before, zoneinfo.ZoneInfo(zone))
    expected = int(when.utcoffset().total_seconds())
    assert offset_of(stamp) == expected, stamp
    assert before - 1e-3 <= instant_of(stamp, expected) <= after + 1e-3


@pytest.mark.parametrize("tz", ["No/Such_Zone", "Not/AZone", "", "garbage", "XXX25", ":"])
def test_unusable_tz_falls_back_to_the_system_zone(tz):
    _, system_stamp, _ = run_python(STAMP, None)
    before, stamp, after = run_python(STAMP, tz)
    assert offset_of(stamp) == offset_of(system_stamp), (stamp, system_stamp)
    assert before - 1e-3 <= instant_of(stamp, offset_of(stamp)) <= after + 1e-3


STAMP_AND_LIBC_OFFSET = """
    import json, time
    from velloran import AuditEvent
    before = time.time()
    stamp = AuditEvent("x").timestamp
    after = time.time()
    print(json.dumps([before, stamp, after, time.localtime(before).tm_gmtoff]))
"""


def run_python_env(code, env_changes):
    env = dict(os.environ)
    env.pop("TZ", None)
    env.pop("TZDIR", None)
    env.update(env_changes)
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


# The zone is read as the C library reads it, so its offset (time.localtime
# in the same process) is the timestamp's, for every form of a usable TZ.
@pytest.mark.parametrize("tz, zone_file", [
    ("Europe/Berlin", ZONEINFO / "Europe/Berlin"),
    ("America/Sao_Paulo", ZONEINFO / "America/Sao_Paulo"),
    ("Australia/Lord_Howe", ZONEINFO / "Australia/Lord_Howe"),
    (":Asia/Kolkata", ZONEINFO / "Asia/Kolkata"),
    (":/usr/share/zoneinfo/Australia/Sydney", ZONEINFO / "Australia/Sydney"),
    ("/usr/share/zoneinfo/America/St_Johns", ZONEINFO / "America/St_Johns"),
    ("EST5EDT", None),
    ("CET-1CEST", None),
    ("AAA-10BBB,M10.1.0,M4.1.0/3", None),
    ("<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", None),
])
def test_timestamp_offset_is_the_c_librarys(tz, zone_file):
    if zone_file is not None and not zone_file.is_file():
        pytest.skip(f"no zone file for {tz}")
    before, stamp, after, libc_offset = run_python_env(STAMP_AND_LIBC_OFFSET, {"TZ": tz})
    assert offset_of(stamp) == libc_offset, (stamp, libc_offset)
    assert before - 1e-3 <= instant_of(stamp, libc_offset) <= after + 1e-3


def test_relative_zone_name_is_read_below_tzdir(tmp_path):
    if not (ZONEINFO / "Asia/Kathmandu").is_file():
        pytest.skip("no zone file for Asia/Kathmandu")
    (tmp_path / "Our").mkdir()
    (tmp_path / "Our" / "Zone").write_bytes((ZONEINFO / "Asia/Kathmandu").read_bytes())
    _, stamp, _ = run_python_env(STAMP, {"TZ": "Our/Zone", "TZDIR": str(tmp_path)})
    assert stamp.endswith("+05:45"), stamp
    # Not found below TZDIR: no zone and no rule, so the system's zone.
    _, system_stamp, _ = run_python(STAMP, None)
    _, stamp, _ = run_python_env(STAMP, {"TZ": "Asia/Kathmandu", "TZDIR": str(tmp_path)})
    assert offset_of(stamp) == offset_of(system_stamp), (stamp, system_stamp)


def test_changed_tz_is_read_by_the_next_event():
    suffixes = run_python("""
        import json, os
        from velloran import AuditEvent
        out = []
        for tz in ["IST-5:30", "XST5", "UTC0", "Asia/Kathmandu"]:
            os.environ["TZ"] = tz
            out.append(AuditEvent("x").timestamp[-6:])
        print(json.dumps(out))
    """, None)
    assert suffixes[:3] == ["+05:30", "-05:00", "+00:00"]
    if (ZONEINFO / "Asia/Kathmandu").is_file():
        assert suffixes[3] == "+05:45"


@pytest.mark.parametrize("tz", ["XXX-24", "XXX24"])
def test_offset_of_a_whole_day_is_an_internal_failure(tz):
    result = run_python("""
        import json
        from velloran import AuditEvent
        try:
            AuditEvent("x")
        except BaseException as e:
            print(json.dumps([str(e), [b.__name__ for b in type(e).__bases__],
                              isinstance(e, Exception)]))
        else:
            print(json.dumps(None))
    """, tz)
    assert result == ["No such local time", ["BaseException"], False]
