"""Helpers of the benchmarks that time one of our JSON programs against Python's json module on
the same text: running the program on its generated text, and timing passes."""

import argparse
import os
import subprocess
import sys
import tempfile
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


def run_program(name, description, slides, iterations):
    """Reads --build, --slides and --iterations, runs the program, which writes its text to a
    scratch file and prints "name value" lines, and returns the arguments, those values as
    floats and the text's bytes."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.environ.get("QP_BUILD_DIR", "build/release"))
    parser.add_argument("--slides", type=int, default=slides)
    parser.add_argument("--iterations", type=int, default=iterations)
    args = parser.parse_args()

    program = find_program(args.build, name)
    with tempfile.TemporaryDirectory() as tmp:
        text_path = os.path.join(tmp, "text.json")
        out = subprocess.run(
            [program, "--slides", str(args.slides), "--iterations", str(args.iterations),
             "--write-text", text_path],
            check=True, capture_output=True, text=True).stdout
        with open(text_path, "rb") as f:
            data = f.read()
    ours = {k: float(v) for k, v in (line.split() for line in out.strip().splitlines())}
    return args, ours, data
