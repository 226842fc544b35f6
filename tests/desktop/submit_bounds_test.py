#!/usr/bin/env python3
"""zorax --submit against hostile score servers: a tiny server on loopback
that answers a gigabyte, one that never finishes its answer, and one whose
verdicts and errors hold control characters. --submit must stop reading at
64 KB with little memory, end within its 30 s, and print the server's text
with every control character escaped.

    submit_bounds_test.py ZORAX
"""

import json
import os
import resource
import socket
import socketserver
import subprocess
import sys
import threading
import time

GAME = sys.argv[1]
RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crossbuild", "corpus", "held.zrec")
RUN_ID = "ab" * 32
failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)


class Hostile(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, answer):
        self.answer = answer
        self.stopping = False
        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server_address[1]

    def stop(self):
        self.stopping = True
        self.shutdown()
        self.server_close()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(60)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                piece = conn.recv(65536)
                if not piece:
                    return
                data += piece
            head, body = data.split(b"\r\n\r\n", 1)
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            while len(body) < length:
                piece = conn.recv(65536)
                if not piece:
                    return
                body += piece
            self.server.answer(conn, head.split(b" ")[1].decode(), self.server)
        except OSError:
            pass


def reply(conn, status, body):
    conn.sendall(b"HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (status, len(body)) + body)


def gigabyte(announced):
    """A gigabyte sent until the client gives up, its length given or not
    (then only the bound while reading stops it)."""
    def answer(conn, target, server):
        length = b"Content-Length: 1073741824" if announced else b"Connection: close"
        conn.sendall(b"HTTP/1.1 202 Accepted\r\n" + length + b"\r\n\r\n")
        chunk = b"{" + b" " * 65535
        sent = 0
        while sent < 1 << 30 and not server.stopping:
            conn.sendall(chunk)
            sent += len(chunk)
    return answer


def trickle(conn, target, server):
    # An answer that never ends: a byte a second, forever.
    conn.sendall(b"HTTP/1.1 202 Accepted\r\nContent-Length: 1000\r\n\r\n")
    while not server.stopping:
        conn.sendall(b" ")
        time.sleep(1)


EVIL = "\x1b[2J\x1b]0;owned\x07evil\r\nsecond line \x9b31m \x7f end"


def control_characters(conn, target, server):
    if target.startswith("/api/runs?") or target == "/api/runs":
        reply(conn, 202, json.dumps({"id": RUN_ID, "state": "queued"}).encode())
    else:
        reply(conn, 200, json.dumps({"state": "rejected", "reason": EVIL}).encode())


def verified_with_names(conn, target, server):
    if target.startswith("/api/runs?") or target == "/api/runs":
        reply(conn, 202, json.dumps({"id": RUN_ID, "state": "queued"}).encode())
    else:
        game = {"type": "standard\x1b[31m", "score": 10, "level": 1, "end": "game over", "name": "ACE\x1b]0;x\x07"}
        reply(conn, 200, json.dumps({"state": "verified", "games": [game], "cut_off": "cut\x1b[2Joff\nhere"}).encode())


def refusal(conn, target, server):
    reply(conn, 413, json.dumps({"error": "too large\x1b[1m\x08\x08"}).encode())


def submit(server, timeout=60):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    r = subprocess.run([GAME, "--submit", RUN, "--server", server.url, "--name", "ACE"], capture_output=True,
                       timeout=timeout)
    took = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return r, took, max(peak, before)


def plain(data):
    """No control character but the line ends, no C1 control, no DEL."""
    text = data.decode("utf-8", "strict")
    return all(c == "\n" or (" " <= c and c != "\x7f" and not ("\x80" <= c <= "\x9f")) for c in text)


servers = []
try:
    for what, answer in (("a gigabyte announced", gigabyte(True)), ("a gigabyte without a length", gigabyte(False))):
        s = Hostile(answer)
        servers.append(s)
        r, took, peak_kb = submit(s)
        check(r.returncode == 1 and r.stdout == b"" and b"larger than 64 KB" in r.stderr
              and r.stderr.count(b"\n") == 1, "%s: refused at 64 KB: %r" % (what, r.stderr))
        check(took < 20, "%s: ended in %.1f s" % (what, took))
        # The whole program, sanitizer build included, far below the gigabyte.
        check(peak_kb < 300 * 1024, "%s: at most %d MB of memory" % (what, peak_kb // 1024))
        s.stop()

    s = Hostile(trickle)
    servers.append(s)
    r, took, _ = submit(s, timeout=90)
    check(r.returncode == 1 and b"no answer within 30 s" in r.stderr, "an endless answer: %r" % r.stderr)
    check(28 <= took < 40, "an endless answer ends at the deadline: %.1f s" % took)
    s.stop()

    s = Hostile(control_characters)
    servers.append(s)
    r, _, _ = submit(s)
    check(r.returncode == 1 and plain(r.stdout) and plain(r.stderr), "a verdict's control characters are escaped")
    check(b"\\x1b[2J\\x1b]0;owned\\x07evil\\x0d\\x0asecond line \\xc2\\x9b31m \\x7f end" in r.stdout,
          "each as \\xNN: %r" % r.stdout)
    check(r.stdout.count(b"\n") == 2 and r.stdout.startswith(RUN.encode() + b": rejected by "),
          "the verdict stays one line: %r" % r.stdout)
    s.stop()

    s = Hostile(verified_with_names)
    servers.append(s)
    r, _, _ = submit(s)
    check(r.returncode == 0 and plain(r.stdout) and b"game 1: standard\\x1b[31m, score 10, level 1, game over "
          b"(ACE\\x1b]0;x\\x07)" in r.stdout and b"\ncut off after game 1: cut\\x1b[2Joff\\x0ahere; " in r.stdout,
          "a verified run's names and where it was cut off are escaped: %r" % r.stdout)
    s.stop()

    s = Hostile(refusal)
    servers.append(s)
    r, _, _ = submit(s)
    check(r.returncode == 1 and plain(r.stderr) and b"refused the run: too large\\x1b[1m\\x08\\x08" in r.stderr,
          "a refusal's text is escaped: %r" % r.stderr)
    s.stop()
finally:
    for s in servers:
        if not s.stopping:
            s.stop()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("every check passed")
