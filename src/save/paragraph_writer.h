// Paragraph elements ("p") of a text body written from a saved paragraph. A source paragraph is
// edited in place: it keeps its name and attributes, its "pPr" changes only when the paragraph's
// properties changed, every child that is neither a run nor "pPr" keeps its content, and its runs
// are reconciled against the saved text (run_reconcile.h).
#pragma once

#include <optional>

#include "save/save_services.h"
#include "xml/tree.h"

namespace qp::save {

// The finished paragraph. `source` is taken over; without one a new "p" is built. Never fails.
// Children come out as: the non-run children that stood before "endParaRPr" (a new "pPr" first),
// then all runs, then "endParaRPr" and whatever followed it. White-space-only text is dropped.
xml::XmlElement paragraph_write_element(const SavedParagraph& paragraph,
                                        std::optional<xml::XmlElement> source, ThemeContext theme,
                                        const NamespacePrefixes& prefixes);

// A paragraph the source does not have (the head of a paragraph split in two) is written with
// the source paragraph it came from as the template of its runs: this gives a bare paragraph of
// the same name holding copies of that paragraph's runs and breaks, to pass as `source`, so the
// runs it shares keep their XML and rebuilt ones start from the properties of the runs they
// continue. Fields become plain runs in it: a field stays with the paragraph that owns it.
xml::XmlElement paragraph_run_templates(const xml::XmlElement& paragraph);

}  // namespace qp::save
