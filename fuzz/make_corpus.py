#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/), each input
named by what it holds; the regression-* inputs are the faults fuzzing found. The
encoders follow the order in which the targets read their input (fuzz_input.h and the
*_target.cpp files): change both together.

    fuzz/make_corpus.py            rewrites the seeds it knows (other files stay)
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- state_text: a selector byte (bit 0 vignetting, bit 1 another state first), the text

DISTORTION = "Enable\nBOOL\n1\nStrength\nLONG\n{s}\nXOffset\nFLOAT\n{x}\nYOffset\nFLOAT\n{y}\n"
VIGNETTING = ("Enable\nBOOL\n1\nAmount\nFLOAT\n{a}\nPower\nFLOAT\n{p}\nInner Offset\nFLOAT\n{i}\n"
              "Outer Offset\nFLOAT\n{o}\n")


def state(name, text, vignetting=False, other_state_first=False):
    selector = (1 if vignetting else 0) | (2 if other_state_first else 0)
    write("state_text", name, bytes([selector]) + (text if isinstance(text, bytes) else text.encode("utf-8")))


def state_seeds():
    state("distortion-default", DISTORTION.format(s=0, x=0, y=0))
    state("distortion-corrected", DISTORTION.format(s=46, x=0.04, y=0))
    state("distortion-extremes", DISTORTION.format(s=-2147483648, x="1e+30", y="-3.40282e+38"))
    state("vignetting-default", VIGNETTING.format(a=0.5, p=1, i=0, o=0), vignetting=True)
    state("vignetting-clamped", VIGNETTING.format(a=1.2, p=2, i=1.5, o=-1), vignetting=True)
    state("vignetting-over-another", VIGNETTING.format(a=0.3, p=0.72, i=0.2, o=0.3), True, True)
    # Offsets beyond a float's range are infinite, and save as inf and -inf, which
    # read back as saved; so do nan and -nan.
    state("regression-nonfinite-offsets", DISTORTION.format(s=5, x="1e40", y="-1e40"))
    state("nonfinite-offsets", DISTORTION.format(s=5, x="inf", y="nan"))
    state("nonfinite-offsets-negative", DISTORTION.format(s=5, x="-inf", y="-nan"), False, True)
    state("nonfinite-vignetting", VIGNETTING.format(a="nan", p="inf", i="-inf", o="nan"), vignetting=True)
    # Outer 0.9, then Inner 0.0550781 lowers Outer to 0.95 - 0.0550781, which saves as
    # 0.894922: read back, the two add up to more than 0.95, and the saved text must
    # still restore to itself.
    state("regression-coupling-limit", "Outer Offset\nFLOAT\n0.9\nInner Offset\nFLOAT\n0.0550781\n", vignetting=True)
    state("coupling-limit-saved", VIGNETTING.format(a=0.5, p=1, i="0.0550781", o="0.894922"), vignetting=True)
    state("coupling-limit-both-edges", VIGNETTING.format(a=0.5, p=1, i="0.401569", o="0.548432"), vignetting=True)
    state("coupling-clear-above", VIGNETTING.format(a=0.5, p=1, i="0.5", o="0.9"), vignetting=True)
    # Malformed and truncated texts, and what the reader makes of odd value lines.
    state("empty", "")
    state("no-final-line-feed", "Enable\nBOOL\n0")
    state("incomplete-record", "Enable\nBOOL\n")
    state("carriage-returns", DISTORTION.format(s=3, x=0.1, y=0.2).replace("\n", "\r\n"))
    state("lower-case-keyword", "Enable\nbool\n0\nStrength\nLONG\n5\n")
    state("unknown-name", "Missing\nLONG\n1\nStrength\nLONG\n5\n")
    state("extra-line", "Enable\nBOOL\n0\n\nStrength\nLONG\n5\n")
    state("kinds-crossed", "Strength\nBOOL\n1\nXOffset\nBOOL\n1\nYOffset\nLONG\n-3\nStrength\nFLOAT\n2.5\n")
    state("odd-values", "Enable\nBOOL\n  2x\nStrength\nLONG\n99999999999\nXOffset\nFLOAT\n1,5\nYOffset\nFLOAT\n"
          "-0.0001e-60\nXOffset\nFLOAT\n1e400\n")
    state("strings-and-data", "Strength\nSTRING\n  42 \nEnable\nSTRING\nforty\nXOffset\nDATA\n00ab7F1\n"
          "Blob\nDATA\nzz10\n")
    state("invalid-utf8", b"Enable\nBOOL\n0\nStr\xff\xfeength\nLONG\n7\n\xc3(\n\xed\xa0\x80\n")
    # Texts under other languages' names: records matched by name only.
    state("german-names", VIGNETTING.format(a=0.7, p=1.2, i=0.1, o=0.2)
          .replace("Amount", "Stärke").replace("Power", "Steigung")
          .replace("Inner Offset", "Innerer Abstand").replace("Outer Offset", "Äußerer Abstand"), vignetting=True)
    state("japanese-names", VIGNETTING.format(a=0.7, p=1.2, i=0.1, o=0.2)
          .replace("Amount", "範囲").replace("Power", "強さ"), vignetting=True)


