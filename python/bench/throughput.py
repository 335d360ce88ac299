"""Throughput of extract_many and match_many on one and two threads, and of
the command-line programs on the same images. Not a test: run by hand.

Usage: PYTHONPATH=build/python /usr/bin/python3 python/bench/throughput.py FVC_DIR BIN_DIR [ROUNDS]
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

import brellin

folder, bin_dir = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
files = sorted(glob.glob(os.path.join(folder, "*.tif")))
images = [brellin.read_image(f) for f in files]


cpu_per_run = {}


def best(work):
    """The fastest of `rounds` runs, in seconds; the process's CPU time of that run is kept."""
    times = []
    for _ in range(rounds):
        start, cpu = time.perf_counter(), time.process_time()
        work()
        times.append((time.perf_counter() - start, time.process_time() - cpu))
    wall, cpu_per_run["last"] = min(times)
    return wall


templates = brellin.extract_many(images, errors="none")
kept = [t for t in templates if t is not None]
pairs = [(a, b) for k, a in enumerate(kept) for b in kept[k + 1:]]
print(f"{len(images)} images, {len(pairs)} pairs")
for threads in (1, 2):
    t = best(lambda: brellin.extract_many(images, threads=threads, errors="none"))
    print(f"extract_many threads={threads}: {len(images) / t:7.1f} images/s, "
          f"{1000 * cpu_per_run['last'] / len(images):.2f} ms CPU per image")
    t = best(lambda: brellin.extract_many(files, threads=threads, errors="none"))
    print(f"extract_many (files) threads={threads}: {len(images) / t:7.1f} images/s")
    t = best(lambda: brellin.match_many(pairs, threads=threads))
    print(f"match_many threads={threads}: {len(pairs) / t:7.1f} comparisons/s, "
          f"{1e6 * cpu_per_run['last'] / len(pairs):.0f} us CPU per comparison")

tool = os.path.join(bin_dir, "brellin")
with tempfile.TemporaryDirectory() as out:
    for threads in (1, 2):
        t = best(lambda: subprocess.run([tool, "extract", folder, "-o", out, "--threads", str(threads)],
                                        capture_output=True, check=False))
        print(f"brellin extract FOLDER --threads {threads}: {len(images) / t:7.1f} images/s")
    sample = files[:20]
    t = best(lambda: [subprocess.run([tool, "extract", f, "-o", os.path.join(out, "one.tpl")], capture_output=True,
                                     check=False) for f in sample])
    print(f"brellin extract IMAGE (one process each): {len(sample) / t:7.1f} images/s")
    paths = sorted(glob.glob(os.path.join(out, "*.tpl")))[:12]
    tpl_pairs = [(a, b) for k, a in enumerate(paths) for b in paths[k + 1:]][:60]
    t = best(lambda: [subprocess.run([tool, "match", a, b], capture_output=True, check=False) for a, b in tpl_pairs])
    print(f"brellin match A B (one process each): {len(tpl_pairs) / t:7.1f} comparisons/s")
