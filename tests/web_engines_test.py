#!/usr/bin/python3
"""The page test's first steps (web_page_test.py's PageTest: loading, the
noise, the boot screen, Escape to the demo and its frame rate, Alt+Enter both
ways, Escape ending the intro, the page without its pictures) in the other
engines, with real key presses:
  firefox   headless Firefox ESR over WebDriver BiDi (puppeteer-core, run by
            tests/web/firefox_bridge.js with node; NODE_MODULES is where
            npm ci installed tests/web/package-lock.json);
  webkit    WebKitGTK's MiniBrowser through WebKitWebDriver (Selenium), in an
            Xvfb of its own.
One step is added between Alt+Enter and the end: full screen again, then
Escape, which in an engine without keyboard lock only leaves full screen.

Usage: web_engines_test.py firefox|webkit DIST_DIR OUT_DIR [NODE_MODULES]
Prints one line per step ("ok: ..." or "FAILED: ..."); exits 0 when all pass,
1 when one fails, 77 (skipped) when the engine, its driver or selenium is
missing. Run it with Debian's python3 (/usr/bin/python3), which has selenium.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, 'support'))
from wait import wait_for  # noqa: E402
from web_page_test import (FACTS_JS, LAYOUT_JS, NOTICE_JS, PRESS, SKIPPED, WAKE_LOCK_STAND_IN_JS,  # noqa: E402
                           PageTest, StepFailed, collapsed, press_keys)
import page_folder  # noqa: E402
from web_server import WebServer  # noqa: E402

FIREFOX = '/usr/bin/firefox-esr'
NODE = '/usr/bin/node'
FIREFOX_BRIDGE = os.path.join(HERE, 'web', 'firefox_bridge.js')
WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver'
MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
XVFB = '/usr/bin/Xvfb'
WINDOW_W, WINDOW_H = 1400, 1200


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
        press_keys(self.d, keys)

    def shot(self, path):
        self.d.save_screenshot(path)

    def console_errors(self):
        """The console's errors so far, or None where the engine cannot tell."""
        return None

    def crash_lines(self):
        return []

    def quit(self):
        self.d.quit()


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


ENGINES = {'firefox': Firefox, 'webkit': WebKit}


class DriverView:
    """What PageTest asks of its Selenium driver, answered by an engine."""

    def __init__(self, engine):
        self.e = engine

    def get(self, url):
        self.e.get(url)

    def execute_script(self, script, *args):
        return self.e.js(script, *args)

    def save_screenshot(self, path):
        self.e.shot(path)


