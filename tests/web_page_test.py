#!/usr/bin/python3
"""The browser build as a person meets it: the page served by a plain static
file server (no special headers), opened in a browser and driven with real key
presses. One list of steps drives every engine:
  chromium  headless Chromium through chromedriver (Selenium);
  firefox   headless Firefox ESR over WebDriver BiDi (puppeteer-core, run by
            tests/web/firefox_bridge.js with node; NODE_MODULES is where
            npm ci installed tests/web/package-lock.json);
  webkit    WebKitGTK's MiniBrowser through WebKitWebDriver (Selenium), in an
            Xvfb of its own.
Each step is checked from what the page shows (the canvas's own pixels, the
notice, the title, the full-screen state) and photographed into OUT_DIR.

Usage: web_page_test.py ENGINE DIST_DIR OUT_DIR [NODE_MODULES]
Prints one line per step ("ok: ..." or "FAILED: ..."); exits 0 when all pass,
1 when one fails, 77 (skipped) when the engine, its driver or selenium is
missing. Run it with Debian's python3 (/usr/bin/python3), which has selenium.
"""

import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
FIREFOX = '/usr/bin/firefox-esr'
NODE = '/usr/bin/node'
FIREFOX_BRIDGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'web', 'firefox_bridge.js')
WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver'
MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
XVFB = '/usr/bin/Xvfb'
WINDOW_W, WINDOW_H = 1400, 1200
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


class Skip(Exception):
    """The engine cannot run here (not installed)."""


def installed(*programs):
    for program in programs:
        if not os.access(program, os.X_OK):
            raise Skip('%s is not installed' % program)


def selenium_module():
    try:
        import selenium.webdriver
        return selenium.webdriver
    except ImportError:
        raise Skip('python3-selenium is not installed for %s' % sys.executable)


class SeleniumEngine:
    """An engine that Selenium drives through a WebDriver server."""
    keyboard_lock = False
    retry_after_crash = False
    log_name = None

    def __init__(self, driver, keys):
        self.d = driver
        self.keys = keys
        self.d.set_script_timeout(10)

    def get(self, url):
        self.d.get(url)

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def press(self, keys):
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.d)
        for key in keys:
            chain.key_down(key)
        chain.pause(PRESS)
        for key in reversed(keys):
            chain.key_up(key)
        chain.perform()

    def shot(self, path):
        self.d.save_screenshot(path)

    def console_errors(self):
        """The console's errors so far, or None where the engine cannot tell."""
        return None

    def crash_lines(self):
        return []

    def quit(self):
        self.d.quit()


class Chromium(SeleniumEngine):
    name = 'Chromium'
    keyboard_lock = True

    def __init__(self, scratch, out, node_modules):
        installed(CHROMIUM, CHROMEDRIVER)
        webdriver = selenium_module()
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.keys import Keys
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--user-data-dir=' + os.path.join(scratch, 'profile'),
                         '--window-size=%d,%d' % (WINDOW_W, WINDOW_H)):
            options.add_argument(argument)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        super().__init__(webdriver.Chrome(service=Service(CHROMEDRIVER), options=options), Keys)
        self.version = 'Chromium ' + self.d.capabilities.get('browserVersion', '?')

    def console_errors(self):
        return [entry['message'] for entry in self.d.get_log('browser') if entry['level'] == 'SEVERE']


class Xvfb:
    """A private X server on a display it picks itself."""

    def __init__(self, log):
        read, write = os.pipe()
        self.process = subprocess.Popen([XVFB, '-displayfd', str(write), '-screen', '0',
                                         '%dx%dx24' % (WINDOW_W, WINDOW_H), '-nolisten', 'tcp'],
                                        pass_fds=(write,), stdout=log, stderr=log)
        os.close(write)
        number = b''
        with os.fdopen(read, 'rb') as reader:
            number = reader.readline().strip()
        if not number:
            self.close()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number.decode()

    def close(self):
        self.process.terminate()
        self.process.wait()


