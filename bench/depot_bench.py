#!/usr/bin/env python3
"""The depot mode through vxskillserver: a sync of a depot of small files
into an empty workspace, and a submit of edited files, against `cp -r` of
the same tree in the same run. Prints the times, the ratios to cp -r and
the peak memory (VmHWM) of the server's connection process and of the
command server. No goal is set: the figures are for comparison.

usage: depot_bench.py VXSKILLSERVER VXTESTD [FILES [EDITS]]
       (default 10000 files of 4 KB, 1000 of them edited)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

FILE_SIZE = 4096
PER_FOLDER = 100


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


class Peaks(threading.Thread):
    """Samples the peak memory of the server's connection processes and of
    the command servers until stopped."""

    def __init__(self, server_pid):
        super().__init__(daemon=True)
        self.server_pid, self.clients, self.server, self.client = server_pid, [], 0, 0
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            for p in children(self.server_pid):
                self.server = max(self.server, peak_kb(p))
            for p in self.clients:
                self.client = max(self.client, peak_kb(p))
            time.sleep(0.02)


def session(skill, port, ws, user, lines, peaks):
    env = dict(os.environ, VXPORT="127.0.0.1:%d" % port, VXUSER=user, VXCLIENT=user, PWD=ws)
    for name in ("VXCONFIG", "VXPASSWD"):
        env.pop(name, None)
    p = subprocess.Popen([skill], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=ws, env=env)
    peaks.clients.append(p.pid)
    out, _ = p.communicate(("\n".join(lines) + "\n").encode())
    peaks.clients.remove(p.pid)
    if b"vxskillservercmddoneerr" in out:
        sys.exit("depot_bench: a command failed:\n" + out.decode(errors="replace")[-2000:])
    return out


def timed(what):
    start = time.monotonic()
    what()
    return time.monotonic() - start


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    skill, testd = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    files = int(argv[3]) if len(argv) > 3 else 10000
    edits = int(argv[4]) if len(argv) > 4 else 1000
    top = tempfile.mkdtemp(prefix="vxdepotbench.")
    try:
        port_file = os.path.join(top, "port")
        server = subprocess.Popen([testd, "-r", os.path.join(top, "depot"), "-p", "0", "-f", port_file, "-q"],
                                  stdout=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(port_file):
                break
            time.sleep(0.01)
        port = int(open(port_file).read())
        peaks = Peaks(server.pid)
        peaks.start()

        src = os.path.join(top, "src")
        for i in range(files):
            folder = os.path.join(src, "lib", "cell%03d" % (i // PER_FOLDER))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "view%05d.txt" % i), "w") as f:
                line = "cell %05d line of a small design file\n" % i
                f.write((line * (FILE_SIZE // len(line) + 1))[:FILE_SIZE])
        print("depot of %d files of %d bytes, %d edited" % (files, FILE_SIZE, edits))
        t_add = timed(lambda: session(skill, port, src, "setup", ["add lib/...", "submit -d tree"], peaks))
        print("  (setup: add and submit of the tree took %.1f s)" % t_add)

        t_cp = timed(lambda: subprocess.run(["cp", "-r", os.path.join(src, "lib"), os.path.join(top, "copy")],
                                            check=True))
        ws = os.path.join(top, "ws")
        os.makedirs(ws)
        peaks.server = peaks.client = 0
        t_sync = timed(lambda: session(skill, port, ws, "bench", ["sync"], peaks))
        sync_server, sync_client = peaks.server, peaks.client

        names = sorted(os.path.join(d, n) for d, _, ns in os.walk(os.path.join(ws, "lib")) for n in ns)[:edits]
        session(skill, port, ws, "bench", ["edit lib/..."] if edits >= files else
                ["edit " + os.path.relpath(n, ws) for n in names], peaks)
        for n in names:
            with open(n, "a") as f:
                f.write("an edited line\n")
        peaks.server = peaks.client = 0
        t_submit = timed(lambda: session(skill, port, ws, "bench", ["submit -d edits"], peaks))

        print("cp -r of the tree:              %8.2f s" % t_cp)
        print("sync into an empty workspace:   %8.2f s   ratio to cp -r %8.1f" % (t_sync, t_sync / t_cp))
        print("submit of %5d edited files:    %8.2f s   ratio to cp -r %8.1f" % (edits, t_submit, t_submit / t_cp))
        print("peak memory in sync:   server %6d KB, client %6d KB" % (sync_server, sync_client))
        print("peak memory in submit: server %6d KB, client %6d KB" % (peaks.server, peaks.client))
        peaks.stop.set()
        server.terminate()
        server.wait()
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
