"""Debug traces (OutputDebugStringA) as Wine writes them to stderr with +debugstr,+pid,+timestamp:

    2031.372:00d8:00dc:warn:debugstr:OutputDebugStringA "Case 65\\r\\n"

Wine escapes \\n \\r \\t \\" \\\\ and writes other bytes outside printable ASCII as \\xNN; it cuts texts
longer than about 300 characters and then ends the line with "...". Texts are given back with one
character per byte (latin-1), so byte values survive.
"""

import re

_LINE = re.compile(r'^(\d+)\.(\d{3}):([0-9a-f]+):([0-9a-f]+):\w+:debugstr:OutputDebugString[AW] (?:L)?"(.*)"(\.\.\.)?$')
_ESCAPE = re.compile(r'\\(x[0-9a-fA-F]{2}|u[0-9a-fA-F]{4}|[0-7]{1,3}|.)')
_SIMPLE = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "'": "'", "a": "\a", "b": "\b",
           "f": "\f", "v": "\v"}


def _unescape(match):
    code = match.group(1)
    if code[0] in "xu" and len(code) > 1:
        return chr(int(code[1:], 16))
    if code[0].isdigit():
        return chr(int(code, 8))
    return _SIMPLE.get(code, code)


class Trace:
    def __init__(self, tick, pid, tid, text, cut):
        self.tick = tick  # milliseconds of the same clock as elkspy's events
        self.pid = pid
        self.tid = tid
        self.text = text
        self.cut = cut  # Wine shortened a long text

    def __repr__(self):
        return f"<Trace {self.text!r}>"


def parse_trace(line):
    """The trace of one stderr line, or None for other lines."""
    match = _LINE.match(line.rstrip("\r\n"))
    if not match:
        return None
    seconds, millis, pid, tid, body, cut = match.groups()
    return Trace(int(seconds) * 1000 + int(millis), int(pid, 16), int(tid, 16),
                 _ESCAPE.sub(_unescape, body), bool(cut))


def read_traces(path):
    """(traces, other lines) of a stderr capture."""
    traces, others = [], []
    with open(path, "r", encoding="latin-1") as file:
        for line in file:
            trace = parse_trace(line)
            if trace:
                traces.append(trace)
            elif line.strip():
                others.append(line.rstrip("\n"))
    return traces, others
