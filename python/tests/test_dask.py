# SPDX-License-Identifier: Apache-2.0
# The many-machines recipe on one machine: convert_file mapped over a bag of
# photos on a Dask cluster of two worker processes gives, file for file, the
# bytes of one plain tinctora run over the same photos.
import logging
import os
import shutil
import subprocess

import pytest

import tinctora
from conftest import run_program, test_picture, write_tiff

dask_bag = pytest.importorskip("dask.bag")
distributed = pytest.importorskip("distributed")

PHOTOS = 40
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado inside distributed


def make_photos(folder):
    names = []
    maker = os.environ.get("MAKE_SAMPLE_PHOTO")
    if maker:
        subprocess.run([maker, str(folder / "sample.jpg")], check=True, capture_output=True)
    for i in range(PHOTOS):
        if maker and i % 2:
            name = "photo%02d.jpg" % i
            shutil.copy(folder / "sample.jpg", folder / name)
        else:
            name = "photo%02d.tif" % i
            write_tiff(folder / name, test_picture(48 + i, 64, seed=i))
        names.append(name)
    (folder / "sample.jpg").unlink(missing_ok=True)
    return names


def test_a_bag_of_photos_on_two_worker_processes(tinctora_program, tmp_path):
    archive, reference = tmp_path / "archive", tmp_path / "reference"
    archive.mkdir()
    names = make_photos(archive)
    shutil.copytree(archive, reference)
    conversion = tinctora.Conversion(saturation=1.2, midtones=0.9)
    run_program(tinctora_program, [*conversion.arguments, "-v0", "--", *names], reference)

    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                  local_directory=str(tmp_path / "dask"), silence_logs=logging.ERROR) as cluster, \
            distributed.Client(cluster) as client:
        paths = [str(archive / name) for name in names]
        bag = dask_bag.from_sequence(paths, npartitions=8).map(tinctora.convert_file, conversion=conversion)
        results = client.compute(bag, retries=2).result(timeout=120)

    assert len(results) == PHOTOS
    for path, (output, messages) in zip(paths, results):
        mine = archive / os.path.basename(output)
        assert os.path.dirname(output) == str(archive)
        assert mine.read_bytes() == (reference / mine.name).read_bytes(), mine.name
        assert "Saving output file..." in messages
    assert sorted(os.listdir(archive)) == sorted(os.listdir(reference))


def test_a_worker_killed_while_writing_leaves_no_partial_file(tinctora_program, tmp_path):
    """The worker converting the large photo kills itself as soon as its
    output's temporary file exists; the cluster runs the task again on a new
    worker, which finds and removes the dead writer's temporary file."""
    archive, reference, markers = tmp_path / "archive", tmp_path / "reference", tmp_path / "markers"
    archive.mkdir()
    markers.mkdir()
    names = ["small%d.tif" % i for i in range(6)] + ["large.tif"]
    for i, name in enumerate(names[:-1]):
        write_tiff(archive / name, test_picture(40 + i, 56, seed=i))
    write_tiff(archive / "large.tif", test_picture(1500, 2000, seed=99))
    shutil.copytree(archive, reference)
    conversion = tinctora.Conversion(gamma=1.1)
    run_program(tinctora_program, [*conversion.arguments, "-v0", "--", *names], reference)

    def convert_or_die(path):
        import signal
        import threading
        import time

        if path.endswith("large.tif"):
            try:  # only the first attempt dies
                os.close(os.open(str(markers / "died"), os.O_CREAT | os.O_EXCL | os.O_WRONLY))
                folder = os.path.dirname(path)

                def kill_when_writing():
                    while not any(".tinctora-" in name for name in os.listdir(folder)):
                        time.sleep(0.0002)
                    os.kill(os.getpid(), signal.SIGKILL)

                threading.Thread(target=kill_when_writing, daemon=True).start()
            except FileExistsError:
                pass
        return tinctora.convert_file(path, conversion=conversion)

    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                  local_directory=str(tmp_path / "dask"), silence_logs=logging.CRITICAL) as cluster, \
            distributed.Client(cluster) as client:
        paths = [str(archive / name) for name in names]
        results = client.compute(dask_bag.from_sequence(paths, npartitions=len(paths)).map(convert_or_die),
                                 retries=2).result(timeout=180)

    assert (markers / "died").exists()
    assert len(results) == len(names)
    for output, _ in results:
        mine = archive / os.path.basename(output)
        assert mine.read_bytes() == (reference / mine.name).read_bytes(), mine.name
    # No temporary file is left beside the outputs.
    assert sorted(os.listdir(archive)) == sorted(os.listdir(reference))
