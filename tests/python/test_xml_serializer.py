"""Every part our XML serializer writes is well-formed: lxml parses it in strict mode.

Drives the test tool `xml_tool` (built under QP_BUILD_DIR): parts of the corpus decks and crafted
documents are read by our reader and written back by our serializer; texts of every kind are put
into trees with the builders and written. lxml must read each result without recovery, and find
the same content as in the source.
"""

import struct
import subprocess
import zipfile

import pytest

from build_tools import build_tool
from hypothesis import given, settings
from hypothesis import strategies as st
from lxml import etree

from deck_fixtures import CORPUS_MISSING, corpus_decks  # noqa: E402
DECLARATION = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def _tool():
    return build_tool("xml_tool")


def _pack(items):
    return b"".join(struct.pack("<I", len(b)) + b for b in items)


def _unpack(data):
    out, at = [], 0
    while at < len(data):
        (n,) = struct.unpack_from("<I", data, at)
        record = data[at + 4 : at + 4 + n]
        out.append((chr(record[0]), record[1:]))
        at += 4 + n
    return out


def _run(mode, items):
    done = subprocess.run([str(_tool()), mode], input=_pack(items), capture_output=True, check=True)
    records = _unpack(done.stdout)
    assert len(records) == len(items)
    return records


def _strict(data):
    parser = etree.XMLParser(recover=False, resolve_entities=False, no_network=True, huge_tree=True)
    return etree.fromstring(data, parser)


def _lines(text):
    # Our reader keeps carriage returns in text (and the serializer writes them as references),
    # where lxml turns the line ends of its source into line feeds; compare line ends alike.
    return (text or "").replace("\r\n", "\n").replace("\r", "\n")


def _shape(element):
    """The content of an lxml tree as plain data: tag, attributes, text and tail, recursively."""
    out, stack = [], [(element, 0)]
    while stack:
        e, depth = stack.pop()
        if isinstance(e.tag, str):
            out.append((depth, e.tag, dict(e.attrib), _lines(e.text), _lines(e.tail)))
        else:  # comments and processing instructions are dropped by our reader
            out.append((depth, "-", {}, "", _lines(e.tail)))
        stack.extend((c, depth + 1) for c in reversed(list(e)))
    return out


def _merge_dropped(shape):
    """Moves the tails of comments and processing instructions onto the node before them, as
    dropping those nodes does."""
    merged = []
    for depth, tag, attrib, text, tail in shape:
        if tag == "-":
            prev = next(i for i in range(len(merged) - 1, -1, -1) if merged[i][0] <= depth)
            d, t, a, tx, tl = merged[prev]
            if d < depth:
                merged[prev] = (d, t, a, tx + tail, tl)
            else:
                merged[prev] = (d, t, a, tx, tl + tail)
        else:
            merged.append((depth, tag, attrib, text, tail))
    return merged


def _corpus_parts():
    parts = []
    for deck in corpus_decks():
        try:
            with zipfile.ZipFile(deck) as z:
                for info in z.infolist():
                    if info.filename.endswith((".xml", ".rels")):
                        parts.append((f"{deck.name}:{info.filename}", z.read(info)))
        except zipfile.BadZipFile:
            continue
    return parts


def test_corpus_parts_round_trip_to_well_formed_equal_xml():
    parts = _corpus_parts()
    if not parts:
        pytest.skip(CORPUS_MISSING)
    records = _run("roundtrip", [data for _, data in parts])
    for (name, source), (status, written) in zip(parts, records):
        assert status == "O", f"{name}: {written.decode()}"
        assert written.startswith(DECLARATION), name
        assert _shape(_strict(written)) == _merge_dropped(_shape(_strict(source))), name


CRAFTED = [
    b"<a v='tab\tlf\ncr\rcrlf\r\nend' w='&#9;&#10;&#13;' q='&quot;&apos;&lt;&gt;&amp;'/>",
    b"<a>x\r\ny\rz&#13;&#9;<![CDATA[<not a tag> & ]]]]><![CDATA[>]]></a>",
    b"<a>&lt;&#60;&#x3C;&gt;&amp;&apos;&quot; \xc3\xa9 \xf0\x9f\x98\x80 &#xFFFD;</a>",
    b"<?xml version='1.0' encoding='windows-1252'?><a v='\x80\xe9'>\x93quoted\x94</a>",
    b"\xef\xbb\xbf<r:a xmlns:r='urn:r' r:z='1' a='2'><!--c--><?pi x?><b/>\n  <c></c></r:a>",
    b"<a v='a>b'>]]&gt; ></a>",
]


@pytest.mark.parametrize("source", CRAFTED)
def test_crafted_documents_round_trip(source):
    [(status, written)] = _run("roundtrip", [source])
    assert status == "O", written.decode()
    ours = _shape(_strict(written))
    assert ours == _merge_dropped(_shape(_strict(source)))
    # Writing what we wrote gives the same bytes: the output is canonical.
    [(status, again)] = _run("roundtrip", [written])
    assert (status, again) == ("O", written)


def test_carriage_returns_in_text_survive():
    [(status, written)] = _run("roundtrip", [b"<a>x\r\ny\rz&#13;</a>"])
    assert status == "O"
    assert _strict(written).text == "x\r\ny\rz\r"


def test_control_characters_from_references_are_written_well_formed():
    # lxml refuses these sources; our reader takes the references in attribute values, and the
    # serializer still writes parts that lxml reads.
    sources = [b"<a v='&#1;&#x1F;&#xFFFE;x'/>", b"<a v='&#8;'>&#9;</a>"]
    for (status, written) in _run("roundtrip", sources):
        assert status == "O"
        root = _strict(written)
        assert "\x01" not in root.get("v") and "\ufffd" in root.get("v")


def _expected(text):
    allowed = lambda c: c in "\t\n\r" or (
        "\x20" <= c <= "\ud7ff" or "\ue000" <= c <= "\ufffd" or c >= "\U00010000"
    )
    return "".join(c if allowed(c) else "\ufffd" for c in text)


@pytest.mark.slow
@settings(max_examples=300, deadline=None)
@given(st.lists(st.text(alphabet=st.characters(exclude_categories=["Cs"])), min_size=1, max_size=20))
def test_any_text_built_into_a_tree_serializes_well_formed(texts):
    records = _run("build", [t.encode("utf-8") for t in texts])
    for text, (status, written) in zip(texts, records):
        assert status == "O"
        root = _strict(written)
        want = _expected(text)
        assert root.get("v") == want
        assert (root.text or "") == want


@settings(max_examples=200, deadline=None)
@given(st.lists(st.binary(max_size=40), min_size=1, max_size=20))
def test_any_bytes_built_into_a_tree_serialize_well_formed(blobs):
    for status, written in _run("build", blobs):
        assert status == "O"
        _strict(written)
