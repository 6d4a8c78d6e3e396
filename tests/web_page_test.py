#!/usr/bin/python3
"""The browser build as a person meets it: the page served by a plain static
file server (no special headers), opened in headless Chromium and driven with
real key presses through chromedriver. Each step is checked from what the
page shows (the canvas's own pixels, the notice, the title, the full-screen
state) and photographed into OUT_DIR.

Usage: web_page_test.py DIST_DIR OUT_DIR
Prints one line per step ("ok: ..." or "FAILED: ..."); exits 0 when all pass,
1 when one fails, 77 (skipped) without Chromium, chromedriver or selenium.
Run it with Debian's python3 (/usr/bin/python3), which has selenium.
"""

import functools
import http.server
import os
import re
import shutil
import sys
import tempfile
import threading
import time

SKIPPED = 77
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
PAGE_W, PAGE_H = 640, 480
PRESS = 0.1  # seconds a key is held

# Statistics of a canvas region (x, y, w, h): the share of grey pixels, how
# many grey levels, the share of blue ones, and every 13th pixel's red value
# (to see whether two reads differ).
REGION_JS = """
var x = arguments[0], y = arguments[1], w = arguments[2], h = arguments[3];
var c = document.getElementById('canvas');
var p = c.getContext('2d').getImageData(x, y, w, h).data;
var n = w * h, grey = 0, blue = 0, levels = {}, sample = [];
for (var i = 0; i < n; ++i) {
  var r = p[4 * i], g = p[4 * i + 1], b = p[4 * i + 2];
  if (Math.max(r, g, b) - Math.min(r, g, b) <= 12) { ++grey; levels[r] = 1; }
  if (b >= r + 40 && b >= g + 40) ++blue;
  if (i % 13 === 0) sample.push(r);
}
return {grey: grey / n, levels: Object.keys(levels).length, blue: blue / n, sample: sample,
        presents: Module.canvasPresents || 0};
"""

# Bright green pixels per row of the canvas's top-left corner.
GREEN_ROWS_JS = """
var w = arguments[0], h = arguments[1];
var p = document.getElementById('canvas').getContext('2d').getImageData(0, 0, w, h).data;
var rows = [];
for (var y = 0; y < h; ++y) {
  var count = 0;
  for (var x = 0; x < w; ++x) {
    var k = 4 * (y * w + x);
    if (p[k + 1] >= 200 && p[k] <= 80 && p[k + 2] <= 80) ++count;
  }
  rows.push(count);
}
return rows;
"""

# The canvas's shown size in device pixels, the area its holder gives it,
# and whether the holder has the full screen.
LAYOUT_JS = """
var c = document.getElementById('canvas'), holder = c.parentElement;
var r = c.getBoundingClientRect(), ratio = window.devicePixelRatio || 1;
return {w: r.width * ratio, h: r.height * ratio,
        areaW: holder.clientWidth * ratio, areaH: holder.clientHeight * ratio,
        full: document.fullscreenElement === holder,
        fullNone: document.fullscreenElement === null,
        crisp: getComputedStyle(c).imageRendering === 'pixelated',
        presents: Module.canvasPresents || 0};
"""

NOTICE_JS = """
var notice = document.getElementById('notice'), again = document.getElementById('again');
var progress = document.getElementById('progress');
return {shown: !notice.hidden && notice.getClientRects().length > 0,
        message: document.getElementById('message').textContent,
        again: !again.hidden && again.getClientRects().length > 0,
        progress: !progress.hidden && progress.getClientRects().length > 0,
        presents: (window.Module && Module.canvasPresents) || 0};
"""


class StepFailed(Exception):
    pass


def collapsed(text):
    return ' '.join((text or '').split())


