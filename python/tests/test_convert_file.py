# SPDX-License-Identifier: Apache-2.0
# convert_file writes what the tinctora program writes, byte for byte, says
# what it says, and fails as it fails: with its message and no file left.
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import tinctora
from conftest import SHARED_PHOTOS, run_program, shared_photos, test_picture, write_tiff

CASES = [  # conversion keywords, convert_file keywords, the program's extra options
    ({}, {}, []),
    ({"saturation": 1.3}, {"format": "bmp"}, ["-a1"]),
    ({"gamma": 0.9, "push": 1.0}, {"format": "tiff"}, ["-a2"]),
    ({"midtones": 1.2}, {"quality": 85}, ["-q85"]),
    ({"red": 0.7}, {"embed_profile": True}, ["--embed-profile"]),
    ({}, {"quality": 60, "format": "jpeg", "embed_profile": True}, ["-q60", "-a0", "--embed-profile"]),
]


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """A TIFF made here and a camera-like JPEG from the project's sample tool."""
    folder = tmp_path_factory.mktemp("inputs")
    write_tiff(folder / "pic.tif", test_picture(64, 80, seed=3))
    names = ["pic.tif"]
    maker = os.environ.get("MAKE_SAMPLE_PHOTO")
    if maker:
        subprocess.run([maker, str(folder / "sample.jpg")], check=True)
        names.append("sample.jpg")
    return folder, names


def compare_with_program(program, tmp_path, source, options, file_options, extra):
    mine, theirs = tmp_path / "mine", tmp_path / "theirs"
    for where in (mine, theirs):
        where.mkdir(parents=True, exist_ok=True)
        shutil.copy(source, where / source.name)
    conversion = tinctora.Conversion(**options)
    output, messages = tinctora.convert_file(mine / source.name, conversion=conversion, **file_options)
    said = run_program(program, [*conversion.arguments, *extra, "--", source.name], theirs)
    expected = theirs / Path(output).name
    assert Path(output).parent == mine
    assert Path(output).read_bytes() == expected.read_bytes(), source.name
    head = conversion.messages + "\n\nProcessing 1 of 1: %s -> %s\n" % (source.name, expected.name)
    assert said == head + messages + "\n\nFinished"
    assert sorted(p.name for p in mine.iterdir()) == sorted(p.name for p in theirs.iterdir())


@pytest.mark.parametrize("options,file_options,extra", CASES)
def test_outputs_and_messages_are_the_programs(tinctora_program, tmp_path, inputs, options, file_options, extra):
    folder, names = inputs
    for name in names:
        compare_with_program(tinctora_program, tmp_path / name, folder / name, options, file_options, extra)


def test_shared_photos_are_converted_as_the_program_does(tinctora_program, tmp_path):
    photos = shared_photos("jpeg", "*.jpg")[::3] + shared_photos("tiff", "rgb_*.tif")
    if not photos:
        pytest.skip("test photos not found in %s" % SHARED_PHOTOS)
    for photo in photos:
        shutil.copy(photo, tmp_path / photo.name)
        probe = subprocess.run([tinctora_program, "-v0", "-a1", "--", photo.name], cwd=tmp_path,
                               capture_output=True, check=False)
        if probe.returncode != 0:
            continue  # a file the program skips is covered by the failure tests
        compare_with_program(tinctora_program, tmp_path / photo.stem, tmp_path / photo.name,
                             {"saturation": 1.1}, {}, [])


def test_output_name_and_format_follow_the_callers_wishes(tmp_path, inputs):
    folder, _ = inputs
    source = folder / "pic.tif"
    output, _ = tinctora.convert_file(source, tmp_path / "out.tiff")
    assert output == str(tmp_path / "out.tiff")
    assert Path(output).read_bytes()[:2] == b"II" or Path(output).read_bytes()[:2] == b"MM"
    output, _ = tinctora.convert_file(source, tmp_path / "out.bmp")
    assert Path(output).read_bytes()[:2] == b"BM"
    output, _ = tinctora.convert_file(source, tmp_path / "out.data", format="jpeg")
    assert Path(output).read_bytes()[:2] == b"\xff\xd8"


