#!/usr/bin/python3
"""What a shared link to the browser build shows, and what the page costs on
the wire. First the folder itself: the page's description and Open Graph /
card tags (the preview's address whole when the folder's address was given
at configure time), the preview picture and the icons they name, each a
valid image of the stated size, the web app manifest and its icons, the
service worker's list of the folder's files, and the pictures' file
gzipped. Then the page
served by a plain static file server that compresses nothing, loaded in
headless Chromium up to its first frame: every request answered (the icon
too), the pictures fetched compressed, intro.js and intro.wasm fetched once,
and the loading bar counting the bytes of the pictures' file to its end.

Usage: web_link_test.py DIST_DIR WEB_URL PREVIEW_WIDTH PREVIEW_HEIGHT
WEB_URL is the folder's address as configured (INTRO_WEB_URL), "" for none.
Prints one line per check ("ok: ..." or "FAILED: ..."); exits 0 when all
pass, 1 when one fails; the browser part is left out (said so) without
Chromium, chromedriver or selenium.
"""

import gzip
import hashlib
import html.parser
import json
import os
import re
import struct
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'support'))
import chromium  # noqa: E402
from web_server import WebServer  # noqa: E402

PICTURES = 'intro.data.gz'


class Failed(Exception):
    pass


def check(ok, text):
    if not ok:
        raise Failed(text)


class Head(html.parser.HTMLParser):
    """The <meta> and <link> tags of a page, in order."""

    def __init__(self):
        super().__init__()
        self.meta = {}
        self.links = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'meta':
            key = a.get('property') or a.get('name')
            if key:
                check(key not in self.meta, 'index.html: <meta> "%s" appears twice' % key)
                self.meta[key] = a.get('content')
        elif tag == 'link':
            self.links.append(a)


