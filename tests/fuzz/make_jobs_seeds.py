#!/usr/bin/env python3
"""Writes the jobs fuzzer's seeds (corpus/jobs): sessions the tests know,
in the target's input format, for the fuzzer to start from and vary."""
import os

CONNECT, CLEAR_YES, CLEAR_NO = 0, 2, 3


def save(replaces=False, end_after_pumps=None):
    how = (1 if replaces else 0) | (0 if end_after_pumps is None else 2 | end_after_pumps << 2)
    return 1 + 5 * how


def wait(polls):
    return 4 + 5 * (polls - 1)


def text(delay_ms, data):
    """A piece sent as written."""
    data = data.encode("latin-1")
    return bytes([delay_ms // 8, 0, 0, len(data)]) + data


def stream(delay_ms, length, pattern=b"12.5,3.25,-7\r\n"):
    return bytes([delay_ms // 8, length >> 8, length & 0xFF, len(pattern)]) + pattern


def reply(*pieces, cut=False, once_taken=False):
    return bytes([len(pieces) | (0x80 if cut else 0) | (0x40 if once_taken else 0)]) + b"".join(pieces)


FOUND = [reply(text(10, ">")), reply(text(10, "Duriraz Pro Q7\r\n>"))]


def count(n="25"):
    return reply(text(10, n + "\r\n>"))


def shaped(digits, first_ms, pace_ms, lead=0, sign=0, end=1, before_alone=True, digits_together=False):
    """A count in its shape: lead 0-3 (none, blank, tab, line break), sign
    0-2 (none, +, -), end 0-3 (none, line break and prompt, words, line
    break); each piece after pace_ms, the first after first_ms."""
    form = lead | sign << 2 | end << 4 | (0x40 if before_alone else 0) | (0x80 if digits_together else 0)
    return bytes([0x08, form, len(digits) - 1, first_ms // 8, pace_ms // 8]) + digits.encode()


def session(plan, replies):
    return bytes([len(plan) - 1]) + bytes(plan) + b"".join(replies)


SEEDS = {
    "connect-save-done": session([CONNECT, save()], FOUND + [count(), reply(stream(10, 5000))]),
    "count-straddling-the-wait": session(
        [CONNECT, CLEAR_YES],
        FOUND + [reply(text(150, "12"), text(100, "34\r\n>")), reply(text(10, "\r\n>")),
                 reply(text(150, "12"), text(100, "34\r\n>"))]),
    "cut-before-the-first-byte": session([CONNECT, save(replaces=True)], FOUND + [count(), reply(cut=True)]),
    "cut-mid-stream": session([CONNECT, save(), CONNECT], FOUND + [count(), reply(stream(5, 3000), cut=True, once_taken=True)] + FOUND
                              + [count()]),
    "pause-longer-than-the-silence": session(
        [CONNECT, save(), wait(40)], FOUND + [count(), reply(stream(5, 1000), stream(1500, 1000))]),
    "pause-shorter-than-the-silence": session(
        [CONNECT, save()], FOUND + [count(), reply(stream(5, 1000), stream(900, 1000))]),
    "flood-after-the-count": session([CONNECT, wait(10)], FOUND + [reply(text(10, "25\r\n>"),
                                                                         stream(300, 12000))]),
    "clear-yes": session([CONNECT, CLEAR_YES, save()], FOUND + [count(), reply(text(10, "\r\n>")), count("0")]),
    "clear-no": session([CONNECT, CLEAR_NO], FOUND + [count()]),
    "end-during-the-download": session([CONNECT, save(end_after_pumps=3)],
                                       FOUND + [count(), reply(stream(5, 20000), stream(100, 20000))]),
    "echoing-device": session([CONNECT], [reply(text(1, "\r"))]),
    "no-count": session([CONNECT], FOUND + [reply(text(10, "E25\r\n>"))]),
    "count-after-a-line-break-in-pieces": session([CONNECT], FOUND + [shaped("1234", 0, 104, lead=3, before_alone=False)]),
    "count-after-a-blank-alone": session([CONNECT], FOUND + [shaped("25", 0, 304, lead=1, digits_together=True)]),
    "count-after-a-sign-alone": session([CONNECT], FOUND + [shaped("7", 0, 304, sign=2)]),
    "count-one-digit-every-64-ms": session([CONNECT], FOUND + [shaped("1234567", 0, 64)]),
    "count-one-digit-every-152-ms": session([CONNECT, CLEAR_YES],
                                            FOUND + [count(), reply(text(10, "\r\n>")), shaped("1234567", 0, 152)]),
    "unplug-on-the-count": session([CONNECT, CONNECT], FOUND + [reply(cut=True)] + FOUND + [count()]),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "jobs")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as out:
        out.write(data)