class WebKit(SeleniumEngine):
    """WebKitGTK's MiniBrowser, whose web process (and its stderr) the test
    sees through WebKitWebDriver's log."""
    name = 'WebKit'
    retry_after_crash = True
    log_name = 'webkit.log'

    def __init__(self, scratch, out, node_modules):
        installed(WEBKIT_DRIVER, MINIBROWSER, XVFB)
        webdriver = selenium_module()
        from selenium.webdriver.common.keys import Keys
        self.log_path = os.path.join(out, self.log_name)
        self.xvfb_log = open(os.path.join(out, 'xvfb.log'), 'wb')
        self.xvfb = Xvfb(self.xvfb_log)
        saved = dict(os.environ)
        os.environ.update(DISPLAY=self.xvfb.display, GDK_BACKEND='x11', NO_AT_BRIDGE='1')
        os.environ.pop('WAYLAND_DISPLAY', None)
        try:
            options = webdriver.WebKitGTKOptions()
            options.binary_location = MINIBROWSER
            options.add_argument('--automation')
            driver = webdriver.WebKitGTK(executable_path=WEBKIT_DRIVER, options=options,
                                         service_log_path=self.log_path)
        except Exception:
            self.xvfb.close()
            self.xvfb_log.close()
            raise
        finally:
            os.environ.clear()
            os.environ.update(saved)
        super().__init__(driver, Keys)
        self.d.set_window_rect(0, 0, WINDOW_W, WINDOW_H)
        self.version = 'WebKitGTK ' + self.d.capabilities.get('browserVersion', '?')

    def crash_lines(self):
        """What a dying process (the web process, MiniBrowser) said in the
        driver's log, where their stderr goes."""
        with open(self.log_path, 'rb') as log:
            text = log.read().decode('utf-8', 'replace')
        return [line for line in text.splitlines()
                if re.search(r'malloc|corrupt|double free|abort|crash|segmentation|terminated', line, re.I)]

    def quit(self):
        try:
            super().quit()
        finally:
            self.xvfb.close()
            self.xvfb_log.close()


class FirefoxKeys:
    ESCAPE, ALT, ENTER = 'Escape', 'Alt', 'Enter'


class Firefox:
    """Firefox over WebDriver BiDi, through tests/web/firefox_bridge.js."""
    name = 'Firefox'
    keyboard_lock = False
    retry_after_crash = False
    keys = FirefoxKeys

    def __init__(self, scratch, out, node_modules):
        installed(FIREFOX, NODE)
        if not node_modules or not os.path.isdir(os.path.join(node_modules, 'puppeteer-core')):
            raise Skip('puppeteer-core is not installed in %s (npm ci in tests/web)' % node_modules)
        self.stderr = open(os.path.join(out, 'firefox.log'), 'wb')
        self.bridge = subprocess.Popen([NODE, FIREFOX_BRIDGE, node_modules, FIREFOX, str(WINDOW_W), str(WINDOW_H)],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr,
                                       text=True, env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE='1'))
        self.version = 'Firefox ' + self.answer()

    def answer(self):
        line = self.bridge.stdout.readline()
        if not line:
            raise RuntimeError('the Firefox bridge ended (exit %s)' % self.bridge.wait())
        reply = json.loads(line)
        if not reply['ok']:
            raise RuntimeError(reply['error'])
        return reply['value']

    def call(self, op, **request):
        self.bridge.stdin.write(json.dumps(dict(request, op=op)) + '\n')
        self.bridge.stdin.flush()
        return self.answer()

    def get(self, url):
        self.call('get', url=url)

    def js(self, script, *args):
        return self.call('js', body=script, args=list(args))

    def press(self, keys):
        self.call('press', keys=list(keys), ms=int(PRESS * 1000))

    def shot(self, path):
        self.call('shot', path=os.path.abspath(path))

    def console_errors(self):
        return self.call('console')

    def crash_lines(self):
        return []

    def quit(self):
        try:
            self.call('quit')
        finally:
            try:
                self.bridge.wait(30)
            except subprocess.TimeoutExpired:
                self.bridge.kill()
                self.bridge.wait()
            self.stderr.close()


ENGINES = {'chromium': Chromium, 'firefox': Firefox, 'webkit': WebKit}


