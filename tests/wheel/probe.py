"""Run by test_wheel.py under the interpreter and module being checked:
prints what the module computes where ICU, RE2 and libyaml are at work,
and which shared libraries the process mapped."""
import ctypes
import json
import pathlib
import subprocess
import sys

import velloran
from velloran import Schema, WorldGenerator

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"

# Full Unicode lower-casing (final sigma, dotted capital I, a title-case
# digraph), Unicode white space around a range text, a pattern over Greek
# letters, and patterns whose classes, scripts, case folding and word
# boundaries are Unicode: all of ICU and RE2 that generation reaches.
UNICODE_SCHEMA = """
entities:
  t:
    fields:
      word: {type: "ENUM(ΌΣΟΣ, İstanbul, ǅemal, ΣΑΣ, ١٢ x, a\\u00a0b)"}
      n: {type: INT}
      g: {type: string}
constraints:
  - {constraint_type: RANGE, entity: t, field: n, value: "\\u3000\\u2028 3-9 \\u00a0"}
  - {constraint_type: pattern, entity: t, field: g, value: "^[α-ω]{3}$"}
  - {constraint_type: pattern, entity: t, field: word, value: "^\\\\w+$|\\\\d\\\\s|\\\\s\\\\b"}
  - {constraint_type: pattern, entity: t, field: word, value: "(?i)^\\\\p{Greek}+\\\\b|\\\\p{Lt}"}
"""

# The property sets the regular expression classes are built from, as sizes
# and range counts, through the libicuuc this process loaded.
SET_PATTERNS = ["[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]", "[:Nd:]",
                "[:White_Space:]", "[:Lu:]", "[:L:]"]


def icu_sets():
    libicuuc = next(m for m in loaded_libraries() if "libicuuc" in m)
    icu = ctypes.CDLL(libicuuc)
    major = libicuuc.split(".so.")[1].split(".")[0]
    open_pattern = getattr(icu, f"uset_openPattern_{major}")
    open_pattern.restype = ctypes.c_void_p
    open_pattern.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int)]
    size = getattr(icu, f"uset_size_{major}")
    ranges = getattr(icu, f"uset_getItemCount_{major}")
    for f in (size, ranges):
        f.argtypes = [ctypes.c_void_p]
    out = {}
    for pattern in SET_PATTERNS:
        units = pattern.encode("utf-16-le")
        status = ctypes.c_int(0)
        buf = ctypes.create_string_buffer(units + b"\0\0")  # UTF-16, as ICU's UChar
        handle = open_pattern(ctypes.addressof(buf), len(units) // 2,
                              ctypes.byref(status))
        out[pattern] = [status.value, size(handle), ranges(handle)]
    return out


def loaded_libraries():
    maps = {line.split()[-1] for line in open("/proc/self/maps") if "/" in line}
    return sorted(m for m in maps if ".so" in m)


schema = Schema.from_yaml_str(UNICODE_SCHEMA)
result = WorldGenerator(schema).generate(40, 5)
fingerprint = subprocess.run(
    [sys.executable, str(TOOLS / "fingerprint_rows.py"), "--schemas", "400"],
    check=True, capture_output=True, text=True).stdout
print(json.dumps({
    "module": velloran._core.__file__,
    "schema_json": schema.to_json(),
    "rows": result["entities"]["t"],
    "quality": result["quality"],
    "fingerprint": fingerprint.splitlines(),
    "icu_sets": icu_sets(),
    "libraries": loaded_libraries(),
}))
