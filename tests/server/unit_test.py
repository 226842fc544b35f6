#!/usr/bin/env python3
"""The score server's systemd unit (debian/zorax-server.service, as shipped)
under a real systemd: booted here as process 1 of its own process, mount,
host-name and network namespaces, with tmpfs over /run, /tmp and /var so
that nothing it writes reaches this machine. The server starts from the
unit, answers on loopback, checks a run to "verified" under the unit's
system-call filter and namespace rules, and stops on SIGTERM in time; a
service made from the same unit file (its command replaced by
unit_probe.py) finds the unit's restrictions in force. What this kernel or
this systemd cannot enforce is said so in the output, never passed off as
checked.

    unit_test.py ZORAX_SERVER ZX_MAKE_RUN UNIT_FILE MANUAL_PAGE

Needs root and systemd; a machine where systemd cannot boot fails the test
with the reason. Every wait is bounded; systemd, its processes, mounts and
control groups are gone when it ends.
"""

import ctypes
import http.client
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serving  # noqa: E402
from serving import check, report  # noqa: E402

SERVER, MAKE_RUN, UNIT_FILE, MANUAL = sys.argv[1:5]
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "unit_probe.py")
SYSTEMD = "/lib/systemd/systemd"
# Inside systemd's namespaces: what the test brings along, copied to a tmpfs
# before it covers /tmp (the build may stand there).
STAGE = "/run/zorax-unit-test"
PORT = 8080  # the unit's own: systemd's network namespace is the test's alone
OTHER_ADDRESS = "192.0.2.1"  # a documentation address, put on that namespace's loopback
DYNAMIC_UIDS = range(61184, 65520)
libc = ctypes.CDLL(None, use_errno=True)


def fail(why):
    print("FAILED " + why, flush=True)
    sys.exit(1)


def cgroup_roots(v2_only=False):
    """The control-group hierarchies systemd uses: the named v1 one and the
    v2 one (hybrid), or v2 alone."""
    roots = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            fstype = fields[fields.index("-") + 1]
            if fstype == "cgroup2" or (fstype == "cgroup" and "name=systemd" in fields[-1] and not v2_only):
                roots.append(fields[4])
    return roots


