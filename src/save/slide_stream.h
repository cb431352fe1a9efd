// A patched slide part written straight from its bytes.
//
// Where a slide's edits keep every shape of its shape tree in place (each shape kept or patched
// at its own index, none added, no group's members changed), the part as the tree writer would
// write it is the source tree serialised with only the patched shapes changed. This road reads
// the part once as a stream of markup events and writes each event as the serializer writes the
// tree the reader builds from it, so that the elements that stay are never built as trees: only
// the text body of a shape whose patch rewrites just its own text, and the whole shape for any
// other patch, are read into trees (by the reader, from the same events, as it reads their bytes
// alone), patched and serialised in their place. The bytes are those of the reading, patching and serialising of the
// whole tree, and the budget's limited counters (bytes, events, text bytes) move as that reading
// moves them; its counts of rewriting, which nothing of a save reads, are left as they were.
// Events whose bytes in the part are those the serializer writes (tags of the plain form with
// their attributes in name order, end tags, texts without a character to escape) are not written
// again: each stretch of them is copied from the part in one piece.
//
// The road takes only what it is certain of: a UTF-8 part without references in attribute
// values, CDATA sections, non-ASCII names, alternate content among the tree's children, a text
// that the serializer would write as CDATA, or a patched body that holds a shape id. For anything
// else, and for any fault (a limit, malformed markup, a patch that fails), it declines, leaving
// the budget as it found it, and the caller takes the general road, which meets the same fault
// and reports it as it always did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "save/save_services.h"
#include "xml/limits.h"
#include "xml/tree.h"

namespace qp::save {

// The three prefixes a slide part's new elements use, declared on its root where missing.
NamespacePrefixes slide_part_prefixes(xml::XmlElement& root);

// A part written by the stream road: whether it differs from the source (a patched shape came
// out different, or the root gained a namespace declaration), and its bytes when it does.
struct StreamedSlide {
  bool changed = false;
  std::vector<uint8_t> bytes;
};

// Writes the slide part `source` (named `part_name`) under `edits`, or declines with nullopt.
// `theme` and `parts` serve the patches as in ShapeWriteContext.
std::optional<StreamedSlide> patched_slide_stream(std::string_view source, std::string_view part_name,
                                                  const std::vector<ShapeSave>& edits, bool skip_connectors,
                                                  ThemeContext theme, xml::ParseBudget& budget, PartStore& parts);

}  // namespace qp::save
