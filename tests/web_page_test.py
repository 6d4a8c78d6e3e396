#!/usr/bin/python3
"""The browser build as a person meets it: the page served by a plain static
file server (no special headers), opened in headless Chromium and driven with
real key presses and mouse clicks through chromedriver, then on an emulated
phone (390x844 CSS pixels, 3 device pixels to one, touch only) with touches
through DevTools. Each step is checked from what the page shows (the
canvas's own pixels and box, the notice, the controls, the title, the
full-screen state, the page's data-* facts) and photographed into OUT_DIR.

Usage: web_page_test.py DIST_DIR OUT_DIR
Prints one line per step ("ok: ..." or "FAILED: ..."); exits 0 when all pass,
1 when one fails, 77 (skipped) without Chromium, chromedriver or selenium.
Run it with Debian's python3 (/usr/bin/python3), which has selenium.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, 'support'))
import chromium  # noqa: E402
from wait import wait_for  # noqa: E402
import page_folder  # noqa: E402
from web_server import WebServer  # noqa: E402

SKIPPED = 77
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

# The canvas's shown size in device pixels, the area its holder gives it
# (inside the holder's padding, where the page keeps clear of a notch), and
# whether the holder has the full screen.
LAYOUT_JS = """
var c = document.getElementById('canvas'), holder = c.parentElement, style = getComputedStyle(holder);
var r = c.getBoundingClientRect(), ratio = window.devicePixelRatio || 1;
var inner = function(size, a, b) { return Math.floor((size - parseFloat(a) - parseFloat(b)) * ratio); };
return {w: r.width * ratio, h: r.height * ratio,
        areaW: inner(holder.clientWidth, style.paddingLeft, style.paddingRight),
        areaH: inner(holder.clientHeight, style.paddingTop, style.paddingBottom),
        full: document.fullscreenElement === holder,
        fullNone: document.fullscreenElement === null,
        crisp: getComputedStyle(c).imageRendering === 'pixelated',
        presents: Module.canvasPresents || 0};
"""

# The page on a phone, in CSS pixels: the canvas's and the controls' boxes,
# the viewport, how far the page could scroll, its zoom, the controls'
# state and the page's facts (data-*).
PHONE_JS = """
var box = function(e) { var r = e.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; };
var controls = document.getElementById('controls'), skip = document.getElementById('skip'),
    full = document.getElementById('full');
var shown = function(e) { return !e.hidden && e.getClientRects().length > 0; };
return {canvas: box(document.getElementById('canvas')), vw: innerWidth, vh: innerHeight,
        scrollW: document.scrollingElement.scrollWidth, scrollH: document.scrollingElement.scrollHeight,
        scrollX: scrollX, scrollY: scrollY, zoom: visualViewport.scale,
        controls: shown(controls), opacity: Number(getComputedStyle(controls).opacity),
        skip: shown(skip) ? box(skip) : null, skipText: skip.textContent,
        full: shown(full) ? box(full) : null, fullText: full.textContent,
        keys: document.getElementById('keys').textContent,
        lines: Array.prototype.map.call(document.querySelectorAll('header, footer'), function(e) {
          return shown(e) ? Object.assign(box(e), {scrollW: e.scrollWidth, clientW: e.clientWidth}) : null; }),
        facts: Object.assign({}, document.documentElement.dataset),
        fullNow: !!document.fullscreenElement, presents: (window.Module && Module.canvasPresents) || 0};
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


