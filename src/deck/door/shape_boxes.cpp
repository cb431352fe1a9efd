#include "deck/door/shape_boxes.h"

#include <algorithm>
#include <functional>

#include "crdt/item.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/store/source_shapes.h"

namespace qp::deck {

namespace {

uint16_t box_member_bit(crdt::Key member) {
  if (member == nullptr) return ShapeBoxChanges::kOther;
  const std::pair<const crdt::KnownKey*, uint16_t> box[] = {
      {&members::kX, kBoxX},           {&members::kY, kBoxY},         {&members::kWidth, kBoxWidth},
      {&members::kHeight, kBoxHeight}, {&members::kRotationDeg, kBoxRotation}, {&members::kFlipH, kBoxFlipH},
      {&members::kFlipV, kBoxFlipV},   {&members::kHidden, kBoxHidden}};
  for (const auto& [name, bit] : box) {
    if (*member == name->text()) return bit;
  }
  return ShapeBoxChanges::kOther;
}

// A shape's box members the transaction changed, read anew.
struct BoxRead {
  std::string_view id;
  uint16_t bits = 0;
  ShapeBox box;
};

// The reads by shape id (sorted by it), for patching the kept tree.
class BoxPatch {
 public:
  BoxPatch(const std::vector<BoxRead>& reads, const std::function<const SlideLayoutContext&()>& layout)
      : reads_(reads), layout_(layout) {}

  void apply(ShapeList& shapes) const {
    for (size_t i = 0; i < shapes.size(); ++i) {
      const ShapeSnapshot& seen = shapes[i];
      const BoxRead* own = find(seen.id.view());
      const bool below = holds(seen.children);
      if (!own && !below) continue;
      ShapeSnapshot& shape = shapes.mut(i);
      if (own) set(*own, shape);
      if (below) apply(shape.children);
    }
  }

 private:
  const BoxRead* find(std::string_view id) const {
    auto at = std::lower_bound(reads_.begin(), reads_.end(), id, [](const BoxRead& r, std::string_view v) { return r.id < v; });
    return at != reads_.end() && at->id == id ? &*at : nullptr;
  }
  bool holds(const ShapeList& shapes) const {
    for (const ShapeSnapshot& shape : shapes) {
      if (find(shape.id.view()) || holds(shape.children)) return true;
    }
    return false;
  }
  void set(const BoxRead& read, ShapeSnapshot& shape) const {
    shape_set_box(shape, read.box, read.bits);
    // The layout's transform is taken by a shape without a size of its own.
    if (read.bits & (kBoxWidth | kBoxHeight)) snapshot_fill_inherited_transform(shape, layout_());
  }

  const std::vector<BoxRead>& reads_;
  const std::function<const SlideLayoutContext&()>& layout_;
};

}  // namespace

ShapeBoxChanges shape_box_changes(crdt::Transaction& txn, const crdt::Branch& shapes) {
  ShapeBoxChanges out;
  crdt::Key last = nullptr;
  for_each_changed_item(txn, txn.delete_set(), [&](const crdt::Item* item, bool) {
    const crdt::Branch* parent = item->parent;
    crdt::Key record = nullptr;
    uint16_t bits = ShapeBoxChanges::kOther;
    if (parent == &shapes) {
      record = item->parent_sub;  // the record's entry itself
    } else if (parent != nullptr && parent->item != nullptr && parent->item->parent == &shapes) {
      record = parent->item->parent_sub;  // a member of the record
      bits = box_member_bit(item->parent_sub);
    } else {
      const RootEntry entry = root_entry_of(item);
      if (entry.root == nullptr) {
        out.unknown = true;
        return false;
      }
      if (entry.root != &shapes) return true;
      record = entry.item->parent_sub;  // something nested in a member
    }
    if (record == nullptr) {
      out.unknown = true;
      return false;
    }
    // Consecutive items nearly always change the same record.
    if (record == last) {
      out.records.back().second |= bits;
    } else {
      out.records.emplace_back(*record, bits);
      last = record;
    }
    return true;
  });
  std::sort(out.records.begin(), out.records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < out.records.size(); ++i) {
    if (kept > 0 && out.records[kept - 1].first == out.records[i].first) {
      out.records[kept - 1].second |= out.records[i].second;
    } else {
      out.records[kept++] = out.records[i];
    }
  }
  out.records.resize(kept);
  return out;
}

std::optional<DeckReadCache::Slide> deck_reread_slide_boxes(const DeckState& deck, const DeckReadCache::Slide& kept,
                                                            const ChangeReach& reach, const ShapeBoxChanges& changes) {
  const SlideSnapshot& was = *kept.snapshot;
  const DeckReadCache& cache = *deck.read_cache;
  if (changes.unknown || reach.everything || reach.slides.count(was.id)) return std::nullopt;
  for (const std::string& story : reach.stories) {
    if (cache.slide_reads_story(was.id, story)) return std::nullopt;
  }
  const crdt::Branch* shapes = deck.doc->find_root(kRootShapes);
  if (shapes == nullptr) return std::nullopt;
  std::vector<BoxRead> reads;
  for (const auto& [id, bits] : changes.records) {
    if (!cache.slide_reads_shape(was.id, id)) continue;
    if (bits & ShapeBoxChanges::kOther) return std::nullopt;
    const crdt::Branch* map = deck_map_type(shapes, id, crdt::TypeRef::Map);
    BoxRead read;
    read.id = id;
    // A shape without a size of its own reads its transform from its placeholder whatever its
    // other members hold, so the whole transform is read again when any member of it changed.
    constexpr uint16_t kTransform = kBoxRect | kBoxRotation | kBoxFlipH | kBoxFlipV;
    read.bits = (bits & kTransform) ? static_cast<uint16_t>(bits | kTransform) : bits;
    if (map == nullptr || !deck_read_shape_box(map, read.bits, read.box)) return std::nullopt;
    reads.push_back(read);
  }
  if (reads.empty()) return std::nullopt;  // not a slide this reach reads again
  // The slide's record is as it was, so its part paths are: the layout a size change may take a
  // transform from is the one the kept read took.
  const SlideLayoutContext* layout = nullptr;
  const std::function<const SlideLayoutContext&()> layout_of = [&]() -> const SlideLayoutContext& {
    if (layout == nullptr) {
      layout = &deck.read_cache->contexts().get(*deck_source_as_held(deck), was.sourcePartPath, was.layoutPartPath).layout;
    }
    return *layout;
  };
  SlideSnapshot slide = was;
  BoxPatch(reads, layout_of).apply(slide.shapes);
  DeckReadCache::Slide out;
  out.snapshot = std::make_shared<const SlideSnapshot>(std::move(slide));
  // The shape order and the trees list the same records.
  out.shapes = kept.shapes;
  out.stories = kept.stories;
  return out;
}

}  // namespace qp::deck
