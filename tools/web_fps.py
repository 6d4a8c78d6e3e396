#!/usr/bin/python3
"""The demo's frame rate in headless Chromium with the processor throttled,
for one or more builds of the page measured in one run.

Usage: tools/web_fps.py [--rates 1,4,6] [--seconds 5] [--rounds 1]
                        [--profile OUT_DIR] [--control] NAME=DIST_DIR [...]
e.g.   tools/web_fps.py before=build/before/dist/kelvorn-intro-1.0.0-web after=dist/kelvorn-intro-1.0.0-web

For each round, each rate and each build in turn (so the builds share the
machine's moment): a fresh Chromium (fresh profile) opens the page from a
plain local file server, DevTools' Emulation.setCPUThrottlingRate slows its
page, the boot screen is waited for, Escape goes to the demo, and after a
second of settling the frames the page presents (Module.canvasPresents,
counted by the canvas back end) are counted over --seconds, and so are the
browser's rendered frames that show a newer present than the one before
(so a present that never reaches the screen does not count). Prints one
line per measurement and a table of presented frames a second per build and
rate (the median over rounds).

--profile OUT_DIR also records a DevTools CPU profile of the page over the
counted seconds (OUT_DIR/NAME-xRATE.cpuprofile, readable in DevTools) and
prints where the main thread's time went: the functions with the most self
time, and the time spent inside the functions named in SPLIT (a build
linked with --profiling-funcs names its WebAssembly functions).

--control adds a page that draws nothing and only keeps the demo's pace: it
spins on the clock until 30 ms have passed since its last frame began,
counts a frame, and hands the browser one turn the way the program does (a
message posted to itself). Its rate is the ceiling of that pacing on the
machine at each throttling rate: the throttler stops the page's thread for up
to a millisecond at a time, busy or idle, a frame due meanwhile begins late,
and since each frame's time is the clock when it began the lateness is never
made up. The demo cannot beat the control; when it is level with it, the
drawing is not what holds the frame rate down.

A measurement, not a test: the figures depend on the machine and its load.
Run it with Debian's python3 (/usr/bin/python3), which has selenium.
"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'support'))
import chromium  # noqa: E402
from wait import wait_for  # noqa: E402
from web_server import WebServer  # noqa: E402

# Share of blue pixels at the screen's centre: the boot screen is up.
BLUE_JS = """
var c = document.getElementById('canvas');
if (!c || !window.Module || !Module.canvasPresents) return 0;
var p = c.getContext('2d').getImageData(260, 200, 120, 80).data, blue = 0;
for (var i = 0; i < p.length; i += 4) if (p[i + 2] >= p[i] + 40 && p[i + 2] >= p[i + 1] + 40) ++blue;
return blue / (p.length / 4);
"""

# Frames the browser rendered with a present newer than the last one's: a
# present that never reached the screen (the page's thread starving the
# browser's rendering) is not counted here.
SHOWN_JS = """
window.webFpsShown = 0;
var last = -1;
(function tick() {
  var presents = Module.canvasPresents || 0;
  if (presents !== last) { last = presents; ++window.webFpsShown; }
  requestAnimationFrame(tick);
})();
"""

# The pacing alone (see --control): window.Module.canvasPresents counts its
# frames, so it is measured like a build of the page.
CONTROL_HTML = """<!doctype html>
<html><head><meta charset="utf-8"><title>pacing control</title></head>
<body><script>
window.Module = {canvasPresents: 0};
var channel = new MessageChannel(), frameTime = performance.now();
channel.port1.onmessage = function () {
  var now;
  while ((now = performance.now()) < frameTime + 30) {}
  frameTime = now;
  ++Module.canvasPresents;
  channel.port2.postMessage(0);
};
channel.port2.postMessage(0);
</script></body></html>
"""

COUNT_JS = 'return [performance.now(), (window.Module && Module.canvasPresents) || 0, window.webFpsShown || 0]'

# Function names (substrings) whose inclusive time the profile summary
# gives: the demo's frame and its parts, the present and its two halves, the
# yield.
SPLIT = [
    ('frame: demo_scene_frame', 'demo_scene_frame'),
    ('  blits (gfx::blit)', 'gfx::blit('),
    ('    row routines', '_rows'),
    ('  lines (draw_line)', 'draw_line'),
    ('  text (draw_text)', 'draw_text'),
    ('update cycle: run_cycle', 'run_cycle'),
    ('  present (CanvasBackend::present)', 'CanvasBackend::present'),
    ('    putImageData (gfx_canvas_present)', 'gfx_canvas_present'),
    ('key polls: key_down', 'key_down'),
    ('idle (between tasks)', '(idle)'),
    ('browser work outside JS/wasm', '(program)'),
    ('garbage collector', '(garbage collector)'),
]


def profile_summary(profile, top=15):
    """Self time per function and inclusive time per SPLIT entry, in ms."""
    nodes = {n['id']: n for n in profile['nodes']}
    parent = {}
    for n in profile['nodes']:
        for child in n.get('children', []):
            parent[child] = n['id']
    self_ms, inside_ms = {}, {}
    for node_id, delta in zip(profile['samples'], profile['timeDeltas']):
        ms = delta / 1000.0
        name = nodes[node_id]['callFrame']['functionName'] or '(anonymous)'
        self_ms[name] = self_ms.get(name, 0.0) + ms
        names, at = set(), node_id
        while at is not None:
            names.add(nodes[at]['callFrame']['functionName'])
            at = parent.get(at)
        for label, part in SPLIT:
            if any(part in n for n in names):
                inside_ms[label] = inside_ms.get(label, 0.0) + ms
    total = sum(d for d in profile['timeDeltas']) / 1000.0
    return total, sorted(self_ms.items(), key=lambda kv: -kv[1])[:top], inside_ms


def measure(driver_factory, url, rate, seconds, credit_timeout, profile_path, control=False):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    driver = driver_factory()
    try:
        driver.set_script_timeout(30)
        driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': rate})
        driver.get(url)
        # Again on the page's own renderer, should the navigation have moved it.
        driver.execute_cdp_cmd('Emulation.setCPUThrottlingRate', {'rate': rate})
        if not control:
            if not wait_for(lambda: driver.execute_script(BLUE_JS) >= 0.9, 60, 0.2):
                raise RuntimeError('the boot screen did not show within 60 s')
            credit = ' '.join(driver.execute_script("return document.getElementById('credit').textContent").split())
            ActionChains(driver).key_down(Keys.ESCAPE).pause(0.1).key_up(Keys.ESCAPE).perform()
            if not wait_for(lambda: ' '.join(driver.execute_script('return document.title').split()) == credit,
                            credit_timeout, 0.2):
                raise RuntimeError('Escape did not start the demo')
        driver.execute_script(SHOWN_JS)
        time.sleep(1.0)
        if profile_path:
            driver.execute_cdp_cmd('Profiler.enable', {})
            driver.execute_cdp_cmd('Profiler.setSamplingInterval', {'interval': 200})
            driver.execute_cdp_cmd('Profiler.start', {})
        t0, p0, s0 = driver.execute_script(COUNT_JS)
        time.sleep(seconds)
        t1, p1, s1 = driver.execute_script(COUNT_JS)
        summary = None
        if profile_path:
            profile = driver.execute_cdp_cmd('Profiler.stop', {})['profile']
            with open(profile_path, 'w') as f:
                json.dump(profile, f)
            summary = profile_summary(profile)
        return (p1 - p0) * 1000.0 / (t1 - t0), (s1 - s0) * 1000.0 / (t1 - t0), (t1 - t0) / 1000.0, summary
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--rates', default='1,4,6', help='throttling rates, comma-separated (1: none)')
    parser.add_argument('--seconds', type=float, default=5.0, help='seconds counted per measurement')
    parser.add_argument('--rounds', type=int, default=1, help='measurements per build and rate')
    parser.add_argument('--profile', metavar='OUT_DIR', help='record and summarise a CPU profile of each')
    parser.add_argument('--control', action='store_true', help='also measure a page that only keeps the pace')
    parser.add_argument('builds', nargs='*', metavar='NAME=DIST_DIR')
    args = parser.parse_args()

    builds = []
    for item in args.builds:
        name, _, folder = item.partition('=')
        if not folder or not os.path.isfile(os.path.join(folder, 'index.html')):
            parser.error('%s: expected NAME=DIST_DIR with an index.html in DIST_DIR' % item)
        builds.append((name, folder))
    if args.control and any(name == 'control' for name, _ in builds):
        parser.error('the name control is the --control page\'s')
    if not builds and not args.control:
        parser.error('nothing to measure: give NAME=DIST_DIR or --control')
    rates = [float(r) for r in args.rates.split(',')]
    if chromium.missing():
        sys.exit('%s is not installed (tools/install-deps.sh test)' % chromium.missing())
    if args.profile:
        os.makedirs(args.profile, exist_ok=True)

    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    results = {}
    scratch_holder = tempfile.TemporaryDirectory(prefix='web_fps.')
    scratch = scratch_holder.name
    if args.control:
        control_dir = os.path.join(scratch, 'control')
        os.makedirs(control_dir)
        with open(os.path.join(control_dir, 'index.html'), 'w') as f:
            f.write(CONTROL_HTML)
        builds.append(('control', control_dir))
    servers = {name: WebServer(folder) for name, folder in builds}
    try:
        runs = 0

        def driver_factory():
            nonlocal runs
            runs += 1
            options = chromium.options(webdriver, os.path.join(scratch, 'profile%d' % runs))
            return webdriver.Chrome(service=Service(chromium.CHROMEDRIVER), options=options)

        for round_index in range(args.rounds):
            for rate in rates:
                for name, _ in builds:
                    path = None
                    if args.profile:
                        path = os.path.join(args.profile, '%s-x%g.cpuprofile' % (name, rate))
                    fps, shown, span, summary = measure(driver_factory, servers[name].url, rate, args.seconds,
                                                 10 * rate, path, control=(args.control and name == 'control'))
                    results.setdefault((name, rate), []).append(fps)
                    print('round %d  %-10s CPU x%-3g %5.1f frames/s presented, %5.1f rendered, over %.1f s'
                          % (round_index + 1, name, rate, fps, shown, span), flush=True)
                    if summary:
                        total, top, inside = summary
                        print('  profile over %.0f ms; inside:' % total)
                        for label, _ in SPLIT:
                            ms = inside.get(label, 0.0)
                            print('    %-40s %7.0f ms %5.1f %%' % (label, ms, 100.0 * ms / total))
                        print('  most self time:')
                        for function, ms in top:
                            print('    %-60s %7.0f ms %5.1f %%' % (function[:60], ms, 100.0 * ms / total))
                        sys.stdout.flush()
    finally:
        for server in servers.values():
            server.close()
        scratch_holder.cleanup()

    print('\nframes a second (median of %d), headless Chromium, CPU throttled' % args.rounds)
    print('%-12s' % 'build' + ''.join('%9s' % ('x%g' % r) for r in rates))
    for name, _ in builds:
        print('%-12s' % name + ''.join('%9.1f' % statistics.median(results[(name, r)]) for r in rates))
    return 0


if __name__ == '__main__':
    sys.exit(main())
