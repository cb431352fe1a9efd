// Fuzzes the deck-record readers over documents built from arbitrary updates: the input is one
// update applied to a document whose six deck roots are typed up front; then every reader of
// records, members, stories and snapshots runs over whatever arrived. Readers may refuse with an
// EditError; they must never crash or recurse without bound.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "crdt/apply_update.h"
#include "crdt/doc.h"
#include "crdt/map.h"
#include "crdt/update_decoder.h"
#include "deck/store/deck_snapshot.h"
#include "deck/store/layout.h"
#include "deck/store/lookups.h"
#include "deck/store/package_rebuild.h"
#include "deck/store/story.h"
#include "deck/store/map_access.h"

namespace fuzz_deck_records {

using namespace qp;
using namespace qp::deck;

namespace {

void read_members(const crdt::Branch* map) {
  for (const auto& [key, value] : crdt::map_entries(map)) {
    (void)deck_map_get_string(map, key);
    (void)deck_map_get_number(map, key);
    (void)deck_map_get_bool(map, key);
    (void)deck_map_require_integer(map, key);
    (void)deck_map_get_string_list(map, key);
    (void)deck_value_as_string(value);
    (void)deck_comment_key_for_slide(key, value, "slide:0:256");
  }
}

}  // namespace

QP_FUZZ_TARGET(deck_records) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto decoded = crdt::decode_update(input);
  if (!decoded) return 0;
  auto doc = std::move(crdt::Doc::create(1).value());
  (void)doc->get_or_create_root(kRootSlideOrder, crdt::TypeRef::Array);
  for (const char* name : {kRootMeta, kRootSlides, kRootShapes, kRootStories, kRootComments}) {
    (void)doc->get_or_create_root(name, crdt::TypeRef::Map);
  }
  {
    auto txn = doc->transact("fuzz");
    if (!txn) return 0;
    (void)crdt::apply_update(*txn, std::move(*decoded));
  }
  const crdt::Branch* shapes = doc->find_root(kRootShapes);
  for (const char* name : {kRootMeta, kRootSlides, kRootShapes, kRootComments}) {
    const crdt::Branch* root = doc->find_root(name);
    if (!root || root->type != crdt::TypeRef::Map) continue;
    read_members(root);
    for (const auto& [key, value] : crdt::map_entries(root)) {
      if (value.kind == crdt::Value::Kind::Type && value.type && value.type->type == crdt::TypeRef::Map) {
        read_members(value.type);
        (void)deck_shape_rect(value.type);
        (void)deck_shape_source_id(value.type);
      }
    }
  }
  if (shapes && shapes->type == crdt::TypeRef::Map) {
    for (const auto& [key, value] : crdt::map_entries(shapes)) {
      (void)deck_read_shape_record(shapes, key, nullptr);
      ShapeAncestors ancestors;
      (void)deck_read_shape_tree(*doc, key, ancestors, nullptr);
    }
  }
  const crdt::Branch* stories = doc->find_root(kRootStories);
  if (stories && stories->type == crdt::TypeRef::Map) {
    for (const auto& [key, value] : crdt::map_entries(stories)) {
      if (value.kind != crdt::Value::Kind::Type || !value.type || value.type->type != crdt::TypeRef::Text) continue;
      (void)story_read_snapshot(value.type, key);
      (void)story_final_mark_offset(value.type);
      (void)story_range_text(value.type, 1, 7);
    }
  }
  // The whole-deck readers, over an empty package and over the package the document carries.
  static const model::PptxPackage empty;
  (void)deck_snapshot(*doc, empty);
  (void)deck_snapshot_for_render(*doc, empty, 0);
  (void)package_from_meta(*doc, nullptr);
  return 0;
}

}  // namespace fuzz_deck_records