def press_keys(driver, keys):
    """Real key presses through a selenium driver: `keys` down in order, held
    PRESS seconds, up in the reverse order (Alt+Enter as a person types it)."""
    from selenium.webdriver.common.action_chains import ActionChains
    chain = ActionChains(driver)
    for key in keys:
        chain.key_down(key)
    chain.pause(PRESS)
    for key in reversed(keys):
        chain.key_up(key)
    chain.perform()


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

    def quiet_js(self, script, *args):
        """js(), or None while the page is between two loads."""
        try:
            return self.d.execute_script(script, *args)
        except Exception:
            return None

    def press(self, *keys):
        press_keys(self.d, keys)

    def region(self, x, y, w, h):
        return self.js(REGION_JS, x, y, w, h)

    def placed(self, layout):
        """The factor the canvas is shown at ('x2', or the fraction), if it has
        the size the page promises for its area, crisp; else None. The page
        promises the largest whole factor of device pixels where it reaches
        7/8 of the largest size that fits, and that size otherwise."""
        w, h, aw, ah = layout['w'], layout['h'], int(layout['areaW']), int(layout['areaH'])
        if not layout['crisp'] or w <= 0:
            return None
        whole = min(aw // PAGE_W, ah // PAGE_H)
        fit_w, fit_h = (aw, aw * PAGE_H // PAGE_W) if aw * PAGE_H <= ah * PAGE_W else (ah * PAGE_W // PAGE_H, ah)
        if whole >= 1 and 8 * whole * PAGE_W >= 7 * fit_w:
            want_w, want_h, name = whole * PAGE_W, whole * PAGE_H, 'x%d' % whole
        else:
            want_w, want_h, name = fit_w, fit_h, 'x%.2f' % (fit_w / PAGE_W)
        # Device pixels from CSS pixels: within one of the promise.
        return name if abs(w - want_w) <= 1 and abs(h - want_h) <= 1 else None

    def to_demo(self, what):
        """Escape once the boot screen shows, and the demo's title."""
        area = (PAGE_W // 2 - 60, PAGE_H // 2 - 40, 120, 80)
        if not wait_for(lambda: self.region(*area)['blue'] >= 0.9, 20):
            raise StepFailed('%s: the boot screen did not come' % what)
        self.press(self.keys.ESCAPE)
        credit = collapsed(self.js("return document.getElementById('credit').textContent"))
        if not wait_for(lambda: collapsed(self.js('return document.title')) == credit, 10):
            raise StepFailed('%s: Escape did not reach the demo' % what)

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
        # The demo paces itself at 0.03 s a frame, so more than 34 a second is
        # a pacing fault. How far below 33 a busy machine's software canvas
        # falls is a speed question for tools/web_fps.py, not for a test: here
        # the demo must only be running, not frozen or crawling.
        if not 10 <= fps <= 34:
            raise StepFailed('demo: %.1f frames a second shown over %.1f s, not 10-34' % (fps, (t1 - t0) / 1000))
        return ('demo: Escape gave the credit line as title, green status text in the corner (%d pixels), '
                '%.1f frames a second over %.1f s' % (text[2], fps, (t1 - t0) / 1000))

    # 5. Alt+Enter to full screen and back; whole factors both ways.
    def full_screen(self):
        windowed = self.js(LAYOUT_JS)
        before = self.placed(windowed)
        if before is None:
            raise StepFailed('full screen: in the window the canvas is %gx%g device pixels in %gx%g, '
                             'not the size promised for %dx%d shown crisp' % (
                                 windowed['w'], windowed['h'], windowed['areaW'], windowed['areaH'], PAGE_W, PAGE_H))
        self.press(self.keys.ALT, self.keys.ENTER)
        full = wait_for(lambda: (lambda l: l if l['full'] and self.placed(l) is not None else None)(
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
        back = wait_for(lambda: (lambda l: l if l['fullNone'] and self.placed(l) is not None else None)(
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
        return ('full screen: Alt+Enter gave the canvas\'s holder the full screen (%gx%g, canvas %s) '
                'and Alt+Enter again the window (%gx%g, canvas %s); the demo kept running'
                % (full['areaW'], full['areaH'], self.placed(full), back['areaW'], back['areaH'],
                   self.placed(back)))

    # 6. Escape in the demo ends the intro; the page says so.
    def ended(self):
        self.end_press()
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
        return 'ended: "%s" and the "%s" button %s; %s' % (state['message'], again, self.end_how(),
                                                            self.console_check())

    # What ended the intro, and the console after it; an engine whose driver
    # reads the console otherwise, or that ended the intro earlier, says so.
    def end_press(self):
        self.press(self.keys.ESCAPE)

    def end_how(self):
        return 'after Escape'

    def console_check(self):
        severe = [entry['message'] for entry in self.d.get_log('browser') if entry['level'] == 'SEVERE']
        if severe:
            raise StepFailed('ended: severe console messages: %s' % ' | '.join(severe))
        return 'no severe console messages'

    def alt_enter_gives(self, full, what, timeout=10):
        """Alt+Enter, then the page in full screen (full=True) or in the window,
        the canvas placed as promised; raises StepFailed otherwise."""
        self.press(self.keys.ALT, self.keys.ENTER)
        key = 'full' if full else 'fullNone'
        if not wait_for(lambda: (lambda l: l[key] and self.placed(l) is not None)(self.js(LAYOUT_JS)), timeout):
            raise StepFailed('%s: Alt+Enter left the page %s' % (
                what, 'in full screen' if self.js(LAYOUT_JS)['full'] else 'in the window'))

    # The page loaded again and the program drawing, for the steps that need
    # it running in whatever scene.
    def started(self):
        self.d.get(self.url)
        if not wait_for(lambda: (lambda s: not s['shown'] and s['presents'] > 0)(self.js(NOTICE_JS)), 30):
            raise StepFailed('start: the program did not start (%s)' % self.js(NOTICE_JS)['message'])
        return 'start: the page loaded again and the program draws'

    # A double-click on the picture with a mouse: full screen and back.
    def double_click(self):
        from selenium.webdriver.common.action_chains import ActionChains
        canvas = self.d.find_element('id', 'canvas')
        results = []
        for full in (True, False):
            ActionChains(self.d).double_click(canvas).perform()
            key = 'full' if full else 'fullNone'
            if not wait_for(lambda: (lambda l: l[key] and self.placed(l) is not None)(self.js(LAYOUT_JS)), 10):
                self.shot('12-double-click.png')
                raise StepFailed('double-click: a double-click on the picture did not give %s'
                                 % ('full screen' if full else 'the window back'))
            results.append('full screen' if full else 'the window')
        return 'double-click: a double-click on the picture gave %s' % ' and then '.join(results)

    # A switch of tabs in full screen takes full screen away while the
    # page has no focus; the program's mode must follow, so that the next
    # Alt+Enter gives full screen again.
    def tab_switch(self):
        self.alt_enter_gives(True, 'tab switch')
        intro_tab = self.d.current_window_handle
        self.d.switch_to.new_window('tab')
        # Long enough for the hidden page's timers, slowed to one a second,
        # to run the program's cycles there.
        time.sleep(2.5)
        self.d.close()
        self.d.switch_to.window(intro_tab)
        if not wait_for(lambda: self.js(LAYOUT_JS)['fullNone'], 5):
            raise StepFailed('tab switch: the page was still in full screen after a switch of tabs')
        time.sleep(0.5)
        self.alt_enter_gives(True, 'tab switch: back on the page')
        self.shot('13-after-tab-switch.png')
        self.alt_enter_gives(False, 'tab switch: back on the page, again')
        return 'tab switch: full screen ended with the switch; Alt+Enter then gave full screen and the window again'

    # A second Alt+Enter while the browser has not yet answered the first
    # one's request: the page ends in the mode the program is in. The
    # browser's answer is held back 0.6 s, as a slow phone's may be.
    def second_press_while_pending(self):
        self.js("""
            var ask = Element.prototype.requestFullscreen;
            window.askedLate = ask;
            Element.prototype.requestFullscreen = function(options) {
              var element = this;
              return new Promise(function(done) { setTimeout(done, 600); })
                  .then(function() { return ask.call(element, options); });
            };""")
        try:
            self.press(self.keys.ALT, self.keys.ENTER)
            time.sleep(0.15)
            self.press(self.keys.ALT, self.keys.ENTER)
            time.sleep(1.5)
            if not wait_for(lambda: self.js(LAYOUT_JS)['fullNone'], 3):
                raise StepFailed('second press: after two quick Alt+Enter the page stayed in full screen')
        finally:
            self.js('Element.prototype.requestFullscreen = window.askedLate;')
        self.alt_enter_gives(True, 'second press: the next Alt+Enter')
        self.alt_enter_gives(False, 'second press: and one more')
        return ('second press: two quick Alt+Enter with the answer pending left the page in the window, and the '
                'next ones gave full screen and the window')

    # A change of the device pixels' size alone (a move to a monitor of
    # another scale) re-fits the canvas: in 700 CSS pixels, x1 at scale 1,
    # but at 1.25 the whole factor fills too little and the canvas fills
    # the width.
    def scale_change(self):
        sizes = []
        try:
            for ratio in (1, 1.25):
                self.d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                       {'width': 700, 'height': 900, 'deviceScaleFactor': ratio, 'mobile': False})
                layout = wait_for(lambda: (lambda l: l if self.placed(l) else None)(self.js(LAYOUT_JS)), 5)
                if not layout:
                    last = self.js(LAYOUT_JS)
                    self.shot('14-scale.png')
                    raise StepFailed('scale change: at %g device pixels a CSS pixel the canvas is %gx%g in %gx%g'
                                     % (ratio, last['w'], last['h'], last['areaW'], last['areaH']))
                sizes.append('%g: %gx%g device pixels (%s)' % (ratio, layout['w'], layout['h'], self.placed(layout)))
        finally:
            self.d.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        return 'scale change: the canvas followed the scale, %s' % '; '.join(sizes)

    # After a failure mid-run the page is the person's again: a stray error
    # of another script does not stop the run, an abort does and is named
    # (not a line the program printed earlier and went on from), and the
    # "Try again" button works from the keyboard.
    def failure(self):
        self.started()
        self.js("window.sameLoad = true; setTimeout(function() { throw new Error('a stray error'); });")
        time.sleep(0.5)
        state = self.js(NOTICE_JS)
        if state['shown']:
            raise StepFailed('failure: a stray error of the page mid-run made it say "%s"' % state['message'])
        shown = self.js("Module.printErr('intro: cannot switch to full screen (refused)'); "
                        "return Module.canvasPresents")
        if not wait_for(lambda: self.js('return Module.canvasPresents') >= shown + 3, 5):
            raise StepFailed('failure: the program stopped showing frames after a line on its error output')
        self.js("try { abort('a test of the page'); } catch (e) {}")
        state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)), 5)
        self.shot('09-failure.png')
        if not state:
            raise StepFailed('failure: after an abort the page shows no "Try again" (%s)'
                             % self.js(NOTICE_JS)['message'])
        if state['message'] != 'The intro stopped: a test of the page.':
            raise StepFailed('failure: after an abort (a test of the page), with an earlier line the program went '
                             'on from, the page says "%s"' % state['message'])
        focused = self.js('return document.activeElement && document.activeElement.id')
        self.press(self.keys.ENTER)
        if not wait_for(lambda: self.quiet_js('return !window.sameLoad'), 5):
            raise StepFailed('failure: Enter on the "Try again" button (focused: %s) did not load the page again'
                             % focused)
        return 'failure: a stray error left the run alone; after an abort "%s", and Enter tried again' % (
            state['message'])

    # Where reduced motion is asked for, the page warns first and starts the
    # intro on a key.
    def reduced_motion(self):
        cdp = self.d.execute_cdp_cmd
        cdp('Emulation.setEmulatedMedia', {'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
        try:
            self.d.get(self.url)
            if not wait_for(lambda: self.js('return !!(window.Module && Module.calledRun)'), 30):
                raise StepFailed('reduced motion: the program did not load')
            time.sleep(1.0)
            state = self.js(NOTICE_JS)
            self.shot('10-reduced-motion.png')
            if not state['shown'] or 'flashes' not in state['message'] or state['presents'] != 0:
                raise StepFailed('reduced motion: the page shows %s ("%s") and %d frames before a key'
                                 % ('its notice' if state['shown'] else 'no notice', state['message'],
                                    state['presents']))
            warning = state['message']
            self.press(self.keys.SPACE)
            if not wait_for(lambda: (lambda s: not s['shown'] and s['presents'] > 0)(self.js(NOTICE_JS)), 10):
                raise StepFailed('reduced motion: Space did not start the intro (%s)' % self.js(NOTICE_JS)['message'])
            self.shot('11-reduced-motion-started.png')
        finally:
            cdp('Emulation.setEmulatedMedia', {'features': []})
        return 'reduced motion: "%s", no frame until Space, then the intro' % warning

    # The line under the picture tells this browser's truth: the keys, the
    # double-click, and where there is no keyboard lock, that Escape first
    # leaves full screen. Keyboard lock is taken away by a script run before
    # the page's.
    def key_lines(self):
        cases = [
            ('Chromium', '', 'yes', ['Escape skips', 'Alt+Enter or a double-click'], ['first leaves', 'buttons']),
            ('no keyboard lock', 'delete Keyboard.prototype.lock;', 'no',
             ['Escape skips', 'Alt+Enter', 'Escape first leaves full screen'], ['buttons']),
        ]
        seen = []
        for name, before, lock, present, absent in cases:
            added = None
            if before:
                added = self.d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': before})
            try:
                self.d.get(self.url)
                line = self.js("return document.getElementById('keys').textContent")
                facts = self.js('return Object.assign({}, document.documentElement.dataset)')
            finally:
                if added:
                    self.d.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument',
                                           {'identifier': added['identifier']})
            wrong = [p for p in present if p not in line] + ['not "%s"' % a for a in absent if a in line]
            if facts.get('keyboardLock') != lock or facts.get('fullScreen') != 'yes' or wrong:
                raise StepFailed('key lines: %s: "%s" (data: %s); wanted %s' % (name, line, facts, wrong))
            seen.append('%s: "%s"' % (name, line))
        return 'key lines: ' + '; '.join(seen)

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


def overlaps(a, b):
    return (a['x'] < b['x'] + b['w'] and b['x'] < a['x'] + a['w'] and
            a['y'] < b['y'] + b['h'] and b['y'] < a['y'] + a['h'])


class PhoneTest(PageTest):
    """The page on a phone: 390x844 CSS pixels, 3 device pixels to one, touch
    only, driven by touches through DevTools."""

    def touch(self, kind, points):
        self.d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': kind, 'touchPoints': points})

    def tap(self, x, y):
        self.touch('touchStart', [{'x': x, 'y': y}])
        time.sleep(0.05)
        self.touch('touchEnd', [])

    def state(self):
        return self.js(PHONE_JS)

    def tap_control(self, name, what):
        """Taps the control `name` ('skip' or 'full'), waking the controls
        first with a tap on the picture when they have faded."""
        state = self.state()
        if state['opacity'] < 1:
            canvas = state['canvas']
            self.tap(canvas['x'] + canvas['w'] / 2, canvas['y'] + canvas['h'] / 2)
            state = wait_for(lambda: (lambda s: s if s['opacity'] == 1 else None)(self.state()), 2)
            if not state:
                raise StepFailed('%s: a tap did not bring the faded controls back' % what)
        box = state[name]
        if not box:
            raise StepFailed('%s: no %s control on the page' % (what, name))
        self.tap(box['x'] + box['w'] / 2, box['y'] + box['h'] / 2)
        return state['%sText' % name]

    def check_layout(self, state, what, spans):
        """The picture spans the viewport's width or height (spans), fits
        it, the controls are big enough and clear of it, and nothing
        scrolls."""
        canvas, problems = state['canvas'], []
        if spans == 'width' and abs(canvas['w'] - state['vw']) > 0.5:
            problems.append('the picture is %.1f CSS pixels wide of %d' % (canvas['w'], state['vw']))
        if spans == 'height' and abs(canvas['h'] - state['vh']) > 0.5:
            problems.append('the picture is %.1f CSS pixels high of %d' % (canvas['h'], state['vh']))
        if canvas['x'] < -0.5 or canvas['y'] < -0.5 or canvas['x'] + canvas['w'] > state['vw'] + 0.5 or \
                canvas['y'] + canvas['h'] > state['vh'] + 0.5:
            problems.append('the picture (%s) leaves the viewport' % canvas)
        if state['scrollW'] > state['vw'] or state['scrollH'] > state['vh']:
            problems.append('the page is %dx%d in a %dx%d viewport' % (state['scrollW'], state['scrollH'],
                                                                      state['vw'], state['vh']))
        for line in state['lines']:
            if line and (overlaps(line, canvas) or line['scrollW'] > line['clientW']):
                problems.append('a line of text (%s) runs into the picture' % line)
        for name in ('skip', 'full'):
            box = state[name]
            if not state['controls'] or not box:
                problems.append('no %s control' % name)
                continue
            if box['w'] < 48 or box['h'] < 48:
                problems.append('the %s control is %.0fx%.0f CSS pixels' % (name, box['w'], box['h']))
            if overlaps(box, canvas):
                problems.append('the %s control covers the picture' % name)
        if problems:
            raise StepFailed('%s: %s' % (what, '; '.join(problems)))

    def phone_portrait(self):
        self.d.get(self.url)
        if not wait_for(lambda: (lambda s: not s['shown'] and s['presents'] > 0)(self.js(NOTICE_JS)), 30):
            raise StepFailed('phone, upright: the program did not start (%s)' % self.js(NOTICE_JS)['message'])
        self.run_start = time.monotonic()
        state = self.state()
        self.shot('20-phone-portrait.png')
        self.check_layout(state, 'phone, upright', 'width')
        facts, line = state['facts'], state['keys']
        if facts.get('touch') != 'yes' or 'buttons' not in line or 'Escape' in line or 'Alt+Enter' in line:
            raise StepFailed('phone, upright: the line under the picture says "%s" (data: %s)' % (line, facts))
        # Two fingers spreading apart: the page does not zoom, nor scroll.
        self.touch('touchStart', [{'x': 180, 'y': 400, 'id': 1}, {'x': 210, 'y': 430, 'id': 2}])
        for i in range(1, 11):
            self.touch('touchMove', [{'x': 180 - 10 * i, 'y': 400 - 10 * i, 'id': 1},
                                     {'x': 210 + 10 * i, 'y': 430 + 10 * i, 'id': 2}])
        self.touch('touchEnd', [])
        time.sleep(0.3)
        after = self.state()
        if after['zoom'] != 1 or after['scrollX'] != 0 or after['scrollY'] != 0:
            raise StepFailed('phone, upright: a pinch zoomed the page to %g, scrolled to %d,%d'
                             % (after['zoom'], after['scrollX'], after['scrollY']))
        canvas = state['canvas']
        return ('phone, upright: the picture is %.1fx%.1f CSS pixels in %dx%d, the controls "%s" and "%s" beside '
                'it; the line says "%s"; a pinch does not zoom' % (canvas['w'], canvas['h'], state['vw'], state['vh'],
                                                                  state['skipText'], state['fullText'], line))

    def phone_fading(self):
        faded = wait_for(lambda: (lambda s: s if s['opacity'] == 0 else None)(self.state()), 6)
        self.shot('21-phone-controls-faded.png')
        if not faded:
            raise StepFailed('phone, fading: the controls did not fade without a touch')
        canvas = faded['canvas']
        self.tap(canvas['x'] + canvas['w'] / 2, canvas['y'] + canvas['h'] / 2)
        back = wait_for(lambda: (lambda s: s if s['opacity'] == 1 else None)(self.state()), 2)
        self.shot('22-phone-controls-back.png')
        if not back:
            raise StepFailed('phone, fading: a tap did not bring the controls back')
        return 'phone, fading: the controls faded without a touch, and a tap brought them back'

    def phone_skip(self):
        area = (PAGE_W // 2 - 60, PAGE_H // 2 - 40, 120, 80)
        if not wait_for(lambda: self.region(*area)['blue'] >= 0.9, max(15.0 - (time.monotonic() - self.run_start), 1)):
            raise StepFailed('phone, skip: the boot screen did not come')
        credit = collapsed(self.js("return document.getElementById('credit').textContent"))
        said = self.tap_control('skip', 'phone, skip')
        if not wait_for(lambda: collapsed(self.js('return document.title')) == credit, 10):
            raise StepFailed('phone, skip: a tap on "%s" did not start the demo' % said)
        state = wait_for(lambda: (lambda s: s if s['skipText'] == 'End the intro' else None)(self.state()), 2)
        if not state:
            raise StepFailed('phone, skip: in the demo the control says "%s"' % self.state()['skipText'])
        return 'phone, skip: a tap on "%s" skipped to the demo; the control now says "%s"' % (said, state['skipText'])

    def phone_full_screen(self):
        said = self.tap_control('full', 'phone, full screen')
        state = wait_for(lambda: (lambda s: s if s['fullNow'] and s['fullText'] == 'Leave full screen' else None)(
            self.state()), 10)
        time.sleep(0.3)
        self.shot('23-phone-full-screen.png')
        if not state:
            raise StepFailed('phone, full screen: a tap on "%s" did not give full screen' % said)
        self.check_layout(state, 'phone, full screen', 'width')
        if not wait_for(lambda: self.state()['presents'] >= state['presents'] + 5, 3):
            raise StepFailed('phone, full screen: the demo stopped showing frames')
        said_then = self.tap_control('full', 'phone, leaving full screen')
        if not wait_for(lambda: not self.state()['fullNow'], 10):
            raise StepFailed('phone, full screen: a tap on "%s" did not leave full screen' % said_then)
        return ('phone, full screen: a tap on "%s" gave full screen (picture %.1fx%.1f), a tap on "%s" left it; '
                'orientation lock: %s' % (said, state['canvas']['w'], state['canvas']['h'], said_then,
                                          self.state()['facts'].get('orientationLock', 'not asked')))

    def phone_landscape(self):
        cdp = self.d.execute_cdp_cmd
        cdp('Emulation.setDeviceMetricsOverride', {
            'width': 844, 'height': 390, 'deviceScaleFactor': 3, 'mobile': True,
            'screenOrientation': {'type': 'landscapePrimary', 'angle': 90}})
        state = wait_for(lambda: (lambda s: s if abs(s['canvas']['h'] - s['vh']) <= 0.5 else None)(self.state()), 5)
        state = state or self.state()
        self.shot('24-phone-landscape.png')
        self.check_layout(state, 'phone, on its side', 'height')
        result = 'phone, on its side: the picture is %.1fx%.1f CSS pixels in %dx%d' % (
            state['canvas']['w'], state['canvas']['h'], state['vw'], state['vh'])
        # A notch on the left and the home bar below: the picture and the
        # controls keep clear of them.
        insets = {'left': 47, 'right': 47, 'bottom': 21}
        try:
            cdp('Emulation.setSafeAreaInsetsOverride', {'insets': insets})
        except Exception as error:  # an older Chromium: nothing to show it with
            return result + '; safe areas not checked (%s)' % type(error).__name__
        try:
            time.sleep(0.5)
            state = self.state()
            self.shot('25-phone-landscape-notch.png')
            clear = {'x': insets['left'], 'y': 0, 'w': state['vw'] - insets['left'] - insets['right'],
                     'h': state['vh'] - insets['bottom']}
            self.check_layout(state, 'phone, on its side, with a notch', None)
            for name in ('canvas', 'skip', 'full'):
                box = state[name]
                if box and (box['x'] < clear['x'] - 0.5 or box['x'] + box['w'] > clear['x'] + clear['w'] + 0.5 or
                            box['y'] + box['h'] > clear['y'] + clear['h'] + 0.5):
                    raise StepFailed('phone, on its side: with a notch the %s (%s) is outside %s' % (name, box, clear))
        finally:
            cdp('Emulation.setSafeAreaInsetsOverride', {'insets': {}})
        result += '; with a notch and a home bar, %.1fx%.1f clear of them' % (state['canvas']['w'],
                                                                               state['canvas']['h'])
        self.tap_control('full', 'phone, on its side, full screen')
        full = wait_for(lambda: (lambda s: s if s['fullNow'] and abs(s['canvas']['h'] - s['vh']) <= 0.5 else None)(
            self.state()), 10)
        time.sleep(0.3)
        self.shot('25b-phone-landscape-full-screen.png')
        if not full:
            raise StepFailed('phone, on its side: a tap did not give full screen with the picture as high as it')
        self.check_layout(full, 'phone, on its side, full screen', 'height')
        self.tap_control('full', 'phone, on its side, leaving full screen')
        if not wait_for(lambda: not self.state()['fullNow'], 10):
            raise StepFailed('phone, on its side: a tap did not leave full screen')
        return result + '; in full screen %.1fx%.1f' % (full['canvas']['w'], full['canvas']['h'])

    def phone_end(self):
        said = self.tap_control('skip', 'phone, end')
        state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)), 10)
        self.shot('26-phone-ended.png')
        if not state or state['message'] != 'The intro has ended.':
            raise StepFailed('phone, end: after a tap on "%s" the page says "%s"'
                             % (said, self.js(NOTICE_JS)['message']))
        if self.state()['controls']:
            raise StepFailed('phone, end: the controls stay after the end')
        return 'phone, end: a tap on "%s" ended the intro: "%s"' % (said, state['message'])

    # A page that may not take the full screen (as on an iPhone; here, in a
    # frame not allowed it): no full-screen control or words, and the
    # picture still fills the width.
    def phone_without_full_screen(self):
        self.d.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True,
            'screenOrientation': {'type': 'portraitPrimary', 'angle': 0}})
        self.d.get(self.url)
        frame = self.d.find_element('tag name', 'iframe')
        self.d.switch_to.frame(frame)
        try:
            if not wait_for(lambda: (lambda s: not s['shown'] and s['presents'] > 0)(self.js(NOTICE_JS)), 30):
                raise StepFailed('no full screen: the program did not start in the frame')
            state = self.state()
        finally:
            self.d.switch_to.default_content()
        self.shot('27-phone-no-full-screen.png')
        problems = []
        if state['facts'].get('fullScreen') != 'no':
            problems.append('data-full-screen is %s' % state['facts'].get('fullScreen'))
        if state['full']:
            problems.append('a "%s" control' % state['fullText'])
        if 'full screen' in state['keys']:
            problems.append('the line says "%s"' % state['keys'])
        if not state['skip']:
            problems.append('no skip control')
        if abs(state['canvas']['w'] - state['vw']) > 0.5:
            problems.append('the picture is %.1f wide of %d' % (state['canvas']['w'], state['vw']))
        if problems:
            raise StepFailed('no full screen: ' + '; '.join(problems))
        return 'no full screen: no control or words for it, the line says "%s", the picture %.1fx%.1f' % (
            state['keys'], state['canvas']['w'], state['canvas']['h'])


