#!/usr/bin/env python3
"""Run by unit_test.py as the ExecStart of a service made from the score
server's own unit file: tries what the unit forbids (and, beside each, what
it allows) from inside the service, and prints one JSON object: each try's
outcome, "ok" or the error's name.

    unit_probe.py SERVER_PORT OTHER_ADDRESS OTHER_PORT
"""

import ctypes
import errno
import json
import mmap
import os
import socket
import sys

SERVER_PORT, OTHER_ADDRESS, OTHER_PORT = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWUSER, CLONE_NEWNET, CLONE_NEWPID, CLONE_NEWCGROUP = 0x10000000, 0x40000000, 0x20000000, 0x02000000


def outcome(attempt):
    try:
        attempt()
        return "ok"
    except OSError as e:
        return errno.errorcode.get(e.errno, str(e.errno)) if e.errno else type(e).__name__
    except TimeoutError:
        return "timed out"


def in_child(call):
    """A libc call in a child process (it may change the process), as an
    attempt."""
    def attempt():
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            result = call()
            os.write(write_end, str(0 if result == 0 else ctypes.get_errno()).encode())
            os._exit(0)
        os.close(write_end)
        code = int(os.read(read_end, 16) or b"-1")
        os.close(read_end)
        os.waitpid(pid, 0)
        if code != 0:
            raise OSError(code, os.strerror(code))
    return attempt


def write_file(path):
    def attempt():
        with open(path, "w") as f:
            f.write("x")
    return attempt


def connect(address, port):
    def attempt():
        with socket.create_connection((address, port), timeout=1.5):
            pass
    return attempt


def bind(address, port):
    def attempt():
        with socket.socket() as s:
            s.bind((address, port))
            s.listen()
    return attempt


def exists(path):
    def attempt():
        os.stat(path)
    return attempt


def write_and_execute():
    m = mmap.mmap(-1, 4096, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
    m.close()


def own_file():
    path = os.path.join(os.environ.get("STATE_DIRECTORY", "/tmp"), "owned")
    write_file(path)()
    os.chown(path, os.getuid(), os.getgid())


def status():
    fields = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


s = status()
report = {
    "uid": os.getuid(), "euid": os.geteuid(), "gid": os.getgid(),
    "CapEff": s.get("CapEff"), "CapBnd": s.get("CapBnd"), "NoNewPrivs": s.get("NoNewPrivs"),
    "Seccomp": s.get("Seccomp"),
    # Files.
    "write /usr": outcome(write_file("/usr/zorax-unit-probe")),
    "write /etc": outcome(write_file("/etc/zorax-unit-probe")),
    "write its state folder": outcome(write_file(os.path.join(os.environ.get("STATE_DIRECTORY", "/"), "probe"))),
    "list /root": outcome(lambda: os.listdir("/root")),
    "see the machine's /tmp": outcome(exists("/tmp/zorax-unit-test-marker")),
    "see /dev/kmsg": outcome(exists("/dev/kmsg")),
    "see /dev/null": outcome(exists("/dev/null")),
    "see process 1": outcome(exists("/proc/1")),
    "see /proc/sys": outcome(exists("/proc/sys")),
    # System calls.
    "chown its own file (@privileged)": outcome(own_file),
    "lower its priority (@resources)": outcome(lambda: os.setpriority(os.PRIO_PROCESS, 0, 19)),
    "map memory writable and executable": outcome(write_and_execute),
    "unshare user+net namespaces": outcome(in_child(lambda: libc.unshare(CLONE_NEWUSER | CLONE_NEWNET))),
    "unshare user+pid namespaces": outcome(in_child(lambda: libc.unshare(CLONE_NEWUSER | CLONE_NEWPID))),
    "unshare user+cgroup namespaces": outcome(in_child(lambda: libc.unshare(CLONE_NEWUSER | CLONE_NEWCGROUP))),
    # The network.
    "netlink socket": outcome(lambda: socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 0).close()),
    "connect to the server on loopback": outcome(connect("127.0.0.1", SERVER_PORT)),
    "connect to another address": outcome(connect(OTHER_ADDRESS, OTHER_PORT)),
    "bind its own port": outcome(bind("127.0.0.2", SERVER_PORT)),
    "bind another port": outcome(bind("127.0.0.1", SERVER_PORT + 1)),
}
print(json.dumps(report))
