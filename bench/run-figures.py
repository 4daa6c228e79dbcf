#!/usr/bin/env python3
"""Every speed figure of the panel, for two builds side by side in one run.

Usage: bench/run-figures.py BEFORE_BUILD AFTER_BUILD [--reps N] [--pairs N] [--only NAME,...]
                            [--versions-together auto|before,after] [--fixed-pauses auto|before,after]

Each build folder holds bench/runner_bench*, src/runnerctl and tools/posix/bin (configured with
-DRUNNER_BUILD_BENCH=ON). Every figure is taken N times (5 unless told) for each build, the two builds
taking turns (which goes first alternates), every measurement in fresh processes (the overhead, a
small difference of two noisy walls, is taken over --pairs pairs, 30 unless told); each is printed as
min / median / max with the load average at the start and the end. Figures:

  ratio-paired   ExecuteCommands on 64 MiB ÷ a raw pipe read, both in one process (runner_bench's ratio)
  ratio-fresh    the same ratio with each side in a fresh process of its own
  memory         peak growth / output of one 64 MiB ExecuteCommands at 20, 40 and 100-byte lines
  overhead       runnerctl version: (its wall time − a plain script running the same children) ÷ the script,
                 which asks for the versions at the same time where the build does (--versions-together;
                 unless told, the builds whose source runs them together)
  start / stop   runnerctl start from stopped, and stop: wall − the fixed pauses − the servers' own start /
                 stop; and their own share: wall − a plain script running the same children, which pauses
                 where the build pauses (--fixed-pauses: the builds with a fixed 3000 ms pause after each
                 net start; unless told, those whose source still has it) or else waits for the server's
                 answer as the panel does
  starts         a start's wall − the servers' own share, pauses and waits included, from stopped
                 (installed), from not installed, with Apache still running (the start restarts it:
                 wall − its own stop − both servers' own start),
                 and the panel's start button to the running state from stopped (runner_bench_panel)
  repaint        the longest gap without a repaint during the panel's waits (runner_bench_repaint)

The servers' own start ends when the server answers as a client needs it: Apache accepts a connection,
MariaDB has sent its greeting (its port opens before it has finished starting). The servers are started
directly with the environment a service starts with (a fixed PATH and LANG, nothing of the caller's).
A plain script waits for that answer in the shell itself (bash's /dev/tcp), starting no program for it.

The start and stop figures lay out a runtime for each build, with the layout script and runtime files
of the source tree it was built from, in a temporary folder with its own service registry and free
ports below 32768 on 127.0.0.1; everything is stopped and removed at the end.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB64 = 64 << 20
START_PAUSE = 3.0  # seconds a build with fixed pauses pauses after each service's start
# The environment a service starts with (as the stand-in service manager gives it): nothing of the
# caller's, whose TMPDIR the database server's own account may not be allowed to write.
SERVICE_ENV = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}
# A plain script's wait for a server after its start, in bash itself so that the wait starts no program
# of its own: the port accepts, and with a second argument the server's first byte arrives (MariaDB
# greets its clients only once it has finished starting); 3 s at the most. Between tries it pauses
# 10 ms on a read of descriptor 4, a FIFO nobody writes.
ANSWER_WAITER = r"""answer_wait() {
  local deadline=$(( ${EPOCHREALTIME//[!0-9]/} + 3000000 ))
  while (( ${EPOCHREALTIME//[!0-9]/} < deadline )); do
    if { exec 3<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null; then
      if [ -z "$2" ] || IFS= read -r -N 1 -t 1 -u 3 _; then
        exec 3<&-
        return 0
      fi
      exec 3<&-
    fi
    read -r -t 0.01 -u 4 _
  done
}"""


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(cmd, env=None, cwd=None, check=True, stdin=subprocess.DEVNULL):
    started = time.monotonic()
    p = subprocess.run(cmd, env=env, cwd=cwd, stdin=stdin, capture_output=True, text=True)
    wall = time.monotonic() - started
    if check and p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {' '.join(cmd)}\n{p.stdout}\n{p.stderr}")
    return p, wall


def summary(values, unit=""):
    return f"{min(values):.3f} / {statistics.median(values):.3f} / {max(values):.3f}{unit}"


def turns(reps, sides):
    """Every repetition of both sides, the side that goes first alternating."""
    for rep in range(reps):
        for side in (sides if rep % 2 == 0 else list(reversed(sides))):
            yield rep, side


def bench_json(build, name):
    p, _ = run([f"{build}/bench/runner_bench", f"--benchmark_filter=^{name}(/|$)", "--benchmark_min_time=0.001",
                "--benchmark_format=json"])
    return json.loads(p.stdout)["benchmarks"][0]


def ratio_paired(build):
    p, _ = run([f"{build}/bench/runner_bench", "--benchmark_filter=BM_ExecuteCommandsVsRawRead",
                "--benchmark_format=json"])
    return json.loads(p.stdout)["benchmarks"][0]["ratio"]


def ratio_fresh(build, rep):
    names = ["BM_RawPipeRead64MiB", "BM_ExecuteCommands64MiB"]
    times = {}
    for name in (names if rep % 2 == 0 else reversed(names)):
        times[name] = bench_json(build, name)["real_time"]
    return times["BM_RawPipeRead64MiB"] / times["BM_ExecuteCommands64MiB"]


def memory(build, length):
    p, _ = run([f"{build}/bench/runner_bench_memory", str(length)])
    return float(re.search(r"peak growth / output: ([0-9.]+)", p.stdout).group(1))


def repaint(build):
    p, _ = run([f"{build}/bench/runner_bench_repaint", "3"])
    return float(re.search(r"longest gap without a repaint: ([0-9.]+)", p.stdout).group(1))


def source_tree(build):
    """The source tree a build folder was configured from."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M)
    return found.group(1) if found else REPO


def answers(port, greeting):
    """Whether a server answers at 127.0.0.1:port now: it accepts, and with greeting its first bytes
    come within a second."""
    with socket.socket() as s:
        s.settimeout(1)
        try:
            s.connect(("127.0.0.1", port))
            return not greeting or bool(s.recv(1))
        except OSError:
            return False


def source_says(build, word):
    """Whether any C++ source of the build's core (src/core, wherever its files have moved) names word."""
    core = os.path.join(source_tree(build), "src", "core")
    if not os.path.isdir(core):
        sys.exit(f"{build}: its source tree has no {core}")
    for folder, _, files in os.walk(core):
        for name in files:
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    if word in f.read():
                        return True
    return False


def has_fixed_pauses(build):
    """Whether the build's start sequence still pauses a fixed time after each service's start."""
    return source_says(build, "kServiceSettleMs")


def asks_versions_together(build):
    """Whether the build asks for the servers' versions at the same time."""
    return source_says(build, "ExecuteCommandsTogether")


def free_port(taken):
    for port in range(20000, 32768):
        if port in taken:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        taken.add(port)
        return port
    sys.exit("no free port below 32768")


class Runtime:
    """A laid-out runtime of one build with its own service registry."""

    def __init__(self, name, build, folder, taken):
        self.name = name
        self.root = os.path.join(folder, name)
        self.registry = os.path.join(folder, name + "_services")
        os.makedirs(self.registry)
        self.apache_port = free_port(taken)
        self.mysql_port = free_port(taken)
        # Each build's own source tree lays it out: the runtime's wrappers are part of what is compared.
        run([f"{source_tree(build)}/scripts/layout-runtime.sh", self.root, "--build", build, "--apache-port", str(self.apache_port),
             "--mysql-port", str(self.mysql_port)])
        self.env = dict(os.environ, RUNNER_SERVICES_DIR=self.registry)
        self.ctl("version")  # the first run also writes the runtime's files
        self.children = self.capture_children("version")
        self.services = [c.split()[-1] for c in self.children if c.startswith("sc query ")][:2]

    def ctl(self, *args, check=True):
        return run([os.path.join(self.root, "runnerctl"), *args], env=self.env, check=check)

    def set_debug_mode(self, mode):
        path = os.path.join(self.root, "runner", "config.ini")
        with open(path, encoding="latin-1") as f:
            text = f.read()
        with open(path, "w", encoding="latin-1") as f:
            f.write(re.sub(r"(?m)^mode=\d+", f"mode={mode}", text, count=1))

    def capture_children(self, *args):
        """The command lines `runnerctl ARGS` runs, from its diagnostic log."""
        self.set_debug_mode(1)
        try:
            p, _ = self.ctl(*args)
        finally:
            self.set_debug_mode(0)
        return re.findall(r"> Excute Commands: (.*?) \(wait\? (?:true|false)\)", p.stderr)

    def children_script(self, name, children, together, paused=True):
        """A plain shell script that runs the same children in the runtime's folder, one after the
        other, after each service start with the fixed pause (paused) or a wait for the server's answer
        as the panel's; with together, the version queries run at the same time, as the panel runs them.
        Password checks get no password on their input. A script that waits is a bash script (its wait
        is bash's own), any other a plain sh one."""
        waits = not paused and any(c.startswith("net start ") for c in children)
        lines = ["#!/bin/bash" if waits else "#!/bin/sh", f"cd {shlex.quote(self.root)}",
                 f"PATH={shlex.quote(self.root)}/runner/bin:$PATH", "export PATH"]
        if waits:
            fifo = os.path.join(os.path.dirname(self.root), f"{self.name}_pause")
            if not os.path.exists(fifo):
                os.mkfifo(fifo)
            lines += [ANSWER_WAITER, f"exec 4<>{shlex.quote(fifo)}"]
        version = re.compile(r"(--version| -v)$")
        for command in children:
            words = " ".join(shlex.quote(w) for w in shlex.split(command))
            if together and version.search(command):
                lines.append(f"{words} >/dev/null 2>&1 </dev/null &")
                continue
            if lines[-1].endswith("&"):
                lines.append("wait")
            lines.append(f"{words} >/dev/null 2>&1 </dev/null")
            if command.startswith("net start ") and paused:
                lines.append(f"sleep {START_PAUSE}")
            elif command.startswith("net start "):
                service = command.split()[-1]
                port = self.apache_port if service == self.services[0] else f"{self.mysql_port} greeting"
                lines.append(f"answer_wait {port}")
        lines.append("wait")
        path = os.path.join(os.path.dirname(self.root), f"{self.name}_{name}.sh")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(path, 0o755)
        return path

    def server_commands(self):
        commands = []
        for service in self.services:
            p, _ = run([os.path.join(self.root, "runner", "bin", "sc"), "qc", service], env=self.env)
            binary = re.search(r"BINARY_PATH_NAME\s*:\s*(.*)", p.stdout).group(1).strip()
            commands.append(shlex.split(binary))
        return list(zip(commands, [self.apache_port, self.mysql_port]))

    def own_start_stop(self):
        """Each server started directly (as net start starts it) until it answers (Apache: accepts a
        connection; MariaDB: has sent its greeting), then ended with SIGTERM until its processes are
        gone: the servers' own share, in seconds."""
        start = stop = 0.0
        self.own_stops = []
        log = open(os.path.join(os.path.dirname(self.root), self.name + "_direct.log"), "ab")
        for (args, port), greeting in zip(self.server_commands(), (False, True)):
            began = time.monotonic()
            proc = subprocess.Popen(args, cwd="/", stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True, env=SERVICE_ENV)
            while not answers(port, greeting):
                if proc.poll() is not None:
                    sys.exit(f"{args[0]} ended at once; see {log.name}")
                time.sleep(0.001)
            start += time.monotonic() - began
            began = time.monotonic()
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                sys.exit(f"{args[0]} did not end within 60 s of SIGTERM; killed (see {log.name})")
            while True:  # workers of the group may outlive the leader for a moment
                try:
                    os.killpg(proc.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.001)
            stop += time.monotonic() - began
            self.own_stops.append(time.monotonic() - began)
        log.close()
        return start, stop

    def panel_start(self, build):
        """The panel's start button to the running state, in seconds (runner_bench_panel)."""
        env = dict(self.env, QT_QPA_PLATFORM="offscreen")
        p, _ = run([f"{build}/bench/runner_bench_panel", self.root], env=env)
        return float(re.search(r"start button to running: ([0-9.]+) ms", p.stdout).group(1)) / 1000

    def remove(self):
        self.ctl("--yes", "uninstall", check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--reps", type=int, default=5)
    # The start-up overhead is a small difference of two noisy walls: it is taken over more pairs.
    parser.add_argument("--pairs", type=int, default=30)
    # The builds that ask for the three versions at the same time: their plain script does too.
    parser.add_argument("--versions-together", default="auto")
    # The builds that pause a fixed time after each service's start (the rest wait for the outcome).
    parser.add_argument("--fixed-pauses", default="auto")
    parser.add_argument("--only", default="ratio-paired,ratio-fresh,memory,overhead,start,starts,repaint")
    a = parser.parse_args()
    only = set(a.only.split(","))
    sides = [("before", os.path.abspath(a.before)), ("after", os.path.abspath(a.after))]
    print(f"load average at the start: {load()}; {a.reps} repetitions; min / median / max", flush=True)
    results = {}

    def add(figure, side, value):
        results.setdefault(figure, {}).setdefault(side, []).append(value)
        print(f"  {figure} [{side}]: {value:.3f}", flush=True)

    if "ratio-paired" in only:
        for _, (side, build) in turns(a.reps, sides):
            add("ExecuteCommands ÷ raw read, paired in one process", side, ratio_paired(build))
    if "ratio-fresh" in only:
        for rep, (side, build) in turns(a.reps, sides):
            add("ExecuteCommands ÷ raw read, fresh processes", side, ratio_fresh(build, rep))
    if "memory" in only:
        for length in (100, 40, 20):
            for _, (side, build) in turns(a.reps, sides):
                add(f"peak memory ÷ output, {length}-byte lines", side, memory(build, length))
    if "repaint" in only:
        for _, (side, build) in turns(a.reps, sides):
            if os.path.exists(f"{build}/bench/runner_bench_repaint"):
                add("longest gap without a repaint (ms)", side, repaint(build))
    if a.fixed_pauses == "auto":
        paused = {side for side, build in sides if has_fixed_pauses(build)}
    else:
        paused = set(a.fixed_pauses.split(","))
    print(f"fixed pauses after each service's start: {', '.join(sorted(paused)) or 'none'}", flush=True)
    if a.versions_together == "auto":
        together = {side for side, build in sides if asks_versions_together(build)}
    else:
        together = set(a.versions_together.split(","))
    print(f"versions asked for at the same time: {', '.join(sorted(together)) or 'none'}", flush=True)
    if only & {"overhead", "start", "starts"}:
        folder = tempfile.mkdtemp(prefix="runner_figures_")
        os.chmod(folder, 0o755)  # the database server may run as its own user, who must reach its files
        runtimes = {}
        taken = set()
        try:
            for side, build in sides:
                runtimes[side] = Runtime(side, build, folder, taken)
            if "overhead" in only:
                scripts = {side: rt.children_script("version", rt.children, side in together)
                           for side, rt in runtimes.items()}
                for side, rt in runtimes.items():
                    print(f"{side}: runnerctl version runs {len(rt.children)} children")
                for _, (side, _) in turns(a.pairs, sides):
                    rt = runtimes[side]
                    _, ctl = rt.ctl("version")
                    _, plain = run([scripts[side]], env=rt.env)
                    add("runnerctl version: own time ÷ children's time (%)", side, 100 * (ctl - plain) / plain)
            if "start" in only:
                # Installed, then stopped: every round starts from stopped. The children of a start and
                # of a stop, replayed by a plain script, give the sequence's own share.
                replay = {}
                for side, rt in runtimes.items():
                    rt.ctl("--no", "start")
                    rt.ctl("stop")
                    starting = rt.capture_children("--no", "start")
                    stopping = rt.capture_children("stop")
                    replay[side] = (rt.children_script("start", starting, side in together, side in paused),
                                    rt.children_script("stop", stopping, side in together, side in paused))
                # The fixed pauses: 3000 ms after each service's net start; none in a stop.
                pauses = {side: (2 * START_PAUSE if side in paused else 0.0, 0.0) for side, _ in sides}
                for _, (side, _) in turns(a.reps, sides):
                    rt = runtimes[side]
                    own_start, own_stop = rt.own_start_stop()
                    _, plain_start = run([replay[side][0]], env=rt.env)
                    _, plain_stop = run([replay[side][1]], env=rt.env)
                    _, start = rt.ctl("--no", "start")
                    _, stop = rt.ctl("stop")
                    # What any program running the same children would show: the floor under the figure below.
                    add("plain script, same children: wall − pauses − servers' own start (ms)", side,
                        1000 * (plain_start - pauses[side][0] - own_start))
                    add("runnerctl start: own share, wall − the same children and pauses (ms)", side,
                        1000 * (start - plain_start))
                    add("runnerctl stop: own share, wall − the same children (ms)", side, 1000 * (stop - plain_stop))
                    add("runnerctl start: wall − pauses − servers' own start (ms)", side,
                        1000 * (start - pauses[side][0] - own_start))
                    add("runnerctl stop: wall − pauses − servers' own stop (ms)", side,
                        1000 * (stop - pauses[side][1] - own_stop))
                    add("servers' own start (ms)", side, 1000 * own_start)
                    add("servers' own stop (ms)", side, 1000 * own_stop)
            if "starts" in only:
                # Each round: the servers' own start and stop, then from stopped (installed), with
                # Apache running, from not installed, and the panel's button from stopped.
                for side, rt in runtimes.items():
                    rt.ctl("--no", "start")
                    rt.ctl("stop")
                for _, (side, build) in turns(a.reps, sides):
                    rt = runtimes[side]
                    own_start, own_stop = rt.own_start_stop()
                    _, stopped = rt.ctl("--no", "start")
                    # Half running (MySQL stopped behind the panel's back): the start restarts Apache,
                    # so that it runs with the configuration just written, and starts MySQL.
                    run([os.path.join(rt.root, "runner", "bin", "net"), "stop", rt.services[1]], env=rt.env)
                    _, running = rt.ctl("--no", "start")
                    rt.ctl("--yes", "uninstall")
                    _, missing = rt.ctl("--no", "start")
                    rt.ctl("stop")
                    panel = rt.panel_start(build) if os.path.exists(f"{build}/bench/runner_bench_panel") else None
                    rt.ctl("stop")
                    add("start from stopped: wall − servers' own start (ms)", side, 1000 * (stopped - own_start))
                    add("start from not installed: wall − servers' own start (ms)", side,
                        1000 * (missing - own_start))
                    add("start with Apache running: wall − its own stop − servers' own start (ms)", side,
                        1000 * (running - rt.own_stops[0] - own_start))
                    if panel is not None:
                        add("panel start button to running: − servers' own start (ms)", side,
                            1000 * (panel - own_start))
                    add("servers' own start, to their answer (ms)", side, 1000 * own_start)
        finally:
            for rt in runtimes.values():
                rt.remove()
            shutil.rmtree(folder, ignore_errors=True)

    print(f"load average at the end: {load()}\n")
    width = max(len(f) for f in results) if results else 0
    print(f"{'figure':{width}}  {'before':>26}  {'after':>26}")
    for figure, by_side in results.items():
        cells = [summary(by_side[s]) if s in by_side else "n/a" for s, _ in sides]
        print(f"{figure:{width}}  {cells[0]:>26}  {cells[1]:>26}")


if __name__ == "__main__":
    main()