class PageTest:
    def __init__(self, engine, out_dir):
        self.e = engine
        self.keys = engine.keys
        self.out = out_dir
        self.url = ''
        self.failures = 0
        self.run_start = 0.0
        self.boot_title = ''
        self.intro_ended = False

    def report(self, ok, text):
        print(('ok: ' if ok else 'FAILED: ') + text, flush=True)
        if not ok:
            self.failures += 1

    def shot(self, name):
        self.e.shot(os.path.join(self.out, name))

    def js(self, script, *args):
        return self.e.js(script, *args)

    def press(self, *keys):
        self.e.press(keys)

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
        self.e.get(self.url)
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
            raise StepFailed('demo: after Escape the title stayed "%s", not the credit line "%s" (%s)'
                             % (self.js('return document.title'), credit,
                                'the page has the focus' if self.js('return document.hasFocus()')
                                else 'the page does not have the focus'))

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

    # 6. Escape in full screen. Where the browser offers keyboard lock
    # (Chromium) a short Escape reaches the intro, which ends and leaves full
    # screen; elsewhere (Firefox, WebKit) the browser keeps Escape for itself:
    # full screen is left and the demo goes on.
    def escape_in_full_screen(self):
        offered = self.js('return !!(navigator.keyboard && navigator.keyboard.lock)')
        if offered != self.e.keyboard_lock:
            raise StepFailed('escape in full screen: %s %s keyboard lock now; this test expects it %s'
                             % (self.e.name, 'offers' if offered else 'does not offer',
                                'offered' if self.e.keyboard_lock else 'not offered'))
        windowed = self.js(LAYOUT_JS)
        self.press(self.keys.ALT, self.keys.ENTER)
        full = wait_for(lambda: (lambda l: l if l['full'] else None)(self.js(LAYOUT_JS)), 10)
        if not full:
            raise StepFailed('escape in full screen: Alt+Enter a second time gave no full screen')
        # A few frames in full screen: the keyboard lock is asked for once
        # full screen is granted.
        if not wait_for(lambda: self.js(LAYOUT_JS)['presents'] >= full['presents'] + 5, 3):
            raise StepFailed('escape in full screen: the demo stopped showing frames in full screen')
        self.shot('07-full-screen-again.png')
        self.press(self.keys.ESCAPE)
        # Left once the window has its size again: WebKit says the document
        # left full screen before its window has, and takes an Escape pressed
        # in between for itself.
        left = wait_for(lambda: (lambda l: l if l['fullNone'] and (l['areaW'], l['areaH']) == (
            windowed['areaW'], windowed['areaH']) else None)(self.js(LAYOUT_JS)), 10)
        self.shot('08-escape-in-full-screen.png')
        if not left:
            last = self.js(LAYOUT_JS)
            raise StepFailed('escape in full screen: Escape did not leave full screen (the page is%s in full '
                             'screen, its area %gx%g, in the window it was %gx%g)'
                             % ('' if last['fullNone'] else ' still', last['areaW'], last['areaH'],
                                windowed['areaW'], windowed['areaH']))
        if self.e.keyboard_lock:
            state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)), 10)
            if not state:
                raise StepFailed('escape in full screen: full screen was left, but the intro did not end '
                                 '(the keyboard lock did not give it the Escape)')
            self.intro_ended = True
            return ('escape in full screen: with keyboard lock one Escape reached the intro, which ended '
                    'and left full screen')
        credit = collapsed(self.js("return document.getElementById('credit').textContent"))
        going = wait_for(lambda: self.js(LAYOUT_JS)['presents'] >= left['presents'] + 10, 3)
        notice = self.js(NOTICE_JS)
        if not going or notice['shown'] or collapsed(self.js('return document.title')) != credit:
            raise StepFailed('escape in full screen: without keyboard lock Escape should only leave full screen, '
                             'but the demo %s, the notice is %s, the title is "%s"'
                             % ('goes on' if going else 'stopped showing frames',
                                'shown ("%s")' % notice['message'] if notice['shown'] else 'hidden',
                                self.js('return document.title')))
        return ('escape in full screen: no keyboard lock, so the first Escape only left full screen; '
                'the demo goes on')

    # 7. Escape ends the intro (in the window, unless the Escape in full
    # screen already did); the page says so.
    def ended(self):
        if not self.intro_ended:
            self.press(self.keys.ESCAPE)
        state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)), 10)
        self.shot('09-ended.png')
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
        errors = self.e.console_errors()
        if errors is None:
            console = 'the console is not readable through %s\'s driver' % self.e.name
        else:
            errors = [text for text in errors if 'favicon.ico' not in text]
            if errors:
                raise StepFailed('ended: console errors: %s' % ' | '.join(errors))
            console = 'no console errors but the favicon'
        return 'ended: "%s" and the "%s" button %s; %s' % (
            state['message'], again, 'after the Escape in full screen' if self.intro_ended else 'after Escape',
            console)

    # Without intro.data the page says the pictures could not be loaded.
    def missing_pictures(self):
        self.e.get(self.url)
        state = wait_for(lambda: (lambda s: s if s['shown'] and 'pictures could not be loaded' in s['message']
                                  else None)(self.js(NOTICE_JS)), 15)
        self.shot('10-missing-pictures.png')
        if not state:
            state = self.js(NOTICE_JS)
            raise StepFailed('missing pictures: the page shows %s ("%s")'
                             % ('its notice' if state['shown'] else 'no notice', state['message']))
        message = state['message']
        if not re.match(r'^[A-Z].*\.$', message) or state['progress']:
            raise StepFailed('missing pictures: "%s"%s' % (message, ', progress bar still shown'
                                                           if state['progress'] else ', not a sentence'))
        return 'missing pictures: the page says "%s"' % message


