"""Run by test_wheel.py under the interpreter and module being checked
(natively, or under qemu for another architecture): prints as JSON what the
module computes where ICU, RE2 and libyaml are at work, the row
fingerprints of tools/fingerprint_rows.py, and which shared libraries the
process mapped. Runs no subprocess: under user-mode emulation a child
interpreter could not be started."""
import hashlib
import importlib.util
import json
import pathlib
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

# The sets that ICU's tables give the pattern classes (general categories,
# scripts, binary properties, case folding), tried on code points spread
# over the planes: each is an Enum value "x<c>x", lower-cased by ICU when
# the schema is read, and checked against the class by the quality report.
# The rows show the lower-casing, the violation count the membership.
CLASS_PATTERNS = [r"^x\wx$", r"^x\dx$", r"^x\sx$", r"^x\p{L}x$", r"^x\p{Greek}x$",
                  r"^x\p{N}x$", r"(?i)^x\p{Lu}x$", r"^x[^\W\d]x$"]
SAMPLED = [c for c in range(0xA0, 0x30000, 41) if not 0xD800 <= c <= 0xDFFF]
CLASS_ROWS = 30000


def class_checks():
    """The violations of each class, and a digest of the rows (the same
    Enum draws for every class: one seed)."""
    values = ", ".join(f"x{chr(c)}x" for c in SAMPLED)
    violations, rows = {}, set()
    for pattern in CLASS_PATTERNS:
        s = Schema()
        s.add_entity("t")
        s.add_field("t", "v", f"enum({values})")
        s.add_constraint("pattern", "t", pattern, field="v")
        result = WorldGenerator(s).generate(CLASS_ROWS, 11)
        violations[pattern] = result["quality"]["constraint_violations"]
        text = json.dumps(result["entities"]["t"], ensure_ascii=False).encode()
        rows.add(hashlib.sha256(text).hexdigest())
    return violations, sorted(rows)


def fingerprints():
    spec = importlib.util.spec_from_file_location("fingerprint_rows",
                                                  TOOLS / "fingerprint_rows.py")
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    # What `fingerprint_rows.py` prints with its defaults.
    return list(tool.random_schema_lines(2000)) + list(tool.bench_schema_lines(20000))


def loaded_libraries():
    maps = {line.split()[-1] for line in open("/proc/self/maps") if "/" in line}
    return sorted(m for m in maps if ".so" in m)


schema = Schema.from_yaml_str(UNICODE_SCHEMA)
result = WorldGenerator(schema).generate(40, 5)
class_violations, class_rows = class_checks()
print(json.dumps({
    "module": velloran._core.__file__,
    "schema_json": schema.to_json(),
    "rows": result["entities"]["t"],
    "quality": result["quality"],
    "class_violations": class_violations,
    "class_rows": class_rows,
    "fingerprint": fingerprints(),
    "libraries": loaded_libraries(),
}))