# ---- parameters: a script of operations ----------------------------------------------

BASE_TYPES = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
              26, 36, 72, 31, 64, 0xFFF, 4, 4, 5, 8, 8, 3, 11, 4]
SPECIAL_FLOATS = ["0", "-0", "1", "-1", "0.5", "0.9", "0.95", "0.05", "0.09", "0.1", "1.95", "2", "nan",
                  "-nan", "inf", "-inf", "max", "-max", "min", "denormal", "1e30", "-1e30", "3e9", "2^31",
                  "-2^31-", "0.0550781", "0.894922", "0.860000014", "128", "-64", "2.5", "-2.5"]
TEXTS = ["0", "1", "-1", "2.5", "1e40", "nan", "inf", "-inf", " 12 ", "1,5", "1.5", "&H10", "0x10", "true",
         "false", "#TRUE#", "", "café", "12abc", "1e-50", "-0", "3.4e38", "99999999999", "0.95", "Yes",
         "1.000,5", "(3)", "3-", "  ", "1e308", "1.7976931348623159e308"]

WRITE, READ, ROUND_TRIP, ENUMERATE, LOCKED_WRITE = 0, 3, 5, 6, 7
DISTORTION_FILTER, VIGNETTING_FILTER = 0, 1


def op(kind, filter_index):
    return bytes([(kind << 1) | filter_index])


def name_of(index):
    return bytes([index])  # below 128: the filter's own parameter `index`


def variant_float(value_name):
    """A by-value VT_R4 from the target's table of special floats."""
    return bytes([16, BASE_TYPES.index(4), SPECIAL_FLOATS.index(value_name)])


def variant_float_bits(value):
    """A by-value VT_R4 of any float."""
    return bytes([16, BASE_TYPES.index(4), 200]) + struct.pack("<f", value)


def variant_of(vt, payload=b""):
    """A by-value VARIANT of base type `vt`, then its payload bytes as the target reads them."""
    return bytes([16, BASE_TYPES.index(vt)]) + payload


def variant_raw_type(vt):
    """Any 16-bit type: flags below 16, then the table pick, then the raw type."""
    return bytes([0, 0]) + struct.pack("<H", vt) + b"\xff" * 8


def variant_reference(vt, payload):
    """VT_BYREF | vt pointing at a target that holds the payload."""
    return bytes([200, BASE_TYPES.index(vt), 1]) + payload


def text_payload(index):
    return bytes([TEXTS.index(index)])


def bstr_bytes(data):
    """A BSTR of these bytes, odd lengths and zeros as they are."""
    return bytes([200, len(data)]) + data


def integer_payload(value):
    return bytes([200]) + struct.pack("<q", value)


