#!/usr/bin/env python3
"""Runs bench/json_bench on a generated model-like JSON text and Python's json module on the
same text, and prints the times and the ratios (Python time / our time).

    python3 bench/json_bench.py [--build DIR] [--slides N] [--iterations N]

The build directory defaults to $QP_BUILD_DIR, then build/release."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _json_compare import ms_per_pass, run_program  # noqa: E402


def main():
    args, ours, data = run_program("json_bench", __doc__.splitlines()[0], 200, 20)
    text = data.decode("utf-8")
    loads = ms_per_pass(args.iterations, lambda: json.loads(text))
    value = json.loads(text)
    dumps = ms_per_pass(args.iterations, lambda: json.dumps(value, separators=(",", ":"), ensure_ascii=False))

    print(f"text: {len(data)} bytes ({args.slides} slides)")
    print(f"read   ours (records) {ours['read_records_ms']:8.3f} ms   json.loads {loads:8.3f} ms   "
          f"ratio {loads / ours['read_records_ms']:5.2f}x")
    print(f"read   ours (value)   {ours['parse_value_ms']:8.3f} ms   json.loads {loads:8.3f} ms   "
          f"ratio {loads / ours['parse_value_ms']:5.2f}x")
    print(f"write  ours (compact) {ours['write_compact_ms']:8.3f} ms   json.dumps {dumps:8.3f} ms   "
          f"ratio {dumps / ours['write_compact_ms']:5.2f}x")
    print(f"count  ours           {ours['count_ms']:8.3f} ms")


if __name__ == "__main__":
    main()