# What the page records for the field steps, from its first moment: each
# change of data-phase and of the page's visibility, with the frames shown
# then; the loading bar's values. A phase of "hidden" is also told to the
# test's server (a request for __phase-hidden), which the test can see while
# the page is out of view.
FIELD_RECORDER_JS = """
window.__log = [];
window.__bar = [];
var presents = function() { return (window.Module && Module.canvasPresents) || 0; };
new MutationObserver(function(changes) {
  changes.forEach(function(change) {
    var root = document.documentElement;
    if (change.attributeName === 'data-phase') {
      var phase = root.getAttribute('data-phase');
      __log.push(['phase', phase, document.visibilityState, presents()]);
      if (phase === 'hidden') fetch('__phase-hidden').catch(function() {});
    } else if (change.attributeName === 'value' && change.target.id === 'progress') {
      __bar.push(change.target.value);
    }
  });
}).observe(document, {attributes: true, subtree: true, attributeFilter: ['data-phase', 'value']});
document.addEventListener('visibilitychange', function() {
  __log.push(['visibility', document.visibilityState, document.documentElement.getAttribute('data-phase'),
              presents()]);
});
"""

# A stand-in screen wake lock that records what the page asks of it, and
# lets a lock go when the page is hidden, as browsers do.
WAKE_LOCK_STAND_IN_JS = """
(function() {
  var log = window.__wake = [], held = [];
  function drop(sentinel, why) {
    if (sentinel.released) return;
    sentinel.released = true;
    held.splice(held.indexOf(sentinel), 1);
    log.push(why);
    sentinel.dispatchEvent(new Event('release'));
  }
  Object.defineProperty(navigator, 'wakeLock', {configurable: true, value: {
    request: function(type) {
      if (document.visibilityState !== 'visible') {
        log.push('refused while hidden');
        return Promise.reject(new DOMException('The page is hidden', 'NotAllowedError'));
      }
      log.push('request ' + type);
      var sentinel = new EventTarget();
      sentinel.type = type;
      sentinel.released = false;
      sentinel.release = function() { drop(sentinel, 'release'); return Promise.resolve(); };
      held.push(sentinel);
      return Promise.resolve(sentinel);
    }}});
  document.addEventListener('visibilitychange', function() {
    if (document.visibilityState !== 'hidden') return;
    held.slice().forEach(function(sentinel) { drop(sentinel, 'lost with the page hidden'); });
  });
})();
"""

