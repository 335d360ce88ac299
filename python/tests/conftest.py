"""Shared fixtures: the command-line programs the modules are held to, the
bundled samples and a handful of FVC images (tests using them skip cleanly
when ../shared/data is absent)."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("FCC_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN_DIR = pathlib.Path(os.environ.get("FCC_BIN_DIR", SOURCE_DIR / "build" / "bin"))
SHARED_DATA_DIR = pathlib.Path(os.environ.get("FCC_SHARED_DATA_DIR", SOURCE_DIR.parent / "shared" / "data"))
SAMPLES = SOURCE_DIR / "samples"

# Two impressions each of three fingers of one set, and one of another set.
FVC_NAMES = ["fvc2002-db1b/101_1.tif", "fvc2002-db1b/101_2.tif", "fvc2002-db1b/102_1.tif",
             "fvc2002-db1b/102_3.tif", "fvc2002-db1b/103_1.tif", "fvc2002-db1b/103_2.tif",
             "fvc2000-db2b/101_1.tif"]


def run_tool(program, *args, expect=(0, 1)):
    """Runs build/bin/PROGRAM with args; returns its standard output."""
    done = subprocess.run([str(BIN_DIR / program), *map(str, args)], capture_output=True, text=True,
                          timeout=120, check=False)
    assert done.returncode in expect, f"{program} {args}: exit {done.returncode}: {done.stderr}"
    return done.stdout


def fields(line):
    """'status=0 score=12 ...' -> {'status': 0, 'score': 12, ...}"""
    return {key: int(value) for key, value in (part.split("=") for part in line.split())}


def write_pgm(path, image):
    image = np.ascontiguousarray(image, dtype=np.uint8)
    path.write_bytes(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]) + image.tobytes())
    return path


@pytest.fixture(scope="session")
def fvc_files():
    files = [SHARED_DATA_DIR / name for name in FVC_NAMES]
    if not all(f.is_file() for f in files):
        pytest.skip(f"FVC images not found in {SHARED_DATA_DIR}")
    return files


@pytest.fixture(scope="session")
def sample_files():
    return [SAMPLES / "live-holder.pgm", SAMPLES / "live-other.pgm", SAMPLES / "scanner" / "scan-1.pgm"]
