"""Reads LibreOffice's installed table of DrawingML preset shapes (Debian's libreoffice-common).

The table holds, for every ECMA-376 preset, its default adjust values and its paths as
LibreOffice custom-shape properties. The geometry tests read two things from it: the default
adjust values, and the constant arcs of cloudCallout's cloud and inner strokes.
"""

import os
import re

PRESET_TABLE = "/usr/lib/libreoffice/share/filter/oox-drawingml-cs-presets"

# Segment commands of LibreOffice's custom-shape paths used by these presets.
MOVETO = 1
CLOSESUBPATH = 4
ENDSUBPATH = 5
NOFILL = 6
NOSTROKE = 7
ARCANGLETO = 17


def available():
    return os.path.isfile(PRESET_TABLE)


def presets():
    """Preset name -> the text block of its properties."""
    with open(PRESET_TABLE, encoding="utf-8") as f:
        text = f.read()
    return {
        m.group(1): m.group(2)
        for m in re.finditer(r"^/\* (\S+) \*/\n(.*?)(?=^/\* |\Z)", text, re.S | re.M)
    }


def adjustment_values(block):
    """The preset's default adjust values: name -> DrawingML value, in the table's order."""
    m = re.search(r"^AdjustmentValues\n(.*)$", block, re.M)
    if not m:
        return {}
    return {
        name: int(value)
        for value, name in re.findall(
            r"Value = \(any\) \{ \(long\) (-?\d+) \}, State = [^,]*, Name = \"(\w+)\"", m.group(1)
        )
    }


def _equations(block):
    m = re.search(r"^Equations\n\(\[\]string\) \{(.*)\}$", block, re.M)
    return re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(1)) if m else []


def _path_property(block, name):
    m = re.search(r"^Path\n(.*)$", block, re.M)
    path = m.group(1)
    i = path.find('Name = "%s"' % name)
    return path[i:] if i >= 0 else ""


def _coordinates(block):
    """Every coordinate pair of the paths; each member an int or a constant-equation value."""
    eqs = _equations(block)
    text = _path_property(block, "Coordinates")
    text = text[: text.find('Name = "', 10)]
    members = re.findall(r"Value = \(any\) \{ \(long\) (-?\d+) \}, Type = \(short\) (\d+)", text)

    def value(v, t):
        v, t = int(v), int(t)
        if t == 0:
            return v
        # Constant angles are written as "(N)/60000.0".
        m = re.fullmatch(r"\((-?\d+)\)/60000\.0", eqs[v])
        return int(m.group(1)) if m else ("eq", eqs[v])

    values = [value(v, t) for v, t in members]
    return list(zip(values[0::2], values[1::2]))


def _segments(block):
    text = _path_property(block, "Segments")
    text = text[: text.find('Name = "', 10)]
    return [(int(c), int(n)) for c, n in re.findall(r"Command = \(short\) (\d+), Count = \(short\) (\d+)", text)]


def paths(block):
    """The preset's paths as lists of ('M', x, y) and ('A', wR, hR, stAng, swAng) commands,
    each path a dict with its commands and its fill / stroke flags."""
    coords = iter(_coordinates(block))
    out = []
    current = {"commands": [], "fill": True, "stroke": True}
    for command, count in _segments(block):
        if command == MOVETO:
            for _ in range(count):
                x, y = next(coords)
                current["commands"].append(("M", x, y))
        elif command == ARCANGLETO:
            for _ in range(count):
                (wr, hr), (st, sw) = next(coords), next(coords)
                current["commands"].append(("A", wr, hr, st, sw))
        elif command == CLOSESUBPATH:
            current["commands"].append(("Z",))
        elif command == NOFILL:
            current["fill"] = False
        elif command == NOSTROKE:
            current["stroke"] = False
        elif command == ENDSUBPATH:
            out.append(current)
            current = {"commands": [], "fill": True, "stroke": True}
        else:
            # Other commands take points this reader does not follow.
            raise ValueError("segment command %d is not read here" % command)
    return out
