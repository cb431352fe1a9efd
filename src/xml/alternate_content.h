// The choice inside mc:AlternateContent: the one place where the tree needs namespace meaning.
#pragma once

#include <cstddef>
#include <optional>

#include "xml/tree.h"

namespace qp::xml {

// Given an mc:AlternateContent element, the index within its `children` (text nodes counted) of
// the branch to use, or none.
//
// A child with local name "Choice" qualifies when its attribute named exactly "Requires" holds at
// least one prefix (split at runs of Unicode white space) and every prefix is supported: the
// declaration "xmlns:{prefix}" on the Choice itself or, failing that, on the AlternateContent
// element names the PresentationML or DrawingML main namespace, byte for byte. A declaration on
// the Choice decides even when it names another namespace; other ancestors are not consulted. The
// first qualifying Choice wins, even after a Fallback; with none, the first "Fallback" child; with
// no Fallback either, none.
std::optional<std::size_t> xml_choose_alternate_content(const XmlElement& alternate_content);

}  // namespace qp::xml
