/*
 * Places children by rank tables from parse::child_order: one function finds where a new child
 * goes, the other finds the child already holding a place. Both compare local names, so prefixes
 * play no part.
 */
#include "save/child_order.h"

#include <utility>

#include "parse/child_order.h"

namespace qp::save {

xml::XmlElement& insert_child_in_order(xml::XmlNodes& children, std::string_view parent_local,
                                       xml::XmlElement child) {
  std::span<const parse::ChildRank> ranks = parse::child_order(parent_local);
  const size_t own = parse::child_rank_of(ranks, child.local_name());
  size_t at = children.size();
  if (own < ranks.size()) {
    for (size_t i = 0; i < children.size(); ++i) {
      const xml::XmlElement* e = children[i].element();
      if (!e) continue;
      const size_t rank = parse::child_rank_of(ranks, e->local_name());
      // An equal rank does not stop the search: among children ranked 0, 2, 5, a new child of rank
      // 2 goes in at index 2, after its equal.
      if (rank > own && rank < ranks.size()) {
        at = i;
        break;
      }
    }
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), xml::XmlNode(std::move(child)));
  return *children[at].element();
}

std::optional<size_t> child_in_place_of(const xml::XmlElement& parent, std::string_view child_local) {
  std::span<const parse::ChildRank> ranks = parse::child_order(parent.local_name());
  const size_t own = parse::child_rank_of(ranks, child_local);
  for (size_t i = 0; i < parent.children.size(); ++i) {
    const xml::XmlElement* e = parent.children[i].element();
    if (!e) continue;
    std::string_view local = e->local_name();
    // A name the table lacks has no rank to share, so only the same local name matches.
    if (own < ranks.size() ? parse::child_rank_of(ranks, local) == own : local == child_local) return i;
  }
  return std::nullopt;
}

}  // namespace qp::save
