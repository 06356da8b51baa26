# SPDX-License-Identifier: Apache-2.0
# What the module's tests share: the tinctora program they compare with,
# pictures made in code and written as uncompressed TIFF, BMP read back.
import os
import shutil
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

# Real photos made by others, beside the project (the build passes where);
# TINCTORA_TESTDATA, when set, names another folder.
SHARED_PHOTOS = Path(os.environ.get("TINCTORA_TESTDATA") or os.environ.get("TINCTORA_PROJECT_TESTDATA")
                     or Path(__file__).resolve().parents[3] / "shared" / "testdata")


@pytest.fixture(scope="session")
def tinctora_program():
    program = os.environ.get("TINCTORA") or shutil.which("tinctora")
    if not program:
        pytest.skip("no tinctora program to compare with (set TINCTORA)")
    return program


def run_program(program, arguments, cwd):
    """Runs tinctora; returns its standard output (it must succeed)."""
    done = subprocess.run([program, *arguments], cwd=cwd, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def write_tiff(path, pixels, extra_entries=()):
    """Writes an (H, W, 3) uint8 array as a baseline uncompressed RGB TIFF;
    `extra_entries` are further one-value LONG tags (tag, value) after those."""
    height, width, _ = pixels.shape
    data = np.ascontiguousarray(pixels, dtype=np.uint8).tobytes()
    entries = [  # tag, type, count, value (SHORT 3, LONG 4)
        (256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 2),
        (273, 4, 1, None), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, len(data)), (284, 3, 1, 1),
    ] + [(tag, 4, 1, value) for tag, value in extra_entries]
    ifd_at = 8
    extra_at = ifd_at + 2 + 12 * len(entries) + 4  # the three BitsPerSample values
    data_at = extra_at + 6
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = extra_at
        elif tag == 273:
            value = data_at
        if kind == 3 and count == 1:
            ifd += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, count, value)
    header = b"II" + struct.pack("<HI", 42, ifd_at)
    Path(path).write_bytes(header + ifd + struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + data)


def read_bmp(path):
    """The (H, W, 3) RGB pixels of a 24-bit BMP that tinctora wrote."""
    raw = Path(path).read_bytes()
    offset, = struct.unpack_from("<I", raw, 10)
    width, height = struct.unpack_from("<ii", raw, 18)
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(raw, np.uint8, count=stride * abs(height), offset=offset).reshape(abs(height), stride)
    pixels = rows[:, : width * 3].reshape(abs(height), width, 3)[:, :, ::-1]
    return pixels[::-1] if height > 0 else pixels


def test_picture(height=96, width=128, seed=1):
    """Every code value in every channel, ramps and noise."""
    rng = np.random.default_rng(seed)
    picture = rng.integers(0, 256, (height, width, 3), dtype=np.uint8)
    picture[0, :, :] = np.arange(width, dtype=np.uint8)[:, None] * (255 // max(width - 1, 1))
    flat = picture.reshape(-1, 3)
    flat[: 256, 0] = flat[: 256, 1] = flat[: 256, 2] = np.arange(256, dtype=np.uint8)
    return picture


test_picture.__test__ = False  # a helper, not a test


def shared_photos(folder, pattern):
    where = SHARED_PHOTOS / folder
    if not where.is_dir():
        return []
    return sorted(where.glob(pattern))
