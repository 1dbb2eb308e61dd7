"""The rows of a seed, recomputed from first principles: a separate Python
model of the random stream and of the value rules, compared row by row with
what WorldGenerator.generate returns."""

import datetime
import math
import pathlib
import struct
import sys

import pytest

from velloran import Schema, WorldGenerator

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "reference"))
import seeded_rng_reference as ref  # noqa: E402

M32, M64 = (1 << 32) - 1, (1 << 64) - 1
FIRST = "James Mary Robert Patricia John Jennifer Michael Linda David Elizabeth William Barbara " \
        "Richard Susan Joseph Jessica Thomas Sarah Charles Karen".split()
LAST = "Smith Johnson Williams Brown Jones Garcia Miller Davis Rodriguez Martinez Hernandez " \
       "Lopez Gonzalez Wilson Anderson Thomas Taylor Moore Jackson Martin".split()
CITIES = ["Springfield", "Riverside", "Franklin", "Greenville", "Bristol", "Clinton",
          "Georgetown", "Salem", "Fairview", "Madison", "Arlington", "Ashland", "Burlington",
          "Manchester", "Oxford"]
WORDS = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike " \
        "november oscar papa quebec romeo sierra tango".split()
DOMAINS = ["example.com", "example.net", "example.org", "mail.test", "shop.test"]


class Stream:
    """The stream as a reader of the rules would model it."""

    def __init__(self, seed):
        self.key = ref.pcg32_outputs(seed)
        self.words = []
        self.counter = 0

    def draw32(self):
        if not self.words:
            self.words = ref.keystream_words(self.key, 64, 12, self.counter)
            self.counter += 4
        return self.words.pop(0)

    def draw64(self):
        lo = self.draw32()
        return lo | (self.draw32() << 32)

    def below32(self, n):
        threshold = ((n << (32 - n.bit_length())) - 1) & M32
        while True:
            m = self.draw32() * n
            if m & M32 <= threshold:
                return m >> 32

    def below64(self, n):
        threshold = ((n << (64 - n.bit_length())) - 1) & M64
        while True:
            m = self.draw64() * n
            if m & M64 <= threshold:
                return m >> 64

    def below8(self, n):
        bound = (1 << 32) - 1 - ((1 << 32) % n)
        while True:
            m = self.draw32() * n
            if m & M32 <= bound:
                return m >> 32

    def chance(self, p):
        return self.draw64() < int(p * 2.0 ** 64)

    def unit(self):
        return (self.draw64() >> 12) / 2.0 ** 52


def two_decimals(x):
    y = x * 100
    r = math.floor(abs(y))
    if abs(y) - r >= 0.5:
        r += 1
    return math.copysign(r, y) / 100


def float_in(rng, lo, hi):
    scale = (hi - lo) / (1 - 2 ** -52)
    while lo + scale * (1 - 2 ** -52) > hi:
        scale = struct.unpack("<d", struct.pack("<q", struct.unpack("<q", struct.pack("<d", scale))[0] - 1))[0]
    return two_decimals(lo + rng.unit() * scale)


def uuid4(rng):
    b = bytearray()
    for _ in range(4):
        b += struct.pack("<I", rng.draw32())
    b[6] = (b[6] & 0x0F) | 0x40
    b[8] = (b[8] & 0x3F) | 0x80
    h = b.hex()
    return f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"


BASE = datetime.datetime(2015, 1, 1, tzinfo=datetime.timezone.utc)

