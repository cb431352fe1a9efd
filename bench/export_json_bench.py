#!/usr/bin/env python3
"""Runs bench/export_json_bench on a synthetic structured content of tens of MB and Python's
json module on the same text, and prints throughput and the ratios side by side
(Python time / our time; above 1 means we are faster).

    python3 bench/export_json_bench.py [--build DIR] [--slides N] [--iterations N]

Printing is compared with json.dumps with sorted keys and compact separators (the same text),
reading with json.loads; counting the printed length has no Python counterpart but
len(json.dumps(...)). The build directory defaults to $QP_BUILD_DIR, then build/release."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _json_compare import ms_per_pass, run_program  # noqa: E402


def main():
    args, ours, data = run_program("export_json_bench", __doc__.splitlines()[0], 500, 5)
    text = data.decode("utf-8")
    loads = ms_per_pass(args.iterations, lambda: json.loads(text))
    value = json.loads(text)

    def dumps():
        return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=True)

    if dumps() != text:
        sys.exit("json.dumps does not give the same text: the comparison would not be fair")
    dumps_ms = ms_per_pass(args.iterations, dumps)
    length_ms = ms_per_pass(args.iterations, lambda: len(dumps().encode("utf-8")))

    mb = len(data) / 1e6

    def row(name, our_ms, py_name, py_ms):
        print(f"{name:6} ours {our_ms:9.2f} ms {mb / our_ms * 1000:8.1f} MB/s   "
              f"{py_name:22} {py_ms:9.2f} ms {mb / py_ms * 1000:8.1f} MB/s   ratio {py_ms / our_ms:6.2f}x")

    print(f"text: {len(data)} bytes ({args.slides} slides)")
    row("print", ours["print_ms"], "json.dumps(sorted)", dumps_ms)
    row("count", ours["count_ms"], "len(json.dumps)", length_ms)
    row("read", ours["read_ms"], "json.loads", loads)


if __name__ == "__main__":
    main()
