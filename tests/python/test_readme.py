import os
import pathlib
import subprocess
import sys

import readme_blocks

import velloran


def test_readme_python_blocks_run_from_another_directory(tmp_path):
    script = pathlib.Path(readme_blocks.__file__)
    r = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                       text=True, timeout=300,
                       env={**os.environ,
                            "PYTHONPATH": str(pathlib.Path(velloran.__file__).parents[1])})
    assert r.returncode == 0, r.stderr
    assert "README blocks ran" in r.stdout


def test_block_extraction_takes_only_python_blocks():
    text = "x\n```python\na = 1\n```\n```sh\nmake\n```\n```python\nb = 2\nc = 3\n```\n"
    assert readme_blocks.blocks(text) == ["a = 1\n", "b = 2\nc = 3\n"]
