"""Scheduling of the Python tests: the few that run for seconds (LibreOffice conversions, long
sweeps, property tests with many examples) carry the `slow` mark and start first, and parallel
workers (`pytest -n`) take tests two at a time, so the long ones are shared out early and the
workers finish at about the same time. Without both, one worker could be handed every long
test in its first chunk, or start a long test when the others are nearly done."""


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: runs for seconds; scheduled before the other tests")
    # pytest-xdist's load scheduling otherwise hands each worker a long run of consecutive tests.
    if hasattr(config.option, "maxschedchunk") and config.option.maxschedchunk is None:
        config.option.maxschedchunk = 2


def pytest_collection_modifyitems(config, items):
    items.sort(key=lambda item: item.get_closest_marker("slow") is None)
