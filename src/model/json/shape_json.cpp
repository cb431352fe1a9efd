#include "model/json/shape_json.h"

#include <type_traits>
#include <variant>
#include <vector>

#include "json/compiled_impl.h"

namespace qp::model::jsonio {

// The shape tree's JSON form behind JsonType<ShapeNode>: read by the layer's tagged reader,
// written here, because the kinds' members are flattened and nested groups are walked without
// recursion.
struct ShapeNodeJson {
  using Node = ShapeNode;
  using Spec = json::TaggedEnum<Node>;
  using IO = json::TaggedIO<Node>;

  static std::string expecting() { return IO::expecting(); }
  static bool read(json::JsonReader& r, Node& out) { return IO::read(r, out); }
  static bool read_content(json::ContentReader& c, const json::JsonValue& v, Node& out) {
    return IO::read_content(c, v, out);
  }

  template <class S>
  static void write(json::JsonWriter<S>& w, const Node& root) {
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
        json::RecordIO<ShapeCommon>::write_members(w, g->common, first);
        w.raw(',');
        w.key("children");
        w.raw('[');
        open.push_back(Open{&g->children, 0});
      } else {
        std::visit(
            [&](const auto& kind) {
              using K = std::decay_t<decltype(kind)>;
              if constexpr (!std::is_same_v<K, GroupShape>) {
                NodeKindJson<K>::write_members(w, kind, first);
              }
            },
            node->value);
        w.raw('}');
      }
      node = nullptr;
      while (!open.empty() && w.ok()) {
        Open& top = open.back();
        if (top.next == top.children->size()) {
          w.raw(']');
          w.raw('}');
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

}  // namespace qp::model::jsonio

template struct qp::json::CompiledJson<qp::model::ShapeNode, qp::model::jsonio::ShapeNodeJson>;
