#!/usr/bin/python3
"""Drives vxskillserver the way the design framework's extension language does.

The server is started as a child with pipes on its standard input and
output. For every command one line goes out; the answer is read up to the
done marker, which comes without a line end:

    vxskillservercmddone      the command reported no error
    vxskillservercmddoneerr   the command reported at least one error

A line whose -o/-a, -i or -x file cannot be opened gets one message line
and no marker; the driver recognises those three messages instead.

Used as a program it reads command lines from its own standard input and
prints, for each, the line sent, what came back and the marker that ended
it (in angle brackets, on a line of its own). An input line beginning
with "= " is the answer to a prompt of the command before it: it is sent
right after that command. Empty lines and lines beginning with "#" are
skipped (an empty line would end the server).

    skilldriver.py [--server PROGRAM] < commands.txt

Exit status: 0 when every command ended without error, 1 when some ended
with an error, 2 when the server could not be started or went away.
"""

import os
import re
import subprocess
import sys

DONE = b"vxskillservercmddone"
DONE_ERR = b"vxskillservercmddoneerr"
OPEN_FAILED = re.compile(
    rb"\A(Error: Failed to open (append|read) pipe .*|Failed to open -x file .* for read)\n\Z", re.S)


class ServerGone(Exception):
    """The server closed its output before the command finished."""


class SkillServer:
    """One vxskillserver child and its two pipes."""

    def __init__(self, program, env=None, cwd=None):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, cwd=cwd, bufsize=0)

    def run(self, line, answers=()):
        """Sends one command line, and the answers to its prompts after it;
        returns (output bytes, status) where status is "done", "error" or
        "not run" (a redirection file failed to open)."""
        for text in (line,) + tuple(answers):
            if "\n" in text:
                raise ValueError("a command or an answer is one line")
            self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()
        got = b""
        while True:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise ServerGone(got)
            got += chunk
            # The server writes each marker in one piece after all other
            # output, so a marker at the end of what arrived is complete.
            if got.endswith(DONE_ERR):
                return got[:-len(DONE_ERR)], "error"
            if got.endswith(DONE):
                return got[:-len(DONE)], "done"
            if OPEN_FAILED.match(got):
                return got, "not run"

    def close(self):
        """Ends the server by closing its input (it runs the help request
        first, as for an empty line) and returns its exit status."""
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.stdout.close()
        return self.proc.wait()


def main(argv):
    program = "vxskillserver"
    if len(argv) == 3 and argv[1] == "--server":
        program = argv[2]
    elif len(argv) != 1:
        sys.stderr.write("usage: skilldriver.py [--server PROGRAM] < commands\n")
        return 2
    out = sys.stdout.buffer
    try:
        server = SkillServer(program)
    except OSError as e:
        sys.stderr.write("skilldriver: cannot start %s: %s\n" % (program, e.strerror))
        return 2
    shown = {"done": b"<" + DONE + b">", "error": b"<" + DONE_ERR + b">", "not run": b"<no marker: not run>"}
    commands = []
    for line in sys.stdin.read().split("\n"):
        if line.startswith("= ") and commands:
            commands[-1][1].append(line[2:])
        elif line and not line.startswith("#"):
            commands.append((line, []))
    failed = False
    try:
        for line, answers in commands:
            output, status = server.run(line, answers)
            out.write(b"> " + line.encode() + b"\n")
            for a in answers:
                out.write(b"= " + a.encode() + b"\n")
            out.write(output)
            if output and not output.endswith(b"\n"):
                out.write(b"\n")
            out.write(shown[status] + b"\n")
            out.flush()
            failed = failed or status != "done"
    except ServerGone as e:
        out.write(e.args[0] + b"\n")
        sys.stderr.write("skilldriver: the server went away\n")
        return 2
    server.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
