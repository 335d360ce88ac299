"""brellin against `brellin extract`, `convert`, `match` and `compare` on
the same files, and its refusals of bad input."""
import pathlib
import struct

import numpy as np
import pytest

import brellin
from conftest import SAMPLES, fields, run_tool, write_pgm

PATHS = [("live", []), ("card-copy", ["--card-copy"]), ("card600", ["--card600"])]


def cli_template(image, tmp_path, *options):
    out = tmp_path / "out.bin"
    run_tool("brellin", "extract", image, "-o", out, *options, expect=(0,))
    return out.read_bytes()


@pytest.fixture(scope="module")
def images(fvc_files, sample_files):
    return sample_files[:2] + fvc_files[:3]


def test_read_image_gives_the_pixels_of_the_file(tmp_path):
    picture = (np.arange(37 * 53) % 251).astype(np.uint8).reshape(37, 53)
    assert np.array_equal(brellin.read_image(write_pgm(tmp_path / "p.pgm", picture)), picture)
    assert np.array_equal(brellin.read_image(str(tmp_path / "p.pgm")), picture)
    (tmp_path / "p.raw").write_bytes(picture.tobytes())
    assert np.array_equal(brellin.read_image(tmp_path / "p.raw", size="53x37"), picture)


@pytest.mark.parametrize("path,options", PATHS)
def test_extract_gives_the_bytes_of_brellin_extract(images, tmp_path, path, options):
    for image in images:
        t = brellin.extract(brellin.read_image(image), path=path)
        assert bytes(t) == cli_template(image, tmp_path, *options), (image, path)


def test_template_sizes_and_non_contiguous_input(fvc_files, tmp_path):
    image = brellin.read_image(fvc_files[0])
    for size in (256, 400, 600):
        t = brellin.extract(image, template_size=size)
        assert bytes(t) == cli_template(fvc_files[0], tmp_path, "--template-size", size)
    # A view with strides (every other column of a wider array) is copied first.
    wide = np.zeros((image.shape[0], 2 * image.shape[1]), np.uint8)
    wide[:, ::2] = image
    assert bytes(brellin.extract(wide[:, ::2])) == bytes(brellin.extract(image))
    assert bytes(brellin.extract(memoryview(np.ascontiguousarray(image)))) == bytes(brellin.extract(image))


@pytest.mark.parametrize("fmt", ["iso", "ansi"])
@pytest.mark.parametrize("path,options", PATHS)
def test_records_give_the_bytes_of_extract_format(images, tmp_path, fmt, path, options):
    for image in images[::2]:
        t = brellin.extract(brellin.read_image(image), path=path)
        assert t.to_record(fmt) == cli_template(image, tmp_path, *options, "--format", fmt)
        assert t.to_record(fmt, dpi=1000, finger=3) == cli_template(
            image, tmp_path, *options, "--format", fmt, "--dpi", 1000, "--finger", 3)


