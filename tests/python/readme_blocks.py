"""Runs every ```python block of the README, each on its own, from the
current directory, with whatever `velloran` the interpreter imports.

Used by test_readme.py (the build tree's module) and by the wheel test (the
installed wheel), so the README holds for a user who copies a block."""
import pathlib
import re
import sys

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def blocks(text):
    return re.findall(r"^```python\n(.*?)^```", text, re.S | re.M)


def main():
    found = blocks(README.read_text(encoding="utf-8"))
    if not found:
        sys.exit("no python block in the README")
    for i, code in enumerate(found, 1):
        try:
            exec(compile(code, f"README.md python block {i}", "exec"), {"__name__": "__main__"})
        except BaseException:
            print(f"README python block {i} failed:\n{code}", file=sys.stderr)
            raise
    print(f"{len(found)} README blocks ran")


if __name__ == "__main__":
    main()