FACTS_JS = 'return Object.assign({}, document.documentElement.dataset)'


def readme_stall_seconds():
    """The stretch the README promises for a stalled download."""
    with open(os.path.join(SOURCE, 'README.md'), encoding='utf-8') as f:
        found = re.search(r'after (\d+) s without a new byte', f.read())
    return found.group(1) if found else None


class FieldTest(PageTest):
    """The page as met in the field, in a profile of its own: a network that
    stalls, cuts or crawls (the test's server misbehaving), a tab hidden
    while it loads, the screen wake lock, a visit with the network gone and
    a new release, and the messages of a browser that cannot run it."""

    def __init__(self, driver, keys, out_dir, dist, scratch):
        super().__init__(driver, keys, out_dir)
        self.dist = dist
        self.scratch = scratch
        self.servers = []
        self.recorder = None

    def server(self, root=None, prefix='/'):
        server = WebServer(root or self.dist, prefix)
        self.servers.append(server)
        return server

    def close(self):
        for server in self.servers:
            server.close()

    def add_script(self, source):
        return self.d.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': source})['identifier']

    def remove_script(self, identifier):
        self.d.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': identifier})

    def facts(self):
        return self.quiet_js(FACTS_JS) or {}

    def playing(self, timeout=30):
        return wait_for(lambda: (lambda s: s and not s['shown'] and s['presents'] > 0)(self.quiet_js(NOTICE_JS)),
                        timeout)

    def hide_for(self, seconds, until=None):
        """Another tab in front for `seconds` (or until until() holds, at most
        `seconds`), then this page's tab again."""
        page = self.d.current_window_handle
        self.d.switch_to.new_window('tab')
        wait_for(until or (lambda: False), seconds, 0.1)
        self.d.close()
        self.d.switch_to.window(page)
        # Back in front and focused, a few of the program's cycles on (as for
        # a person's eyes and hands).
        wait_for(lambda: self.quiet_js("return document.hasFocus() && document.visibilityState === 'visible'"), 5)
        time.sleep(0.5)

    # A download that stops half-way, or whose connection is cut, fails with
    # a message and "Try again" within the stretch (here 3 s, by the page's
    # test knob), for each of the page's three files.
    def stalls(self):
        stretch = 3
        seen = []
        for name, rule, words in (('intro.data.gz', ('stall', 0.5), 'pictures (intro.data.gz) stopped'),
                                  ('intro.js', ('stall', 0.5), 'program (intro.js) stopped'),
                                  ('intro.wasm', ('stall', 0.5), 'program (intro.wasm) stopped'),
                                  ('intro.wasm', ('cut',), 'program could not be loaded (intro.wasm:')):
            # A server of its own each time: a new address, which no cache of
            # the browser holds a part of.
            server = self.server()
            server.rules = {name: rule}
            asked = time.monotonic()
            self.d.get(server.url + '?stall-seconds=%d' % stretch)
            state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)),
                             stretch + 10)
            took = time.monotonic() - asked
            server.release()
            if not state or words not in state['message'] or state['progress']:
                self.shot('30-stall.png')
                raise StepFailed('stalls: %s %s: after %.0f s the page says "%s"%s' % (
                    name, rule[0], took, self.js(NOTICE_JS)['message'],
                    ', with its bar' if state and state['progress'] else ''))
            if rule[0] == 'stall' and not stretch - 0.5 <= took <= stretch + 6:
                raise StepFailed('stalls: %s stalled: the message came after %.1f s, not about %d s' % (
                    name, took, stretch))
            seen.append('%s %s: "%s" after %.1f s' % (name, rule[0], state['message'], took))
        self.shot('30-stall.png')
        return 'stalls: each with "Try again": ' + '; '.join(seen)

    # Without the knob the stretch is the one the README gives.
    def default_stretch(self):
        server = self.server()
        server.rules = {'intro.data.gz': ('stall', 0.5)}
        self.d.get(server.url)
        facts = self.facts()
        server.release()
        promised = readme_stall_seconds()
        if not promised or facts.get('stallSeconds') != promised:
            raise StepFailed('default stretch: the page waits %s s for a stalled download, the README says %s' % (
                facts.get('stallSeconds'), promised))
        return 'default stretch: %s s without a new byte, as the README says' % promised

    # A slow download that moves (the pictures over 6 s, a piece every 0.3
    # s) is not cut off by a 2 s stretch, and the bar moves.
    def slow(self):
        server = self.server()
        server.rules = {'intro.data.gz': ('slow', 6.0)}
        added = self.add_script(FIELD_RECORDER_JS)
        try:
            self.d.get(server.url + '?stall-seconds=2')
            state = self.playing(30)
            bar = self.js('return window.__bar')
        finally:
            self.remove_script(added)
        if not state:
            raise StepFailed('slow: the page says "%s"' % self.js(NOTICE_JS)['message'])
        size = os.path.getsize(os.path.join(self.dist, 'intro.data.gz'))
        steps = sorted(set(bar))
        if len(steps) < 10 or bar != sorted(bar) or bar[-1] != size:
            raise StepFailed('slow: the bar went %s, not up to %d in steps' % (bar, size))
        return 'slow: the pictures over 6 s with a 2 s stretch played; the bar moved in %d steps' % len(steps)

    # A tab hidden while the page loads: the loading goes on, the run waits
    # (no frame) until the page is seen, then plays.
    def hidden_while_loading(self):
        server = self.server()
        server.rules = {'intro.data.gz': ('slow', 2.0)}
        added = self.add_script(FIELD_RECORDER_JS)
        try:
            self.d.get(server.url)
            told = lambda: any(path.endswith('__phase-hidden') for path, _ in server.requests)
            self.hide_for(30, told)
            if not told():
                raise StepFailed('hidden: in 30 s hidden the page did not finish loading (%s)' % self.facts())
            # A while hidden after loading: still no frame.
            self.hide_for(1.5)
            state = self.playing(10)
            log = self.js('return window.__log')
        finally:
            self.remove_script(added)
        if not state:
            raise StepFailed('hidden: once seen, the page did not play (%s)' % self.js(NOTICE_JS)['message'])
        # Loaded while hidden ("hidden"), no frame until seen, then the start.
        waited = next((i for i, e in enumerate(log) if e[:3] == ['phase', 'hidden', 'hidden']), None)
        seen = next((i for i, e in enumerate(log) if i > (waited or 0) and e[:2] == ['visibility', 'visible']), None)
        started = next((i for i, e in enumerate(log) if e[:2] == ['phase', 'start-up']), None)
        if waited is None or seen is None or started is None or not waited < seen < started or \
                any(e[3] > 0 for e in log[:seen + 1]):
            raise StepFailed('hidden: the page\'s phases and visibility went %s' % log)
        return 'hidden: loaded while hidden, waited with no frame, and started once seen (%s)' % ', '.join(
            '%s %s' % (e[0], e[1]) for e in log)

    # The screen wake lock while the intro plays: asked for at the start,
    # again after the page was hidden and seen, let go at the end. With a
    # stand-in that records the calls, then with Chromium's own.
    def wake_lock(self):
        server = self.server()
        seen = []
        for name, stand_in in (('stand-in', True), ('Chromium\'s own', False)):
            added = self.add_script(WAKE_LOCK_STAND_IN_JS) if stand_in else None
            try:
                self.d.get(server.url)
                if not self.playing():
                    raise StepFailed('wake lock, %s: the intro did not start' % name)
                held = wait_for(lambda: self.facts().get('wakeLock') in ('held', 'refused'), 5)
                first = self.facts().get('wakeLock')
                if not held or (stand_in and first != 'held'):
                    raise StepFailed('wake lock, %s: playing, the lock is %s' % (name, first))
                if first == 'refused':
                    seen.append('%s: refused (the intro plays on)' % name)
                    continue
                self.hide_for(1.5)
                if not wait_for(lambda: self.facts().get('wakeLock') == 'held', 5):
                    raise StepFailed('wake lock, %s: seen again, the lock is %s' % (name, self.facts().get('wakeLock')))
                self.to_demo('wake lock, %s' % name)
                if self.facts().get('wakeLock') != 'held':
                    raise StepFailed('wake lock, %s: in the demo the lock is %s' % (name, self.facts().get('wakeLock')))
                self.press(self.keys.ESCAPE)
                if not wait_for(lambda: self.facts().get('phase') == 'ended', 10):
                    raise StepFailed('wake lock, %s: Escape did not end the demo' % name)
                last = wait_for(lambda: (lambda f: f if f.get('wakeLock') == 'released' else None)(self.facts()), 5)
                if not last:
                    raise StepFailed('wake lock, %s: ended, the lock is %s' % (name, self.facts().get('wakeLock')))
                if stand_in:
                    calls = self.js('return window.__wake')
                    wanted = ['request screen', 'lost with the page hidden', 'request screen', 'release']
                    if calls != wanted:
                        raise StepFailed('wake lock, stand-in: the page asked %s, not %s' % (calls, wanted))
                    seen.append('stand-in: %s' % ', '.join(calls))
                else:
                    seen.append('%s: held, held again after hide and show, released at the end' % name)
            finally:
                if added:
                    self.remove_script(added)
        return 'wake lock: ' + '; '.join(seen)

    # Installed once, at a sub-path: with the network cut (Chromium's
    # emulation) a reload plays the intro from the service worker and
    # Escape reaches the demo. Then a new release (a second build with a
    # changed intro.js) at the same address: the next visit plays it, and
    # only its files are kept and given.
    def offline_and_update(self):
        first = os.path.join(self.scratch, 'release-1')
        shutil.copytree(self.dist, first)
        server = self.server(first, '/some/where/kelvorn-intro/')
        self.d.get(server.url)
        if not self.playing() or not wait_for(lambda: self.facts().get('offline') == 'ready', 20):
            raise StepFailed('offline: the first visit did not play and keep the folder (%s)' % self.facts())
        old = self.facts()['release']
        cdp = self.d.execute_cdp_cmd
        cdp('Network.enable', {})
        asked = len(server.requests)
        cdp('Network.emulateNetworkConditions', {'offline': True, 'latency': 0, 'downloadThroughput': -1,
                                                 'uploadThroughput': -1})
        # The browser's own checks for a new worker pass by the emulation:
        # the server is gone too.
        server.stop()
        try:
            self.d.get(server.url)
            if not self.playing():
                self.shot('31-offline.png')
                raise StepFailed('offline: with the network cut a reload says "%s"' % self.js(NOTICE_JS)['message'])
            self.to_demo('offline')
            self.shot('31-offline.png')
        finally:
            cdp('Network.emulateNetworkConditions', {'offline': False, 'latency': 0, 'downloadThroughput': -1,
                                                     'uploadThroughput': -1})
            server.start()
        if server.requests[asked:]:
            raise StepFailed('offline: the server was asked for %s' % server.requests[asked:])
        result = 'offline: with the network cut and the server gone a reload played and Escape reached the demo'

        second = os.path.join(self.scratch, 'release-2')
        shutil.copytree(first, second)
        marker = b'\n// a second release\n'
        with open(os.path.join(second, 'intro.js'), 'ab') as f:
            f.write(marker)
        subprocess.run([os.path.join(SOURCE, 'tools', 'web-release.sh'), second,
                        os.path.join(SOURCE, 'intro', 'web', 'sw.js.in'), old.split('-')[0]], check=True)
        server.root = second
        asked = len(server.requests)
        self.d.get(server.url)
        new = wait_for(lambda: (lambda f: f if f.get('release') not in (None, old) else None)(self.facts()), 30)
        if not new or not self.playing():
            raise StepFailed('update: the visit after the new release did not play it (%s)' % self.facts())
        # The program's files of the new release came from the network once,
        # for its worker; none was asked for by release from the server.
        fetched = sorted(path.rsplit('/', 1)[-1] for path, _ in server.requests[asked:])
        kept = self.js("""
            var old = arguments[0], now = arguments[1];
            return caches.keys().then(function(names) {
              return Promise.all([fetch('intro.js?r=' + now).then(function(r) { return r.text(); }),
                                  fetch('intro.js?r=' + old).then(function(r) { return r.status; })]
              ).then(function(got) { return {names: names, tail: got[0].slice(-40), other: got[1]}; });
            });""", old, new['release'])
        if len(kept['names']) != 1 or not kept['names'][0].endswith(' ' + new['release']) or \
                not kept['tail'].endswith(marker.decode()) or kept['other'] != 409:
            raise StepFailed('update: after the new release the caches are %s, its intro.js ends %r, and one of the '
                             'old release is answered %s (not 409)' % (kept['names'], kept['tail'], kept['other']))
        if any('?r=' in name for name in fetched):
            raise StepFailed('update: the page asked the server for %s, past its worker' % fetched)
        return result + ('; update: the visit after a new release (%s, was %s) played it; the server gave %s; only '
                         'its cache is left, its intro.js is given, one of the old release refused (%d)'
                         % (new['release'], old, ', '.join(fetched), kept['other']))

    # What a browser that cannot run the intro is told, without a "Try
    # again" that cannot help: no WebAssembly SIMD (a stand-in validate that
    # refuses every module), and a page opened from the disk.
    def cannot_run(self):
        server = self.server()
        seen = []
        added = self.add_script('WebAssembly.validate = function() { return false; };')
        try:
            self.d.get(server.url)
            time.sleep(0.5)
            state = self.js(NOTICE_JS)
        finally:
            self.remove_script(added)
        if 'too old' not in state['message'] or state['again'] or self.facts().get('phase') != 'unsupported':
            raise StepFailed('cannot run: without SIMD the page says "%s"%s' % (
                state['message'], ' with a button' if state['again'] else ''))
        seen.append('without SIMD "%s"' % collapsed(state['message']))
        self.d.get('file://' + os.path.abspath(os.path.join(self.dist, 'index.html')))
        state = wait_for(lambda: (lambda s: s if 'python3 -m http.server 8000' in s['message'] else None)(
            self.js(NOTICE_JS)), 5) or self.js(NOTICE_JS)
        self.shot('32-file.png')
        if 'python3 -m http.server 8000' not in state['message'] or state['again']:
            raise StepFailed('cannot run: from file:// the page says "%s"' % state['message'])
        seen.append('from file:// "%s"' % collapsed(state['message']))
        return 'cannot run: ' + '; '.join(seen)