def wait_for(probe, timeout, interval=0.05):
    """probe() until it returns something true, at most `timeout` seconds;
    returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


class StaticServer:
    """A folder over HTTP on 127.0.0.1, as any static host serves it."""

    def __init__(self, root):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=root))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = 'http://127.0.0.1:%d/index.html' % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class PageTest:
    def __init__(self, driver, keys, out_dir):
        self.d = driver
        self.keys = keys
        self.out = out_dir
        self.url = ''
        self.failures = 0
        self.run_start = 0.0
        self.boot_title = ''

    def report(self, ok, text):
        print(('ok: ' if ok else 'FAILED: ') + text, flush=True)
        if not ok:
            self.failures += 1

    def shot(self, name):
        self.d.save_screenshot(os.path.join(self.out, name))

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def press(self, *keys):
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.d)
        for key in keys:
            chain.key_down(key)
        chain.pause(PRESS)
        for key in reversed(keys):
            chain.key_up(key)
        chain.perform()

    def region(self, x, y, w, h):
        return self.js(REGION_JS, x, y, w, h)

    def whole_factor(self, layout):
        """The factor the canvas is shown at, if it is whole, the largest that
        fits the area, and the pixels are scaled crisp; else None."""
        w, h = layout['w'], layout['h']
        if w <= 0 or w != round(w) or h != round(h) or w % PAGE_W or w * PAGE_H != h * PAGE_W:
            return None
        factor = int(w) // PAGE_W
        if not layout['crisp']:
            return None
        fits = w <= layout['areaW'] and h <= layout['areaH']
        larger_fits = (factor + 1) * PAGE_W <= layout['areaW'] and (factor + 1) * PAGE_H <= layout['areaH']
        return factor if fits and not larger_fits else None

    def run_steps(self, steps):
        for step in steps:
            try:
                self.report(True, step())
            except StepFailed as failed:
                self.report(False, str(failed))
                return
            except Exception as error:  # the browser or the driver gave up
                self.report(False, '%s: %s: %s' % (step.__name__, type(error).__name__, error))
                return

    # 1. The page loads, the notice goes once the program runs.
    def loading(self):
        asked = time.monotonic()
        self.d.get(self.url)
        self.shot('01-loading.png')
        state = wait_for(lambda: (lambda s: s if not s['shown'] and s['presents'] > 0 else None)(self.js(NOTICE_JS)),
                         30)
        if not state:
            state = self.js(NOTICE_JS)
            if state['shown']:
                raise StepFailed('loading: after 30 s the page still shows "%s"' % state['message'])
            raise StepFailed('loading: the notice went, but no frame was shown in 30 s (Module.canvasPresents: %s)'
                             % self.js('return Module.canvasPresents'))
        self.run_start = time.monotonic()
        if re.search(r'could not|stopped|cannot', state['message']):
            raise StepFailed('loading: the page holds an error: "%s"' % state['message'])
        return 'loading: the notice is gone and the program draws (%.1f s after the page was asked for)' % (
            self.run_start - asked)

    # 2. Grey noise in the monitor's screen within the first ~3 s.
    def noise(self):
        area = (PAGE_W // 2 - 80, PAGE_H // 2 - 60, 160, 120)

        def noisy():
            first = self.region(*area)
            if first['grey'] < 0.95 or first['levels'] < 64:
                return None
            second = wait_for(lambda: (lambda s: s if s['presents'] > first['presents'] else None)(
                self.region(*area)), 1.0, 0.02)
            if not second:
                return None
            changed = sum(a != b for a, b in zip(first['sample'], second['sample'])) / len(first['sample'])
            return (first, changed) if changed >= 0.5 and second['grey'] >= 0.95 else None

        seen = wait_for(noisy, 3.0 - (time.monotonic() - self.run_start))
        self.shot('02-noise.png')
        if not seen:
            last = self.region(*area)
            raise StepFailed('noise: no changing grey noise at the screen centre in the first 3 s '
                             '(grey %.2f, %d grey levels, blue %.2f)' % (last['grey'], last['levels'], last['blue']))
        first, changed = seen
        return 'noise: grey noise at the screen centre, %d grey levels, %.0f%% of it changed between two frames' % (
            first['levels'], changed * 100)

    # 3. The boot screen's blue at the monitor's centre.
    def boot_screen(self):
        area = (PAGE_W // 2 - 60, PAGE_H // 2 - 40, 120, 80)
        seen = wait_for(lambda: (lambda s: s if s['blue'] >= 0.9 and s['grey'] < 0.05 else None)(self.region(*area)),
                        max(15.0 - (time.monotonic() - self.run_start), 1.0))
        if not seen:
            self.shot('03-boot.png')
            last = self.region(*area)
            raise StepFailed('boot screen: the screen centre did not turn blue within 15 s (blue %.2f, grey %.2f)'
                             % (last['blue'], last['grey']))
        at = time.monotonic() - self.run_start
        time.sleep(0.3)  # a few characters typed, for the picture
        self.shot('03-boot.png')
        self.boot_title = self.js('return document.title')
        return 'boot screen: blue at the screen centre (%.0f%%) %.1f s into the run, title "%s"' % (
            seen['blue'] * 100, at, self.boot_title)

    # 4. Escape skips to the demo: the credit line as title, ~33 frames a
    # second, the green status text in the corner.
    def demo(self):
        credit = collapsed(self.js("return document.getElementById('credit').textContent"))
        if collapsed(self.boot_title) == credit:
            raise StepFailed('demo: the title was the credit line before the demo started')
        self.press(self.keys.ESCAPE)
        if not wait_for(lambda: collapsed(self.js('return document.title')) == credit, 10):
            raise StepFailed('demo: after Escape the title stayed "%s", not the credit line "%s"'
                             % (self.js('return document.title'), credit))

        def status_text():
            rows = self.js(GREEN_ROWS_JS, 120, 20)
            # Two lines of text, several rows each; a star streak is one row.
            driver_rows = sum(1 for n in rows[0:10] if n >= 3)
            fps_rows = sum(1 for n in rows[10:20] if n >= 3)
            return (driver_rows, fps_rows, sum(rows)) if driver_rows >= 5 and fps_rows >= 5 else None

        text = wait_for(status_text, 5)
        if not text:
            self.shot('04-demo.png')
            raise StepFailed('demo: no green status text in the top-left corner (green pixels per row: %s)'
                             % self.js(GREEN_ROWS_JS, 120, 20))
        t0, p0 = self.js('return [performance.now(), Module.canvasPresents || 0]')
        time.sleep(3.0)
        t1, p1 = self.js('return [performance.now(), Module.canvasPresents || 0]')
        self.shot('04-demo.png')
        fps = (p1 - p0) * 1000.0 / (t1 - t0)
        if not 25 <= fps <= 34:
            raise StepFailed('demo: %.1f frames a second shown over %.1f s, not 25-34' % (fps, (t1 - t0) / 1000))
        return ('demo: Escape gave the credit line as title, green status text in the corner (%d pixels), '
                '%.1f frames a second over %.1f s' % (text[2], fps, (t1 - t0) / 1000))

    # 5. Alt+Enter to full screen and back; whole factors both ways.
    def full_screen(self):
        windowed = self.js(LAYOUT_JS)
        before = self.whole_factor(windowed)
        if before is None:
            raise StepFailed('full screen: in the window the canvas is %gx%g device pixels in %gx%g, '
                             'not the largest whole multiple of %dx%d shown crisp' % (
                                 windowed['w'], windowed['h'], windowed['areaW'], windowed['areaH'], PAGE_W, PAGE_H))
        self.press(self.keys.ALT, self.keys.ENTER)
        full = wait_for(lambda: (lambda l: l if l['full'] and self.whole_factor(l) is not None else None)(
            self.js(LAYOUT_JS)), 10)
        self.shot('05-full-screen.png')
        if not full:
            last = self.js(LAYOUT_JS)
            raise StepFailed('full screen: after Alt+Enter the canvas\'s holder has%s the full screen, the canvas '
                             'is %gx%g device pixels in %gx%g' % ('' if last['full'] else ' not', last['w'],
                                                                  last['h'], last['areaW'], last['areaH']))
        if not wait_for(lambda: self.js(LAYOUT_JS)['presents'] >= full['presents'] + 5, 3):
            raise StepFailed('full screen: the demo stopped showing frames in full screen')
        self.press(self.keys.ALT, self.keys.ENTER)
        back = wait_for(lambda: (lambda l: l if l['fullNone'] and self.whole_factor(l) is not None else None)(
            self.js(LAYOUT_JS)), 10)
        if not back:
            self.shot('06-window-again.png')
            last = self.js(LAYOUT_JS)
            raise StepFailed('full screen: after Alt+Enter again the page is%s in full screen, the canvas is '
                             '%gx%g device pixels in %gx%g' % ('' if last['fullNone'] else ' still', last['w'],
                                                              last['h'], last['areaW'], last['areaH']))
        if not wait_for(lambda: self.js(LAYOUT_JS)['presents'] >= back['presents'] + 5, 3):
            self.shot('06-window-again.png')
            raise StepFailed('full screen: the demo stopped showing frames back in the window')
        self.shot('06-window-again.png')
        return ('full screen: Alt+Enter gave the canvas\'s holder the full screen (%gx%g, canvas x%d) '
                'and Alt+Enter again the window (%gx%g, canvas x%d); the demo kept running'
                % (full['areaW'], full['areaH'], self.whole_factor(full), back['areaW'], back['areaH'],
                   self.whole_factor(back)))

    # 6. Escape in the demo ends the intro; the page says so.
    def ended(self):
        self.press(self.keys.ESCAPE)
        state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)), 10)
        self.shot('07-ended.png')
        if not state:
            state = self.js(NOTICE_JS)
            raise StepFailed('ended: after Escape in the demo the page shows %s (message "%s", button %s)'
                             % ('its notice' if state['shown'] else 'no notice', state['message'],
                                'shown' if state['again'] else 'hidden'))
        if state['message'] != 'The intro has ended.':
            raise StepFailed('ended: the page says "%s", not "The intro has ended."' % state['message'])
        again = self.js("return document.getElementById('again').textContent")
        if again != 'Play it again':
            raise StepFailed('ended: the button says "%s"' % again)
        severe = [entry['message'] for entry in self.d.get_log('browser') if entry['level'] == 'SEVERE']
        if severe:
            raise StepFailed('ended: severe console messages: %s' % ' | '.join(severe))
        return 'ended: "%s" and the "%s" button; no severe console messages' % (
            state['message'], again)

    # Without intro.data.gz the page says the pictures could not be loaded.
    def missing_pictures(self):
        self.d.get(self.url)
        state = wait_for(lambda: (lambda s: s if s['shown'] and 'pictures could not be loaded' in s['message']
                                  else None)(self.js(NOTICE_JS)), 15)
        self.shot('08-missing-pictures.png')
        if not state:
            state = self.js(NOTICE_JS)
            raise StepFailed('missing pictures: the page shows %s ("%s")'
                             % ('its notice' if state['shown'] else 'no notice', state['message']))
        message = state['message']
        if not re.match(r'^[A-Z].*\.$', message) or state['progress']:
            raise StepFailed('missing pictures: "%s"%s' % (message, ', progress bar still shown'
                                                           if state['progress'] else ', not a sentence'))
        return 'missing pictures: the page says "%s"' % message


def main():
    if len(sys.argv) != 3:
        print('usage: web_page_test.py DIST_DIR OUT_DIR', file=sys.stderr)
        return 2
    dist, out = sys.argv[1], sys.argv[2]
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print('skipped: %s is not installed' % program)
            return SKIPPED
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.keys import Keys
    except ImportError:
        print('skipped: python3-selenium is not installed for %s' % sys.executable)
        return SKIPPED
    for name in ('index.html', 'intro.js', 'intro.wasm', 'intro.data.gz', 'favicon.ico'):
        if not os.path.isfile(os.path.join(dist, name)):
            print('FAILED: %s is not in %s' % (name, dist))
            return 1
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith('.png'):
            os.remove(os.path.join(out, name))

    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix='web_page_test.') as scratch:
        # The page without its pictures' file, for the second case.
        missing = os.path.join(scratch, 'missing')
        shutil.copytree(dist, missing)
        os.remove(os.path.join(missing, 'intro.data.gz'))

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--user-data-dir=' + os.path.join(scratch, 'profile'), '--window-size=1400,1200'):
            options.add_argument(argument)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        servers = [StaticServer(dist), StaticServer(missing)]
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        try:
            driver.set_script_timeout(10)
            test = PageTest(driver, Keys, out)
            test.url = servers[0].url
            test.run_steps([test.loading, test.noise, test.boot_screen, test.demo, test.full_screen, test.ended])
            test.url = servers[1].url
            test.run_steps([test.missing_pictures])
        finally:
            driver.quit()
            for server in servers:
                server.close()
    print('%s in %.0f s; screenshots in %s' % ('all passed' if test.failures == 0 else
                                               '%d failed' % test.failures, time.monotonic() - began, out))
    return 0 if test.failures == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