def parameter_seeds():
    write("parameters", "regression-coupling-one-unit-above",
          op(WRITE, VIGNETTING_FILTER) + name_of(3) + variant_float("0.9") +
          op(WRITE, VIGNETTING_FILTER) + name_of(4) + variant_float("0.09") +
          op(ROUND_TRIP, VIGNETTING_FILTER))
    write("parameters", "regression-coupling-limit",
          op(WRITE, VIGNETTING_FILTER) + name_of(4) + variant_float("0.9") +
          op(WRITE, VIGNETTING_FILTER) + name_of(3) + variant_float_bits(0.0550781) +
          op(ROUND_TRIP, VIGNETTING_FILTER))
    write("parameters", "regression-nonfinite-offsets",
          op(WRITE, DISTORTION_FILTER) + name_of(2) + variant_float("inf") +
          op(WRITE, DISTORTION_FILTER) + name_of(3) + variant_float("nan") + op(ROUND_TRIP, DISTORTION_FILTER) +
          op(WRITE, DISTORTION_FILTER) + name_of(2) + variant_float("-inf") +
          op(WRITE, DISTORTION_FILTER) + name_of(3) + variant_float("-nan") + op(ROUND_TRIP, DISTORTION_FILTER))
    script = b""
    for index in range(1, 5):
        for value in ["nan", "inf", "-inf", "max", "denormal", "-1e30"]:
            script += op(WRITE, VIGNETTING_FILTER) + name_of(index) + variant_float(value)
    write("parameters", "vignetting-every-special-float", script + op(ROUND_TRIP, VIGNETTING_FILTER))
    script = b""
    for filter_index, names in ((DISTORTION_FILTER, 4), (VIGNETTING_FILTER, 5)):
        for index in range(names):
            for text in ["nan", "1e40", " 12 ", "1,5", "true", "&H10", "", "12abc"]:
                script += op(WRITE, filter_index) + name_of(index) + variant_of(8, text_payload(text))
    write("parameters", "texts-to-every-parameter", script)
    script = b""
    for vt in BASE_TYPES[:31]:
        script += op(WRITE, DISTORTION_FILTER) + name_of(1) + variant_of(vt, b"\x05" * 16)
        script += op(READ, DISTORTION_FILTER) + name_of(1) + variant_of(vt, b"\x05" * 16)
    write("parameters", "every-type-to-strength", script)
    script = b""
    for vt in [0x7FFF, 0x1003, 0x8003, 0x2003, 0x6008, 0x4000, 0x4001, 0x400C, 0x0FFF, 0x4024]:
        script += op(WRITE, VIGNETTING_FILTER) + name_of(0) + variant_raw_type(vt)
        script += op(READ, VIGNETTING_FILTER) + name_of(2) + variant_raw_type(vt)
    write("parameters", "invalid-types", script)
    script = b""
    for vt in [3, 4, 5, 8, 11, 14, 20, 6]:
        script += op(WRITE, DISTORTION_FILTER) + name_of(2) + variant_reference(vt, b"\x07" * 18)
        script += op(READ, VIGNETTING_FILTER) + name_of(1) + variant_reference(vt, b"\x07" * 18)
    write("parameters", "references", script)
    write("parameters", "odd-bstrs",
          op(WRITE, DISTORTION_FILTER) + name_of(1) + variant_of(8, bstr_bytes(b"1\x002")) +
          op(WRITE, DISTORTION_FILTER) + name_of(2) + variant_of(8, bstr_bytes(b"2.5\x00\x00")) +
          op(WRITE, VIGNETTING_FILTER) + name_of(3) + variant_of(8, bstr_bytes(b"0")) +
          op(READ, VIGNETTING_FILTER) + name_of(4) + variant_of(8, bstr_bytes(b"\x00\xd8")))
    write("parameters", "huge-integers",
          op(WRITE, DISTORTION_FILTER) + name_of(1) + variant_of(20, integer_payload(2**40)) +
          op(WRITE, DISTORTION_FILTER) + name_of(1) + variant_of(5, bytes([SPECIAL_DOUBLE_1E20])) +
          op(WRITE, DISTORTION_FILTER) + name_of(1) + variant_of(5, bytes([SPECIAL_DOUBLE_HALF])) +
          op(WRITE, VIGNETTING_FILTER) + name_of(2) + variant_of(21, integer_payload(-1)))
    write("parameters", "names", op(WRITE, DISTORTION_FILTER) + bytes([128]) + variant_float("1") +
          op(WRITE, VIGNETTING_FILTER) + bytes([131]) + variant_float("1") +
          op(READ, DISTORTION_FILTER) + bytes([133]) + variant_float("1") +
          op(WRITE, VIGNETTING_FILTER) + bytes([134, 2]) + b"E\x00" + variant_float("1") +
          op(READ, VIGNETTING_FILTER) + bytes([135, 6]) + "Enab".encode("utf-16-le")[:6] + variant_float("1"))
    write("parameters", "enumeration-and-locks",
          op(ENUMERATE, DISTORTION_FILTER) + bytes([3, 0, 1]) + op(ENUMERATE, VIGNETTING_FILTER) + bytes([7, 1, 2]) +
          op(ENUMERATE, DISTORTION_FILTER) + bytes([250]) + b"\xff\xff\xff\xff" + b"\x00" +
          op(LOCKED_WRITE, VIGNETTING_FILTER) + name_of(4) + variant_float("0.95"))


