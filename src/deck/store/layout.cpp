#include "deck/store/layout.h"

#include <utility>

#include "base/number_text.h"
#include "crdt/branch.h"
#include "crdt/map.h"

namespace qp::deck {

// The ids below are kept for the deck's life, once per shape, story or paragraph, in the document
// and in the reads: each is built at its exact size, so that it holds no spare capacity that the
// appends would leave.

std::string shape_id_for(std::string_view slide_id, std::string_view position) {
  constexpr std::string_view kMark = ":shape:";
  std::string out;
  out.reserve(slide_id.size() + kMark.size() + position.size());
  out += slide_id;
  out += kMark;
  out += position;
  return out;
}

std::string child_position_text(std::string_view parent, uint64_t index) {
  const std::string number = u64_text(index);
  std::string out;
  out.reserve(parent.size() + 1 + number.size());
  out += parent;
  out += '.';
  out += number;
  return out;
}

void paragraph_id_into(std::string& out, std::string_view story_id, uint64_t position) {
  constexpr std::string_view kHead = "para:";
  char number[kNumberTextMax];
  const size_t digits = write_u64(position, number);
  out.clear();
  out.reserve(kHead.size() + story_id.size() + 1 + digits);
  out += kHead;
  out += story_id;
  out += ':';
  out.append(number, digits);
}

std::string paragraph_id_for(std::string_view story_id, uint64_t position) {
  std::string out;
  paragraph_id_into(out, story_id, position);
  return out;
}

std::optional<std::string> deck_value_as_string(const crdt::Value& value) {
  if (value.kind == crdt::Value::Kind::Any && value.any.kind() == crdt::Any::Kind::String) {
    return value.any.as_string();
  }
  return std::nullopt;
}

std::optional<std::string> deck_comment_key_for_slide(const std::string& key, const crdt::Value& value,
                                                      std::string_view slide_id) {
  if (value.kind != crdt::Value::Kind::Type || !value.type || value.type->type != crdt::TypeRef::Map) {
    return std::nullopt;
  }
  auto member = crdt::map_get(value.type, "slideId");
  if (!member) return std::nullopt;
  auto text = deck_value_as_string(*member);
  if (!text || *text != slide_id) return std::nullopt;
  return key;
}

}  // namespace qp::deck
