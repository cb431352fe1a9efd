"""Checks of a saved package against its source: raw ZIP entries, XML well-formedness, internal
relationships, references that resolve (relationship ids, shape ids, content types), and parts
that some relationship reaches.
"""

import io
import posixpath
import struct
import zipfile
from urllib.parse import unquote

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


OFFICE_RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
CONTENT_TYPES_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
PRESENTATIONML_NS = "http://schemas.openxmlformats.org/presentationml/2006/main"
DRAWINGML_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
SHAPE_REFERENCES = {
    # element local name -> attribute naming a shape id of the same part
    "spTgt": "spid", "inkTgt": "spid", "bldP": "spid", "bldDgm": "spid", "bldOleChart": "spid",
    "bldGraphic": "spid", "stCxn": "id", "endCxn": "id",
}


def _rels_name(part):
    directory, name = posixpath.split(part)
    return posixpath.join(directory, "_rels", name + ".rels")


def parts_of(data):
    """Name -> content of every entry of a package given as bytes."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return {name: z.read(name) for name in z.namelist()}


def rezip(data, changes):
    """The package (bytes) with some parts replaced or added (name -> bytes) or removed (None)."""
    items = parts_of(data)
    items.update(changes)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in items.items():
            if content is not None:
                z.writestr(name, content)
    return out.getvalue()


def _content_of(package):
    found = parts_of(package) if isinstance(package, (bytes, bytearray)) else contents(package)
    return {name: data for name, data in found.items() if not name.endswith("/")}


def _relationship_targets(rels_name, data, parser):
    """The part names that the internal relationships of one relationships part point at."""
    source_dir = posixpath.dirname(posixpath.dirname(rels_name))  # the folder that holds _rels
    try:
        root = etree.fromstring(data, parser)
    except etree.XMLSyntaxError:
        return []
    out = []
    for rel in root.iter(f"{{{RELATIONSHIPS_NS}}}Relationship"):
        target = rel.get("Target")
        if rel.get("TargetMode") == "External" or not target:
            continue
        target = unquote(target.split("#", 1)[0])
        out.append(target[1:] if target.startswith("/") else posixpath.normpath(posixpath.join(source_dir, target)))
    return out


def unreached_parts(package):
    """The parts of a package (a path or bytes) that no chain of internal relationships reaches
    from the package relationships, sorted. A relationships part counts as reached with its
    source part; "[Content_Types].xml" and the package relationships themselves are left out.
    Part names compare without regard to case, as the packaging rules have them."""
    parts = _content_of(package)
    parser = etree.XMLParser(recover=False, resolve_entities=False, huge_tree=True)
    by_lower = {name.lower(): name for name in parts}
    reached = set()
    pending = ["_rels/.rels"] if "_rels/.rels" in by_lower else []
    while pending:
        rels = by_lower[pending.pop()]
        for target in _relationship_targets(rels, parts[rels], parser):
            lowered = target.lower()
            if lowered not in by_lower or lowered in reached:
                continue
            reached.add(lowered)
            own = _rels_name(by_lower[lowered]).lower()
            if own in by_lower:
                reached.add(own)
                pending.append(own)
    return sorted(name for name in parts
                  if name.lower() not in reached and name not in ("[Content_Types].xml", "_rels/.rels"))


def reference_faults(package):
    """The set of (part, fault) of a package (a path or bytes): an r:id (r:embed, r:link, ... any
    non-empty attribute in the relationships namespace) that names no relationship of its part;
    a timing, build or connector reference to a shape id that the part does not hold; a part with
    no content type; an Override naming a missing part. Parts that do not read as XML are
    skipped. Every part that no relationship reaches (see `unreached_parts`) is a fault too."""
    parts = _content_of(package)
    faults = {(name, "no relationship reaches it") for name in unreached_parts(package)}
    parser = etree.XMLParser(recover=False, resolve_entities=False, huge_tree=True)
    lowered = {name.lower() for name in parts}

    types = parts.get("[Content_Types].xml")
    defaults, overrides = set(), set()
    if types is not None:
        root = etree.fromstring(types, parser)
        for e in root:
            if e.tag == f"{{{CONTENT_TYPES_NS}}}Default":
                defaults.add((e.get("Extension") or "").lower())
            elif e.tag == f"{{{CONTENT_TYPES_NS}}}Override":
                name = (e.get("PartName") or "").lstrip("/").lower()
                overrides.add(name)
                if name not in lowered:
                    faults.add((e.get("PartName"), "Override names a missing part"))
    for name in parts:
        if name == "[Content_Types].xml":
            continue
        extension = name.rsplit(".", 1)[-1].lower() if "." in posixpath.basename(name) else ""
        if name.lower() not in overrides and extension not in defaults:
            faults.add((name, "no content type"))

    for name, data in parts.items():
        if name.endswith(".rels") or not (name.endswith(".xml") or name.endswith(".vml")):
            continue
        try:
            root = etree.fromstring(data, parser)
        except etree.XMLSyntaxError:
            continue
        ids = set()
        rels = parts.get(_rels_name(name))
        if rels is not None:
            try:
                ids = {r.get("Id") for r in etree.fromstring(rels, parser)}
            except etree.XMLSyntaxError:
                pass
        shape_ids = {e.get("id") for e in root.iter(f"{{{PRESENTATIONML_NS}}}cNvPr", f"{{{DRAWINGML_NS}}}cNvPr")}
        for e in root.iter(etree.Element):
            for attribute, value in e.attrib.items():
                if attribute.startswith(f"{{{OFFICE_RELATIONSHIPS_NS}}}") and value and value not in ids:
                    faults.add((name, f"{etree.QName(e).localname} {etree.QName(attribute).localname}={value} "
                                      "names no relationship"))
            local = etree.QName(e).localname
            if local in SHAPE_REFERENCES and etree.QName(e).namespace in (PRESENTATIONML_NS, DRAWINGML_NS):
                value = e.get(SHAPE_REFERENCES[local])
                if value is not None and value not in shape_ids:
                    faults.add((name, f"{local} {SHAPE_REFERENCES[local]}={value} names no shape"))
    return faults


def new_reference_faults(source, saved):
    """The faults of `saved` that `source` did not have."""
    return reference_faults(saved) - reference_faults(source)
