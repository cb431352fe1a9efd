"""Checks of a saved package against its source: raw ZIP entries, XML well-formedness and
internal relationships.
"""

import posixpath
import struct
import zipfile

from lxml import etree

RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"


def raw_entries(path):
    """Name -> (method, CRC-32, compressed bytes) of every entry, read from the local headers."""
    out = {}
    with open(path, "rb") as f, zipfile.ZipFile(path) as z:
        for info in z.infolist():
            f.seek(info.header_offset)
            header = f.read(30)
            name_len, extra_len = struct.unpack("<HH", header[26:30])
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out[info.filename] = (info.compress_type, info.CRC, f.read(info.compress_size))
    return out


def contents(path):
    with zipfile.ZipFile(path) as z:
        return {name: z.read(name) for name in z.namelist()}


def unchanged_entries_are_raw_copies(source, saved):
    """Every entry whose content the save kept leaves as the source's stored entry; returns
    the names of those entries."""
    before, after = contents(source), contents(saved)
    raw_before, raw_after = raw_entries(source), raw_entries(saved)
    kept = [n for n in after if n in before and before[n] == after[n]]
    for name in kept:
        assert raw_after[name] == raw_before[name], f"{name} was recompressed"
    return kept


def written_xml_parts_parse(source, saved):
    """Every XML part that the save wrote or changed parses under lxml's strict parser."""
    before, after = contents(source), contents(saved)
    parser = etree.XMLParser(recover=False, resolve_entities=False)
    for name, data in after.items():
        if not (name.endswith(".xml") or name.endswith(".rels")):
            continue
        if before.get(name) == data:
            continue
        etree.fromstring(data, parser)


def dangling_relationships(saved):
    """(relationships part, id, target) of every internal relationship whose target is missing."""
    parts = contents(saved)
    names = set(parts)
    dangling = []
    for name, data in parts.items():
        if not name.endswith(".rels"):
            continue
        directory, file_name = posixpath.split(name)
        source_dir = posixpath.dirname(directory)  # the folder that holds _rels
        root = etree.fromstring(data)
        for rel in root.iter(f"{{{RELATIONSHIPS_NS}}}Relationship"):
            if rel.get("TargetMode") == "External":
                continue
            target = rel.get("Target")
            if target.startswith("/"):
                resolved = target[1:]
            else:
                resolved = posixpath.normpath(posixpath.join(source_dir, target))
            if resolved not in names:
                dangling.append((name, rel.get("Id"), target))
    return dangling