# (field, type text, flags, model of one value)
FIELDS = [
    ("id", "int", {"unique": True}, lambda r: r.below64(1000001)),
    ("full_name", "string", {}, lambda r: f"{FIRST[r.below64(20)]} {LAST[r.below64(20)]}"),
    ("Email", "string", {"nullable": True},
     lambda r: None if r.chance(0.05) else
     f"{FIRST[r.below64(20)].lower()}.{LAST[r.below64(20)].lower()}@{DOMAINS[r.below64(5)]}"),
    ("score", "float", {}, lambda r: float_in(r, 1.5, 2.5)),
    ("plain", "double", {}, lambda r: float_in(r, 0.0, 10000.0)),
    ("active", "bool", {}, lambda r: r.draw64() >> 63 == 0),
    ("born", "datetime", {},
     lambda r: (BASE + datetime.timedelta(days=r.below64(3650), seconds=r.below64(86400)))
     .strftime("%Y-%m-%dT%H:%M:%S+00:00")),
    ("token", "uuid", {}, uuid4),
    ("tier", "enum(Gold, silver, bronze)", {}, lambda r: ["gold", "silver", "bronze"][r.below64(3)]),
    ("meta", "json", {}, lambda r: (lambda tag: {"priority": 1 + r.below32(5), "tag": tag})(WORDS[r.below64(20)])),
    ("phone_number", "string", {},
     lambda r: "+1-%03d-%03d-%04d" % (200 + r.below32(799), 200 + r.below32(799), r.below32(9999))),
    ("zipcode", "string", {}, lambda r: "%05d" % r.below32(99999)),
    ("home_city", "string", {}, lambda r: CITIES[r.below64(15)]),
    ("street_address", "string", {},
     lambda r: f"{100 + r.below32(9899)} {WORDS[r.below64(20)]} St, {CITIES[r.below64(15)]}"),
    ("website", "string", {}, lambda r: "https://" + DOMAINS[r.below64(5)]),
    ("note", "string", {}, lambda r: "-".join(WORDS[r.below64(20)] for _ in range(1 + r.below32(3)))),
    ("code", "string", {},
     lambda r: "".join(chr(97 + r.below8(26)) for _ in range(4 + r.below32(6)))),
]


@pytest.mark.parametrize("seed", [0, 1, 42, 2 ** 64 - 1])
def test_rows_follow_the_stream(seed):
    s = Schema()
    s.add_entity("people")
    for name, kind, flags, _ in FIELDS:
        s.add_field("people", name, kind, **flags)
    s.add_constraint("range", "people", "1.5-2.5", field="score")
    # "code" holds words of default text, which never match: each row ends
    # with the tenth fresh word of 4 to 9 letters.
    s.add_constraint("pattern", "people", "^[0-9]+$", field="code")
    rows = WorldGenerator(s).generate(25, seed)["entities"]["people"]

    rng = Stream(seed)
    for row in rows:
        expected = {}
        for name, _, _, model in FIELDS:
            if name == "code":
                "-".join(WORDS[rng.below64(20)] for _ in range(1 + rng.below32(3)))
                for _ in range(9):
                    model(rng)
            expected[name] = model(rng)
        assert row == dict(sorted(expected.items(), key=lambda kv: kv[0].encode()))
        assert list(row) == sorted(expected, key=str.encode)


def test_uniqueness_rewrites_and_foreign_keys_follow_the_stream():
    s = Schema()
    s.add_entity("child")  # declared first, generated after its parent
    s.add_field("child", "pid", "int", nullable=True)
    s.add_entity("parent")
    s.add_field("parent", "id", "int", unique=True)
    s.add_field("parent", "label", "string", unique=True)
    s.add_relationship("parent", "child", "id", "pid", "1:n")
    s.add_constraint("range", "parent", "1-3", field="id")
    s.add_constraint("length", "parent", "5-5", field="label")
    result = WorldGenerator(s).generate(8, 2024)["entities"]

    rng = Stream(2024)
    seen_ids, seen_labels, parents = set(), set(), []

    def label():
        text = "-".join(WORDS[rng.below64(20)] for _ in range(1 + rng.below32(3)))
        return (text + "x" * 5)[:5]

    for _ in range(8):
        v = 1 + rng.below64(3)
        tries = 0
        while v in seen_ids and tries < 20:
            v, tries = 1 + rng.below64(3), tries + 1
        if v in seen_ids:
            v = v + len(seen_ids) + 1
        seen_ids.add(v)
        t = label()
        tries = 0
        while t in seen_labels and tries < 20:
            t, tries = label(), tries + 1
        if t in seen_labels:
            t = f"{t}-{len(seen_labels) + 1}"
        seen_labels.add(t)
        parents.append({"id": v, "label": t})
    assert result["parent"] == parents
    children = []
    for _ in range(8):
        children.append({"pid": None if rng.chance(0.05) else parents[rng.below32(8)]["id"]})
    assert result["child"] == children
