#!/usr/bin/env python3
"""The depot mode through vxskillserver against git on the same tree in
the same run, for trees of several sizes: the submit of a new tree (after
its add) against `git add -A && git commit`, and a sync of it into an empty
workspace against `git clone --no-local`. Prints the times, the ratios,
the time per file (which should not grow with the tree) and the peak
memory (VmHWM) of the server's connection process. The goals, at 2,000
files: submit within 5x git, sync within 1.0x git.

usage: depot_bench.py VXSKILLSERVER VXTESTD [SIZES]
       (default 1000,2000,5000,10000,20000 files of 4 KB)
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


def make_tree(src, files):
    for i in range(files):
        folder = os.path.join(src, "lib", "cell%03d" % (i // PER_FOLDER))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "view%05d.txt" % i), "w") as f:
            line = "cell %05d line of a small design file\n" % i
            f.write((line * (FILE_SIZE // len(line) + 1))[:FILE_SIZE])


def git(*args, cwd=None):
    env = dict(os.environ, GIT_AUTHOR_NAME="bench", GIT_AUTHOR_EMAIL="bench@localhost",
               GIT_COMMITTER_NAME="bench", GIT_COMMITTER_EMAIL="bench@localhost", GIT_CONFIG_NOSYSTEM="1",
               HOME=cwd or os.getcwd())
    subprocess.run(["git"] + list(args), cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)


def start_server(testd, root, top):
    port_file = os.path.join(top, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    server = subprocess.Popen([testd, "-r", root, "-p", "0", "-f", port_file, "-q"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    for _ in range(500):
        if os.path.exists(port_file):
            break
        time.sleep(0.01)
    return server, int(open(port_file).read())


def one_size(skill, testd, top, files):
    """The git reference and the depot on a fresh tree of `files` files."""
    src, gsrc = os.path.join(top, "src%d" % files), os.path.join(top, "git%d" % files)
    make_tree(src, files)
    shutil.copytree(src, gsrc)
    git("init", "-q", cwd=gsrc)
    t_commit = timed(lambda: (git("add", "-A", cwd=gsrc), git("commit", "-q", "-m", "tree", cwd=gsrc)))
    t_clone = timed(lambda: git("clone", "-q", "--no-local", gsrc, os.path.join(top, "clone%d" % files), cwd=top))

    server, port = start_server(testd, os.path.join(top, "depot%d" % files), top)
    peaks = Peaks(server.pid)
    peaks.start()
    t_add = timed(lambda: session(skill, port, src, "setup", ["add lib/..."], peaks))
    peaks.server = peaks.client = 0
    t_submit = timed(lambda: session(skill, port, src, "setup", ["submit -d tree"], peaks))
    submit_peak = peaks.server
    ws = os.path.join(top, "ws%d" % files)
    os.makedirs(ws)
    peaks.server = peaks.client = 0
    t_sync = timed(lambda: session(skill, port, ws, "bench", ["sync"], peaks))
    sync_peak = peaks.server
    peaks.stop.set()
    server.terminate()
    server.wait()
    print("%6d  %8.2f %8.2f %8.2f %6.1f   %8.2f %8.2f %6.2f   %6.2f %6.2f   %7d %7d" %
          (files, t_add, t_submit, t_commit, t_submit / t_commit, t_sync, t_clone, t_sync / t_clone,
           1000 * t_submit / files, 1000 * t_sync / files, submit_peak, sync_peak))
    sys.stdout.flush()
    for d in (src, gsrc, os.path.join(top, "clone%d" % files), ws, os.path.join(top, "depot%d" % files)):
        shutil.rmtree(d, ignore_errors=True)
    return t_submit / t_commit, t_sync / t_clone


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    skill, testd = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    sizes = [int(n) for n in (argv[3] if len(argv) > 3 else "1000,2000,5000,10000,20000").split(",")]
    top = tempfile.mkdtemp(prefix="vxdepotbench.")
    try:
        print("files of %d bytes; times in s; ratios to git on the same tree in the same run" % FILE_SIZE)
        print(" files       add   submit  git a+c  ratio       sync    clone  ratio  ms/sub ms/syn  "
              "peak KB: submit    sync")
        ratios = {n: one_size(skill, testd, top, n) for n in sizes}
        if 2000 in ratios:
            sub, syn = ratios[2000]
            print("goals at 2,000 files: submit %.1fx git add -A && git commit (goal 5x), "
                  "sync %.2fx git clone --no-local (goal 1.0x)" % (sub, syn))
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