class Systemd:
    """systemd as process 1 of new namespaces, in a control group of its own
    (beside any other systemd on the machine)."""

    def __init__(self, log_path):
        self.groups = [os.path.join(root, "zorax-unit-test-%d" % os.getpid()) for root in cgroup_roots()]
        self.log_path = log_path
        self.proc = None
        self.pid = None

    def boot(self, stage_from):
        """Boots (within 20 s) with the folder stage_from copied to STAGE."""
        for g in self.groups:
            os.makedirs(g, exist_ok=True)
        masks = " ".join(self.masked())
        boot = f"""set -e
mount -t tmpfs -o mode=0755,nosuid,nodev zorax-unit-test /run
mkdir -p {STAGE} /run/systemd/system
cp -a "$1"/. {STAGE}/
for unit in {masks}; do ln -s /dev/null /run/systemd/system/$unit; done
for d in /tmp /var/tmp; do mount -t tmpfs -o mode=1777,nosuid,nodev zorax-unit-test $d; done
for d in /var/lib /var/log /var/cache; do mount -t tmpfs -o mode=0755 zorax-unit-test $d; done
touch /tmp/zorax-unit-test-marker
exec {SYSTEMD} --system --unit=basic.target --log-target=journal --show-status=no
"""
        groups = self.groups

        def enter():
            # Killed with the test; systemd then goes with it (--kill-child).
            libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
            for g in groups:
                with open(os.path.join(g, "cgroup.procs"), "w") as f:
                    f.write(str(os.getpid()))

        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            ["unshare", "--pid", "--fork", "--mount", "--mount-proc", "--uts", "--net", "--kill-child",
             "/bin/sh", "-c", boot, "boot", stage_from],
            env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "container": "zorax-unit-test", "LANG": "C.UTF-8"},
            stdout=self.log, stderr=self.log, preexec_fn=enter)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.proc.poll() is None:
            if self.pid is None:
                self.pid = self.child_systemd()
            elif self.run("systemctl", "is-system-running").stdout.strip() in ("running", "degraded"):
                return
            time.sleep(0.1)
        state = self.run("systemctl", "is-system-running").stdout.strip() if self.pid else "not started"
        with open(self.log_path) as f:
            raise RuntimeError("it did not boot within 20 s (%s)\n%s" % (state, f.read()))

    def child_systemd(self):
        """The systemd that unshare started, once it is systemd."""
        for p in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % p) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                if ppid == self.proc.pid and os.readlink("/proc/%s/exe" % p) == os.path.realpath(SYSTEMD):
                    return int(p)
            except (OSError, ValueError, IndexError):
                pass
        return None

    @staticmethod
    def masked():
        """What a container's systemd would start that could touch the machine
        itself (kernel settings, devices, /etc, timers): not started here."""
        units = {"timers.target", "paths.target", "systemd-remount-fs.service", "systemd-udevd.service",
                 "systemd-udev-trigger.service", "dbus.socket", "systemd-initctl.socket"}
        for wants in ("/lib/systemd/system/sysinit.target.wants", "/etc/systemd/system/sysinit.target.wants"):
            if os.path.isdir(wants):
                units.update(os.listdir(wants))
        units.discard("systemd-journald.service")
        return sorted(units)

    def run(self, *command, timeout=30, env=None):
        return subprocess.run(["nsenter", "-t", str(self.pid), "-a", *command], capture_output=True, text=True,
                              timeout=timeout, env=env)

    def path(self, inside):
        """A path inside systemd's mount namespace, from here."""
        return "/proc/%d/root%s" % (self.pid, inside)

    def in_network(self, call, *args):
        """call(*args) in a thread of this process that has entered systemd's
        network namespace (sockets made there stay there)."""
        result = {}

        def work():
            fd = os.open("/proc/%d/ns/net" % self.pid, os.O_RDONLY)
            try:
                if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
                    raise OSError(ctypes.get_errno(), "setns")
                result["value"] = call(*args)
            except BaseException as e:  # handed to the caller
                result["error"] = e
            finally:
                os.close(fd)
        t = threading.Thread(target=work)
        t.start()
        t.join()
        if "error" in result:
            raise result["error"]
        return result["value"]

    def stop(self):
        """Powers off; returns whether that took under 15 s (SIGKILL otherwise)."""
        clean = True
        if self.proc is None:
            return clean
        if self.proc.poll() is None:
            if self.pid is not None:
                self.run("systemctl", "poweroff", "--no-block", timeout=10)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                clean = False
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return clean

    def leftovers(self):
        """Processes still in its control groups, which are then removed."""
        left = []
        for g in self.groups:
            for folder, _, files in os.walk(g):
                if "cgroup.procs" in files:
                    with open(os.path.join(folder, "cgroup.procs")) as f:
                        left += f.read().split()
            for folder, _, _ in sorted(os.walk(g), key=lambda w: -w[0].count("/")):
                try:
                    os.rmdir(folder)
                except OSError:
                    left.append(folder)
        return left


def status_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def request(address, port, method, path, body=None):
    conn = http.client.HTTPConnection(address, port, timeout=10)
    conn.request(method, path, body=body)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, data


