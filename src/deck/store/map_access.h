// Typed access to the members of deck records (nested maps of the deck document).
//
// One rule for every reader: a member that is absent, deleted or of another value kind reads as
// absent; a required member gives InvalidDeckState with a fixed message naming it. Numbers
// arrive in any wire form a peer may use (integer, 32-bit float, 64-bit float, big integer)
// and all read as numbers. Integer members are read back only when whole and within +-10^15,
// the range in which a float holds every integer exactly.
//
// Reading the document needs no open transaction in this library, so the readers take the map
// alone; they never change the document.
#pragma once

#include <cstdint>
#include <forward_list>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/branch.h"
#include "crdt/content.h"
#include "crdt/doc.h"
#include "crdt/doc_error.h"
#include "crdt/key_map.h"
#include "crdt/id.h"
#include "crdt/transaction.h"
#include "deck/edit_error.h"
#include "deck/limits.h"
#include "deck/snapshot.h"
#include "model/effects.h"
#include "model/fill.h"
#include "model/outline.h"
#include "model/package.h"
#include "model/shape_common.h"
#include "model/shape_tree.h"
#include "model/theme.h"

namespace qp::deck {

// A member's name as the readers take it: its text, and the document-independent known key when
// the caller names one (the record readers do: they look up the same few dozen names for every
// shape and slide, and a known key skips hashing them).
class MemberName {
 public:
  MemberName(const char* text) : text_(text) {}  // NOLINT: names are passed as literals
  MemberName(std::string_view text) : text_(text) {}  // NOLINT
  MemberName(const std::string& text) : text_(text) {}  // NOLINT
  MemberName(const crdt::KnownKey& key) : text_(key.text()), known_(&key) {}  // NOLINT
  std::string_view text() const { return text_; }
  const crdt::KnownKey* known() const { return known_; }

