"""Run by test_wheel.py under the interpreter and module being checked:
prints what the module computes where ICU, RE2 and libyaml are at work,
and which shared libraries the process mapped."""
import json
import pathlib
import subprocess
import sys

import velloran
from velloran import Schema, WorldGenerator

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"

# Full Unicode lower-casing (final sigma, dotted capital I, a title-case
# digraph), Unicode white space around a range text, and a pattern over
# Greek letters: all of ICU and RE2 that generation reaches.
UNICODE_SCHEMA = """
entities:
  t:
    fields:
      word: {type: "ENUM(ΌΣΟΣ, İstanbul, ǅemal, ΣΑΣ)"}
      n: {type: INT}
      g: {type: string}
constraints:
  - {constraint_type: RANGE, entity: t, field: n, value: "\\u3000\\u2028 3-9 \\u00a0"}
  - {constraint_type: pattern, entity: t, field: g, value: "^[α-ω]{3}$"}
"""

schema = Schema.from_yaml_str(UNICODE_SCHEMA)
result = WorldGenerator(schema).generate(40, 5)
fingerprint = subprocess.run(
    [sys.executable, str(TOOLS / "fingerprint_rows.py"), "--schemas", "400"],
    check=True, capture_output=True, text=True).stdout
maps = {line.split()[-1] for line in open("/proc/self/maps") if "/" in line}
print(json.dumps({
    "module": velloran._core.__file__,
    "schema_json": schema.to_json(),
    "rows": result["entities"]["t"],
    "quality": result["quality"],
    "fingerprint": fingerprint.splitlines(),
    "libraries": sorted(m for m in maps if ".so" in m),
}))
