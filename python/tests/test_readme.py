# SPDX-License-Identifier: Apache-2.0
# The README's Python examples run as a reader would run them, in a folder
# with photos/ (the project's sample photo twice and a broken file). A block
# marked "<!-- not tested: ... -->" on the line above it is passed over.
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"


def python_blocks():
    text = README.read_text()
    blocks = []
    for match in re.finditer(r"(?m)^([^\n]*)\n```python\n(.*?)^```$", text, re.S):
        if "not tested" not in match.group(1):
            blocks.append(match.group(2))
    return blocks


def test_readme_examples_run(tmp_path, monkeypatch):
    maker = os.environ.get("MAKE_SAMPLE_PHOTO")
    if not maker:
        pytest.skip("no sample photo maker (set MAKE_SAMPLE_PHOTO)")
    photos = tmp_path / "photos"
    photos.mkdir()
    subprocess.run([maker, str(photos / "a.jpg")], check=True, capture_output=True)
    shutil.copy(photos / "a.jpg", photos / "b.jpg")
    (photos / "x.jpg").write_bytes(b"not a picture")
    monkeypatch.chdir(tmp_path)
    blocks = python_blocks()
    assert len(blocks) >= 2
    for block in blocks:
        exec(compile(block, str(README), "exec"), {})
    assert sorted(p.name for p in photos.iterdir()) == ["a.jpg", "a_fixed.jpg", "b.jpg", "b_fixed.jpg", "x.jpg"]