SPECIAL_DOUBLE_1E20 = 8   # 1e20 in the target's table of special doubles
SPECIAL_DOUBLE_HALF = 5   # 2.5


# ---- frames: a script of parameter writes and frames ----------------------------------

Y800, Y16, RGB24, RGB32, Y8, UYVY, RGB565, OTHER = 0, 3, 6, 9, 12, 13, 14, 15
STRENGTHS = [0, 1, -1, 5, 40, -30, -64, 128, 129, 500, -500, 2147483647, -2147483648, 64]
REALS = ["0", "0.1", "-0.2", "0.5", "-0.5", "0.25", "3", "-4", "1e30", "-1e30", "inf", "-inf", "nan", "0.9",
         "0.05", "1.2", "2", "0.53", "0.72", "0.09"]
HUGE = [2147483647, -2147483648, 46341, 46340, 65536, 32768, 1 << 20, 0, 1, 3, 4, -5]


def set_parameter(filter_index, index, value):
    """A write: Enable (bool), Strength (from the table), or a float from the table."""
    data = bytes([(filter_index & 1) | 2, index])
    if isinstance(value, bool):
        return data + bytes([1 if value else 0])
    if isinstance(value, int):
        return data + bytes([0, STRENGTHS.index(value)])
    return data + bytes([0, REALS.index(value)])


def stated(kind, delta=0):
    """A buffer's stated size: equal, smaller, larger, zero (any) or raw."""
    return {"equal": bytes([0, 2]), "smaller": bytes([0, 0, delta]), "larger": bytes([0, 1, delta]),
            "zero": bytes([6]), "raw": bytes([7]) + struct.pack("<H", delta)}[kind]


def frame(filter_index, subtype, width, height, src="equal", dst="equal", layout=3, seed=12345, huge=False,
          src_delta=0, dst_delta=0):
    data = bytes([filter_index & 1, subtype])
    if subtype == OTHER:
        data += bytes([1]) + struct.pack("<I", 0x12345678)
    if huge:
        data += bytes([7, 0, HUGE.index(width), 0, HUGE.index(height)])
    else:
        data += bytes([0]) + struct.pack("<H", width + 5) + struct.pack("<H", height + 5)
    # layout: % 8 == 0 one buffer; % 16 == 1 no source memory, == 2 no destination memory
    data += bytes([layout]) + stated(src, src_delta) + stated(dst, dst_delta) + struct.pack("<I", seed)
    return data


