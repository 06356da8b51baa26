#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Speed of tinctora.Conversion.apply from Python.

    PYTHONPATH=build/python python3 bench/python_apply_bench.py [--convert-bench build/bench/convert_bench]
                                                              [--size 6000x4000] [--repeat 5]

1. apply on one 24 MP uint8 picture, median of N, beside convert_bench's
   two-thread figure for the row converter on a picture of the same size
   (apply should reach at least 80% of it).
2. Four Python threads calling apply together on four pictures: their
   total rate beside one thread's, and how far a pure-Python counter thread
   got meanwhile (a GIL held during apply would stall it).
"""
import argparse
import re
import statistics
import subprocess
import threading
import time

import numpy as np

import tinctora


def photo_like(width, height, seed=0):
    """Smooth gradients with grain, as convert_bench makes its stand-in."""
    y = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    x = np.linspace(0, 1, width, dtype=np.float32)[None, :]
    picture = np.empty((height, width, 3), np.uint8)
    grain = np.random.default_rng(seed).integers(-6, 7, (height, width), dtype=np.int16)
    for c, (a, b) in enumerate(((200, 40), (60, 170), (120, 90))):
        channel = (a * x + b * y + 20) + grain
        picture[:, :, c] = np.clip(channel, 0, 255).astype(np.uint8)
    return picture


def median_seconds(work, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def convert_bench_two_threads(program, width, height, repeat):
    text = subprocess.run([program, "--size", "%dx%d" % (width, height), "--only", "fast", "--repeat",
                           str(repeat)], capture_output=True, text=True, check=True).stdout
    match = re.search(r"^fast\s+2\s+\S+\s+(\S+)", text, re.M)
    return float(match.group(1)) if match else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--convert-bench", help="the convert_bench program, for the reference figure")
    parser.add_argument("--size", default="6000x4000")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    width, height = map(int, args.size.split("x"))
    mpix = width * height / 1e6
    conversion = tinctora.Conversion()
    picture = photo_like(width, height)
    out = np.empty_like(picture)
    conversion.apply(picture, out)  # the first call makes the module's threads

    seconds = median_seconds(lambda: conversion.apply(picture, out), args.repeat)
    print("apply, %.1f MP uint8, into out:  %7.1f MPixel/s" % (mpix, mpix / seconds))
    seconds = median_seconds(lambda: conversion.apply(picture), args.repeat)
    print("apply, %.1f MP uint8, new array: %7.1f MPixel/s" % (mpix, mpix / seconds))
    if args.convert_bench:
        reference = convert_bench_two_threads(args.convert_bench, width, height, args.repeat)
        if reference:
            print("convert_bench, fast, 2 threads: %7.1f MPixel/s (apply into out: %.0f%%)"
                  % (reference, 100 * mpix / median_seconds(lambda: conversion.apply(picture, out), args.repeat)
                     / reference))

    quarter = [photo_like(width, height // 4, seed=s) for s in range(4)]
    outs = [np.empty_like(p) for p in quarter]
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1

    def together():
        threads = [threading.Thread(target=conversion.apply, args=(p, o)) for p, o in zip(quarter, outs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    one = median_seconds(lambda: [conversion.apply(p, o) for p, o in zip(quarter, outs)], args.repeat)
    four = median_seconds(together, args.repeat)
    counter = threading.Thread(target=count)
    counter.start()
    start = time.perf_counter()
    together()
    busy = time.perf_counter() - start
    stop.set()
    counter.join()
    idle_counted = [0]
    stop.clear()
    deadline = time.perf_counter() + busy
    while time.perf_counter() < deadline:
        idle_counted[0] += 1
    print("4 x %.1f MP, one thread after another: %7.1f MPixel/s" % (mpix / 4, mpix / one))
    print("4 x %.1f MP, four threads together:    %7.1f MPixel/s" % (mpix / 4, mpix / four))
    print("a Python counter thread during the four: %d counts (%d alone in the same time)"
          % (counted[0], idle_counted[0]))


if __name__ == "__main__":
    main()
