"""The test-only command-line tools under QP_BUILD_DIR/tests/tools that the Python tests drive."""
import os
from pathlib import Path

import pytest


def build_tool(name):
    """The path of test tool `name`; skips the calling test when there is no build or no tool."""
    build = os.environ.get("QP_BUILD_DIR")
    if not build:
        pytest.skip("QP_BUILD_DIR is not set")
    tool = Path(build) / "tests" / "tools" / name
    if not tool.exists():
        pytest.skip(f"{tool} is not built")
    return tool
