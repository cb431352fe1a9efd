#include "deck/store/map_access.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_set>

#include "base/base64.h"
#include "base/number_text.h"
#include "crdt/apply_update.h"
#include "crdt/array.h"
#include "crdt/item.h"
#include "crdt/map.h"
#include "crdt/value.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/limits.h"
#include "deck/store/opening_place.h"
#include "deck/preset_defaults.h"
#include "json/json.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/media_bytes.h"
#include "model/json/stored_shape_texts.h"
#include "style/color_resolve.h"

namespace qp::deck {

namespace members {
const crdt::KnownKey kShapes{"shapes"}, kSourcePartPath{"sourcePartPath"}, kLayoutPartPath{"layoutPartPath"},
    kName{"name"}, kNotes{"notes"}, kSourceId{"sourceId"}, kKind{"kind"}, kX{"x"}, kY{"y"}, kWidth{"width"},
    kHeight{"height"}, kRotationDeg{"rotationDeg"}, kFlipH{"flipH"}, kFlipV{"flipV"}, kHidden{"hidden"},
    kGeometry{"geometry"}, kAdjustValuesJson{"adjustValuesJson"}, kPlaceholderJson{"placeholderJson"},
    kMediaPartPath{"mediaPartPath"}, kBlipEffectsJson{"blipEffectsJson"}, kFillJson{"fillJson"},
    kOutlineJson{"outlineJson"}, kTextStories{"textStories"}, kChildren{"children"};
}  // namespace members

namespace {

const crdt::Item* live_item(const crdt::Branch* map, MemberName key) {
  if (!map) return nullptr;
  const crdt::Item* item = key.known() ? crdt::map_entry(map, *key.known()) : crdt::map_entry(map, key.text());
  return item && !item->is_deleted() ? item : nullptr;
}

// The plain value of a live member held as Any content (the form every writer of this library
// and of Yjs gives a map entry), or null for other contents.
const crdt::Any* plain_value(const crdt::Item* item) {
  if (!item) return nullptr;
  if (const auto* any = std::get_if<crdt::ContentAny>(&item->content)) {
    return any->values.empty() ? nullptr : &any->values.back();
  }
  return nullptr;
}

std::optional<double> number_of(const crdt::Any& a) {
  if (a.is_number()) {
    double v = a.as_number();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (a.kind() == crdt::Any::Kind::BigInt) return static_cast<double>(a.as_bigint());
  return std::nullopt;
}

// Legacy JSON content holds a value as text; read it when a peer used that form.
std::optional<crdt::Any> json_value(const crdt::Item* item) {
  if (item && std::holds_alternative<crdt::ContentJson>(item->content)) {
    return crdt::item_value(*item, item->length - 1).any;
  }
  return std::nullopt;
}

// A plain member in either content form.
template <class F>
auto with_plain(const crdt::Branch* map, MemberName key, F f) -> decltype(f(std::declval<const crdt::Any&>())) {
  const crdt::Item* item = live_item(map, key);
  if (const crdt::Any* a = plain_value(item)) return f(*a);
  if (auto j = json_value(item)) return f(*j);
  return std::nullopt;
}

EditError json_read_error(const json::JsonError& e) { return EditError::invalid_deck_state(e.text()); }

DeckStatus put_value(crdt::Transaction& txn, crdt::Branch* map, MemberName key, crdt::Any value) {
  auto r = key.known() ? crdt::map_set_value(txn, map, *key.known(), std::move(value))
                       : crdt::map_set_value(txn, map, key.text(), std::move(value));
  if (!r) return err(EditError::invalid_deck_state(r.error().message()));
  return Unit{};
}

}  // namespace

const crdt::Content* deck_map_content(const crdt::Branch* map, MemberName key) {
  const crdt::Item* item = live_item(map, key);
  return item ? &item->content : nullptr;
}

crdt::Branch* deck_map_type(const crdt::Branch* map, MemberName key, crdt::TypeRef type) {
  const crdt::Item* item = live_item(map, key);
  if (!item) return nullptr;
  const auto* t = std::get_if<crdt::ContentType>(&item->content);
  return t && t->type && t->type->type == type ? t->type : nullptr;
}

std::optional<std::string> deck_map_get_string(const crdt::Branch* map, MemberName key) {
  return with_plain(map, key, [](const crdt::Any& a) -> std::optional<std::string> {
    if (a.kind() == crdt::Any::Kind::String) return a.as_string();
    return std::nullopt;
  });
}

std::optional<double> deck_map_get_number(const crdt::Branch* map, MemberName key) {
  return with_plain(map, key, [](const crdt::Any& a) { return number_of(a); });
}

std::optional<bool> deck_map_get_bool(const crdt::Branch* map, MemberName key) {
  return with_plain(map, key, [](const crdt::Any& a) -> std::optional<bool> {
    if (a.kind() == crdt::Any::Kind::Bool) return a.as_bool();
    return std::nullopt;
  });
}

DeckResult<std::string> deck_map_require_string(const crdt::Branch* map, MemberName key) {
  auto s = deck_map_get_string(map, key);
  if (!s) return err(EditError::invalid_deck_state("missing string " + std::string(key.text())));
  return std::move(*s);
}

DeckResult<int64_t> deck_integer_from_number(double value, std::string_view name) {
  if (!(std::trunc(value) == value) || std::fabs(value) > kMaxSafeInteger) {
    return err(EditError::invalid_deck_state("invalid integer " + std::string(name)));
  }
  return static_cast<int64_t>(value);
}

DeckResult<int64_t> deck_map_require_integer(const crdt::Branch* map, MemberName key) {
  auto n = deck_map_get_number(map, key);
  if (!n) return err(EditError::invalid_deck_state("missing number " + std::string(key.text())));
  return deck_integer_from_number(*n, key.text());
}

DeckResult<std::vector<std::string>> deck_map_get_string_list(const crdt::Branch* map, MemberName key) {
  const crdt::Item* item = live_item(map, key);
  std::vector<std::string> out;
  if (!item) return out;
  if (const crdt::Any* a = plain_value(item)) {
    if (a->kind() == crdt::Any::Kind::Array) {
      for (const crdt::Any& e : a->as_array()) {
        if (e.kind() == crdt::Any::Kind::String) out.push_back(e.as_string());
      }
      return out;
    }
  } else if (auto j = json_value(item); j && j->kind() == crdt::Any::Kind::Array) {
    for (const crdt::Any& e : j->as_array()) {
      if (e.kind() == crdt::Any::Kind::String) out.push_back(e.as_string());
    }
    return out;
  }
  return err(EditError::invalid_deck_state(std::string(key.text()) + " is not an array"));
}

DeckResult<uint32_t> deck_shape_source_id(const crdt::Branch* map) {
  auto v = deck_map_require_integer(map, members::kSourceId);
  if (!v) return err(std::move(v.error()));
  if (*v < 0 || *v > 4294967295LL) {
    return err(EditError::invalid_deck_state("sourceId value " + i64_text(*v) + " is outside the u32 range"));
  }
  return static_cast<uint32_t>(*v);
}

DeckResult<ShapeKind> shape_kind_from_name(std::string_view name) {
  if (name == "shape") return ShapeKind::Shape;
  if (name == "picture") return ShapeKind::Picture;
  if (name == "graphicFrame") return ShapeKind::GraphicFrame;
  if (name == "group") return ShapeKind::Group;
  return err(EditError::invalid_deck_state("unknown shape kind " + std::string(name)));
}

DeckResult<ShapeRect> deck_shape_rect(const crdt::Branch* map) {
  ShapeBox box;
  QP_DECK_TRY(read, deck_read_shape_box(map, kBoxRect, box));
  return box.rect;
}

DeckStatus deck_read_shape_box(const crdt::Branch* map, uint16_t mask, ShapeBox& box) {
  const std::pair<const crdt::KnownKey*, int64_t ShapeRect::*> rect_members[] = {
      {&members::kX, &ShapeRect::x},
      {&members::kY, &ShapeRect::y},
      {&members::kWidth, &ShapeRect::width},
      {&members::kHeight, &ShapeRect::height}};
  for (size_t i = 0; i < 4; ++i) {
    if (!(mask & (1u << i))) continue;
    box.rect.*rect_members[i].second = box_member_as_saved(deck_map_get_number(map, *rect_members[i].first));
  }
  // An extent is never negative in a file: a negative one reads, and saves, as 0.
  box.rect.width = std::max<int64_t>(box.rect.width, 0);
  box.rect.height = std::max<int64_t>(box.rect.height, 0);
  if (mask & kBoxRotation) box.rotationDeg = rotation_as_saved(deck_map_get_number(map, members::kRotationDeg).value_or(0.0));
  if (mask & kBoxFlipH) box.flipH = deck_map_get_bool(map, members::kFlipH).value_or(false);
  if (mask & kBoxFlipV) box.flipV = deck_map_get_bool(map, members::kFlipV).value_or(false);
  if (mask & kBoxHidden) box.hidden = deck_map_get_bool(map, members::kHidden).value_or(false);
  return Unit{};
}

int64_t box_member_as_saved(std::optional<double> value) {
  if (!value) return 0;
  return static_cast<int64_t>(std::clamp(std::round(*value), -kMaxSafeInteger, kMaxSafeInteger));
}

double rotation_as_saved(double degrees) {
  if (!std::isfinite(degrees)) return 0.0;
  return value_on_unit_grid(degrees, kRotationUnits);
}

void shape_set_box(ShapeSnapshot& shape, const ShapeBox& box, uint16_t mask) {
  if (mask & kBoxX) shape.x = box.rect.x;
  if (mask & kBoxY) shape.y = box.rect.y;
  if (mask & kBoxWidth) shape.width = box.rect.width;
  if (mask & kBoxHeight) shape.height = box.rect.height;
  if (mask & kBoxRotation) shape.rotationDeg = box.rotationDeg;
  if (mask & kBoxFlipH) shape.flipH = box.flipH;
  if (mask & kBoxFlipV) shape.flipV = box.flipV;
  if (mask & kBoxHidden) shape.hidden = box.hidden;
}

std::optional<uint64_t> crdt_array_position_of(const crdt::Branch* array, std::string_view id) {
  uint64_t pos = 0;
  for (const crdt::Value& v : crdt::array_values(array)) {
    if (v.kind == crdt::Value::Kind::Any && v.any.kind() == crdt::Any::Kind::String && v.any.as_string() == id) {
      return pos;
    }
    ++pos;
  }
  return std::nullopt;
}

namespace {

// Hands each string entry of the array to visit(text, held) until it returns false: `held` tells
// that the text is the one an item holds as a plain value, not a copy made for the call.
template <class Visit>
void visit_array_strings(const crdt::Branch* array, Visit&& visit) {
  for (const crdt::Item* n = array->start; n; n = n->right) {
    if (n->deleted || !n->countable) continue;
    if (const auto* plain = std::get_if<crdt::ContentAny>(&n->content)) {
      for (const crdt::Any& a : plain->values) {
        if (a.kind() == crdt::Any::Kind::String && !visit(a.as_string(), true)) return;
      }
      continue;
    }
    for (uint64_t i = 0; i < n->length; ++i) {
      crdt::Value v = crdt::item_value(*n, i);
      if (v.kind == crdt::Value::Kind::Any && v.any.kind() == crdt::Any::Kind::String &&
          !visit(v.any.as_string(), false)) {
        return;
      }
    }
  }
}

}  // namespace

std::vector<std::string> crdt_array_strings(const crdt::Branch* array) {
  // Each string copied once, straight from the items that hold plain values, rather than through
  // a list of every element's value first.
  std::vector<std::string> out;
  out.reserve(crdt::array_length(array));
  visit_array_strings(array, [&out](const std::string& text, bool) {
    out.push_back(text);
    return true;
  });
  return out;
}

void crdt_array_visit_strings(const crdt::Branch* array, const std::function<bool(const std::string&)>& visit) {
  visit_array_strings(array, [&visit](const std::string& text, bool) { return visit(text); });
}

void crdt_array_view_strings(const crdt::Branch* array, std::vector<std::string_view>& out, std::forward_list<std::string>& made) {
  out.reserve(out.size() + crdt::array_length(array));
  visit_array_strings(array, [&out, &made](const std::string& text, bool held) {
    out.push_back(held ? std::string_view(text) : std::string_view(made.emplace_front(text)));
    return true;
  });
}

// Drops every id after its first entry. A list without repeats (almost every one) is told so by
// sorting views of it, without a set's node per id.
void deck_keep_first_of_each(std::vector<std::string>& ids) {
  if (ids.size() < 2) return;
  // Ids whose hashes all differ are all different. Sorted hashes tell it in integer compares,
  // where sorted ids compare their bytes, which share long prefixes ("slide:...:shape:"); only a
  // list with two equal hashes is looked through by its ids.
  std::vector<size_t> hashes;
  hashes.reserve(ids.size());
  for (const std::string& id : ids) hashes.push_back(std::hash<std::string_view>{}(id));
  std::sort(hashes.begin(), hashes.end());
  if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return;
  std::vector<std::string_view> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
  std::unordered_set<std::string> seen;
  std::erase_if(ids, [&](const std::string& id) { return !seen.insert(id).second; });
}

EditError deck_doc_error(const crdt::DocError& e) { return EditError::invalid_deck_state(e.message()); }

DeckStatus deck_append_string(crdt::Transaction& txn, crdt::Branch* array, const std::string& value, crdt::Item** last) {
  if (last) {
    // Taken as the document's shared copy, which the array would share it with anyway: an id
    // appended just after its record was written is found there without a copy of its own.
    auto r = crdt::array_append(txn, array, *last, txn.doc().shared_string(value));
    if (!r) return err(deck_doc_error(r.error()));
    *last = *r;
    return Unit{};
  }
  auto r = crdt::array_insert(txn, array, crdt::array_length(array), {crdt::Input::value(crdt::Any::string(value))});
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

DeckStatus deck_put_string(crdt::Transaction& txn, crdt::Branch* map, MemberName key, std::string_view value) {
  // Made straight as the document's shared copy: most texts of a record repeat in every record.
  auto r = key.known() ? crdt::map_set_string(txn, map, *key.known(), value)
                       : crdt::map_set_string(txn, map, key.text(), value);
  if (!r) return err(EditError::invalid_deck_state(r.error().message()));
  return Unit{};
}

DeckStatus deck_put_number(crdt::Transaction& txn, crdt::Branch* map, MemberName key, double value) {
  if (!key.known()) return put_value(txn, map, key, crdt::Any::number(value));
  auto r = crdt::map_set_number(txn, map, *key.known(), value);
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

DeckStatus deck_put_bool(crdt::Transaction& txn, crdt::Branch* map, MemberName key, bool value) {
  if (!key.known()) return put_value(txn, map, key, crdt::Any::boolean(value));
  auto r = crdt::map_set_bool(txn, map, *key.known(), value);
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

DeckStatus deck_put_fill_json(crdt::Transaction& txn, crdt::Branch* map, const std::optional<model::ShapeFill>& fill) {
  if (!fill) return Unit{};
  auto text = model::fill_stored_json(*fill);
  if (!text) return err(EditError::json_boundary(text.error().message));
  return deck_put_string(txn, map, members::kFillJson, std::move(*text));
}

DeckStatus deck_put_outline_json(crdt::Transaction& txn, crdt::Branch* map,
                                 const std::optional<model::ShapeOutline>& outline) {
  if (!outline) return Unit{};
  auto text = model::outline_stored_json(*outline);
  if (!text) return err(EditError::json_boundary(text.error().message));
  return deck_put_string(txn, map, members::kOutlineJson, std::move(*text));
}

DeckResult<std::string> blip_effects_to_json(const std::vector<model::BlipEffect>& effects) {
  auto text = model::blip_effects_stored_json(effects);
  if (!text) return err(EditError::json_boundary(text.error().message));
  return std::move(*text);
}

DeckStatus deck_put_blip_effects_json(crdt::Transaction& txn, crdt::Branch* map,
                                      const std::vector<model::BlipEffect>& effects) {
  auto text = blip_effects_to_json(effects);
  if (!text) return err(std::move(text.error()));
  return deck_put_string(txn, map, members::kBlipEffectsJson, std::move(*text));
}

std::string adjust_values_to_json(const model::AdjustValueMap& values) {
  std::string out;
  out.reserve(128);
  out += '{';
  bool first = true;
  char num[kNumberTextMax];
  for (const auto& [name, value] : values) {
    if (!first) out += ',';
    first = false;
    (void)json::serialize_compact(name, out);  // a string always writes
    out += ':';
    out.append(num, write_f64_model(value, num));  // non-finite values come out as null
  }
  out += '}';
  return out;
}

namespace {

// A JSON member read with its stored-text reader: `absent` when the member is not a string.
template <class Out, class T>
DeckResult<Out> read_json_member(const crdt::Branch* map, MemberName key, Out absent,
                                 Result<T, json::JsonError> (*read)(std::string_view)) {
  auto text = deck_map_get_string(map, key);
  if (!text) return absent;
  auto v = read(*text);
  if (!v) return err(json_read_error(v.error()));
  return Out(std::move(*v));
}

// A JSON member whose value the save writes from what it reads: a text that does not read is a
// value the file cannot hold, and reads, as the save then writes it, as the member's absence.
template <class T>
std::optional<T> json_text_or_absent(std::string_view text, Result<T, json::JsonError> (*read)(std::string_view)) {
  auto v = read(text);
  if (!v) return std::nullopt;
  return std::optional<T>(std::move(*v));
}
template <class Out, class T>
Out read_json_member_or_absent(const crdt::Branch* map, MemberName key, Out absent,
                               Result<T, json::JsonError> (*read)(std::string_view)) {
  auto text = deck_map_get_string(map, key);
  if (!text) return absent;
  auto v = json_text_or_absent(*text, read);
  if (!v) return absent;
  return Out(std::move(*v));
}

// As `read_json_member_or_absent`, remembering the last text read and its value on the thread:
// the shapes of a deck mostly repeat a few fills and outlines, and reading the same text again
// gives the same value.
template <class T>
std::optional<T> read_repeated_json_member_or_absent(const crdt::Branch* map, MemberName key,
                                                     Result<T, json::JsonError> (*read)(std::string_view)) {
  struct Last {
    std::string text;
    std::optional<T> value;
    bool held = false;
  };
  thread_local Last last;
  auto text = deck_map_get_string(map, key);
  if (!text) return std::nullopt;
  if (last.held && last.text == *text) return last.value;
  std::optional<T> out = json_text_or_absent(*text, read);
  // Only short texts are remembered, so that the memory held stays small.
  if (text->size() <= 256) {
    last.text = std::move(*text);
    last.value = out;
    last.held = true;
  }
  return out;
}

}  // namespace

DeckResult<model::AdjustValueMap> deck_shape_adjust_values(const crdt::Branch* map) {
  return read_json_member_or_absent(map, members::kAdjustValuesJson, model::AdjustValueMap{},
                                    &model::adjust_values_from_stored_json);
}

DeckResult<std::vector<model::BlipEffect>> deck_shape_blip_effects(const crdt::Branch* map) {
  return read_json_member(map, members::kBlipEffectsJson, std::vector<model::BlipEffect>{},
                          &model::blip_effects_from_stored_json);
}

namespace {

// One [client, clock] pair of a pending-source list, or none when it is not one.
std::optional<crdt::Id> read_pending_pair(const json::JsonValue& v) {
  if (v.kind != json::JsonValue::Kind::Array || v.items.size() != 2) return std::nullopt;
  const json::JsonValue& client = v.items[0];
  const json::JsonValue& clock = v.items[1];
  if (client.kind != json::JsonValue::Kind::U64 || clock.kind != json::JsonValue::Kind::U64) return std::nullopt;
  if (clock.u > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return crdt::Id{client.u, clock.u};
}

}  // namespace

std::optional<std::vector<crdt::Id>> deck_pending_source_ids(std::string_view text) {
  auto parsed = json::parse_json(text);
  if (!parsed || parsed->kind != json::JsonValue::Kind::Object) return std::nullopt;
  std::vector<crdt::Id> ids;
  for (const json::JsonMember& member : parsed->members) {
    if (member.value.kind != json::JsonValue::Kind::Array) return std::nullopt;
    for (const json::JsonValue& pair : member.value.items) {
      auto id = read_pending_pair(pair);
      if (!id) return std::nullopt;
      ids.push_back(*id);
    }
  }
  return ids;
}

bool deck_pending_source_refuses(const crdt::Doc& doc, std::string_view text) {
  // A list that is not wholly readable refuses.
  std::optional<std::vector<crdt::Id>> ids = deck_pending_source_ids(text);
  if (!ids) return true;
  return std::any_of(ids->begin(), ids->end(), [&](const crdt::Id& id) { return crdt::is_item_present(doc, id); });
}

DeckResult<std::optional<model::ShapeFill>> deck_shape_fill(const crdt::Branch* map) {
  return read_repeated_json_member_or_absent(map, members::kFillJson, &model::fill_from_stored_json);
}

DeckResult<std::optional<model::ShapeOutline>> deck_shape_outline(const crdt::Branch* map) {
  auto outline = read_repeated_json_member_or_absent(map, members::kOutlineJson, &model::outline_from_stored_json);
  outline_as_saved(outline);
  return outline;
}

void outline_as_saved(std::optional<model::ShapeOutline>& outline) {
  if (!outline || !outline->width) return;
  // A width that is not finite is not written; any other is written in whole EMU.
  if (!std::isfinite(*outline->width)) {
    outline->width.reset();
  } else {
    outline->width = value_on_unit_grid(*outline->width, 1);
  }
}

bool shape_fill_is_painted(const model::ShapeFill& fill) { return fill.type != model::FillType::None; }

std::optional<std::string> resolved_fill_color(const model::ShapeFill* fill, const model::Theme* theme) {
  if (!fill || !shape_fill_is_painted(*fill) || !fill->color) return std::nullopt;
  return style::color_value_resolve(&*fill->color, theme);
}

std::optional<std::string> resolved_outline_color(const model::ShapeOutline* outline,
                                                  const model::Theme* theme) {
  if (!outline || !outline->color) return std::nullopt;
  return style::color_value_resolve(&*outline->color, theme);
}

bool deck_member_kept(const crdt::Branch* map, MemberName key, const crdt::StateVector* state) {
  if (!state) return false;
  const crdt::Item* item = live_item(map, key);
  if (!item) return false;
  auto it = state->find(item->id.client);
  return it != state->end() && item->id.clock + item->length <= it->second;
}

namespace {

// Sets `slot` to `value`, sharing the storage of `last` when the two are equal; else `value` is
// given storage of its own and becomes the last.
template <class U>
void share_with_last(SharedOptional<U>& slot, std::optional<U> value, SharedOptional<U>& last) {
  if (!value) {
    slot = std::nullopt;
  } else if (last.has_value() && *last == *value) {
    slot = last;
  } else {
    slot = std::move(value);
    last = slot;
  }
}

// A member stored as JSON whose colour is resolved against the theme: taken over with its colour
// from the read before when its entry was there before the change, else read.
template <class T>
DeckStatus read_coloured(const crdt::Branch* map, const crdt::KnownKey& key, const ShapeRecordBefore* before,
                         SharedOptional<T> ShapeSnapshot::*value, SharedOptional<std::string> ShapeSnapshot::*colour,
                         DeckResult<std::optional<T>> (*read)(const crdt::Branch*),
                         std::optional<std::string> (*resolve)(const T*, const model::Theme*), const model::Theme* theme,
                         ShapeSnapshot& s) {
  if (before && deck_member_kept(map, key, &before->state)) {
    s.*value = before->shape.*value;
    s.*colour = before->shape.*colour;
    return Unit{};
  }
  QP_DECK_TRY(read_value, read(map));
  // The shapes of a slide mostly carry the same fill and outline: a value equal to the one read
  // last shares its storage, so that a slide of many shapes does not hold a copy per shape (the
  // storage is immutable, and a shape that changes its value is given storage of its own). The
  // value is compared before it is given storage of its own.
  thread_local SharedOptional<T> last_value;
  thread_local SharedOptional<std::string> last_colour;
  share_with_last(s.*value, std::move(*read_value), last_value);
  share_with_last(s.*colour, resolve((s.*value).get(), theme), last_colour);
  return Unit{};
}

}  // namespace

namespace {

// A list member of a shape record ("textStories", "children"): its string elements; none when
// it is absent or not a plain list.
std::vector<std::string> listed_ids(const crdt::Branch* map, const crdt::KnownKey& key) {
  auto list = deck_map_get_string_list(map, key);
  return list ? std::move(*list) : std::vector<std::string>{};
}

bool lists(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether the list member `key` holds `id`, as lists(listed_ids(map, key), id) tells it: a plain
// list (the form every writer gives it) is looked through in place, without a copy of its ids.
bool list_member_holds(const crdt::Branch* map, const crdt::KnownKey& key, const std::string& id) {
  const crdt::Item* item = live_item(map, key);
  if (!item) return false;
  if (const crdt::Any* a = plain_value(item)) {
    if (a->kind() != crdt::Any::Kind::Array) return false;
    for (const crdt::Any& e : a->as_array()) {
      if (e.kind() == crdt::Any::Kind::String && e.as_string() == id) return true;
    }
    return false;
  }
  return lists(listed_ids(map, key), id);
}


}  // namespace

bool deck_carries_writable_picture(const crdt::Branch* map) {
  const std::optional<std::string> type = deck_map_get_string(map, "pendingMediaContentType");
  if (!type || !model::image_extension_for(*type)) return false;
  const std::optional<std::string> bytes = deck_map_get_string(map, "pendingMediaBase64");
  return bytes && base64_check(*bytes);
}

ShapeIdentity deck_shape_identity(const crdt::Branch* map, const std::string& id, const model::PptxPackage* package) {
  ShapeIdentity out;
  if (const model::ShapeNode* source = opening_node(package, id)) {
    out.source = source;
    out.sourceId = source->common().id;
    out.kind = opening_kind(*source);
    out.geometry = std::string(opening_geometry(*source));
    const model::Shape* shape = source->shape();
    out.presetGeometry = shape && shape->hasPresetGeometry && shape->geometry != model::GeometryKind::Custom;
    // A shape drawn from a preset takes the record's preset where the library draws it: the save
    // writes it into the element's preset geometry. Any other value reads as the element's.
    if (out.presetGeometry) {
      // A record naming the element's own preset reads as the element, known preset or not.
      if (auto named = deck_map_get_string(map, members::kGeometry);
          named && *named != out.geometry && preset_is_known(*named)) {
        out.geometry = std::move(*named);
      }
    }
    if (!out.presetGeometry) {
      out.savedAdjustValues =
          adjust_values_with_defaults(out.geometry, shape ? shape->adjustValues : model::AdjustValueMap{});
    }
    if (source->common().placeholder) out.placeholder = *source->common().placeholder;
    out.storyIds = opening_story_ids(*source, id);
    // A shape's text body goes with the record's list of it (the save then writes the shape
    // without one); a table's cells are written whatever the list says, so they always read.
    if (source->shape() && !out.storyIds.empty() && !list_member_holds(map, members::kTextStories, out.storyIds.front())) {
      out.storyIds.clear();
    }
  } else {
    const std::vector<std::string> listed = listed_ids(map, members::kTextStories);
    // A shape made later: the record's values where they are of their kind, else the defaults
    // of a new shape (a preset rectangle, source id 0, which the save does not write).
    auto source_id = deck_shape_source_id(map);
    out.sourceId = source_id ? *source_id : 0;
    auto kind_name = deck_map_get_string(map, members::kKind);
    auto kind = kind_name ? shape_kind_from_name(*kind_name) : DeckResult<ShapeKind>(ShapeKind::Shape);
    out.kind = kind ? *kind : ShapeKind::Shape;
    out.geometry = deck_map_get_string(map, members::kGeometry).value_or("rect");
    if (package && opening_tree_held(*package, id)) {
      // The save writes a shape made later as a new preset shape, or as a new picture when it
      // carries the picture's bytes: a record naming any other kind reads as a preset shape, and
      // one naming no preset the shape library draws as a rectangle, drawn from its preset
      // whatever the record says.
      out.kind = out.kind == ShapeKind::Picture && deck_carries_writable_picture(map) ? ShapeKind::Picture
                                                                                        : ShapeKind::Shape;
      if (!preset_is_known(out.geometry)) out.geometry = "rect";
      out.presetGeometry = out.kind == ShapeKind::Shape;
      if (!out.presetGeometry) out.savedAdjustValues.emplace();
    } else {
      out.presetGeometry = out.kind == ShapeKind::Shape && deck_map_get_bool(map, "hasPresetGeometry") != false &&
                           model::ShapeGeometry::kind_of(out.geometry) != model::GeometryKind::Custom;
    }
    out.placeholder = read_json_member_or_absent(map, members::kPlaceholderJson, std::optional<model::Placeholder>(),
                                                 &model::placeholder_from_stored_json);
    // Such a shape has its own stories only: a shape its text body, a frame its table's cells
    // (on a slide whose tree the package does not hold at the moment), each once.
    std::string own = shape_story_id(id);
    if (out.kind == ShapeKind::Shape && lists(listed, own)) out.storyIds.push_back(std::move(own));
    if (out.kind == ShapeKind::GraphicFrame) {
      std::unordered_set<std::string_view> seen;
      for (const std::string& story : listed) {
        if (story != own && story_in_shape(story, id) && seen.insert(story).second) out.storyIds.push_back(story);
      }
    }
  }
  // Only a group has members; a list of another kind reads as none. Each member counts once, at
  // its first entry, as on a slide's own list, and a shape opening wrote only in its own group.
  if (out.kind == ShapeKind::Group) {
    for (std::string& child : listed_ids(map, members::kChildren)) {
      if (shape_listed_at_home(package, child, {}, id)) out.childIds.push_back(std::move(child));
    }
    deck_keep_first_of_each(out.childIds);
  }
  return out;
}

const char* shape_adjust_refusal(const ShapeIdentity& identity) {
  if (identity.presetGeometry) return nullptr;
  if (model::ShapeGeometry::kind_of(identity.geometry) == model::GeometryKind::Custom) {
    return "custom geometry does not support shape adjustments";
  }
  return "shape without preset geometry does not support shape adjustments";
}

DeckResult<ShapeRecordRead> deck_read_shape_record(const crdt::Branch* shapes, const std::string& id,
                                                   const model::Theme* theme, const ShapeRecordBefore* before,
                                                   const model::PptxPackage* package) {
  return deck_read_found_shape_record(deck_map_type(shapes, id, crdt::TypeRef::Map), id, theme, before, package);
}

DeckResult<ShapeRecordRead> deck_read_found_shape_record(const crdt::Branch* map, const std::string& id,
                                                         const model::Theme* theme, const ShapeRecordBefore* before,
                                                         const model::PptxPackage* package) {
  ShapeRecordRead out;
  QP_DECK_TRY(record_read, deck_read_found_shape_record_into(map, id, theme, before, package, out.snapshot, out.storyIds,
                                                      out.childIds));
  return out;
}

DeckStatus deck_read_found_shape_record_into(const crdt::Branch* map, const std::string& id, const model::Theme* theme,
                                             const ShapeRecordBefore* before, const model::PptxPackage* package,
                                             ShapeSnapshot& s, std::vector<std::string>& story_ids,
                                             std::vector<std::string>& child_ids) {
  const crdt::StateVector* state = before ? &before->state : nullptr;
  if (!map) return err(EditError::invalid_deck_state("missing shape " + id));
  ShapeIdentity identity = deck_shape_identity(map, id, package);
  story_ids = std::move(identity.storyIds);
  child_ids = std::move(identity.childIds);
  QP_DECK_TRY(fill, read_coloured(map, members::kFillJson, before, &ShapeSnapshot::fill, &ShapeSnapshot::resolvedFillColor,
                                   &deck_shape_fill, &resolved_fill_color, theme, s));
  QP_DECK_TRY(outline, read_coloured(map, members::kOutlineJson, before, &ShapeSnapshot::outline,
                                      &ShapeSnapshot::resolvedOutlineColor, &deck_shape_outline,
                                      &resolved_outline_color, theme, s));
  s.id = id;
  s.sourceId = identity.sourceId;
  s.kind = identity.kind;
  // A shape without a name (or with one of another kind) reads, and saves, with an empty one.
  s.name = deck_map_get_string(map, members::kName).value_or(std::string());
  ShapeBox box;
  QP_DECK_TRY(read_box, deck_read_shape_box(map, kBoxAll, box));
  shape_set_box(s, box, kBoxAll);
  if (identity.savedAdjustValues) {
    s.adjustValues = std::move(*identity.savedAdjustValues);
  } else {
    QP_DECK_TRY(adjust, deck_shape_adjust_values(map));
    // A guide the record does not name reads as the preset's default, as opening reads a guide
    // the file does not name: the shape reads the same before and after a save.
    s.adjustValues = adjust_values_with_defaults(identity.geometry, *adjust);
  }
  s.geometry = model::ShapeGeometry::from_text(std::move(identity.geometry));
  s.placeholder = std::move(identity.placeholder);
  s.mediaPartPath = deck_map_get_string(map, members::kMediaPartPath);
  if (deck_member_kept(map, members::kBlipEffectsJson, state)) {
    s.blipEffects = before->shape.blipEffects;
  } else {
    QP_DECK_TRY(effects, deck_shape_blip_effects(map));
    s.blipEffects = std::move(*effects);
  }
  return Unit{};
}

std::vector<std::pair<std::string, DeckResult<ShapeRecordRead>>> deck_read_shape_records(
    const crdt::Branch* shapes, const model::PptxPackage* package) {
  std::vector<std::pair<std::string, DeckResult<ShapeRecordRead>>> out;
  for (auto& [id, value] : crdt::map_entries(shapes)) {
    auto read = deck_read_shape_record(shapes, id, nullptr, nullptr, package);
    out.emplace_back(std::move(id), std::move(read));
  }
  return out;
}

}  // namespace qp::deck