 private:
  std::string_view text_;
  const crdt::KnownKey* known_ = nullptr;
};

// The members that every slide and shape read looks up.
namespace members {
extern const crdt::KnownKey kShapes, kSourcePartPath, kLayoutPartPath, kName, kNotes, kSourceId, kKind, kX, kY, kWidth,
    kHeight, kRotationDeg, kFlipH, kFlipV, kHidden, kGeometry, kAdjustValuesJson, kPlaceholderJson, kMediaPartPath,
    kBlipEffectsJson, kFillJson, kOutlineJson, kTextStories, kChildren;
}  // namespace members

// The content of a live member, or null when absent or deleted; lets callers look at a value
// (a byte buffer) without copying it.
const crdt::Content* deck_map_content(const crdt::Branch* map, MemberName key);
// The nested type a member holds, or null.
crdt::Branch* deck_map_type(const crdt::Branch* map, MemberName key, crdt::TypeRef type);

std::optional<std::string> deck_map_get_string(const crdt::Branch* map, MemberName key);
// A finite number, or a big integer as a float.
std::optional<double> deck_map_get_number(const crdt::Branch* map, MemberName key);
std::optional<bool> deck_map_get_bool(const crdt::Branch* map, MemberName key);
// "missing string {}".
DeckResult<std::string> deck_map_require_string(const crdt::Branch* map, MemberName key);
// "missing number {}" for absent or not a number; "invalid integer {}" for a fractional value
// or one beyond 10^15 in magnitude.
DeckResult<int64_t> deck_map_require_integer(const crdt::Branch* map, MemberName key);
// A plain list's string elements in order (other elements skipped); absent gives an empty list;
// any other kind, a nested array included: "{} is not an array".
DeckResult<std::vector<std::string>> deck_map_get_string_list(const crdt::Branch* map, MemberName key);

// The integer rule on one number: whole and within 10^15, else "invalid integer {}" with `name`.
DeckResult<int64_t> deck_integer_from_number(double value, std::string_view name);

// "sourceId" in 0..=4294967295, else "{} value {} is outside the u32 range".
DeckResult<uint32_t> deck_shape_source_id(const crdt::Branch* map);
// The kind a record names (the names of shape_kind_name), else "unknown shape kind {}".
DeckResult<ShapeKind> shape_kind_from_name(std::string_view name);

// "x", "y", "width", "height" as a shape read takes them (deck_read_shape_box).
DeckResult<ShapeRect> deck_shape_rect(const crdt::Branch* map);

// The members of a shape's box, one bit each, in the order a shape read takes them.
enum ShapeBoxMember : uint16_t {
  kBoxX = 1 << 0,
  kBoxY = 1 << 1,
  kBoxWidth = 1 << 2,
  kBoxHeight = 1 << 3,
  kBoxRotation = 1 << 4,
  kBoxFlipH = 1 << 5,
  kBoxFlipV = 1 << 6,
  kBoxHidden = 1 << 7,
  kBoxRect = kBoxX | kBoxY | kBoxWidth | kBoxHeight,
  kBoxAll = 0xFF,
};
// A shape's box as its record holds it.
struct ShapeBox {
  ShapeRect rect;
  double rotationDeg = 0;
  bool flipH = false, flipV = false, hidden = false;
};
// A box member ("x", "y", "width", "height") as the save writes it: a number in whole EMU
// (rounded, within the 10^15 an integer member holds); absent or of another kind, 0.
int64_t box_member_as_saved(std::optional<double> value);
// Reads the members of `mask` as a shape read takes them, every one leniently, as the save
// writes it: the rect's with `box_member_as_saved` (a negative extent reads as 0), "rotationDeg"
// on the save's grid, "flipH", "flipV" and "hidden" with their defaults where absent or of
// another type. Members outside `mask` are left as given. It does not fail.
DeckStatus deck_read_shape_box(const crdt::Branch* map, uint16_t mask, ShapeBox& box);
// A rotation as the save writes it and a reopening reads it back: whole 60000ths of a degree
// (none that is not finite reads as 0).
double rotation_as_saved(double degrees);
// Sets the members of `mask` of the shape from the box.
void shape_set_box(ShapeSnapshot& shape, const ShapeBox& box, uint16_t mask);

// Position of the first entry that is a string equal to `id`; positions count every entry.
std::optional<uint64_t> crdt_array_position_of(const crdt::Branch* array, std::string_view id);
// The string entries of an array in order, other entries skipped.
std::vector<std::string> crdt_array_strings(const crdt::Branch* array);
// The same entries handed to `visit` one by one, plain values without a copy, until it returns
// false: for a walk that may stop early or keeps few of them.
void crdt_array_visit_strings(const crdt::Branch* array, const std::function<bool(const std::string&)>& visit);
// The same entries appended to `out` as views: of the text the array's items hold where they hold
// it as a plain value (valid while the document is unchanged), else of a copy kept in `made`.
void crdt_array_view_strings(const crdt::Branch* array, std::vector<std::string_view>& out, std::forward_list<std::string>& made);
// Drops every id after its first entry, keeping the others in order.
void deck_keep_first_of_each(std::vector<std::string>& ids);

// Writers of the JSON members. A writer failure stores nothing and gives JsonBoundary; an
// absent fill or outline writes nothing and leaves an existing member.
DeckStatus deck_put_fill_json(crdt::Transaction& txn, crdt::Branch* map, const std::optional<model::ShapeFill>& fill);
DeckStatus deck_put_outline_json(crdt::Transaction& txn, crdt::Branch* map,
                                 const std::optional<model::ShapeOutline>& outline);
DeckStatus deck_put_blip_effects_json(crdt::Transaction& txn, crdt::Branch* map,
                                      const std::vector<model::BlipEffect>& effects);
// One JSON object, keys in ascending byte order, shortest numbers; NaN and infinities as null
// (refused when read back).
std::string adjust_values_to_json(const model::AdjustValueMap& values);
DeckResult<std::string> blip_effects_to_json(const std::vector<model::BlipEffect>& effects);
// A refusal of the collaborative document as a deck error: the records are not what they promise.
EditError deck_doc_error(const crdt::DocError& e);
// Appends a string to an array (an id to an order list). With `last`, the item the previous
// append into this array returned (null before the first), it is placed without a seek while
// that item is still the array's end; `*last` becomes the new item.
DeckStatus deck_append_string(crdt::Transaction& txn, crdt::Branch* array, const std::string& value,
                              crdt::Item** last = nullptr);
// A count or index as a 32-bit number, saturating.
inline uint32_t deck_clamp_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }
// Sets a string member.
DeckStatus deck_put_string(crdt::Transaction& txn, crdt::Branch* map, MemberName key, std::string_view value);
DeckStatus deck_put_number(crdt::Transaction& txn, crdt::Branch* map, MemberName key, double value);
DeckStatus deck_put_bool(crdt::Transaction& txn, crdt::Branch* map, MemberName key, bool value);

// Readers of the JSON members: a member that is not a string is absent. An effects text that
// does not read gives InvalidDeckState with the JSON reader's message and position; an
// adjust-value, fill or outline text that does not read is a value the save cannot write, and
// reads as the member's absence (no fill or outline of its own, the preset's defaults), as the
// save writes it. The placeholder is read with the shape's identity (deck_shape_identity).
DeckResult<model::AdjustValueMap> deck_shape_adjust_values(const crdt::Branch* map);
// A meta list of restored items whose source attributes are pending ("baselinesPendingSource",
// "spacingPendingSource"): a JSON object whose members are arrays of [client, clock] pairs
// (clock within 32 bits). The ids in order, or none when the text is not wholly such a list.
std::optional<std::vector<crdt::Id>> deck_pending_source_ids(std::string_view text);
// Whether such a list (its stored text) still names a character that `doc` holds, or does not
// read as the list.
bool deck_pending_source_refuses(const crdt::Doc& doc, std::string_view text);
DeckResult<std::vector<model::BlipEffect>> deck_shape_blip_effects(const crdt::Branch* map);
DeckResult<std::optional<model::ShapeFill>> deck_shape_fill(const crdt::Branch* map);
// The outline as the save writes it: its width in whole EMU.
DeckResult<std::optional<model::ShapeOutline>> deck_shape_outline(const crdt::Branch* map);
void outline_as_saved(std::optional<model::ShapeOutline>& outline);