def test_keep_times_copies_the_inputs_time_stamp(tmp_path, inputs):
    folder, _ = inputs
    source = tmp_path / "old.tif"
    shutil.copy(folder / "pic.tif", source)
    os.utime(source, (1_000_000_000, 1_000_000_000))
    output, _ = tinctora.convert_file(source, keep_times=True)
    assert os.stat(output).st_mtime == 1_000_000_000


def tiff_with_unknown_tag(folder):
    path = folder / "tagged.tif"
    write_tiff(path, test_picture(16, 24, seed=5), extra_entries=[(65000, 7)])
    return path


def jpeg_with_extraneous_bytes(folder):
    """A JPEG with bytes that belong to no marker between its first two."""
    made, _ = tinctora.convert_file(tiff_with_unknown_tag(folder), folder / "made.jpg")
    data = Path(made).read_bytes()
    path = folder / "junk.jpg"
    path.write_bytes(data[:2] + b"junk" + data[2:])
    Path(made).unlink()
    return path


@pytest.mark.parametrize("make,said", [
    (tiff_with_unknown_tag, "TIFFReadDirectory: Warning, Unknown field with tag 65000 (0xfde8) encountered.\n"),
    (jpeg_with_extraneous_bytes, "Corrupt JPEG data: 4 extraneous bytes before marker 0xe0\n"),
])
@pytest.mark.parametrize("output_format", ["-a0", "-a1", "-a2"])
def test_library_warnings_are_among_the_files_messages(tinctora_program, tmp_path, capfd, make, said,
                                                       output_format):
    """libjpeg's and libtiff's words about the file come back in its messages,
    where the program prints them, and never onto the process's own stderr."""
    mine, theirs = tmp_path / "mine", tmp_path / "theirs"
    for where in (mine, theirs):
        where.mkdir()
    source = make(mine)
    shutil.copy(source, theirs / source.name)
    capfd.readouterr()
    conversion = tinctora.Conversion()
    fmt = {"-a0": "jpeg", "-a1": "bmp", "-a2": "tiff"}[output_format]
    output, messages = tinctora.convert_file(source, conversion=conversion, format=fmt)
    assert said in messages
    assert capfd.readouterr().err == ""
    # The program's two streams together, as a pipe that takes both shows them.
    done = subprocess.run([tinctora_program, *conversion.arguments, output_format, "--", source.name], cwd=theirs,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    assert done.returncode == 0, done.stdout
    head = conversion.messages + "\n\nProcessing 1 of 1: %s -> %s\n" % (source.name, Path(output).name)
    assert done.stdout == head + messages + "\n\nFinished"
    assert Path(output).read_bytes() == (theirs / Path(output).name).read_bytes()


def test_files_that_cannot_be_converted_raise_the_programs_message(tmp_path, inputs):
    folder, _ = inputs
    broken = tmp_path / "broken.jpg"
    broken.write_bytes(b"\xff\xd8\xff\xe0 this is no picture")
    with pytest.raises(tinctora.FileError) as caught:
        tinctora.convert_file(broken)
    assert isinstance(caught.value, OSError) and isinstance(caught.value, tinctora.Error)
    assert str(caught.value).startswith(str(broken)) and str(caught.value).endswith(" - skipped")
    assert caught.value.input == str(broken) and not caught.value.damaged
    with pytest.raises(tinctora.FileError, match="No such file"):
        tinctora.convert_file(tmp_path / "missing.jpg")
    source = tmp_path / "pic.tif"
    shutil.copy(folder / "pic.tif", source)
    with pytest.raises(tinctora.FileError, match="^Skipping .*: its output "):
        tinctora.convert_file(source, source)
    assert source.read_bytes() == (folder / "pic.tif").read_bytes()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["broken.jpg", "pic.tif"]  # nothing half-written


def test_unusable_settings_raise_setup_errors(tmp_path):
    cases = [
        (lambda: tinctora.Conversion(input_space=tmp_path / "none.txt"), "Could not open"),
        (lambda: tinctora.Conversion(gamma=float("nan")), "needs a number"),
        (lambda: tinctora.Conversion.from_arguments(["photo.jpg"]), "colour options only"),
        (lambda: tinctora.convert_file(tmp_path / "a.jpg", format="gif"), "format must be"),
    ]
    for make, text in cases:
        with pytest.raises(ValueError, match=text):
            make()
