// The JSON forms of the shape tree, in one include: ShapeNode and its kinds (Shape, Picture,
// GraphicFrame, GroupShape) with every record they carry.
//
// ShapeNode: one object, internally tagged on "kind" ("shape", "picture", "graphicFrame",
// "group"; the tag may stand anywhere), the common members and the kind's own members beside
// it. Written "kind" first, then the common members, then the own members; a group's
// "children" is always written ([] when empty). Read from an object, or from an array whose
// first element is the tag (which no kind then accepts); nodes buffered inside a group may give
// the tag as its index 0..3, nodes of a list read from text only as a name.
//
// Each type is declared once for the JSON layer, which derives every form from it:
//   json::serialize_compact(x, out)   stored model text (refuses a non-finite required number)
//   json::serialize_budget(x, budget) the same text measured against a byte budget
//   json::serialize_view(x)           the same text for output (non-finite numbers as null)
//   json::serialize_value(x)          the same members with keys in ascending byte order
//   json::from_stored_json<T>(text)   a whole stored text
//   json::deserialize_json(reader, x) one value of a text being read (a part's "shapes")
//   json::deserialize_content<T>(v)   a buffered value
// The writer walks nested groups with an explicit stack, so the depth of a tree does not use
// the call stack; readers are bounded by the reader's nesting limit.
#pragma once

#include <array>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/enums.h"
#include "json/record.h"
#include "model/json/graphic_frame_json.h"
#include "model/json/shape_kinds_json.h"
#include "model/shape_tree.h"

template <>
struct qp::json::JsonType<qp::model::ShapeNode>;

template <>
struct qp::json::Record<qp::model::GroupShape> {
  using G = qp::model::GroupShape;
  static constexpr std::string_view name = "GroupShape";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("children", &G::children));
};

template <>
struct qp::json::JsonType<qp::model::GroupShape>
    : qp::model::jsonio::NodeKindJson<qp::model::GroupShape> {};

template <>
struct qp::json::TaggedEnum<qp::model::ShapeNode> {
  static constexpr std::string_view name = "ShapeNode";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 4> names = {"shape", "picture", "graphicFrame",
                                                            "group"};
  static constexpr auto value = &qp::model::ShapeNode::value;
  static constexpr bool variant_index = true;
};

// Read by the layer's tagged reader; written here, because the kinds' members are flattened
// and nested groups are walked without recursion.
template <>
struct qp::json::JsonType<qp::model::ShapeNode> {
  using Node = qp::model::ShapeNode;
  using Spec = TaggedEnum<Node>;

  static std::string expecting() { return TaggedIO<Node>::expecting(); }
  static bool read(JsonReader& r, Node& out) { return TaggedIO<Node>::read(r, out); }
  static bool read_content(ContentReader& c, const JsonValue& v, Node& out) {
    return TaggedIO<Node>::read_content(c, v, out);
  }

  template <class S>
  static void write(JsonWriter<S>& w, const Node& root) {
    // Groups whose "children" array is open, with the next child to write.
    struct Open {
      const std::vector<Node>* children;
      size_t next;
    };
    std::vector<Open> open;
    const Node* node = &root;
    while (node) {
      w.raw('{');
      w.key(Spec::tag);
      w.string(Spec::names[node->value.index()]);
      bool first = false;
      if (const auto* g = node->group()) {
        RecordIO<qp::model::ShapeCommon>::write_members(w, g->common, first);
        w.raw(',');
        w.key("children");
        w.raw('[');
        open.push_back(Open{&g->children, 0});
      } else {
        std::visit(
            [&](const auto& kind) {
              using K = std::decay_t<decltype(kind)>;
              if constexpr (!std::is_same_v<K, qp::model::GroupShape>) {
                JsonType<K>::write_members(w, kind, first);
              }
            },
            node->value);
        w.raw('}');
      }
      node = nullptr;
      while (!open.empty() && w.ok()) {
        Open& top = open.back();
        if (top.next == top.children->size()) {
          w.raw("]}");
          open.pop_back();
          continue;
        }
        if (top.next > 0) w.raw(',');
        node = &(*top.children)[top.next++];
        break;
      }
      if (!w.ok()) return;
    }
  }
};
