"""A folder over HTTP on 127.0.0.1 for the page's tests, as a plain static
host serves it (no compression, no cache headers), that can also misbehave
as a real network does, file by file:

    server = WebServer(folder)            # or WebServer(folder, prefix='/a/b/')
    server.url                            # the page's address
    server.rules['intro.data.gz'] = ('stall', 0.5)   # half, then nothing
    server.rules['intro.wasm'] = ('slow', 3.0)       # the whole file over 3 s
    server.rules['intro.js'] = ('cut',)              # the connection closed
    server.root = other_folder            # from now on, another folder
    server.stop(); server.start()         # refused, then served again
    server.requests                       # [(path, status)], in order

A stalled answer holds its connection open until close() (or release()).
With gzip_encoded, .gz files are sent as some hosts send them: with
"Content-Encoding: gzip", so the browser unpacks them on the way. inject is
markup put at the start of index.html's <head> (a stand-in API for a test).
"""

import http.server
import mimetypes
import os
import socket
import threading
import time
import urllib.parse

mimetypes.add_type('application/manifest+json', '.webmanifest')
mimetypes.add_type('application/wasm', '.wasm')
mimetypes.add_type('text/javascript', '.js')


class WebServer:
    def __init__(self, root, prefix='/', gzip_encoded=False):
        self.root = root
        self.prefix = prefix if prefix.endswith('/') else prefix + '/'
        self.gzip_encoded = gzip_encoded
        self.rules = {}
        self.inject = ''
        self.requests = []
        self._released = threading.Event()
        self._server = None
        self.port = 0
        self.start()
        self.origin = 'http://127.0.0.1:%d' % self.port
        self.url = self.origin + self.prefix + 'index.html'

    def start(self):
        """Serves (again, on the same port)."""
        owner = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=owner.root, **kwargs)

            def log_request(self, code='-', size='-'):
                owner.requests.append((getattr(self, 'asked', self.path), int(code) if str(code).isdigit() else 0))

            def log_message(self, *args):
                pass

            def end_headers(self):
                if owner.gzip_encoded and urllib.parse.urlsplit(self.path).path.endswith('.gz'):
                    self.send_header('Content-Encoding', 'gzip')
                super().end_headers()

            def do_GET(self):
                self.asked = self.path
                self.directory = owner.root  # a connection kept open serves the root of now
                path = urllib.parse.urlsplit(self.path).path
                if not path.startswith(owner.prefix):
                    self.send_error(404)
                    return
                name = urllib.parse.unquote(path[len(owner.prefix):]) or 'index.html'
                rule = owner.rules.get(name)
                if not rule and not (owner.inject and name == 'index.html'):
                    self.path = '/' + name
                    super().do_GET()
                    return
                file = os.path.join(owner.root, name)
                if not os.path.isfile(file):
                    self.send_error(404)
                    return
                with open(file, 'rb') as f:
                    body = f.read()
                if name == 'index.html' and owner.inject:
                    body = body.replace(b'<head>', b'<head>' + owner.inject.encode(), 1)
                if rule and rule[0] == 'cut':
                    self.log_request(0)
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if rule and rule[0] == 'status':
                    self.send_error(rule[1])
                    return
                self.send_response(200)
                self.send_header('Content-Type', mimetypes.guess_type(name)[0] or 'application/octet-stream')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                try:
                    if not rule:
                        self.wfile.write(body)
                    elif rule[0] == 'slow':
                        pieces = 20
                        for i in range(pieces):
                            self.wfile.write(body[len(body) * i // pieces:len(body) * (i + 1) // pieces])
                            self.wfile.flush()
                            time.sleep(rule[1] / pieces)
                    elif rule[0] == 'stall':
                        self.wfile.write(body[:int(len(body) * rule[1])])
                        self.wfile.flush()
                        owner._released.wait(300)
                except OSError:
                    pass  # the browser gave up on it
                self.close_connection = True

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server(('127.0.0.1', self.port), Handler)
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def stop(self):
        """Stops listening: a request is refused, as with the network gone."""
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def release(self):
        """Ends the stalled answers."""
        self._released.set()
        self._released = threading.Event()

    def close(self):
        self.release()
        self.stop()
