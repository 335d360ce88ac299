"""kestrom against `kestrom check` and `kestrom scan` on the same files."""

import numpy as np
import pytest

import brellin
import kestrom
from conftest import SAMPLES, run_tool, write_pgm

CARD = SAMPLES / "card-layout3.bmp"


def cli_check(card, layout, live):
    """(text, score) of `kestrom check`, or None when it refuses the input (exit 2)."""
    out = run_tool("kestrom", "check", "--card", card, "--layout", layout, "--live", live, expect=(0, 1, 2)).split()
    return (out[0], int(out[1].split("=")[1])) if out else None


def read_bmp24(path):
    """Rows top to bottom, red, green, blue, of a bottom-up 24-bit BMP."""
    data = path.read_bytes()
    offset, width, height = (int.from_bytes(data[a:a + 4], "little", signed=True) for a in (10, 18, 22))
    stride = (3 * width + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    rgb = rows[:, :3 * width].reshape(abs(height), width, 3)[:, :, ::-1]
    return rgb[::-1] if height > 0 else rgb


def test_check_gives_the_answer_of_kestrom_check(tmp_path, fvc_files):
    holder, other = SAMPLES / "live-holder.pgm", SAMPLES / "live-other.pgm"
    raw = tmp_path / "holder.raw"
    raw.write_bytes(brellin.read_image(holder).tobytes())
    # A live image of another kind: an FVC image's centre (a failed or low match).
    fvc_live = write_pgm(tmp_path / "fvc.pgm", brellin.read_image(fvc_files[0])[40:332, 70:318])
    card_array = read_bmp24(CARD)
    cases = [(3, live) for live in (holder, other, raw, fvc_live)] + [(layout, holder) for layout in (1, 2, 4)]
    for layout, live in cases:
        expected = cli_check(CARD, layout, live)
        for card_in in (CARD, str(CARD), card_array):
            for live_in in (live, brellin.read_image(live, size="248x292" if live == raw else None)):
                if expected is None:
                    with pytest.raises(kestrom.Error):
                        kestrom.check(card_in, layout, live_in)
                    continue
                c = kestrom.check(card_in, layout, live_in)
                assert (c.text, c.score) == expected, (layout, live)
                assert c.match == (c.status == 0) and c.text == kestrom.status_text(c.status)
    assert kestrom.check(CARD, 3, holder).match and not kestrom.check(CARD, 3, other).match


def test_status_texts():
    assert kestrom.status_text(0) == "FUNCTION_SUCCESS"
    assert kestrom.status_text(13) == "FINGER_MATCH_FAIL"
    assert kestrom.status_text(515) == "CAPTURE_TIMEOUT"
    assert kestrom.status_text(12345) == "UNKNOWN_ERROR [12345]"


LIVE = np.zeros((292, 248), np.uint8)
BAD_CHECKS = [
    ("missing card", lambda: kestrom.check("/nonexistent.bmp", 3, LIVE)),
    ("missing live", lambda: kestrom.check(CARD, 3, "/nonexistent.pgm")),
    ("live size", lambda: kestrom.check(CARD, 3, np.zeros((100, 100), np.uint8))),
    ("live file size", lambda: kestrom.check(CARD, 3, SAMPLES / "card-layout3.bmp")),
    ("grey card array", lambda: kestrom.check(np.zeros((1000, 1000), np.uint8), 3, LIVE)),
    ("card dtype", lambda: kestrom.check(np.zeros((1000, 1000, 3), np.float64), 3, LIVE)),
    ("card too small", lambda: kestrom.check(np.zeros((100, 100, 3), np.uint8), 3, LIVE)),
    ("layout", lambda: kestrom.check(CARD, 5, LIVE)),
    ("device name", lambda: kestrom.Scanner("camera")),
]


@pytest.mark.parametrize("name,call", BAD_CHECKS, ids=[case[0] for case in BAD_CHECKS])
def test_bad_input_raises_kestrom_error(name, call):
    with pytest.raises(kestrom.Error) as raised:
        call()
    assert isinstance(raised.value, ValueError) and raised.value.status is None and str(raised.value)


@pytest.fixture
def simulated(monkeypatch):
    monkeypatch.setenv("KESTROM_SCANNER", "simulated")
    monkeypatch.delenv("KESTROM_SCANNER_IMAGES", raising=False)
    monkeypatch.delenv("KESTROM_SCANNER_DELAY_MS", raising=False)


def test_scanner_gives_the_image_of_kestrom_scan(simulated, tmp_path):
    run_tool("kestrom", "scan", "-o", tmp_path, expect=(0,))
    with kestrom.Scanner() as scanner:
        assert scanner.is_open
        image = scanner.scan(timeout_ms=5000)
    assert not scanner.is_open
    assert image.shape == (292, 248) and image.dtype == np.uint8
    assert image.tobytes() == (tmp_path / "finger.raw").read_bytes()
    with kestrom.Scanner("simulated") as scanner:
        assert scanner.scan().tobytes() == image.tobytes()


def test_scanner_closes_when_an_exception_leaves_the_block(simulated):
    with pytest.raises(RuntimeError):
        with kestrom.Scanner() as scanner:
            raise RuntimeError("the counter program failed")
    assert not scanner.is_open
    # The device is free again: another Scanner opens it.
    with kestrom.Scanner() as again:
        assert again.scan().shape == (292, 248)


def test_scanner_statuses_raise_kestrom_error(simulated, monkeypatch):
    idle = kestrom.Scanner()
    with pytest.raises(kestrom.Error) as raised:
        idle.scan()
    assert raised.value.status == 231 and "DEVICE_NOT_OPENED" in str(raised.value)
    with kestrom.Scanner():
        with pytest.raises(kestrom.Error) as raised:
            kestrom.Scanner().open()
        assert raised.value.status == 16 and "DEVICE_BUSY" in str(raised.value)
    monkeypatch.setenv("KESTROM_SCANNER_DELAY_MS", "2000")
    with kestrom.Scanner() as scanner:
        with pytest.raises(kestrom.Error) as raised:
            scanner.scan(timeout_ms=100)
        assert raised.value.status == 515 and "CAPTURE_TIMEOUT" in str(raised.value)
    monkeypatch.setenv("KESTROM_SCANNER", "nonsense")
    with pytest.raises(kestrom.Error) as raised:
        kestrom.Scanner().open()
    assert raised.value.status == 258
