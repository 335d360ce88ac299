"""Batch calls and the caller's own threads give exactly the serial results."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import brellin
import kestrom
from conftest import SAMPLES


@pytest.fixture(scope="module")
def pictures(fvc_files, sample_files):
    return [brellin.read_image(f) for f in fvc_files + sample_files]


@pytest.mark.parametrize("path", ["live", "card-copy", "card600"])
def test_extract_many_equals_serial_extract(pictures, fvc_files, path):
    serial = [bytes(brellin.extract(p, path=path)) for p in pictures]
    for threads in (1, 2, 5):
        assert [bytes(t) for t in brellin.extract_many(pictures, path=path, threads=threads)] == serial
    # Files read by the workers give what arrays give.
    assert [bytes(t) for t in brellin.extract_many(fvc_files, path=path)] == serial[:len(fvc_files)]


def test_match_many_equals_serial_match(pictures):
    templates = brellin.extract_many(pictures)
    pairs = [(a, b) for a in templates for b in templates]
    pairs.append((bytes(templates[0]), templates[1].to_record("ansi")))
    serial = [brellin.match(a, b) for a, b in pairs]
    assert brellin.match_many(pairs, threads=2) == serial
    assert brellin.match_many(iter(pairs), threads=1) == serial
    assert brellin.match_many([]) == [] and brellin.extract_many([]) == []


def test_callers_threads_give_serial_results(pictures):
    live = brellin.read_image(SAMPLES / "live-holder.pgm")
    card = pictures[0]
    serial_templates = [bytes(brellin.extract(p)) for p in pictures]
    serial_export = brellin.CompareLiveFPwithIDCardFP600(live, card)
    serial_check = kestrom.check(SAMPLES / "card-layout3.bmp", 3, SAMPLES / "live-holder.pgm")
    with ThreadPoolExecutor(4) as pool:
        templates = list(pool.map(lambda p: bytes(brellin.extract(p)), pictures * 2))
        exports = list(pool.map(lambda _: brellin.CompareLiveFPwithIDCardFP600(live, card), range(6)))
        checks = list(pool.map(lambda _: kestrom.check(SAMPLES / "card-layout3.bmp", 3,
                                                       SAMPLES / "live-holder.pgm"), range(4)))
    assert templates == serial_templates * 2
    assert exports == [serial_export] * 6
    assert [(c.status, c.score) for c in checks] == [(serial_check.status, serial_check.score)] * 4
    assert np.array_equal(live, brellin.read_image(SAMPLES / "live-holder.pgm"))