def main():
    if len(sys.argv) != 3:
        print('usage: web_page_test.py DIST_DIR OUT_DIR', file=sys.stderr)
        return 2
    dist, out = sys.argv[1], sys.argv[2]
    if chromium.missing():
        print('skipped: %s is not installed' % chromium.missing())
        return SKIPPED
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.keys import Keys
    except ImportError:
        print('skipped: python3-selenium is not installed for %s' % sys.executable)
        return SKIPPED
    lacking = page_folder.lacking(dist, ('index.html', 'intro.js', 'intro.wasm', 'intro.data.gz', 'favicon.ico'))
    if lacking:
        print('FAILED: %s is not in %s' % (lacking, dist))
        return 1
    page_folder.clear_shots(out)

    began = time.monotonic()
    failures = 0
    with tempfile.TemporaryDirectory(prefix='web_page_test.') as scratch:
        # The page without its pictures' file, and the page in a frame that
        # may not take the full screen.
        missing = page_folder.without_pictures(dist, scratch)
        framed = os.path.join(scratch, 'framed')
        shutil.copytree(dist, framed)
        with open(os.path.join(framed, 'frame.html'), 'w') as page:
            page.write('<!doctype html><meta name="viewport" content="width=device-width, initial-scale=1">'
                       '<style>html, body, iframe { margin: 0; border: 0; width: 100%; height: 100%; display: block; '
                       'overflow: hidden; }</style><iframe src="index.html" allow="fullscreen \'none\'"></iframe>')
        servers = [WebServer(dist), WebServer(missing), WebServer(framed)]

        def browser(profile, phone):
            options = chromium.options(webdriver, os.path.join(scratch, profile))
            options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
            if phone:
                options.add_experimental_option('mobileEmulation', {'deviceMetrics': {
                    'width': 390, 'height': 844, 'pixelRatio': 3.0, 'touch': True, 'mobile': True}})
            driver = webdriver.Chrome(service=Service(chromium.CHROMEDRIVER), options=options)
            driver.set_script_timeout(10)
            return driver

        try:
            driver = browser('desktop', False)
            try:
                test = PageTest(driver, Keys, out)
                test.url = servers[0].url
                test.run_steps([test.loading, test.noise, test.boot_screen, test.demo, test.full_screen,
                                test.ended])
                test.run_steps([test.started, test.double_click, test.tab_switch, test.second_press_while_pending,
                                test.scale_change])
                test.run_steps([test.failure])
                test.run_steps([test.reduced_motion])
                test.run_steps([test.key_lines])
                test.url = servers[1].url
                test.run_steps([test.missing_pictures])
                failures += test.failures
            finally:
                driver.quit()
            driver = browser('field', False)
            field = FieldTest(driver, Keys, out, dist, scratch)
            try:
                field.run_steps([field.stalls, field.default_stretch, field.slow])
                field.run_steps([field.hidden_while_loading])
                field.run_steps([field.wake_lock])
                field.run_steps([field.offline_and_update])
                field.run_steps([field.cannot_run])
                failures += field.failures
            finally:
                driver.quit()
                field.close()
            driver = browser('phone', True)
            try:
                phone = PhoneTest(driver, Keys, out)
                phone.url = servers[0].url
                phone.run_steps([phone.phone_portrait, phone.phone_fading, phone.phone_skip, phone.phone_full_screen,
                                 phone.phone_landscape, phone.phone_end])
                phone.url = servers[2].url.replace('index.html', 'frame.html')
                phone.run_steps([phone.phone_without_full_screen])
                failures += phone.failures
            finally:
                driver.quit()
        finally:
            for server in servers:
                server.close()
    print('%s in %.0f s; screenshots in %s' % ('all passed' if failures == 0 else '%d failed' % failures,
                                               time.monotonic() - began, out))
    return 0 if failures == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
