"""Helpers of the benchmarks that time one of our JSON programs against Python's json module on
the same text: finding the program in a build directory and timing passes."""

import os
import sys
import time


def find_program(build_dir, name):
    for rel in (f"bench/{name}", name):
        path = os.path.join(build_dir, rel)
        if os.access(path, os.X_OK):
            return path
    sys.exit(f"{name} not found under {build_dir}; build the target {name} first")


def ms_per_pass(iterations, fn):
    start = time.perf_counter()
    for _ in range(iterations):
        fn()
    return (time.perf_counter() - start) * 1000.0 / iterations
