# SPDX-License-Identifier: Apache-2.0
# Conversion.apply gives the very pixels the tinctora program writes, for
# every layout of the picture, and refuses what it cannot take.
from pathlib import Path

import numpy as np
import pytest

import tinctora
from conftest import SHARED_PHOTOS, read_bmp, run_program, shared_photos, test_picture, write_tiff

GAMMA22 = """# sRGB primaries, every curve a power curve of exponent 2.2
rXYZ sig
0: 0.436066, 0.222488, 0.013916
gXYZ sig
0: 0.385147, 0.716873, 0.097076
bXYZ sig
0: 0.143066, 0.060608, 0.714096
wtpt sig
0: 0.977203, 0.999985, 0.875504
kTRC sig
gamma of 2.2
"""
ADOBE_ICC = Path("/usr/share/color/icc/colord/AdobeRGB1998.icc")

OPTION_SETS = [
    {},
    {"gamma": 1.3},
    {"shadows": 0.7, "highlights": 1.4},
    {"gamma": 1.2, "midtones": 0.8},
    {"saturation": 0.8, "red": 1.2},
    {"green": 2.5, "blue": 0.3},
    {"push": 1.5},
    {"midtones": 0.6, "saturation": 1.7, "blue": 0.5, "push": 0.5},
    {"output_space": "gamma22.txt", "saturation": 1.1},
    {"input_space": "gamma22.txt", "highlights": 0.9},
    {"input_space": ADOBE_ICC, "output_space": "gamma22.txt"},
]


def program_pixels(program, folder, conversion, name):
    """What `tinctora -a1` writes for the TIFF `name` with these options."""
    run_program(program, [*conversion.arguments, "-a1", "-v0", "--", name], folder)
    return read_bmp(folder / (Path(name).stem + "_fixed.bmp"))


@pytest.fixture()
def folder(tmp_path, monkeypatch):
    (tmp_path / "gamma22.txt").write_text(GAMMA22)
    monkeypatch.chdir(tmp_path)  # the spaces are named as the program gets them
    return tmp_path


@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda o: ",".join(map(str, o.items())) or "defaults")
def test_apply_gives_the_programs_pixels(tinctora_program, folder, options):
    if options.get("input_space") == ADOBE_ICC and not ADOBE_ICC.exists():
        pytest.skip("no AdobeRGB1998.icc (Debian's colord-data)")
    picture = test_picture()
    write_tiff(folder / "pic.tif", picture)
    conversion = tinctora.Conversion(**options)
    expected = program_pixels(tinctora_program, folder, conversion, "pic.tif")
    assert np.array_equal(conversion.apply(picture), expected)


def test_any_layout_gives_the_same_pixels():
    conversion = tinctora.Conversion(saturation=1.3, push=0.7)
    big = test_picture(200, 300, seed=7)
    plain = conversion.apply(big)
    layouts = {
        "reversed rows and pixels": (big[::-1, ::-1], plain[::-1, ::-1]),
        "every other pixel": (big[:, ::2], plain[:, ::2]),
        "planes (channels last)": (np.moveaxis(np.ascontiguousarray(np.moveaxis(big, 2, 0)), 0, 2), plain),
        "Fortran order": (np.asfortranarray(big), plain),
        "BGR view": (big[:, :, ::-1], conversion.apply(np.ascontiguousarray(big[:, :, ::-1]))),
        "unaligned rows": (np.frombuffer(b"\0" + big.tobytes(), np.uint8, offset=1).reshape(big.shape), plain),
    }
    for name, (view, expected) in layouts.items():
        assert np.array_equal(conversion.apply(view), expected), name


def test_out_is_filled_and_returned_and_may_be_the_picture():
    conversion = tinctora.Conversion(gamma=0.8)
    picture = test_picture()
    expected = conversion.apply(picture)
    out = np.empty_like(picture)
    assert conversion.apply(picture, out=out) is out
    assert np.array_equal(out, expected)
    in_place = picture.copy()
    assert conversion.apply(in_place, out=in_place) is in_place
    assert np.array_equal(in_place, expected)
    assert conversion.apply(np.empty((0, 5, 3), np.uint8)).shape == (0, 5, 3)


def test_sixteen_bits_keep_the_eight_bit_results():
    conversion = tinctora.Conversion(saturation=1.2, midtones=1.3)
    picture = test_picture()
    wide = picture.astype(np.uint16) * 257
    result = conversion.apply(wide)
    assert result.dtype == np.uint16
    assert np.array_equal(result // 257, conversion.apply(picture))
    assert np.array_equal(conversion.apply(wide[::-1, :, ::-1]), conversion.apply(wide[::-1, :, ::-1].copy()))


BAD_CALLS = [
    ("float picture", lambda: (np.zeros((2, 2, 3)), None), TypeError),
    ("big-endian uint16", lambda: (np.zeros((2, 2, 3), ">u2"), None), TypeError),
    ("four channels", lambda: (np.zeros((2, 2, 4), np.uint8), None), ValueError),
    ("two dimensions", lambda: (np.zeros((2, 6), np.uint8), None), ValueError),
    ("out of another dtype", lambda: (np.zeros((2, 2, 3), np.uint8), np.zeros((2, 2, 3), np.uint16)), TypeError),
    ("out of another shape", lambda: (np.zeros((2, 2, 3), np.uint8), np.zeros((2, 3, 3), np.uint8)), ValueError),
    ("out not contiguous", lambda: (np.zeros((2, 2, 3), np.uint8), np.zeros((2, 4, 3), np.uint8)[:, ::2]), ValueError),
    ("out not an array", lambda: (np.zeros((2, 2, 3), np.uint8), [[0]]), TypeError),
]


@pytest.mark.parametrize("name,make,error", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_wrong_pictures_are_refused(name, make, error):
    picture, out = make()
    with pytest.raises(error):
        tinctora.Conversion().apply(picture, out)


def test_overlapping_out_is_refused_and_read_only_out_too():
    picture = np.zeros((4, 4, 3), np.uint8)
    with pytest.raises(ValueError):
        tinctora.Conversion().apply(picture[::-1], out=picture)
    frozen = np.zeros_like(picture)
    frozen.flags.writeable = False
    with pytest.raises(ValueError):
        tinctora.Conversion().apply(picture, out=frozen)


@pytest.mark.filterwarnings("ignore::UserWarning")  # Pillow's about odd Exif blocks
def test_shared_photos_give_the_programs_pixels(tinctora_program, folder):
    pil = pytest.importorskip("PIL.Image", reason="Pillow decodes the photos for apply")
    photos = shared_photos("jpeg", "*.jpg")
    if not photos:
        pytest.skip("test photos not found in %s" % SHARED_PHOTOS)
    conversion = tinctora.Conversion(saturation=0.9, midtones=1.2)
    compared = 0
    for photo in photos:
        try:
            with pil.open(photo) as image:
                if image.mode not in ("RGB", "L"):
                    continue
                picture = np.asarray(image.convert("RGB"))
        except OSError:
            continue
        (folder / "photo.jpg").write_bytes(photo.read_bytes())
        try:
            expected = program_pixels(tinctora_program, folder, conversion, "photo.jpg")
        except AssertionError:
            continue  # a file the program skips is not compared
        assert np.array_equal(conversion.apply(picture), expected), photo.name
        compared += 1
    assert compared > 10
