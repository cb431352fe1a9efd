// Printing a JsonValue compactly: in text order, or with the keys of every object in
// ascending byte order (the JSON-value writer's form, where a repeated key keeps its last
// value). Iterative, so the depth of the value does not use the stack.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "json/value.h"
#include "json/writer.h"

namespace qp::json {

template <class Sink>
void write_value(JsonWriter<Sink>& w, const JsonValue& root, bool sorted_keys) {
  struct Frame {
    const JsonValue* value;
    std::vector<size_t> order;  // member order for objects
    size_t next = 0;
  };
  auto member_order = [&](const JsonValue& v) {
    std::vector<size_t> order(v.members.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    if (!sorted_keys) return order;
    // Objects built in key order (most are) need neither sorting nor dropping repeated keys.
    bool ascending = true;
    for (size_t k = 1; ascending && k < order.size(); ++k) ascending = v.members[k - 1].key < v.members[k].key;
    if (ascending) return order;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return v.members[a].key < v.members[b].key;
    });
    // Of equal keys keep the last.
    size_t kept = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && v.members[order[k]].key == v.members[order[k + 1]].key) continue;
      order[kept++] = order[k];
    }
    order.resize(kept);
    return order;
  };
  std::vector<Frame> stack;
  const JsonValue* v = &root;
  for (;;) {
    if (!w.ok()) return;
    switch (v->kind) {
      case JsonValue::Kind::Null: w.null(); break;
      case JsonValue::Kind::Bool: w.boolean(v->b); break;
      case JsonValue::Kind::U64: w.u64(v->u); break;
      case JsonValue::Kind::I64: w.i64(v->i); break;
      case JsonValue::Kind::F64: w.optional_f64(v->f); break;
      case JsonValue::Kind::String: w.string(v->str); break;
      case JsonValue::Kind::Array:
        w.raw('[');
        stack.push_back(Frame{v, {}, 0});
        break;
      case JsonValue::Kind::Object:
        w.raw('{');
        stack.push_back(Frame{v, member_order(*v), 0});
        break;
    }
    v = nullptr;
    while (!stack.empty() && v == nullptr) {
      Frame& fr = stack.back();
      if (fr.value->kind == JsonValue::Kind::Array) {
        if (fr.next == fr.value->items.size()) {
          w.raw(']');
          stack.pop_back();
          continue;
        }
        if (fr.next > 0) w.raw(',');
        v = &fr.value->items[fr.next++];
      } else {
        if (fr.next == fr.order.size()) {
          w.raw('}');
          stack.pop_back();
          continue;
        }
        if (fr.next > 0) w.raw(',');
        const JsonMember& m = fr.value->members[fr.order[fr.next++]];
        w.string(m.key);
        w.raw(':');
        v = &m.value;
      }
    }
    if (v == nullptr) return;
  }
}

inline std::string value_text(const JsonValue& v, bool sorted_keys) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink);
  write_value(w, v, sorted_keys);
  return out;
}

}  // namespace qp::json
