#include "deck/store/layout.h"

#include <utility>

#include "base/number_text.h"
#include "crdt/branch.h"
#include "crdt/map.h"

namespace qp::deck {

std::string shape_id_for(std::string_view slide_id, std::string_view position) {
  std::string out(slide_id);
  out += ":shape:";
  out += position;
  return out;
}

std::string child_position_text(std::string_view parent, uint64_t index) {
  std::string out(parent);
  out += '.';
  out += u64_text(index);
  return out;
}

std::string paragraph_id_for(std::string_view story_id, uint64_t position) {
  std::string out("para:");
  out += story_id;
  out += ':';
  out += u64_text(position);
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