def listen(address, port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    s.listen(8)
    return s


def connects(address, port):
    try:
        socket.create_connection((address, port), timeout=2).close()
        return True
    except OSError:
        return False


def main():
    started = time.monotonic()
    if os.geteuid() != 0:
        fail("this test boots systemd in namespaces of its own: it needs root (tests run as root)")
    for tool in (SYSTEMD, "unshare", "nsenter", "systemd-analyze", "ip"):
        if shutil.which(tool) is None:
            fail("systemd, util-linux and iproute2 are needed (tools/setup.sh test installs them): %s is missing"
                 % tool)
    if not cgroup_roots():
        fail("no systemd control-group hierarchy is mounted here (/sys/fs/cgroup): systemd cannot boot")
    features = subprocess.run([SYSTEMD, "--version"], capture_output=True, text=True).stdout
    print("systemd: " + " ".join(features.split()[:3]))

    root = tempfile.mkdtemp(prefix="zorax-unit-test-")
    stage = os.path.join(root, "stage")
    os.makedirs(os.path.join(stage, "man", "man8"))
    sanitized = b"__asan_init" in open(SERVER, "rb").read()
    shutil.copy2(SERVER, os.path.join(stage, "zorax-server"))
    shutil.copy2(PROBE, os.path.join(stage, "unit_probe.py"))
    shutil.copy2(MANUAL, os.path.join(stage, "man", "man8", "zorax-server.8"))

    def make_run(name, *args):
        """A run recorded by zx_make_run, and the games it says it played."""
        path = os.path.join(root, name)
        r = subprocess.run([MAKE_RUN, path, *args], capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            fail("zx_make_run failed: " + r.stderr)
        with open(path, "rb") as f:
            return f.read(), [line.split(": ", 1)[1] for line in r.stderr.splitlines()
                              if line.startswith("zx_make_run: ")]

    run, games = make_run("run.zrec", "--games", "st", "--name", "UNIT")
    # A run that keeps its check busy for a while: under way when SIGTERM
    # comes (the sanitizer build records and checks it far slower).
    slow, _ = make_run("slow.zrec", "--busy", "60" if sanitized else "300")
    os.chmod(stage, 0o755)  # the services' users read the binary and the probe

    systemd = Systemd(os.path.join(root, "systemd.log"))
    try:
        try:
            systemd.boot(stage)
        except (RuntimeError, OSError) as e:
            fail("systemd could not boot in namespaces of its own on this machine: %s" % e)
        print("systemd booted in %.1f s" % (time.monotonic() - started), flush=True)
        sd = systemd.run

        # -- Installed as the package does, less the binary's place.
        def install(name, drop_in):
            """The unit file as shipped under this name, and a drop-in."""
            units = systemd.path("/run/systemd/system")
            shutil.copyfile(UNIT_FILE, os.path.join(units, name))
            os.makedirs(os.path.join(units, name + ".d"))
            with open(os.path.join(units, name + ".d", "test.conf"), "w") as f:
                f.write(drop_in)

        install("zorax-server.service",
                "# The test's binary: the package's /usr/bin/zorax-server is not installed here.\n"
                "[Service]\nExecStart=\n"
                "ExecStart=%s/zorax-server --data %%S/zorax-server --listen 127.0.0.1:%d $ZORAX_SERVER_OPTIONS\n"
                % (STAGE, PORT)
                # LeakSanitizer's check at exit traces the process, which the
                # unit's filter forbids (the checks turn it off themselves).
                + ("Environment=ASAN_OPTIONS=detect_leaks=0\n" if sanitized else ""))
        # The probe: the same unit file, its command the probe's, its own
        # state folder, run once.
        install("zorax-unit-probe.service",
                "[Service]\nType=oneshot\nRestart=no\nExecStart=\n"
                "ExecStart=/usr/bin/python3 %s/unit_probe.py %d %s 9\n"
                "StateDirectory=\nStateDirectory=zorax-unit-probe\n"
                "StandardOutput=truncate:%s/probe.json\n" % (STAGE, PORT, OTHER_ADDRESS, STAGE))
        r = sd("systemctl", "daemon-reload")
        check(r.returncode == 0, "systemd loads the unit " + r.stderr.strip())

        r = sd("systemd-analyze", "verify", "/run/systemd/system/zorax-server.service",
               env=dict(os.environ, MANPATH=STAGE + "/man"))
        check(r.returncode == 0 and r.stderr.strip() == "",
              "systemd-analyze verify finds nothing in the unit %s" % r.stderr.strip())

        # -- Started, on loopback.
        begun = time.monotonic()
        r = sd("systemctl", "start", "zorax-server")
        check(r.returncode == 0, "systemctl start zorax-server " + r.stderr.strip())
        answer = None
        while time.monotonic() - begun < 15 and answer is None:
            try:
                answer = systemd.in_network(request, "127.0.0.1", PORT, "GET", "/healthz")
            except OSError:
                time.sleep(0.1)
        journal = lambda: sd("journalctl", "-u", "zorax-server", "--no-pager", "-o", "cat").stdout

        def told():
            """The server's log, less the requests, for a failure's report."""
            lines = [line for line in journal().splitlines() if not re.match(r"\S+ (GET|POST) /", line)]
            return "\n".join(lines[-12:])
        check(answer is not None and answer[0] == 200,
              "the server answers on 127.0.0.1:%d (%s)%s"
              % (PORT, answer and answer[0], "" if answer else "\n" + told()))
        noted = re.findall(r"^note: .*", journal(), re.M)
        check(not noted, "the checks' sandbox stands whole under the unit (no note in the log)%s"
              % (" %s" % noted if noted else ""))

        # -- A real run, checked under the unit's filter and namespaces.
        status, data = systemd.in_network(request, "127.0.0.1", PORT, "POST", "/api/runs?name=UNIT", run)
        check(status == 202, "a run is queued (%d%s)" % (status, "" if status == 202 else " " + repr(data[:200])))
        run_id = json.loads(data)["id"] if status == 202 else ""
        verdict = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            status, data = systemd.in_network(request, "127.0.0.1", PORT, "GET", "/api/runs/" + run_id)
            verdict = json.loads(data) if status == 200 else None
            if verdict is not None and verdict["state"] != "queued":
                break
            time.sleep(0.1)
        verified = verdict is not None and verdict["state"] == "verified"
        check(verified and verdict["games_verified"] == 2,
              "the run is checked and \"verified\" (%s)" % ("%d games" % verdict["games_verified"] if verified
                                                             else "%s\n%s" % (verdict, told())))
        # The ready tables follow the verdict a moment after the run's state.
        deadline = time.monotonic() + 10
        while True:
            status, data = systemd.in_network(request, "127.0.0.1", PORT, "GET", "/api/tables/standard")
            table = json.loads(data) if status == 200 else []
            if table or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        check(status == 200 and len(table) == 1 and table[0]["run"] == run_id
              and table[0]["score"] == int(re.search(r"score (\d+)", games[0]).group(1)),
              "the Standard table holds the run's game (%s)" % [(e["name"], e["score"]) for e in table])
        status, data = systemd.in_network(request, "127.0.0.1", PORT, "GET", "/api/tables/target-practice")
        check(status == 200 and len(json.loads(data)) == 1, "the Target Practice table holds the other")

        # -- The server's own process, from outside.
        main_pid = sd("systemctl", "show", "-p", "MainPID", "--value", "zorax-server").stdout.strip()
        fields = status_fields(systemd.path("/proc/%s/status" % main_pid))
        uid = int(fields["Uid"].split()[0])
        check(uid in DYNAMIC_UIDS and fields["Uid"].split() == [str(uid)] * 4,
              "the server runs as a dynamic user, not root (uid %s)" % " ".join(fields["Uid"].split()))
        check(fields["NoNewPrivs"] == "1" and fields["Seccomp"] == "2" and int(fields["CapBnd"], 16) == 0
              and int(fields["CapEff"], 16) == 0,
              "the server has no capabilities, NoNewPrivs and a system-call filter")
        state = os.lstat(systemd.path("/var/lib/private/zorax-server"))
        outer = os.lstat(systemd.path("/var/lib/private"))
        database = os.lstat(systemd.path("/var/lib/private/zorax-server/zorax.db"))
        check(stat.S_IMODE(state.st_mode) == 0o750 and state.st_uid == uid and stat.S_IMODE(outer.st_mode) == 0o700
              and outer.st_uid == 0 and stat.S_IMODE(database.st_mode) == 0o600 and database.st_uid == uid,
              "its state folder is its own, mode 0750 inside root's 0700 (database 0600)")
        check(os.readlink(systemd.path("/var/lib/zorax-server")) == "private/zorax-server",
              "/var/lib/zorax-server is the link a dynamic user gets")

        # -- The restrictions, tried from inside a service of the same unit.
        other = systemd.in_network(listen, "0.0.0.0", 9)
        try:
            systemd.run("ip", "address", "add", OTHER_ADDRESS + "/32", "dev", "lo")
            check(systemd.in_network(connects, OTHER_ADDRESS, 9),
                  "outside the unit %s (on this namespace's loopback) is reachable" % OTHER_ADDRESS)
            r = sd("systemctl", "start", "zorax-unit-probe", timeout=60)
            check(r.returncode == 0, "the probe ran under the unit " + r.stderr.strip())
            with open(systemd.path(STAGE + "/probe.json")) as f:
                probe = json.loads(f.read() or "{}")
        finally:
            other.close()
        print("inside the unit: " + json.dumps(probe, indent=1))
        check(probe.get("uid") in DYNAMIC_UIDS and probe.get("uid") != uid,
              "the probe is a dynamic user of its own (uid %s)" % probe.get("uid"))
        refused = lambda key: probe.get(key, "ok") != "ok"
        allowed = lambda key: probe.get(key) == "ok"
        for key in ("write /usr", "write /etc", "list /root", "see the machine's /tmp", "see /dev/kmsg",
                    "see process 1", "see /proc/sys", "chown its own file (@privileged)",
                    "lower its priority (@resources)", "map memory writable and executable",
                    "unshare user+pid namespaces", "unshare user+cgroup namespaces", "netlink socket"):
            check(refused(key), "refused inside the unit: %s (%s)" % (key, probe.get(key)))
        for key in ("write its state folder", "see /dev/null", "unshare user+net namespaces",
                    "connect to the server on loopback", "bind its own port"):
            check(allowed(key), "allowed inside the unit: %s (%s)" % (key, probe.get(key)))
        # IPAddressDeny= is a BPF program on the service's cgroup-v2 group:
        # systemd warns where the kernel or the hierarchy cannot have one.
        unsupported = re.search(r"^.*does not support BPF/cgroup firewalling.*$",
                                sd("journalctl", "-b", "--no-pager", "-o", "cat").stdout, re.M)
        if refused("connect to another address"):
            check(True, "IPAddressDeny=any holds: %s refused (%s)"
                  % (OTHER_ADDRESS, probe["connect to another address"]))
        elif unsupported or not cgroup_roots(v2_only=True):
            print("NOT ENFORCED HERE: IPAddressDeny=/IPAddressAllow= (%s)"
                  % (unsupported.group(0) if unsupported else "no cgroup v2 hierarchy for its BPF program"))
        else:
            check(False, "IPAddressDeny=any holds: %s was reached from inside the unit" % OTHER_ADDRESS)
        # SocketBindDeny= needs systemd's BPF LSM programs (BPF_FRAMEWORK).
        if refused("bind another port"):
            check(True, "SocketBindDeny=any holds: port %d refused (%s)" % (PORT + 1, probe["bind another port"]))
        elif "-BPF_FRAMEWORK" in features:
            print("NOT ENFORCED HERE: SocketBindAllow=/SocketBindDeny= (this systemd is built without "
                  "BPF_FRAMEWORK: binding port %d inside the unit succeeded)" % (PORT + 1))
        else:
            check(False, "SocketBindDeny=any holds: port %d was bound inside the unit" % (PORT + 1))

        r = sd("systemd-analyze", "security", "zorax-server", "--no-pager")
        exposure = re.search(r"Overall exposure level for zorax-server.service: ([\d.]+) (\w+)", r.stdout)
        check(exposure is not None and exposure.group(2) in ("SAFE", "OK"),
              "systemd-analyze security: exposure %s"
              % (" ".join(exposure.group(1, 2)) if exposure else r.stdout[-300:]))

        # -- SIGTERM during a check: stopped within TimeoutStopSec, cleanly.
        status, data = systemd.in_network(request, "127.0.0.1", PORT, "POST", "/api/runs", slow)
        slow_id = json.loads(data)["id"] if status == 202 else "none"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and "verify %s started" % slow_id not in journal():
            time.sleep(0.05)
        check("verify %s started" % slow_id in journal(), "a slow run's check is under way")
        with open(UNIT_FILE) as f:
            timeout_stop = int(re.search(r"^TimeoutStopSec=(\d+)$", f.read(), re.M).group(1))
        begun = time.monotonic()
        r = sd("systemctl", "stop", "zorax-server", timeout=30)
        took = time.monotonic() - begun
        result = sd("systemctl", "show", "-p", "Result", "-p", "ExecMainStatus", "-p", "ActiveState",
                    "zorax-server").stdout.split()
        clean = ["ActiveState=inactive", "ExecMainStatus=0", "Result=success"]
        check(r.returncode == 0 and took < timeout_stop and sorted(result) == clean,
              "systemctl stop: the server exits on SIGTERM in %.1f s (%s)" % (took, " ".join(result)))
        check(re.search(r"SIGTERM: stopping\n(.*\n)*zorax-server stopped", journal()) is not None
              and re.search(r"^verify %s (released|verified)" % slow_id, journal(), re.M) is not None,
              "the server says it stopped on SIGTERM, its check finished or given back")
    finally:
        try:
            pid_ns = os.stat("/proc/%d/ns/pid" % systemd.pid).st_ino
        except (OSError, TypeError):
            pid_ns = None
        check(systemd.stop(), "systemd powers off within 15 s")
        left = systemd.leftovers()
        stray = []
        for p in os.listdir("/proc"):
            try:
                if p.isdigit() and os.stat("/proc/%s/ns/pid" % p).st_ino == pid_ns:
                    stray.append(p)
            except OSError:
                pass
        with open("/proc/self/mountinfo") as f:
            mounts = [line for line in f if "zorax-unit-test" in line]
        check(not left and not stray and not mounts,
              "no process, control group or mount is left (%s %s %s)" % (left, stray, mounts))
        shutil.rmtree(root, ignore_errors=True)
    print("the whole test took %.1f s" % (time.monotonic() - started))
    report()


main()