def png_pixels(data, what):
    """(width, height, rows of (r, g, b, a) tuples) of an 8-bit RGB or RGBA
    PNG without interlacing, each chunk's checksum checked."""
    check(data[:8] == b'\x89PNG\r\n\x1a\n', '%s is not a PNG' % what)
    pos, chunks = 8, []
    while pos < len(data):
        check(pos + 12 <= len(data), '%s: cut short' % what)
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        check(len(body) == length and zlib.crc32(kind + body) == crc, '%s: chunk %r damaged' % (what, kind))
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b'IEND':
            break
    check(chunks and chunks[0][0] == b'IHDR' and chunks[-1][0] == b'IEND', '%s: no IHDR or IEND' % what)
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    check(depth == 8 and colour in (2, 6) and interlace == 0,
          '%s: depth %d colour type %d interlace %d, not 8-bit RGB(A)' % (what, depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(body for kind, body in chunks if kind == b'IDAT'))
    stride = width * bpp
    check(len(raw) == height * (stride + 1), '%s: %d bytes of pixels, not %d' % (what, len(raw), height * (stride + 1)))
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
            else:
                check(kind == 0, '%s: row %d has filter %d' % (what, y, kind))
        rows.append([tuple(line[x * bpp:x * bpp + bpp]) + ((255,) if bpp == 3 else ()) for x in range(width)])
        previous = line
    return width, height, rows


def ico_images(data, what):
    """[(width, height, png bytes)] of a .ico whose images are all PNG."""
    check(len(data) >= 6, '%s is too short' % what)
    reserved, kind, count = struct.unpack('<HHH', data[:6])
    check(reserved == 0 and kind == 1 and count > 0, '%s is not an icon file' % what)
    images = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack('<BBBBHHII', data[6 + 16 * i:22 + 16 * i])
        body = data[offset:offset + size]
        check(len(body) == size, '%s: image %d runs past the end' % (what, i))
        images.append((w or 256, h or 256, body))
    return images


def static_checks(dist, web_url, preview_w, preview_h):
    with open(os.path.join(dist, 'index.html'), encoding='utf-8') as f:
        head = Head()
        head.feed(f.read())
    meta = head.meta
    for key in ('description', 'og:title', 'og:description', 'og:type', 'og:image', 'og:image:alt'):
        check((meta.get(key) or '').strip(), 'index.html: no <meta> "%s" with content' % key)
    check(meta.get('twitter:card') == 'summary_large_image',
          'index.html: twitter:card is %r, not summary_large_image' % meta.get('twitter:card'))
    check(meta['og:image:width'] == str(preview_w) and meta['og:image:height'] == str(preview_h),
          'index.html: og:image is said to be %sx%s, the build draws %dx%d'
          % (meta.get('og:image:width'), meta.get('og:image:height'), preview_w, preview_h))
    image = meta['og:image']
    if web_url:
        # The folder's address, however it was written.
        base = re.sub(r'/index\.html$', '/', web_url)
        base = base if base.endswith('/') else base + '/'
        check(image == base + 'preview.png', 'og:image is %r, not %r' % (image, base + 'preview.png'))
        check(meta.get('og:url') == base, 'og:url is %r, not %r' % (meta.get('og:url'), base))
    else:
        check(image == 'preview.png', 'og:image is %r without a web address, not "preview.png"' % image)
        check('og:url' not in meta, 'og:url %r without a web address' % meta.get('og:url'))
    yield 'the page\'s head: description, Open Graph and card tags, og:image %s' % image

    with open(os.path.join(dist, 'preview.png'), 'rb') as f:
        w, h, rows = png_pixels(f.read(), 'preview.png')
    check((w, h) == (preview_w, preview_h), 'preview.png is %dx%d, not %dx%d' % (w, h, preview_w, preview_h))
    colours, key = set(), 0
    for row in rows:
        for r, g, b, _ in row:
            colours.add((r, g, b))
            key += (r, g, b) == (255, 0, 255)
    # A frame of the demo: thousands of colours and none of the transparent
    # key that a missing picture leaves.
    check(len(colours) >= 2000 and key == 0,
          'preview.png holds %d colours and %d magenta pixels: not a frame of the demo' % (len(colours), key))
    yield 'preview.png: %dx%d, %d colours, %d bytes' % (w, h, len(colours), os.path.getsize(
        os.path.join(dist, 'preview.png')))

    icons = [link for link in head.links if link.get('rel') in ('icon', 'apple-touch-icon')]
    check(any(link.get('href') == 'favicon.ico' for link in icons), 'index.html names no favicon.ico')
    for link in icons:
        path = os.path.join(dist, link['href'])
        check(os.path.isfile(path), 'index.html names %s, which is not in the folder' % link['href'])
        with open(path, 'rb') as f:
            data = f.read()
        if link['href'].endswith('.ico'):
            sizes = []
            for w, h, body in ico_images(data, link['href']):
                pw, ph, pixels = png_pixels(body, '%s at %dx%d' % (link['href'], w, h))
                check((pw, ph) == (w, h), '%s: an image listed as %dx%d is %dx%d' % (link['href'], w, h, pw, ph))
                check(pixels[0][0][3] == 0 and pixels[h // 2][w // 2][3] == 255,
                      '%s at %dx%d: the corner is not clear or the middle not opaque' % (link['href'], w, h))
                sizes.append('%dx%d' % (w, h))
        else:
            w, h, _ = png_pixels(data, link['href'])
            sizes = ['%dx%d' % (w, h)]
        stated = (link.get('sizes') or '').split()
        check(not stated or sorted(stated) == sorted(sizes),
              '%s holds %s, the page says %s' % (link['href'], ' '.join(sizes), ' '.join(stated)))
        yield '%s (%s): %s, %d bytes' % (link['href'], link['rel'], ' '.join(sizes), len(data))

    # The web app: the manifest the page names, its icons each a valid PNG
    # of the stated size (the maskable one opaque to its corners, for a
    # launcher's mask), its addresses relative so the folder works anywhere.
    manifests = [link['href'] for link in head.links if link.get('rel') == 'manifest']
    check(manifests == ['manifest.webmanifest'], 'index.html names the manifests %s' % manifests)
    with open(os.path.join(dist, manifests[0]), encoding='utf-8') as f:
        app = json.load(f)
    for key in ('name', 'short_name', 'description', 'theme_color', 'background_color'):
        check(app.get(key), 'the manifest has no %s' % key)
    check(app.get('start_url') == './' and app.get('scope') == './' and app.get('display') in ('fullscreen',
                                                                                               'standalone'),
          'the manifest: start_url %r, scope %r, display %r' % (app.get('start_url'), app.get('scope'),
                                                               app.get('display')))
    icons = []
    for icon in app.get('icons', []):
        with open(os.path.join(dist, icon['src']), 'rb') as f:
            w, h, pixels = png_pixels(f.read(), icon['src'])
        check(icon['sizes'] == '%dx%d' % (w, h), '%s is %dx%d, the manifest says %s' % (icon['src'], w, h,
                                                                                     icon['sizes']))
        if icon.get('purpose') == 'maskable':
            check(all(pixels[y][x][3] == 255 for x in (0, w - 1) for y in (0, h - 1)),
                  '%s: a maskable icon with clear corners' % icon['src'])
        icons.append('%s %s%s' % (icon['src'], icon['sizes'], ' maskable' if icon.get('purpose') == 'maskable'
                                  else ''))
    check(any(i.endswith('192x192') for i in icons) and any(i.endswith('512x512') for i in icons) and
          any(i.endswith('maskable') for i in icons), 'the manifest\'s icons: %s' % icons)
    yield 'the manifest: "%s" (%s), display %s, icons %s' % (app['name'], app['short_name'], app['display'],
                                                             ', '.join(icons))

    # The service worker keeps exactly the folder's files, each by its
    # digest, under the release index.html names.
    with open(os.path.join(dist, 'sw.js'), encoding='utf-8') as f:
        worker = f.read()
    with open(os.path.join(dist, 'index.html'), encoding='utf-8') as f:
        release = re.search(r'<html lang="en" data-release="([^"]+)">', f.read())
    listed = json.loads(re.search(r'var FILES = (\{.*?\});', worker, re.S).group(1))
    check(release and "var RELEASE = '%s';" % release.group(1) in worker,
          'sw.js keeps another release than index.html names (%s)' % (release and release.group(1)))
    present = sorted(name for name in os.listdir(dist) if name != 'sw.js')
    check(sorted(listed) == present, 'sw.js keeps %s, the folder holds %s' % (sorted(listed), present))
    for name, digests in listed.items():
        with open(os.path.join(dist, name), 'rb') as f:
            check(hashlib.sha256(f.read()).hexdigest() == digests[0], 'sw.js: the digest of %s is not its own' % name)
    yield 'sw.js: release %s, the %d files of the folder with their digests' % (release.group(1), len(listed))

    with open(os.path.join(dist, PICTURES), 'rb') as f:
        packed = f.read()
    with open(os.path.join(dist, 'intro.js'), encoding='utf-8') as f:
        expected = re.search(r'"remote_package_size":\s*(\d+)', f.read())
    check(expected, 'intro.js names no remote_package_size')
    unpacked = gzip.decompress(packed)
    check(len(unpacked) == int(expected.group(1)),
          '%s unpacks to %d bytes, intro.js expects %s' % (PICTURES, len(unpacked), expected.group(1)))
    check(not os.path.exists(os.path.join(dist, 'intro.data')), 'the unpacked intro.data is in the folder too')
    yield '%s: %d bytes, unpacking to the %d intro.js expects' % (PICTURES, len(packed), len(unpacked))


# Every change of the loading bar, from the page's first moment.
RECORD_BAR_JS = """
window.__bar = [];
document.addEventListener('DOMContentLoaded', function() {
  var bar = document.getElementById('progress');
  new MutationObserver(function() {
    window.__bar.push([bar.hasAttribute('value') ? bar.value : null, bar.max]);
  }).observe(bar, {attributes: true, attributeFilter: ['value', 'max']});
});
"""

FIRST_FRAME_JS = """
var notice = document.getElementById('notice');
return {frames: (window.Module && Module.canvasPresents) || 0, notice: !notice.hidden,
        message: document.getElementById('message').textContent, bar: window.__bar};
"""


def first_frame(webdriver, service, dist, scratch, gzip_encoded):
    """Loads the page from a fresh profile up to its first frame. Returns the
    page's state then, {path: [status, ...]} of the requests the server saw,
    {path: bytes on the wire} from Chromium's network events, and the seconds
    to the first frame."""
    server = WebServer(dist, gzip_encoded=gzip_encoded)
    options = chromium.options(webdriver, tempfile.mkdtemp(dir=scratch))
    options.set_capability('goog:loggingPrefs', {'performance': 'ALL'})
    driver = webdriver.Chrome(service=service(chromium.CHROMEDRIVER), options=options)
    try:
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': RECORD_BAR_JS})
        asked = time.monotonic()
        driver.get(server.origin + '/index.html')
        end = asked + 30
        state = driver.execute_script(FIRST_FRAME_JS)
        while not (state['frames'] > 0 and not state['notice']) and time.monotonic() < end:
            time.sleep(0.05)
            state = driver.execute_script(FIRST_FRAME_JS)
        seconds = time.monotonic() - asked
        check(state['frames'] > 0 and not state['notice'],
              'no first frame 30 s after the page was asked for; the page says "%s"' % state['message'])
        time.sleep(1.0)  # the icon is asked for once the page has loaded
        fetched = {}
        for entry in driver.get_log('performance'):
            event = json.loads(entry['message'])['message']
            params = event.get('params', {})
            if event.get('method') == 'Network.responseReceived':
                fetched.setdefault(params['requestId'], {})['url'] = params['response']['url']
            elif event.get('method') == 'Network.loadingFinished':
                fetched.setdefault(params['requestId'], {})['bytes'] = params['encodedDataLength']
    finally:
        driver.quit()
        server.close()
    statuses = {}
    for path, code in server.requests:
        statuses.setdefault(path.split('?')[0], []).append(code)
    wire = {}
    for request in fetched.values():
        if request.get('url', '').startswith(server.origin + '/') and 'bytes' in request:
            wire[request['url'][len(server.origin) + 1:].split('?')[0]] = request['bytes']
    return state, statuses, wire, seconds


def browser_checks(dist):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        yield 'left out: python3-selenium is not installed for %s' % sys.executable
        return
    if chromium.missing():
        yield 'left out: %s is not installed' % chromium.missing()
        return
    size = os.path.getsize(os.path.join(dist, PICTURES))
    with tempfile.TemporaryDirectory(prefix='web_link_test.') as scratch:
        state, statuses, wire, seconds = first_frame(webdriver, Service, dist, scratch, False)
        bad = ['%s %s' % (path, codes) for path, codes in statuses.items() if any(code != 200 for code in codes)]
        check(not bad, 'requests not answered 200: %s' % ', '.join(bad))
        check(statuses.get('/favicon.ico') == [200],
              '/favicon.ico: %s' % statuses.get('/favicon.ico', 'not asked for'))
        for name in ('/intro.js', '/intro.wasm', '/' + PICTURES):
            check(statuses.get(name) == [200], '%s fetched %d times' % (name, len(statuses.get(name, []))))
        check('/intro.data' not in statuses, 'the unpacked intro.data was asked for')
        yield 'plain host: requests, all answered 200: %s' % ', '.join(sorted(statuses))

        check(PICTURES in wire and wire[PICTURES] <= size + 1024,
              '%s took %s bytes on the wire, the file is %d' % (PICTURES, wire.get(PICTURES), size))
        page = sum(wire.get(name, 0) for name in ('index.html', 'intro.js', 'intro.wasm', PICTURES))
        yield ('plain host: the first frame %.1f s after the page was asked for; on the wire: %s; %d bytes for '
               'the page, its program and pictures' % (seconds, ', '.join('%s %d' % item for item in
                                                                          sorted(wire.items())), page))

        bar = state['bar']
        values = [value for value, _ in bar if value is not None]
        check(bar and all(most == size for _, most in bar if most != 1),
              'the loading bar counted against %s, not the %d bytes of %s' % (sorted({m for _, m in bar}), size,
                                                                             PICTURES))
        check(values and values == sorted(values) and values[-1] == size,
              'the loading bar went %s, not up to %d' % (values[:3] + ['...'] + values[-3:], size))
        yield 'plain host: the loading bar: %d steps up to the %d bytes of %s' % (len(values), size, PICTURES)

        # A host that sends the file with its own gzip encoding: the browser
        # hands the page the pictures unpacked, which it takes as they are.
        state, statuses, wire, seconds = first_frame(webdriver, Service, dist, scratch, True)
        check(statuses.get('/' + PICTURES) == [200] and '/intro.data' not in statuses,
              'gzip-encoding host: requests %s' % statuses)
        check(state['bar'] and state['bar'][-1][0] is None,
              'gzip-encoding host: the loading bar showed %s of a length it was not given' % state['bar'][-1:])
        yield 'gzip-encoding host: the first frame %.1f s after the page was asked for, the bar without a length' % (
            seconds)


def main():
    if len(sys.argv) != 5:
        print('usage: web_link_test.py DIST_DIR WEB_URL PREVIEW_WIDTH PREVIEW_HEIGHT', file=sys.stderr)
        return 2
    dist, web_url, preview_w, preview_h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    failures = 0
    for part in (static_checks(dist, web_url, preview_w, preview_h), browser_checks(dist)):
        try:
            for line in part:
                print(line if line.startswith('left out') else 'ok: ' + line, flush=True)
        except (Failed, OSError, ValueError, zlib.error) as error:
            print('FAILED: %s' % error, flush=True)
            failures += 1
        except Exception as error:  # the browser or the driver gave up
            print('FAILED: %s: %s' % (type(error).__name__, error), flush=True)
            failures += 1
    print('all passed' if failures == 0 else '%d failed' % failures)
    return 0 if failures == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