def frame_seeds():
    # Sides of 2^31 - 1: the byte count overflowed 64 bits before the frame was refused.
    write("frames", "regression-huge-frame",
          set_parameter(0, 1, 40) + frame(0, RGB24, 2147483647, 2147483647, "zero", "zero", huge=True) +
          frame(1, RGB24, 2147483647, 2147483647, "zero", "zero", huge=True) +
          frame(1, RGB32, 46341, 46341, "raw", "raw", huge=True, src_delta=100, dst_delta=100))
    # A source of any size ("0") beside a destination that states more than its frame.
    write("frames", "regression-any-size-source",
          frame(1, OTHER, 5, -1, "zero", "raw", dst_delta=1) + frame(0, Y800, 8, 8, "zero", "larger", dst_delta=9) +
          set_parameter(0, 1, 5) + frame(0, Y800, 8, 8, "zero", "larger", dst_delta=9))
    for filter_index, name in ((0, "distortion"), (1, "vignetting")):
        script = set_parameter(0, 1, 40) if filter_index == 0 else b""
        for subtype in (Y800, Y16, RGB24, RGB32, Y8):
            for width, height in ((67, 45), (3, 3), (1, 1), (4, 4), (17, 300), (300, 2)):
                script += frame(filter_index, subtype, width, height, seed=width * 7 + height)
        write("frames", f"{name}-formats-and-sizes", script)
        script = set_parameter(0, 1, -64) if filter_index == 0 else set_parameter(1, 1, "0.9")
        for src, dst in (("smaller", "equal"), ("equal", "smaller"), ("larger", "equal"), ("equal", "larger"),
                         ("zero", "equal"), ("equal", "zero"), ("zero", "zero"), ("raw", "raw")):
            script += frame(filter_index, RGB24, 33, 20, src, dst, src_delta=5, dst_delta=7)
        write("frames", f"{name}-stated-sizes", script)
        script = b""
        for layout in (8, 17, 18, 35, 51):  # one buffer, no source, no destination, processFrame
            script += frame(filter_index, Y16, 20, 12, layout=layout)
        write("frames", f"{name}-memory", set_parameter(0, 1, 1) + script if filter_index == 0 else script)
        script = b""
        for subtype in (UYVY, RGB565, OTHER):
            script += frame(filter_index, subtype, 16, 16)
        write("frames", f"{name}-foreign-subtypes", set_parameter(0, 1, 40) + script)
    write("frames", "distortion-extreme-parameters",
          set_parameter(0, 1, 2147483647) + set_parameter(0, 2, "inf") + frame(0, RGB32, 9, 7) +
          set_parameter(0, 1, -2147483648) + set_parameter(0, 3, "nan") + frame(0, RGB24, 9, 7) +
          set_parameter(0, 2, "1e30") + set_parameter(0, 3, "-4") + frame(0, Y800, 40, 30) +
          set_parameter(0, 0, False) + frame(0, Y800, 40, 30) + set_parameter(0, 0, True) +
          set_parameter(0, 1, 0) + frame(0, Y800, 40, 30))
    write("frames", "vignetting-extreme-parameters",
          set_parameter(1, 1, "inf") + set_parameter(1, 2, "nan") + set_parameter(1, 3, "0.9") +
          set_parameter(1, 4, "0.09") + frame(1, RGB32, 37, 9) + set_parameter(1, 1, "-0.5") +
          set_parameter(1, 2, "0.05") + frame(1, Y16, 9, 37) + set_parameter(1, 0, False) + frame(1, Y16, 9, 37))
    write("frames", "stream-of-changing-sizes",
          set_parameter(0, 1, 5) + frame(0, Y800, 95, 258) + frame(0, Y800, 92, 263) + frame(0, RGB24, 92, 263) +
          frame(1, Y800, 95, 258) + frame(1, Y800, 92, 263) + set_parameter(0, 2, "0.1") + frame(0, Y800, 92, 263))
    # Very wide and very tall frames.
    wide = bytes([0, RGB24, 5]) + struct.pack("<I", 59000) + bytes([4, 3]) + stated("equal") + stated("equal") + \
        struct.pack("<I", 7)
    tall = bytes([1, Y800, 6, 3]) + struct.pack("<I", 64000) + bytes([3]) + stated("equal") + stated("equal") + \
        struct.pack("<I", 9)
    write("frames", "very-wide-and-tall", set_parameter(0, 1, 40) + wide + tall)


if __name__ == "__main__":
    state_seeds()
    parameter_seeds()
    frame_seeds()
