"""Headless Chromium as the page's tests and tools/web_fps.py open it, with
one list of options so that every one of them measures the same browser:

    options = chromium.options(webdriver, profile_dir)
    driver = webdriver.Chrome(service=Service(chromium.CHROMEDRIVER), options=options)

The caller adds what is its own (logging preferences, phone emulation).
"""

import os

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'

# No sandbox (the tests run as root in CI) and no GPU (there is none); no
# QUIC, background fetches, component updates or sync, so that the only
# requests are the page's, answered by the test's own server over plain
# HTTP; a window that holds the 640 x 480 page at twice its size.
FLAGS = ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--window-size=1400,1200')


def missing():
    """The first of Chromium and chromedriver that is not installed here, or
    None when both are."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            return program
    return None


def options(webdriver, profile):
    """selenium's ChromeOptions for FLAGS with `profile` as the browser's
    profile folder (a fresh folder gives a fresh browser: no cache, no
    service worker, no stored permissions)."""
    result = webdriver.ChromeOptions()
    result.binary_location = CHROMIUM
    for argument in FLAGS + ('--user-data-dir=' + profile,):
        result.add_argument(argument)
    return result
