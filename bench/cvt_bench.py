#!/usr/bin/env python3
"""vxcvt against iconv on the same files: UTF-8 to and from code page 1252
and UTF-16. Prints each tool's best time of a few runs and the ratio
vxcvt / iconv (goal: at most 1.0).

usage: cvt_bench.py VXCVT WORKDIR [MEGABYTES]
"""

import os
import random
import subprocess
import sys
import time

RUNS = 3


def make_text(path, megabytes):
    # Words of ASCII with the accented letters, quotes, dashes and the euro
    # sign that code page 1252 holds, in lines of varying length.
    rng = random.Random(1252)
    letters = "abcdefghijklmnopqrstuvwxyz" * 6 + "ABCDEFGHIJ" + "éèàçöüñßÉÀ€‘’“”–—…œŠž™"
    words = ["".join(rng.choice(letters) for _ in range(rng.randint(1, 12))) for _ in range(5000)]
    lines = []
    for _ in range(4000):
        lines.append(" ".join(rng.choice(words) for _ in range(rng.randint(3, 15))))
    write_chunks(path, ("\n".join(lines) + "\n").encode("utf-8"), megabytes)


def write_chunks(path, chunk, megabytes):
    # Whole chunks, so the file never ends inside a character.
    with open(path, "wb") as f:
        for _ in range(-(-megabytes * 1024 * 1024 // len(chunk))):
            f.write(chunk)


def best_time(argv, src):
    best = None
    for _ in range(RUNS):
        with open(src, "rb") as fin, open(os.devnull, "wb") as fout:
            start = time.perf_counter()
            subprocess.run(argv, stdin=fin, stdout=fout, check=True)
            took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def same_output(a, b, src, workdir):
    outs = []
    for i, argv in enumerate((a, b)):
        out = os.path.join(workdir, "check%d" % i)
        with open(src, "rb") as fin, open(out, "wb") as fout:
            subprocess.run(argv, stdin=fin, stdout=fout, check=True)
        outs.append(out)
    with open(outs[0], "rb") as x, open(outs[1], "rb") as y:
        while True:
            bx, by = x.read(1 << 20), y.read(1 << 20)
            if bx != by:
                return False
            if not bx:
                return True


def compare(vxcvt, workdir, files, iconv_names, pairs, title):
    """Checks that vxcvt and iconv agree on each (source, target) pair of set
    names, then times both; files maps a set name to its input file and
    iconv_names to iconv's name for it. Returns the exit status."""
    print("vxcvt against iconv, %s, best of %d runs" % (title, RUNS))
    worst = 0.0
    for src, dst in pairs:
        ours = [vxcvt, "-f", src, "-t", dst]
        ref = ["iconv", "-f", iconv_names[src], "-t", iconv_names[dst]]
        if not same_output(ours, ref, files[src], workdir):
            print("%s -> %s: vxcvt and iconv differ" % (src, dst))
            return 1
        t_ours = best_time(ours, files[src])
        t_ref = best_time(ref, files[src])
        ratio = t_ours / t_ref
        worst = max(worst, ratio)
        print("%-8s -> %-8s vxcvt %7.3f s  iconv %7.3f s  ratio %.2f" % (src, dst, t_ours, t_ref, ratio))
    print("worst ratio %.2f (goal at most 1.0)" % worst)
    for name in ("check0", "check1"):
        os.remove(os.path.join(workdir, name))
    return 0


def bench(doc, make_text, iconv_names, pairs, title):
    """A whole run on the command line VXCVT WORKDIR [MEGABYTES]: make_text
    writes the UTF-8 input, iconv turns it into each other set of
    iconv_names, then compare times the pairs; title takes the megabytes.
    Returns the exit status."""
    if len(sys.argv) < 3:
        print(doc.strip(), file=sys.stderr)
        return 2
    vxcvt, workdir = sys.argv[1], sys.argv[2]
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    os.makedirs(workdir, exist_ok=True)

    files = {"utf8": os.path.join(workdir, "text.utf8")}
    make_text(files["utf8"], megabytes)
    for name in iconv_names:
        if name == "utf8":
            continue
        files[name] = os.path.join(workdir, "text." + name)
        with open(files["utf8"], "rb") as fin, open(files[name], "wb") as fout:
            subprocess.run(["iconv", "-f", "UTF-8", "-t", iconv_names[name]], stdin=fin, stdout=fout, check=True)

    return compare(vxcvt, workdir, files, iconv_names, pairs, title % megabytes)


def main():
    utf16 = "UTF-16LE" if sys.byteorder == "little" else "UTF-16BE"
    iconv_names = {"utf8": "UTF-8", "winansi": "CP1252", "utf16": utf16}
    pairs = (("utf8", "winansi"), ("winansi", "utf8"), ("utf8", "utf16"), ("utf16", "utf8"))
    return bench(__doc__, make_text, iconv_names, pairs, "%d MB of UTF-8 text")


if __name__ == "__main__":
    sys.exit(main())