class EngineTest(PageTest):
    def __init__(self, engine, out_dir):
        super().__init__(DriverView(engine), engine.keys, out_dir)
        self.e = engine
        self.intro_ended = False

    def press(self, *keys):
        self.e.press(keys)



    # 6b. Escape in full screen. Where the browser offers keyboard lock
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
        self.shot('06b-full-screen-again.png')
        self.press(self.keys.ESCAPE)
        # Left once the window has its size again: WebKit says the document
        # left full screen before its window has, and takes an Escape pressed
        # in between for itself.
        left = wait_for(lambda: (lambda l: l if l['fullNone'] and (l['areaW'], l['areaH']) == (
            windowed['areaW'], windowed['areaH']) else None)(self.js(LAYOUT_JS)), 10)
        self.shot('06c-escape-in-full-screen.png')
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

    # 6d. Full screen once more, then two Escapes as fast as the driver
    # sends them: the first leaves full screen (the engine keeps it), the
    # second, pressed while the engine is still leaving (its window has its
    # size back, the page has not yet been told that full screen is over),
    # is not lost: it reaches the demo, which ends.
    def escape_while_leaving(self):
        if self.intro_ended:
            return 'escape while leaving: not tried, the intro has ended'
        self.press(self.keys.ALT, self.keys.ENTER)
        full = wait_for(lambda: (lambda l: l if l['full'] else None)(self.js(LAYOUT_JS)), 10)
        if not full or not wait_for(lambda: self.js(LAYOUT_JS)['presents'] >= full['presents'] + 5, 3):
            raise StepFailed('escape while leaving: Alt+Enter gave no full screen with the demo running')
        self.js("""window.__keys = [];
            ['keydown', 'keyup'].forEach(function(type) {
              window.addEventListener(type, function(e) {
                if (e.code === 'Escape') __keys.push(type + (document.fullscreenElement ? ' in full screen' : ''));
              }, true);
            });
            document.addEventListener('fullscreenchange', function() { __keys.push('fullscreenchange'); });""")
        self.press(self.keys.ESCAPE)
        self.press(self.keys.ESCAPE)
        state = wait_for(lambda: (lambda s: s if s['shown'] and s['again'] else None)(self.js(NOTICE_JS)), 10)
        seen = self.js('return window.__keys')
        if not state:
            raise StepFailed('escape while leaving: the second Escape did not end the demo (the page saw %s)' % seen)
        self.intro_ended = True
        return ('escape while leaving: the first Escape left full screen, the second ended the demo (the page saw: '
                '%s)' % ', '.join(seen))

    # 7. Escape ends the intro (in the window, unless an Escape in full
    # screen already did); the page says so.
    def end_press(self):
        if not self.intro_ended:
            self.press(self.keys.ESCAPE)

    def end_how(self):
        return 'after the Escape in or leaving full screen' if self.intro_ended else 'after Escape'

    def facts(self):
        try:
            return self.js(FACTS_JS) or {}
        except Exception:  # between two loads
            return {}

    def playing(self, timeout=30):
        return wait_for(lambda: (lambda s: not s['shown'] and s['presents'] > 0)(self.js(NOTICE_JS)), timeout)

    def end_demo(self, what):
        self.press(self.keys.ESCAPE)
        if not wait_for(lambda: self.facts().get('phase') == 'ended', 10):
            raise StepFailed('%s: Escape in the demo did not end it' % what)

    # The screen wake lock: with a stand-in that records the calls (put
    # into the page by the server), asked for at the start and let go at the
    # end; then the engine's own, where it has one.
    def wake_lock(self):
        self.server.inject = '<script>%s</script>' % WAKE_LOCK_STAND_IN_JS
        try:
            self.d.get(self.server.url)
            if not self.playing():
                raise StepFailed('wake lock, stand-in: the intro did not start')
            if not wait_for(lambda: self.facts().get('wakeLock') == 'held', 5):
                raise StepFailed('wake lock, stand-in: playing, the lock is %s' % self.facts().get('wakeLock'))
            self.to_demo('wake lock, stand-in')
            self.end_demo('wake lock, stand-in')
            calls = self.js('return window.__wake')
        finally:
            self.server.inject = ''
        if calls != ['request screen', 'release'] or self.facts().get('wakeLock') != 'released':
            raise StepFailed('wake lock, stand-in: the page asked %s, the lock is %s' % (
                calls, self.facts().get('wakeLock')))
        self.d.get(self.server.url)
        if not self.playing():
            raise StepFailed('wake lock: the intro did not start')
        own = wait_for(lambda: self.facts().get('wakeLock'), 5)
        if own == 'held':
            self.to_demo('wake lock')
            self.end_demo('wake lock')
            if not wait_for(lambda: self.facts().get('wakeLock') == 'released', 5):
                raise StepFailed('wake lock: ended, %s\'s lock is %s' % (self.e.name, self.facts().get('wakeLock')))
            own = 'held while playing, released at the end'
        elif own not in ('unavailable', 'refused'):
            raise StepFailed('wake lock: playing, %s\'s lock is %s' % (self.e.name, own))
        return 'wake lock: the stand-in was asked for at the start and let go at the end; %s\'s own: %s' % (
            self.e.name, own)

    # Offline, where the engine gives the page a service worker: once kept,
    # a reload with the server gone plays the intro and Escape reaches the
    # demo.
    def offline(self):
        self.d.get(self.offline_server.url)
        if not self.playing():
            raise StepFailed('offline: the first visit did not play')
        kept = wait_for(lambda: self.facts().get('offline') in ('ready', 'unavailable', 'failed'), 20)
        state = self.facts().get('offline')
        if state == 'unavailable':
            return 'offline: %s gives this page no service worker; not tried' % self.e.name
        if not kept or state != 'ready':
            raise StepFailed('offline: the service worker did not keep the folder (%s)' % state)
        self.offline_server.stop()
        try:
            self.d.get(self.offline_server.url)
            if not self.playing():
                raise StepFailed('offline: with the server gone a reload says "%s"' % self.js(NOTICE_JS)['message'])
            self.to_demo('offline')
            self.shot('09-offline.png')
        finally:
            self.offline_server.start()
        return 'offline: with the server gone a reload played from the service worker and Escape reached the demo'

    def console_check(self):
        errors = self.e.console_errors()
        if errors is None:
            return 'the console is not readable through %s\'s driver' % self.e.name
        if errors:
            raise StepFailed('ended: console errors: %s' % ' | '.join(errors))
        return 'no console errors'


def run(engine_class, dist, missing, out, node_modules, scratch):
    """The steps in one engine: the number of steps that failed, and what its
    processes said as they died (if they did)."""
    servers = [WebServer(dist), WebServer(missing), WebServer(dist), WebServer(dist, '/some/where/kelvorn-intro/')]
    try:
        engine = engine_class(scratch, out, node_modules)
    except BaseException:
        for server in servers:
            server.close()
        raise
    print('%s, its page in %s' % (engine.version, out), flush=True)
    try:
        test = EngineTest(engine, out)
        test.url = servers[0].url
        test.run_steps([test.loading, test.noise, test.boot_screen, test.demo, test.full_screen,
                        test.escape_in_full_screen, test.escape_while_leaving, test.ended])
        test.url = servers[1].url
        test.run_steps([test.missing_pictures])
        test.server, test.offline_server = servers[2], servers[3]
        test.run_steps([test.wake_lock])
        test.run_steps([test.offline])
    finally:
        engine.quit()
        for server in servers:
            server.close()
    return test.failures, engine.crash_lines()


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ENGINES:
        print('usage: web_engines_test.py %s DIST_DIR OUT_DIR [NODE_MODULES]' % '|'.join(ENGINES), file=sys.stderr)
        return 2
    engine_class, dist, out = ENGINES[sys.argv[1]], sys.argv[2], sys.argv[3]
    node_modules = sys.argv[4] if len(sys.argv) == 5 else None
    lacking = page_folder.lacking(dist, ('index.html', 'intro.js', 'intro.wasm', 'intro.data.gz'))
    if lacking:
        print('FAILED: %s is not in %s' % (lacking, dist))
        return 1
    page_folder.clear_shots(out)

    began = time.monotonic()
    with tempfile.TemporaryDirectory(prefix='web_engines_test.') as scratch:
        # The page without its pictures' file, for the last step.
        missing = page_folder.without_pictures(dist, scratch)
        retried = ''
        try:
            failures, crashed = run(engine_class, dist, missing, out, node_modules, scratch)
            if crashed and engine_class.retry_after_crash:
                # WebKitGTK's web process has been seen to die now and then in
                # these steps ("malloc_consolidate(): unaligned fastbin chunk
                # detected"); the page's wasm memory never moves under the
                # canvas's pixels. The death is shown here, with the driver's
                # log kept, and the steps run once more; a second death fails.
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