def test_conversions_give_the_bytes_of_brellin_convert(images, tmp_path):
    tpl = tmp_path / "t.tpl"
    for image in images:
        tpl.write_bytes(cli_template(image, tmp_path, "--card600"))
        t = brellin.Template.from_bytes(tpl.read_bytes())
        for fmt in ("iso", "ansi"):
            out = tmp_path / f"c.{fmt}"
            run_tool("brellin", "convert", tpl, "-o", out, "--format", fmt, expect=(0,))
            assert t.to_record(fmt) == out.read_bytes()
            # Another image of the same centre: one column and row more.
            width, height = (side // 2 * 2 + 1 for side in t.image_size)
            run_tool("brellin", "convert", tpl, "-o", out, "--format", fmt, "--image-size", f"{width}x{height}",
                     "--finger", 7, expect=(0,))
            assert t.to_record(fmt, finger=7, image_size=(width, height)) == out.read_bytes()
            # Back from the record, in both engine forms and in the other record format.
            record = tmp_path / "r.rec"
            record.write_bytes(t.to_record(fmt, finger=2))
            for size in (400, 600):
                run_tool("brellin", "convert", record, "-o", out, "--format", "native", "--template-size", size,
                         expect=(0,))
                assert bytes(brellin.Template.from_record(record.read_bytes(), template_size=size)) == out.read_bytes()
            other = "ansi" if fmt == "iso" else "iso"
            run_tool("brellin", "convert", record, "-o", out, "--format", other, expect=(0,))
            assert brellin.Template.from_record(record.read_bytes(), template_size=0).to_record(other) == out.read_bytes()


def iso_record(count, width=248, height=292):
    """An ISO/IEC 19794-2:2005 record of one view with count minutiae on a grid, of varied quality."""
    minutiae = b"".join(struct.pack(">HHBB", (1 + i % 2) << 14 | 20 + (i % 10) * 20, 20 + (i // 10) * 25,
                                    i * 37 % 256, 20 + i * 7 % 80) for i in range(count))
    view = bytes((1, 0, 60, count)) + minutiae + bytes(2)
    header = b"FMR\0 20\0" + struct.pack(">IHHHHHBB", 24 + len(view), 0, width, height, 197, 197, 1, 0)
    return header + view


def test_from_record_keeps_what_brellin_convert_keeps(tmp_path):
    # 93 minutiae: both make the 600-byte form by default and keep them all;
    # the 400-byte form, asked for, keeps 80.
    record, out = tmp_path / "many.iso", tmp_path / "many.tpl"
    record.write_bytes(iso_record(93))
    run_tool("brellin", "convert", record, "-o", out, "--format", "native", expect=(0,))
    t = brellin.Template.from_record(record.read_bytes())
    assert bytes(t) == out.read_bytes()
    assert (len(t), len(t.minutiae)) == (600, 93)
    assert len(brellin.Template.from_record(record.read_bytes(), template_size=400).minutiae) == 80


def test_minutiae_and_quality_are_the_templates(fvc_files):
    t = brellin.extract(brellin.read_image(fvc_files[0]))
    raw = bytes(t)
    m = t.minutiae
    assert m.dtype.names == ("x", "y", "direction", "kind")
    assert len(m) == raw[13] > 10 and t.quality == raw[18]
    # The ISO record of the same template holds the same minutiae, counter-clockwise
    # in 256ths and from the top left (header 24 + 4 bytes of view header, 6 bytes each).
    width, height = t.image_size
    iso = t.to_record("iso")
    for k, row in enumerate(m):
        entry = iso[28 + 6 * k: 34 + 6 * k]
        assert (entry[0] >> 6, ((entry[0] & 0x3F) << 8) | entry[1], ((entry[2] & 0x3F) << 8) | entry[3]) == (
            row["kind"], row["x"] + width // 2, row["y"] + height // 2)
        assert entry[4] == (256 - 2 * row["direction"]) % 256
    assert set(np.unique(m["kind"])) <= {brellin.RIDGE_ENDING, brellin.BIFURCATION}


def test_match_gives_the_answer_of_brellin_match(images, tmp_path):
    files = []
    for k, image in enumerate(images):
        t = brellin.extract(brellin.read_image(image))
        files.append((t, write_bytes(tmp_path / f"{k}.tpl", bytes(t))))
    iso = write_bytes(tmp_path / "x.iso", files[2][0].to_record("iso"))
    ansi = write_bytes(tmp_path / "x.ansi", files[3][0].to_record("ansi"))
    cases = [(files[i], files[j]) for i in range(len(files)) for j in range(len(files)) if i < j]
    cases += [((files[2][0].to_record("iso"), iso), files[3]), ((files[3][0].to_record("ansi"), ansi), files[0])]
    for (a, a_file), (b, b_file) in cases:
        expected = fields(run_tool("brellin", "match", a_file, b_file))
        m = brellin.match(a, b)
        assert (m.status, m.score, m.pairs, m.grade) == (
            expected["status"], expected["score"], expected["pairCount"], expected["grade"])


def write_bytes(path, data):
    path.write_bytes(data)
    return path


def test_exports_give_the_answers_of_brellin_compare(fvc_files, tmp_path):
    live = SAMPLES / "live-holder.pgm"
    card1, card2 = fvc_files[0], fvc_files[1]
    live2 = write_pgm(tmp_path / "live2.pgm", brellin.read_image(fvc_files[2])[30:330, 40:300])
    arrays = {p: brellin.read_image(p) for p in (live, card1, card2, live2)}
    cases = [("Compare3FP", live, card1, card2), ("Compare3FP2", live2, card1, card2),
             ("CompareLiveFPwithIDCardFP", live, card1), ("CompareLiveFPwithIDCardFP2", live2, card2),
             ("CompareLiveFPwithIDCardFP600", live, card1), ("CompareLiveFPwithIDCardFP600", card2, card1)]
    for name, *files in cases:
        expected = tuple(fields(run_tool("brellin", "compare", name, *files, expect=(0, 1))).values())
        assert getattr(brellin, name)(*(arrays[f] for f in files)) == expected, name


GREY = np.full((300, 300), 128, np.uint8)
BAD_INPUTS = [
    ("float dtype", lambda: brellin.extract(np.zeros((300, 300), np.float32)), None),
    ("int16 dtype", lambda: brellin.extract(np.zeros((300, 300), np.int16)), None),
    ("3-D array", lambda: brellin.extract(np.zeros((300, 300, 3), np.uint8)), None),
    ("1-D bytes", lambda: brellin.extract(b"\0" * 1000), None),
    ("empty array", lambda: brellin.extract(np.zeros((0, 300), np.uint8)), None),
    ("not an array", lambda: brellin.extract("not an image at all"), None),
    ("image too small", lambda: brellin.extract(np.zeros((40, 40), np.uint8)), 108),
    ("flat image", lambda: brellin.extract(GREY), 107),
    ("unknown path", lambda: brellin.extract(GREY, path="card"), None),
    ("template size", lambda: brellin.extract(GREY, template_size=500), None),
    ("missing file", lambda: brellin.read_image("/nonexistent/finger.png"), None),
    ("truncated file", lambda: brellin.read_image(SAMPLES / "card-layout3.bmp", size="9000x9000"), None),
    ("truncated record", lambda: brellin.Template.from_record(b"FMR\0 20\0\0\0\0\x40"), None),
    ("record as bytes", lambda: brellin.Template.from_bytes(b"FMR\0 20\0\0\0\0\x0c"), None),
    ("short template", lambda: brellin.Template.from_bytes(bytes(399)), None),
    ("match garbage", lambda: brellin.match(b"xyz", bytes(400)), None),
    ("match a number", lambda: brellin.match(1, 2), None),
    ("export live size", lambda: brellin.CompareLiveFPwithIDCardFP(GREY, GREY), None),
    ("record format", lambda: brellin.extract(brellin.read_image(SAMPLES / "live-holder.pgm")).to_record("xml"), None),
    ("many: bad item", lambda: brellin.extract_many([GREY, np.zeros(5, np.uint8)]), None),
    ("many: threads", lambda: brellin.extract_many([GREY], threads=0), None),
    ("many: flat image", lambda: brellin.extract_many([brellin.read_image(SAMPLES / "live-holder.pgm"), GREY]), 107),
    ("many: missing file", lambda: brellin.extract_many(["/nonexistent.pgm"]), None),
    ("many: bad pair", lambda: brellin.match_many([(bytes(400),)]), None),
]


@pytest.mark.parametrize("name,call,status", BAD_INPUTS, ids=[case[0] for case in BAD_INPUTS])
def test_bad_input_raises_brellin_error(name, call, status):
    with pytest.raises(brellin.Error) as raised:
        call()
    assert isinstance(raised.value, ValueError) and str(raised.value)
    assert raised.value.status == status


def test_errors_none_leaves_a_gap_and_the_rest_in_place():
    live = brellin.read_image(SAMPLES / "live-holder.pgm")
    result = brellin.extract_many([live, GREY, str(SAMPLES / "live-other.pgm"), "/nonexistent.pgm"],
                                  errors="none", threads=2)
    assert result[1] is None and result[3] is None
    assert bytes(result[0]) == bytes(brellin.extract(live))
    assert bytes(result[2]) == bytes(brellin.extract(brellin.read_image(SAMPLES / "live-other.pgm")))
