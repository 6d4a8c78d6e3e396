"""Polling for a state the test cannot be told about (the page's, the
browser's)."""

import time


def wait_for(probe, timeout, interval=0.05):
    """probe() until it returns something true, at most `timeout` seconds,
    sleeping `interval` seconds between calls; returns its last value (so a
    probe can hand back what it saw, and a falsy value means time ran out).
    probe() is called once more at the end, so a state reached during the
    last sleep counts."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)
