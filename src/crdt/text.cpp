#include "crdt/text.h"

#include <algorithm>

#include "crdt/branch.h"
#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/list_marker.h"
#include "crdt/struct_store.h"
#include "crdt/text_attributes.h"
#include "crdt/text_cleanup.h"
#include "crdt/transaction.h"
#include "base/utf.h"

namespace qp::crdt {
namespace {

// A cursor in the text's list (Yjs's ItemTextListPosition): between `left` and `right`, at
// `index` units, with the attributes in effect there.
struct Position {
  Item* left = nullptr;
  Item* right = nullptr;
  uint64_t index = 0;
  AttrMap current;

  // Steps over `right`, which must exist.
  void forward() {
    if (const ContentFormat* f = item_format(right)) {
      if (!right->deleted) attrs_apply_format(current, *f);
    } else if (!right->deleted) {
      index += right->length;
    }
    left = right;
    right = right->right;
  }
};

// The position at `index`, just after the unit before it, with the attributes in effect there.
Position find_position(Transaction& txn, Branch* text, uint64_t index) {
  ListSpot spot = list_seek(txn, text, index);
  Position pos;
  pos.left = spot.left;
  pos.right = spot.left ? spot.left->right : text->start;
  pos.index = index;
  pos.current = std::move(spot.attrs);
  return pos;
}

Content format_content(const std::string& key, const AttrValue& value) {
  return ContentFormat{key, any_to_json(*value), value};
}

// Writes the marks that restore the attributes the insertion changed, skipping marks to the
// right that already do so.
void insert_negated_attributes(Transaction& txn, Branch* parent, Position& pos, AttrMap& negated) {
  while (pos.right) {
    const ContentFormat* f = item_format(pos.right);
    if (!pos.right->deleted && !(f && attr_equal(negated.get(f->key()), f->value().get()))) break;
    if (!pos.right->deleted) negated.erase(f->key());
    pos.forward();
  }
  for (const auto& [key, value] : negated.entries()) {
    pos.right = integrate_new_item(txn, parent, pos.left, pos.right, format_content(key, value));
    pos.forward();
  }
}

// Moves right over deleted items and marks that set what `attrs` asks for anyway.
void minimize_attribute_changes(Position& pos, const AttrMap& attrs) {
  while (pos.right) {
    if (!pos.right->deleted) {
      const ContentFormat* f = item_format(pos.right);
      if (!f || !attr_equal(attr_or_null(attrs.get(f->key())), f->value().get())) break;
    }
    pos.forward();
  }
}

// Writes a mark for every attribute that differs from the one in effect; returns the values to
// restore afterwards (null where the attribute was not set).
AttrMap insert_attributes(Transaction& txn, Branch* parent, Position& pos, const AttrMap& attrs) {
  AttrMap negated;
  for (size_t i : attr_object_order(attrs)) {
    const auto& [key, value] = attrs.entries()[i];
    const Any* current = attr_or_null(pos.current.get(key));
    if (!attr_equal(current, value.get())) {
      const AttrValue* held = pos.current.find(key);
      negated.set(key, held && current == held->get() ? *held : attr_value(Any::null()));
      pos.right = integrate_new_item(txn, parent, pos.left, pos.right, format_content(key, value));
      pos.forward();
    }
  }
  return negated;
}

// Inserts `content` at `pos` with exactly `attrs` set. Leaves `pos` just after the content, where
// the text's next unit after it goes: the marks restoring the attributes it changed lie to its
// right.
void insert_content(Transaction& txn, Branch* parent, Position& pos, Content content, AttrMap attrs) {
  if (!pos.right && attrs.empty() && pos.current.empty()) {
    // At the end, with no attribute given or in effect: there is no mark to write or restore.
    pos.right = integrate_new_item(txn, parent, pos.left, nullptr, std::move(content));
    pos.forward();
    return;
  }
  for (const auto& [key, value] : pos.current.entries())
    if (!attrs.find(key)) attrs.set(key, attr_value(Any::null()));
  minimize_attribute_changes(pos, attrs);
  AttrMap negated = insert_attributes(txn, parent, pos, attrs);
  uint64_t index = pos.index;
  pos.right = integrate_new_item(txn, parent, pos.left, pos.right, std::move(content));
  pos.index = index;
  pos.forward();
  // The restoring marks are written from a cursor of their own, which leaves `pos` after the
  // content; the attributes the cursor passes are not read.
  Position rest{pos.left, pos.right, pos.index, {}};
  insert_negated_attributes(txn, parent, rest, negated);
  pos.right = pos.left->right;
}

void format_range(Transaction& txn, Branch* parent, Position& pos, uint64_t length, const AttrMap& attrs) {
  minimize_attribute_changes(pos, attrs);
  AttrMap negated = insert_attributes(txn, parent, pos, attrs);
  // Walk the range, dropping marks of the keys being set; past its end, keep walking over marks
  // while negations are due, so that no redundant mark is written.
  while (pos.right && (length > 0 || (!negated.empty() && (pos.right->deleted || item_format(pos.right))))) {
    Item* r = pos.right;
    if (!r->deleted) {
      if (const ContentFormat* f = item_format(r)) {
        const AttrValue* attr = attrs.find(f->key());
        if (attr) {
          if (attr_equal(attr->get(), f->value().get())) {
            negated.erase(f->key());
          } else {
            if (length == 0) break;
            negated.set(f->key(), f->value());
          }
          delete_item(txn, r);
        } else {
          pos.current.set(f->key(), f->value());
        }
      } else {
        if (length < r->length) store_get_clean_start(txn, Id{r->id.client, r->id.clock + length});
        length -= std::min(length, r->length);
      }
    }
    pos.forward();
  }
  insert_negated_attributes(txn, parent, pos, negated);
}

void delete_range(Transaction& txn, Position& pos, uint64_t length) {
  AttrMap start_attrs = pos.current;
  Item* start = pos.right;
  while (length > 0 && pos.right) {
    Item* r = pos.right;
    if (!r->deleted) {
      const Content& c = r->content;
      if (std::holds_alternative<ContentString>(c) || std::holds_alternative<ContentEmbed>(c) ||
          std::holds_alternative<ContentType>(c)) {
        if (length < r->length) store_get_clean_start(txn, Id{r->id.client, r->id.clock + length});
        length -= std::min(length, r->length);
        delete_item(txn, r);
      }
    }
    pos.forward();
  }
  if (start) cleanup_formatting_gap(txn, start, pos.right, start_attrs, pos.current);
}

bool is_text(const Branch* b) { return b->type == TypeRef::Text || b->type == TypeRef::XmlText; }

Status<DocError> check_text(const Branch* text) {
  if (!is_text(text)) return err(DocError{DocStatus::WrongType, "text operation on another kind"});
  return Unit{};
}

AttrMap to_attr_map(const TextAttributes& attrs) {
  AttrMap m;
  for (const auto& [key, value] : attrs) m.set(key, attr_value(value));
  return m;
}

// The attributes an insertion is given, as `to_attr_map` makes them, less the nulls of keys not
// in effect where it goes (`current`): such a null asks for nothing, as no mark is written for
// it, and leaving it out spares a value made and compared for each. A key given more than once
// takes its first place and its last value, as in the map.
AttrMap given_attr_map(const TextAttributes& attrs, const AttrMap& current) {
  AttrMap m;
  // Nulls where nothing is in effect (unformatted text typed into unformatted text) give none.
  if (current.empty() &&
      std::all_of(attrs.begin(), attrs.end(), [](const auto& a) { return a.second.kind() == Any::Kind::Null; })) {
    return m;
  }
  for (size_t i = 0; i < attrs.size(); ++i) {
    const std::string& key = attrs[i].first;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = attrs[j].first == key;
    if (seen) continue;
    const Any* value = &attrs[i].second;
    for (size_t j = i + 1; j < attrs.size(); ++j) {
      if (attrs[j].first == key) value = &attrs[j].second;
    }
    if (value->kind() == Any::Kind::Null && !current.find(key)) continue;
    m.set(key, attr_value(*value));
  }
  return m;
}

TextAttributes from_attr_map(const AttrMap& m) {
  TextAttributes out;
  out.reserve(m.size());
  for (const auto& [key, value] : m.entries()) out.emplace_back(key, *value);
  return out;
}

std::string range_text(uint64_t index, uint64_t length, uint64_t size) {
  return std::to_string(index) + "+" + std::to_string(length) + " > " + std::to_string(size);
}

}  // namespace

Status<DocError> text_insert(Transaction& txn, Branch* text, uint64_t index, std::string_view utf8,
                             const TextAttributes* attrs) {
  if (auto s = check_text(text); !s) return s;
  if (index > text->length) return err(DocError{DocStatus::IndexOutOfRange, range_text(index, 0, text->length)});
  ContentString chars;
  if (!chars.text.assign_utf8(utf8)) return err(DocError{DocStatus::InvalidText, {}});
  if (chars.text.empty()) return Unit{};
  Position pos = find_position(txn, text, index);
  AttrMap given = attrs ? given_attr_map(*attrs, pos.current) : pos.current;
  insert_content(txn, text, pos, std::move(chars), std::move(given));
  return Unit{};
}

namespace {

// The content of an embed, as text_insert_embed makes it; `created` is the new nested type, if
// any. Nothing (and no error) for an empty string, which inserts nothing.
Result<Content, DocError> embed_content(Transaction& txn, Input& embed, Branch*& created) {
  switch (embed.kind) {
    case Input::Kind::Binary: return err(DocError{DocStatus::WrongType, "byte buffers cannot be embedded in a text"});
    case Input::Kind::Type:
      created = txn.doc().alloc_branch(embed.type);
      return Content{ContentType{created}};
    case Input::Kind::Any:
      if (embed.any.kind() == Any::Kind::String) {
        // Yjs inserts a string given as an embed as characters.
        ContentString chars;
        if (!chars.text.assign_utf8(embed.any.as_string())) return err(DocError{DocStatus::InvalidText, {}});
        if (chars.text.empty()) return Content{};
        return Content{std::move(chars)};
      }
      return Content{ContentEmbed{any_to_json(embed.any)}};
  }
  return Content{};
}

}  // namespace

Result<Branch*, DocError> text_insert_embed(Transaction& txn, Branch* text, uint64_t index, Input embed,
                                            const TextAttributes& attrs) {
  if (auto s = check_text(text); !s) return err(std::move(s.error()));
  if (index > text->length) return err(DocError{DocStatus::IndexOutOfRange, range_text(index, 0, text->length)});
  Branch* created = nullptr;
  auto content = embed_content(txn, embed, created);
  if (!content) return err(std::move(content.error()));
  if (std::holds_alternative<std::monostate>(*content)) return created;
  Position pos = find_position(txn, text, index);
  insert_content(txn, text, pos, std::move(*content), to_attr_map(attrs));
  return created;
}

namespace {

// Where a TextEndWriter writes next: the place it kept, when the text still ends there, or else
// the text's end looked up.
Position end_place(Transaction& txn, Branch* text, bool placed, Item* left, uint64_t index, AttrMap& current) {
  if (placed && index == text->length && (!left || !left->deleted)) {
    Position pos;
    pos.left = left;
    pos.right = left ? left->right : text->start;
    pos.index = index;
    pos.current = std::move(current);
    return pos;
  }
  return find_position(txn, text, text->length);
}

}  // namespace

Status<DocError> TextEndWriter::insert(std::string_view utf8, const TextAttributes* attrs) {
  if (auto s = check_text(text_); !s) return s;
  ContentString chars;
  if (!chars.text.assign_utf8(utf8)) return err(DocError{DocStatus::InvalidText, {}});
  if (chars.text.empty()) return Unit{};
  Position pos = end_place(txn_, text_, placed_, left_, index_, current_);
  AttrMap given = attrs ? given_attr_map(*attrs, pos.current) : pos.current;
  insert_content(txn_, text_, pos, std::move(chars), std::move(given));
  placed_ = true;
  left_ = pos.left;
  index_ = pos.index;
  current_ = std::move(pos.current);
  return Unit{};
}

Result<Branch*, DocError> TextEndWriter::insert_embed(Input embed, const TextAttributes& attrs) {
  if (auto s = check_text(text_); !s) return err(std::move(s.error()));
  Branch* created = nullptr;
  auto content = embed_content(txn_, embed, created);
  if (!content) return err(std::move(content.error()));
  if (std::holds_alternative<std::monostate>(*content)) return created;
  Position pos = end_place(txn_, text_, placed_, left_, index_, current_);
  insert_content(txn_, text_, pos, std::move(*content), to_attr_map(attrs));
  placed_ = true;
  left_ = pos.left;
  index_ = pos.index;
  current_ = std::move(pos.current);
  return created;
}

Status<DocError> text_format(Transaction& txn, Branch* text, uint64_t index, uint64_t length,
                             const TextAttributes& attrs) {
  if (auto s = check_text(text); !s) return s;
  if (index > text->length || length > text->length - index) {
    return err(DocError{DocStatus::IndexOutOfRange, range_text(index, length, text->length)});
  }
  if (length == 0) return Unit{};
  Position pos = find_position(txn, text, index);
  if (pos.right) format_range(txn, text, pos, length, to_attr_map(attrs));
  return Unit{};
}

Status<DocError> text_delete(Transaction& txn, Branch* text, uint64_t index, uint64_t length) {
  if (auto s = check_text(text); !s) return s;
  if (index > text->length || length > text->length - index) {
    return err(DocError{DocStatus::IndexOutOfRange, range_text(index, length, text->length)});
  }
  if (length == 0) return Unit{};
  Position pos = find_position(txn, text, index);
  delete_range(txn, pos, length);
  return Unit{};
}

std::vector<TextChunk> text_chunks(const Branch* text) {
  std::vector<TextChunk> out;
  AttrMap current;
  std::string str;
  auto pack = [&]() {
    if (str.empty()) return;
    TextChunk c;
    c.text = std::move(str);
    c.attributes = from_attr_map(current);
    out.push_back(std::move(c));
    str.clear();
  };
  for (const Item* n = text->start; n; n = n->right) {
    if (n->deleted) continue;
    const Content& c = n->content;
    if (const auto* s = std::get_if<ContentString>(&c)) {
      str += s->text.view();
    } else if (std::holds_alternative<ContentType>(c) || std::holds_alternative<ContentEmbed>(c)) {
      pack();
      TextChunk e;
      e.is_embed = true;
      e.embed = item_value(*n, 0);
      e.attributes = from_attr_map(current);
      out.push_back(std::move(e));
    } else if (const auto* f = std::get_if<ContentFormat>(&c)) {
      pack();
      attrs_apply_format(current, *f);
    }
  }
  pack();
  return out;
}

uint64_t text_length(const Branch* text) { return text->length; }

std::u16string text_string(const Branch* text) {
  std::u16string out;
  for (const Item* n = text->start; n; n = n->right) {
    if (n->deleted) continue;
    if (const auto* s = std::get_if<ContentString>(&n->content)) out += s->text.units();
  }
  return out;
}

}  // namespace qp::crdt
