#!/usr/bin/env python3
"""Whole-process timing of the console beside the peer tools on 1, 2 and 4
CPUs (taskset), so that thread start-up, page faults and scheduling count.

  whole_process.py [-r RUNS] [-c CPUS,...] [-m METHODS,...] FILE LABEL=BINDIR...

Each BINDIR is a build/bin (zerbant, zerbanttc.wcx, tarvex.so), copied per
method into a scratch directory with a zerbant.ini selecting the method
(20 SynLZ, 21 ZZIP, 10 ABC). The commands of one case run interleaved, one
round after another, so a busy machine slows them alike. Prints per
command the median and fastest wall time (s), and the median minor page
faults, context switches and peak RSS. Needs lz4 and lbzip2."""
import argparse, os, shutil, signal, statistics, subprocess, sys, tempfile, time

ap = argparse.ArgumentParser()
ap.add_argument("-r", type=int, default=7)
ap.add_argument("-c", default="0,0-1,0-3", help="taskset CPU lists, comma-separated (0-1 for 0,1)")
ap.add_argument("-m", default="20,21,10")
ap.add_argument("file")
ap.add_argument("bins", nargs="+")
a = ap.parse_args()
src = os.path.realpath(a.file)
name = os.path.basename(src)
bins = [(b.split("=", 1)[0], os.path.realpath(b.split("=", 1)[1])) for b in a.bins]
tmp = tempfile.mkdtemp()
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # the scratch copies go on a kill too


def run(cmd, cwd):
    # /usr/bin/time reads the rusage: a child forked from Python would
    # carry Python's own peak RSS.
    usage = os.path.join(tmp, "rusage")
    t0 = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-o", usage, "-f", "%R %c %w %M", "sh", "-c", cmd], cwd=cwd,
                       stdout=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    if p.returncode != 0:
        raise SystemExit(f"failed: {cmd}")
    with open(usage) as f:
        minflt, invcs, vcs, rss = (int(v) for v in f.read().split()[-4:])
    return t, minflt, invcs + vcs, rss


try:
    for m in a.m.split(","):
        for label, b in bins:
            d = os.path.join(tmp, f"{label}-{m}")
            shutil.copytree(b, os.path.join(d, "bin"))
            with open(os.path.join(d, "bin", "zerbant.ini"), "w") as f:
                f.write(f"[main]\npacker={m}\n")
            os.makedirs(os.path.join(d, "u"))
            shutil.copy2(src, os.path.join(d, name))
        for cpus in a.c.split(","):
            cpus_arg = cpus.replace("-1", ",1") if cpus == "0-1" else cpus
            n = len(os.sched_getaffinity(0) & set(range(*(lambda x: (x[0], x[-1] + 1))([int(v) for v in cpus.split("-")]))))
            ts = f"taskset -c {cpus_arg}"
            cases = {"pack": [], "unpack": []}
            for label, _ in bins:
                d = os.path.join(tmp, f"{label}-{m}")
                cases["pack"].append((label, f"{ts} {d}/bin/zerbant p {d}/{name}", d))
                cases["unpack"].append((label, f"{ts} {d}/bin/zerbant u {d}/{name}.zrbt", d + "/u"))
            if m == "20":
                peer = "lz4"
                cases["pack"].append((peer, f"{ts} lz4 -q -1 -f {src} {tmp}/peer.lz4", tmp))
                cases["unpack"].append((peer, f"{ts} lz4 -q -d -f {tmp}/peer.lz4 {tmp}/peer.out", tmp))
            else:
                peer = f"lbzip2 -9 -n {n}"
                cases["pack"].append((peer, f"{ts} lbzip2 -9 -n {n} -k -c {src} > {tmp}/peer.bz2", tmp))
                cases["unpack"].append((peer, f"{ts} lbzip2 -d -n {n} -c {tmp}/peer.bz2 > {tmp}/peer.out", tmp))
            print(f"== method {m}, taskset -c {cpus_arg} ({n} CPU), {name}, {a.r} rounds")
            for kind, cmds in cases.items():
                res = {label: [] for label, _, _ in cmds}
                for r in range(a.r + 1):  # the first round warms the caches
                    for label, cmd, cwd in cmds:
                        x = run(cmd, cwd)
                        if r > 0:
                            res[label].append(x)
                for label, _, _ in cmds:
                    xs = res[label]
                    med = statistics.median(x[0] for x in xs)
                    print(f"  {kind:6} {med:7.3f} {min(x[0] for x in xs):7.3f} s"
                          f" {statistics.median(x[1] for x in xs):7.0f} minflt"
                          f" {statistics.median(x[2] for x in xs):6.0f} csw"
                          f" {statistics.median(x[3] for x in xs):7.0f} KiB  {label}")
            for label, _ in bins:
                d = os.path.join(tmp, f"{label}-{m}")
                with open(f"{d}/u/{name}", "rb") as f1, open(src, "rb") as f2:
                    same = f1.read() == f2.read()
                print(f"  {os.path.getsize(f'{d}/{name}.zrbt')} bytes, round trip {'ok' if same else 'MISMATCH'}  {label}")
finally:
    shutil.rmtree(tmp)
