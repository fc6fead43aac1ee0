#!/usr/bin/python3
"""Drives vxskillserver the way the design framework's extension language does.

The server is started as a child with pipes on its standard input and
output. For every command one line goes out; the answer is read up to the
done marker, which comes without a line end:

    vxskillservercmddone      the command reported no error
    vxskillservercmddoneerr   the command reported at least one error

A line whose -o/-a, -i or -x file cannot be opened gets one message line
and no marker; the driver recognises those three messages instead.

A question of a resolve (or the pause after an error) takes one line, but
a yes/no question takes only an answer beginning with y or n and asks
again after any other, as the resolve prompt does after "?", a diff or an
answer it does not know. The driver counts the questions that arrive: when
the server asks more than the answers sent, it waits for a line the driver
does not have, so the driver stops and says so instead of waiting for ever.

Used as a program it reads command lines from its own standard input and
prints, for each, the line sent, what came back and the marker that ended
it (in angle brackets, on a line of its own). An input line beginning
with "= " is the answer to a prompt of the command before it: it is sent
right after that command. Empty lines and lines beginning with "#" are
skipped (an empty line would end the server).

    skilldriver.py [--server PROGRAM] < commands.txt

With --designer NAME=FOLDER (repeatable) it runs one server per designer,
each started in that designer's folder with VXUSER and VXCLIENT set to
NAME, and a line "NAME: COMMAND" goes to that designer's server (shown as
"[NAME] > COMMAND"), so that several people's sessions interleave.

Exit status: 0 when every command ended without error, 1 when some ended
with an error, 2 when the server could not be started, went away or asked
more questions than a line had answers.
"""

import os
import re
import subprocess
import sys

DONE = b"vxskillservercmddone"
DONE_ERR = b"vxskillservercmddoneerr"
OPEN_FAILED = re.compile(
    rb"\A(Error: Failed to open (append|read) pipe .*|Failed to open -x file .* for read)\n\Z", re.S)
# What the server writes, with no line end, when it waits for an answer.
QUESTION = rb"(\(y/n\)\? |\[[a-z]*\]: |Help \(\?\): |Hit return to continue\.\.\.)"
QUESTIONS = re.compile(QUESTION)
WAITING = re.compile(QUESTION + rb"\Z")


class ServerGone(Exception):
    """The server closed its output before the command finished."""


class AnswersRunOut(Exception):
    """The server asks a question that the answers sent do not cover."""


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
            if WAITING.search(got) and len(QUESTIONS.findall(got)) > len(answers):
                raise AnswersRunOut(got)

    def close(self):
        """Ends the server by closing its input (it runs the help request
        first, as for an empty line) and returns its exit status."""
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.stdout.close()
        return self.proc.wait()


def parse_args(argv):
    """(program, {designer: folder}) from the command line, or None."""
    program, designers, args = "vxskillserver", {}, argv[1:]
    while args:
        if len(args) < 2 or args[0] not in ("--server", "--designer"):
            return None
        if args[0] == "--server":
            program = args[1]
        else:
            name, eq, folder = args[1].partition("=")
            if not name or not eq or not folder:
                return None
            designers[name] = folder
        args = args[2:]
    return program, designers


def start(program, designers):
    """The servers by designer name ("" for the single one)."""
    if not designers:
        return {"": SkillServer(program)}
    servers = {}
    for name, folder in designers.items():
        env = dict(os.environ, VXUSER=name, VXCLIENT=name, PWD=os.path.abspath(folder))
        servers[name] = SkillServer(program, env=env, cwd=folder)
    return servers


def main(argv):
    parsed = parse_args(argv)
    if parsed is None:
        sys.stderr.write("usage: skilldriver.py [--server PROGRAM] [--designer NAME=FOLDER]... < commands\n")
        return 2
    program, designers = parsed
    out = sys.stdout.buffer
    try:
        servers = start(program, designers)
    except OSError as e:
        sys.stderr.write("skilldriver: cannot start %s: %s\n" % (program, e.strerror))
        return 2
    shown = {"done": b"<" + DONE + b">", "error": b"<" + DONE_ERR + b">", "not run": b"<no marker: not run>"}
    commands = []
    for line in sys.stdin.read().split("\n"):
        if line.startswith("= ") and commands:
            commands[-1][2].append(line[2:])
        elif line and not line.startswith("#"):
            name, colon, rest = line.partition(": ")
            if designers and colon and name in servers:
                commands.append((name, rest, []))
            elif designers:
                sys.stderr.write("skilldriver: no designer for line: %s\n" % line)
                return 2
            else:
                commands.append(("", line, []))
    failed = False

    def show(name, line, answers, output, marker):
        out.write((("[%s] " % name) if name else "").encode() + b"> " + line.encode() + b"\n")
        for a in answers:
            out.write(b"= " + a.encode() + b"\n")
        out.write(output)
        if output and not output.endswith(b"\n"):
            out.write(b"\n")
        out.write(marker + b"\n")
        out.flush()

    try:
        for name, line, answers in commands:
            output, status = servers[name].run(line, answers)
            show(name, line, answers, output, shown[status])
            failed = failed or status != "done"
    except ServerGone as e:
        out.write(e.args[0] + b"\n")
        sys.stderr.write("skilldriver: the server went away\n")
        return 2
    except AnswersRunOut as e:
        show(name, line, answers, e.args[0], b"<no marker: waiting for an answer>")
        sys.stderr.write("skilldriver: more questions than answers for the line: %s\n" % line)
        for server in servers.values():
            server.close()
        return 2
    for server in servers.values():
        server.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
