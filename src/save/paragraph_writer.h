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

}  // namespace qp::save
