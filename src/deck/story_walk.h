// The item walk behind the story readers: offsets advance exactly as the text's length counts.
#pragma once

#include <variant>

#include "crdt/branch.h"
#include "crdt/item.h"

namespace qp::deck {

// Walks a text's linked items from left to right and passes fn one piece for each live, countable
// item, until fn returns false. Pieces borrow the item's string or map, so they hold only while
// the item does.
template <class Fn>
void story_walk(const crdt::Branch* text, Fn&& fn) {
  uint64_t offset = 0;
  for (const crdt::Item* n = text->start; n; n = n->right) {
    if (n->deleted || !n->countable) continue;
    StoryPiece p;
    p.offset = offset;
    p.length = n->length;
    if (const auto* s = std::get_if<crdt::ContentString>(&n->content)) {
      p.kind = StoryPiece::Kind::Chars;
      p.chars = &s->text;
    } else if (const auto* t = std::get_if<crdt::ContentType>(&n->content);
               t && t->type && t->type->type == crdt::TypeRef::Map) {
      p.kind = StoryPiece::Kind::NestedMap;
      p.map = t->type;
    } else {
      p.kind = StoryPiece::Kind::OtherEmbed;
    }
    // Lengths 3, 1 and 2 give offsets 0, 3 and 4.
    offset += n->length;
    if (!fn(p)) return;
  }
}

}  // namespace qp::deck
