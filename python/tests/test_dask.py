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
