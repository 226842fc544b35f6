#!/usr/bin/env python3
"""A bounded load test of a score server on loopback (make server-load):
CLIENTS concurrent clients for SECONDS, each sending one request after the
other on a connection of its own: mostly table reads and pages, some
submissions (a real run among damaged copies of it, so checks run too).
Prints requests per second, p50 and p99 latency and errors by kind.

    server_load.py ZORAX_SERVER ZX_MAKE_RUN [--clients N] [--seconds S]
                   [--database postgresql://...]

It starts the server itself (SQLite in a temporary folder unless
--database), and stops it after; the server's peak memory is read from
/proc while the load runs.
"""

import argparse
import asyncio
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

p = argparse.ArgumentParser()
p.add_argument("server")
p.add_argument("make_run")
p.add_argument("--clients", type=int, default=200)
p.add_argument("--seconds", type=float, default=60)
p.add_argument("--database", default="")
args = p.parse_args()

root = tempfile.mkdtemp(prefix="zorax-load-")
run_path = os.path.join(root, "run.zrec")
subprocess.run([args.make_run, run_path, "--games", "st"], capture_output=True, check=True, timeout=300)
run = open(run_path, "rb").read()

store = ["--database", args.database] if args.database else ["--data", os.path.join(root, "data")]
log_path = os.path.join(root, "server.log")
log = open(log_path, "w")
server = subprocess.Popen([args.server, *store, "--listen", "127.0.0.1:0", "--workers", "1",
                           "--submits-per-minute", "1000000", "--submit-burst", "1000000", "--queue-max", "1000000",
                           "--threads", "64"], stdout=log, stderr=log)
port = None
deadline = time.monotonic() + 30
while port is None and time.monotonic() < deadline:
    with open(log_path) as f:
        m = re.search(r"listening on 127\.0\.0\.1:(\d+)", f.read())
    port = int(m.group(1)) if m else None
    time.sleep(0.05)
if port is None:
    server.kill()
    sys.exit("the server did not start")

latencies = {"read": [], "submit": []}
errors = {}
peak_kb = 0


def request_bytes(kind, n):
    if kind == "submit":
        body = run if n % 10 == 0 else run[: len(run) // 2] + os.urandom(16)
        return (b"POST /api/runs HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n"
                % len(body)) + body
    path = random.choice(["/api/tables/standard", "/api/tables/target-practice", "/", "/healthz"])
    return b"GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" % path.encode()


async def client(index, end):
    n = 0
    while time.monotonic() < end:
        n += 1
        kind = "submit" if random.random() < 0.1 else "read"
        start = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 10)
            writer.write(request_bytes(kind, n * 1000 + index))
            await writer.drain()
            data = await asyncio.wait_for(reader.read(), 10)
            writer.close()
            status = data[9:12].decode(errors="replace")
            if status not in ("200", "202"):
                errors[status] = errors.get(status, 0) + 1
            else:
                latencies[kind].append(time.monotonic() - start)
        except (OSError, asyncio.TimeoutError) as e:
            errors[type(e).__name__] = errors.get(type(e).__name__, 0) + 1


async def memory(end):
    global peak_kb
    while time.monotonic() < end:
        try:
            with open("/proc/%d/status" % server.pid) as f:
                m = re.search(r"VmRSS:\s+(\d+)", f.read())
            peak_kb = max(peak_kb, int(m.group(1)))
        except OSError:
            pass
        await asyncio.sleep(0.5)


async def main():
    end = time.monotonic() + args.seconds
    await asyncio.gather(memory(end), *(client(i, end) for i in range(args.clients)))


began = time.monotonic()
try:
    asyncio.run(main())
finally:
    took = time.monotonic() - began
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        server.kill()
    log.close()
    with open(log_path) as f:
        text = f.read()
    shutil.rmtree(root, ignore_errors=True)


def pct(values, q):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] * 1000


done = sum(len(v) for v in latencies.values())
print("store: %s; %d clients for %.0f s" % ("PostgreSQL" if args.database else "SQLite", args.clients, took))
print("answered: %d requests, %.0f per second" % (done, done / took))
for kind, values in latencies.items():
    print("  %-6s %6d  p50 %.1f ms  p99 %.1f ms" % (kind, len(values), pct(values, 0.5), pct(values, 0.99)))
print("errors: %s" % (errors or "none"))
print("checks finished: %d; server peak memory %d kB" % (len(re.findall(r"^verify \S+ (verified|rejected)", text, re.M)),
                                                          peak_kb))