// Whether a fill paints anything (its type is not none).
bool shape_fill_is_painted(const model::ShapeFill& fill);
// The fill's and outline's colours resolved against a theme (none without one): "#RRGGBB".
std::optional<std::string> resolved_fill_color(const model::ShapeFill* fill, const model::Theme* theme);
std::optional<std::string> resolved_outline_color(const model::ShapeOutline* outline,
                                                  const model::Theme* theme);

// Whether the member's live entry was there before the transaction that began at `state` (so it
// holds what a read before the transaction read); false without a state.
bool deck_member_kept(const crdt::Branch* map, MemberName key, const crdt::StateVector* state);

// A shape record as read before an open transaction (under the same theme), and the document's
// state when the transaction began: members stored as JSON whose entries were there before are
// taken over from that read instead of parsed again.
struct ShapeRecordBefore {
  const ShapeSnapshot& shape;
  const crdt::StateVector& state;
};


// Whether a shape record made later carries a picture the save can write: image bytes that
// decode, of a type pictures can have.
bool deck_carries_writable_picture(const crdt::Branch* map);

// The members of a shape record that say what the save writes it from, as a read takes them. A
// shape opening wrote (its source element found in `package` by its id) has the element's
// source id and kind whatever the record holds, the element's geometry unless the element has a
// preset and the record names another the shape library draws, and of the stories opening gave it
// the ones the save writes: a table's cells always, a shape's text body while the record lists
// it; its placeholder is the element's. A shape made later has the record's values where they
// are of their kind (a placeholder text that does not read is none), else source id 0, kind
// shape and geometry rect, and its own text body while the record lists it; its kind is a
// picture's only while it carries a picture the save can write, else a preset shape's (what
// the save can write new), drawn from the record's preset where the shape library draws it,
// else from a rectangle. Without `package` (or where it does not hold the slide's tree) a
// record's kind is taken as it names one. Only a group has members, those its "children" list
// names (each once, and a shape opening wrote only in the group its element sits in); a member
// list that is not a plain list names none. It does not fail.
struct ShapeIdentity {
  const model::ShapeNode* source = nullptr;  // the element opening wrote the record from
  uint32_t sourceId = 0;
  ShapeKind kind = ShapeKind::Shape;
  std::string geometry;
  // Whether the shape is drawn from a preset, which takes adjust values: a shape opening wrote
  // from a preset shape element, or a preset shape made later (without a package that holds
  // its slide's tree, one whose record does not say otherwise: "hasPresetGeometry" false,
  // custom geometry).
  bool presetGeometry = false;
  // The adjust values of a shape the save writes without a preset, whatever the record holds:
  // those opening gave a shape it wrote from an element without one, none for a picture made
  // later.
  std::optional<model::AdjustValueMap> savedAdjustValues;
  std::optional<model::Placeholder> placeholder;
  std::vector<std::string> storyIds;
  std::vector<std::string> childIds;
};
ShapeIdentity deck_shape_identity(const crdt::Branch* map, const std::string& id, const model::PptxPackage* package);
// Why a shape takes no adjust values (custom geometry, or a shape not drawn from a preset); null
// for a shape drawn from a preset. Edits and the save's proof refuse adjust values by this alone.
const char* shape_adjust_refusal(const ShapeIdentity& identity);

// "missing shape {}" when the entry is not a nested map, then the member errors in record order.
// The members of `deck_shape_identity` read as it reads them (with `package`, the deck's source
// package; without it every shape reads as one made later).
DeckResult<ShapeRecordRead> deck_read_shape_record(const crdt::Branch* shapes, const std::string& id,
                                                   const model::Theme* theme, const ShapeRecordBefore* before = nullptr,
                                                   const model::PptxPackage* package = nullptr);
// The same read of a record its caller has looked up already: `map` is the entry of `id` as
// `deck_map_type(shapes, id, Map)` finds it (null when it is not a nested map).
DeckResult<ShapeRecordRead> deck_read_found_shape_record(const crdt::Branch* map, const std::string& id,
                                                         const model::Theme* theme, const ShapeRecordBefore* before,
                                                         const model::PptxPackage* package);
// The same read into `out`, a record read as default-made: a reader that keeps the snapshot
// elsewhere (a shape tree, a slide's list) reads it in place instead of moving it there. On a
// failure `out` holds part of the read, which the caller drops.
DeckStatus deck_read_found_shape_record_into(const crdt::Branch* map, const std::string& id, const model::Theme* theme,
                                             const ShapeRecordBefore* before, const model::PptxPackage* package,
                                             ShapeSnapshot& out, std::vector<std::string>& story_ids,
                                             std::vector<std::string>& child_ids);

// Every entry of the "pptx:shapes" root, listed on a slide or not, read as
// `deck_read_shape_record` reads it (without a theme), in key order.
std::vector<std::pair<std::string, DeckResult<ShapeRecordRead>>> deck_read_shape_records(
    const crdt::Branch* shapes, const model::PptxPackage* package = nullptr);

}  // namespace qp::deck