def run(engine_class, dist, missing, out, node_modules, scratch):
    """The steps in one engine: the number of steps that failed, and what its
    processes said as they died (if they did)."""
    servers = [StaticServer(dist), StaticServer(missing)]
    try:
        engine = engine_class(scratch, out, node_modules)
    except BaseException:
        for server in servers:
            server.close()
        raise
    print('%s, its page in %s' % (engine.version, out), flush=True)
    try:
        test = PageTest(engine, out)
        test.url = servers[0].url
        test.run_steps([test.loading, test.noise, test.boot_screen, test.demo, test.full_screen,
                        test.escape_in_full_screen, test.ended])
        test.url = servers[1].url
        test.run_steps([test.missing_pictures])
    finally:
        engine.quit()
        for server in servers:
            server.close()
    return test.failures, engine.crash_lines()


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ENGINES:
        print('usage: web_page_test.py %s DIST_DIR OUT_DIR [NODE_MODULES]' % '|'.join(ENGINES), file=sys.stderr)
        return 2
    engine_class, dist, out = ENGINES[sys.argv[1]], sys.argv[2], sys.argv[3]
    node_modules = sys.argv[4] if len(sys.argv) == 5 else None
    for name in ('index.html', 'intro.js', 'intro.wasm', 'intro.data'):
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
        os.remove(os.path.join(missing, 'intro.data'))
        retried = ''
        try:
            failures, crashed = run(engine_class, dist, missing, out, node_modules, scratch)
            if crashed and engine_class.retry_after_crash:
                # WebKitGTK's web process has been seen to die now and then
                # in these steps ("malloc_consolidate(): unaligned fastbin
                # chunk detected"), with the wasm memory never moved under the
                # canvas's pixels: a fault of the engine, shown here and then
                # run once more; a second death fails.
                kept = os.path.join(out, 'crashed-run.log')
                os.replace(os.path.join(out, engine_class.log_name), kept)
                print('FAILED: %s\'s web process died during the steps (%s):\n  %s\nthe steps once more:'
                      % (engine_class.name, kept, '\n  '.join(crashed[:20])), flush=True)
                failures, crashed = run(engine_class, dist, missing, out, node_modules, scratch)
                retried = ' (the second time, after the crash above)'
        except Skip as skip:
            print('skipped: %s' % skip)
            return SKIPPED
        if crashed:
            print('FAILED: a process of %s died during the steps:\n  %s'
                  % (engine_class.name, '\n  '.join(crashed[:20])), flush=True)
            failures += 1
    print('%s%s in %.0f s; screenshots in %s' % ('all passed' if failures == 0 else '%d failed' % failures,
                                                 retried, time.monotonic() - began, out))
    return 0 if failures == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
