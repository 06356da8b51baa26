# SPDX-License-Identifier: Apache-2.0
# The module as Python code meets it: version, documentation, an immutable
# conversion shared by threads and sent to other processes, the program's
# warnings.
import multiprocessing
import os
import pickle
import pydoc
import threading

import numpy as np
import pytest

import tinctora
from conftest import test_picture


def test_version_is_the_projects():
    expected = os.environ.get("TINCTORA_VERSION")
    if not expected:
        pytest.skip("TINCTORA_VERSION not set (the build sets it)")
    assert tinctora.__version__ == expected


def test_help_tells_the_options_and_the_errors():
    text = pydoc.render_doc(tinctora, renderer=pydoc.plaintext)
    for words in ("class Conversion", "-glN", "convert_file(", "FileError",
                  "apply(self, picture, out=None)", "uint16"):
        assert words in text, words


def test_a_conversion_cannot_be_changed_and_survives_pickling():
    conversion = tinctora.Conversion(gamma=1.1, red=0.9, push=0.25)
    assert conversion.arguments == ("-g1.1", "-sr0.9", "-pp0.25")
    with pytest.raises(AttributeError):
        conversion.gamma = 2.0
    copy = pickle.loads(pickle.dumps(conversion))
    picture = test_picture()
    assert copy.arguments == conversion.arguments
    assert np.array_equal(copy.apply(picture), conversion.apply(picture))


def test_threads_sharing_one_conversion_get_the_same_pixels():
    conversion = tinctora.Conversion(saturation=1.4)
    pictures = [test_picture(300, 200, seed=s) for s in range(4)]
    expected = [conversion.apply(p) for p in pictures]
    results = [None] * 4

    def work(i):
        for _ in range(5):
            results[i] = conversion.apply(pictures[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, e) for r, e in zip(results, expected))


def test_values_outside_their_range_warn_as_the_program_does():
    with pytest.warns(UserWarning, match=r"^Warning: -s3.5 is outside the range 0.1-3.0 \(used as given\)$"):
        tinctora.Conversion(saturation=3.5)


def convert_in_child(conversion, picture):
    return conversion.apply(picture)


def test_a_forked_child_converts_with_threads_of_its_own():
    conversion = tinctora.Conversion(saturation=1.4)
    picture = test_picture(400, 300)
    expected = conversion.apply(picture)  # the parent's threads exist now
    with multiprocessing.get_context("fork").Pool(1) as pool:
        result = pool.apply_async(convert_in_child, (conversion, picture)).get(timeout=60)
    assert np.array_equal(result, expected)
