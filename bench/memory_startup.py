#!/usr/bin/env python3
"""bench/memory_startup.py [--runs N] [--program PATH]

Start-up with the reading memory against start-up without it, side by side:
the same program on the same 2000-message log (opened from its index cache)
in a pseudo-terminal of 80 x 25, timed from its start to the last byte of its
first list screen, once with VELDIS.CFG saying nothing of the memory and once
with resume = 1 and marks = 1 and every one of the 2000 messages remembered
as read. The runs alternate their order; the figure is the median of the
ratios taken within a run, also with the harness's own cost (a printf of the
mark, timed the same way) taken off both sides.
"""
import argparse
import importlib.machinery
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
compare = importlib.machinery.SourceFileLoader("compare", os.path.join(ROOT, "scripts", "compare")).load_module()


def write_log(path, count=2000):
    lines = []
    for n in range(1, count + 1):
        day = 1 + n % 28
        lines.append("=== <%04d> 91/06/%02d 21:03, PCS%05d (山田太郎)" % (n, day, n % 97))
        lines.append("標題: 題名%d" % n)
        lines += ["  本文の行です。%d" % k for k in range(20)]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp932"))


def config(home, text):
    d = os.path.join(home, "config", "veldis")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "VELDIS.CFG"), "w") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--program", default=os.path.join(ROOT, "build-rel", "veldis"))
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="veldis-memory-bench-")
    try:
        log_path = os.path.join(work, "logs", "big.log")
        os.makedirs(os.path.dirname(log_path))
        write_log(log_path)
        plain, remembering = os.path.join(work, "plain"), os.path.join(work, "remembering")
        for home in (plain, remembering):
            os.makedirs(home)
        # The index cache, made once and used by both.
        config(plain, "save = 1\n")
        compare.veldis_open(args.program, log_path, plain)
        config(plain, "save = 0\n")
        # Every message remembered as read: c in the list, then Q.
        config(remembering, "resume = 1\nmarks = 1\n")
        p = compare.Pty([args.program, "big.log"], compare.env_for(remembering), os.path.dirname(log_path))
        p.until_mark_then_quiet(b"Page:", compare.QUIET)
        p.send(b"c")
        p.quiet_after(compare.KEY_QUIET, timeout=5)
        p.finish(b"q")
        db = os.path.join(remembering, ".local", "state", "veldis", "state.db")
        import sqlite3
        marks = sqlite3.connect(db).execute("SELECT count(*) FROM read_marks").fetchone()[0]
        if marks != 2000:
            sys.exit("expected 2000 remembered messages, found %d" % marks)
        compare.warm(log_path)
        rows = []
        for r in range(args.runs):
            row = {}
            order = ["plain", "remembering", "floor"]
            if r % 2:
                order.reverse()
            for what in order:
                if what == "floor":
                    row["floor"] = compare.floor_open(plain, work)
                else:
                    row[what] = compare.veldis_open(args.program, log_path, plain if what == "plain" else remembering)[0]
            rows.append(row)
        med = compare.median
        ratio = med([x["remembering"] / x["plain"] for x in rows])
        beyond = med([(x["remembering"] - x["floor"]) / max(x["plain"] - x["floor"], 1e-4) for x in rows])
        print("start-up, 2000 messages from the index cache, %d runs:" % args.runs)
        print("  without memory: %.2f ms" % (1000 * med([x["plain"] for x in rows])))
        print("  resume = 1, marks = 1, 2000 remembered: %.2f ms" % (1000 * med([x["remembering"] for x in rows])))
        print("  the harness alone (printf): %.2f ms" % (1000 * med([x["floor"] for x in rows])))
        print("  ratio %.3f (beyond the harness %.3f); the target is at most 1.2" % (ratio, beyond))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
