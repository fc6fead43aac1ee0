#!/usr/bin/env python3
"""vxcvt against iconv on Japanese text: UTF-8 to and from Shift-JIS (iconv's
CP932) and EUC-JP (iconv's EUC-JP-MS). Prints each tool's best time of a few
runs and the ratio vxcvt / iconv (goal: at most 1.0).

usage: jp_cvt_bench.py VXCVT WORKDIR [MEGABYTES]
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cvt_bench import bench, write_chunks  # noqa: E402


def jis_row_chars(first_row, last_row):
    # The JIS X 0208 characters of those rows, read through EUC-JP.
    chars = []
    for row in range(first_row, last_row + 1):
        for cell in range(1, 95):
            try:
                chars.append(bytes([0xA0 + row, 0xA0 + cell]).decode("euc_jp"))
            except UnicodeDecodeError:
                pass
    return chars


def make_text(path, megabytes):
    # Sentences of kana and kanji (JIS levels 1 and 2) with Japanese
    # punctuation, some half-width katakana, ASCII words and digits: only
    # characters that both converters read and write alike.
    rng = random.Random(932)
    kana = [chr(c) for c in range(0x3041, 0x3094)] + [chr(c) for c in range(0x30A1, 0x30F7)]
    kanji = jis_row_chars(16, 84)
    halfwidth = [chr(c) for c in range(0xFF66, 0xFF9E)]
    ascii_words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(2, 8)))
                   for _ in range(200)]

    def word():
        pick = rng.random()
        if pick < 0.45:
            return "".join(rng.choice(kanji) for _ in range(rng.randint(1, 3)))
        if pick < 0.85:
            return "".join(rng.choice(kana) for _ in range(rng.randint(1, 5)))
        if pick < 0.92:
            return "".join(rng.choice(halfwidth) for _ in range(rng.randint(2, 6)))
        return " " + rng.choice(ascii_words) + " "

    lines = []
    for _ in range(3000):
        sentence = "".join(word() for _ in range(rng.randint(4, 20)))
        lines.append(rng.choice(["", "「"]) + sentence + rng.choice(["。", "、", "」。", "！", "？"]))
    write_chunks(path, ("\n".join(lines) + "\n").encode("utf-8"), megabytes)


def main():
    iconv_names = {"utf8": "UTF-8", "shiftjis": "CP932", "eucjp": "EUC-JP-MS"}
    pairs = (("utf8", "shiftjis"), ("shiftjis", "utf8"), ("utf8", "eucjp"), ("eucjp", "utf8"))
    return bench(__doc__, make_text, iconv_names, pairs, "%d MB of Japanese UTF-8 text")


if __name__ == "__main__":
    sys.exit(main())
