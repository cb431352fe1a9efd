#include "deck/store/map_access.h"
#include "deck/front/edit_values.h"
#include "deck/front/text_edit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "base/number_text.h"
#include "base/quote.h"
#include "base/utf.h"
#include "crdt/struct_store.h"
#include "crdt/map.h"
#include "crdt/text.h"
#include "deck/door/change.h"
#include "deck/run_text.h"
#include "deck/deck_try.h"
#include "deck/store/lookups.h"
#include "deck/store/read_cache.h"
#include "deck/door/save_proof.h"
#include "deck/store/story.h"
#include "deck/store/story_typing.h"
#include "deck/store/text_fields.h"

namespace qp::deck {

namespace {

constexpr std::array<std::string_view, 18> kUnderlines = {
    "sng",       "dbl",       "none",       "dash",        "wavy",         "words",
    "heavy",     "dotted",    "dotDash",    "wavyDbl",     "dashLong",     "dashHeavy",
    "wavyHeavy", "dotDotDash", "dottedHeavy", "dotDashHeavy", "dashLongHeavy", "dotDotDashHeavy"};
constexpr std::array<std::string_view, 7> kAlignments = {"l", "r", "ctr", "just", "dist", "justLow", "thaiDist"};

bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_hex_color(std::string_view s) {
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// end < start: the reversed range; end > length: (end, length).
DeckStatus check_range(uint32_t start, uint32_t end, uint64_t length) {
  auto len = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
  if (end < start) return err(EditError::reversed_range(start, end));
  if (end > length) return err(EditError::index_out_of_range(end, len));
  return Unit{};
}

// A new paragraph's id, that of no paragraph mark of the story: paragraphs are found by id within
// their story, and a mark made by a peer or an earlier session under the same client id may
// already hold an id of this form.
std::string new_paragraph_id(DeckState& deck, const crdt::Branch* story) {
  std::unordered_set<std::string> held;
  story_walk(story, [&](const StoryPiece& p) {
    if (p.kind == StoryPiece::Kind::NestedMap) {
      if (std::optional<std::string> id = deck_map_get_string(p.map, "paraId")) held.insert(std::move(*id));
    }
    return true;
  });
  return deck_new_free_id(deck, "para", [&](const std::string& id) { return held.contains(id); });
}

// The offset of the final mark of a story taken from `deck_story_for_edit`, where text and breaks
// may go up to. A story a kept slide reads had only marks for embedded maps when the last change
// was committed, and keeps them while the open transaction has changed nothing, in which case
// `deck_story_for_edit` found a mark as its last unit: its length gives the offset without
// walking its marks.
DeckResult<uint32_t> final_mark_offset(const DeckState& deck, crdt::Transaction& txn, std::string_view story_id,
                                       const crdt::Branch* story, std::optional<bool> changed_nothing = std::nullopt) {
  if (deck.read_cache && deck.read_cache->complete() && deck.read_cache->reads_story(story_id) &&
      (changed_nothing ? *changed_nothing : deck_txn_changed_nothing(txn))) {
    return static_cast<uint32_t>(crdt::text_length(story) - 1);
  }
  return story_final_mark_offset(story);
}

std::atomic<bool> g_typed_keystroke_road{true};

// The note of one story typed in, made again in place once nothing holds the note of the
// keystroke before (the change it noted adopted or taken back), so that a keystroke typed in the
// same story allocates nothing for its note; its one edit, made afresh in the room the note kept,
// at `index` adding `chars`, joining the run on its left. Kept on the thread: a deck is used by
// one thread at a time.
[[gnu::always_inline]] inline std::shared_ptr<std::unordered_map<std::string, TypedStory>>& noted_typing(
    std::string_view story_id, uint64_t length_before, uint32_t index, const crdt::ContentString& chars) {
  thread_local std::shared_ptr<std::unordered_map<std::string, TypedStory>> spare;
  if (!spare || spare.use_count() > 1 || spare->size() != 1 || spare->begin()->first != story_id) {
    spare = std::make_shared<std::unordered_map<std::string, TypedStory>>();
    spare->emplace(std::string(story_id), TypedStory{});
  }
  TypedStory& typed = spare->begin()->second;
  typed.placed = true;
  typed.length_before = length_before;
  typed.joined.reset();
  typed.edits.clear();
  TypedEdit& edit = typed.edits.emplace_back();
  edit.offset = index;
  edit.added = chars.text.view();
  edit.added_units = chars.text.size();
  edit.joins_left = true;
  return spare;
}

// Whether `item` is a formatting mark the change wrote (`from`: the deck's clock as it began).
bool new_format(const crdt::Item* item, uint64_t client, uint64_t from) {
  return item != nullptr && item->id.client == client && item->id.clock >= from && !item->is_deleted() &&
         std::holds_alternative<crdt::ContentFormat>(item->content);
}

// Whether `item` is characters present that were there before the change.
bool characters_before(const crdt::Item* item, const crdt::StateVector& was) {
  if (item == nullptr || item->is_deleted() || !std::holds_alternative<crdt::ContentString>(item->content)) return false;
  const auto known = was.find(item->id.client);
  return known != was.end() && item->id.clock < known->second;
}

// typed_into_run for characters typed inside a run in a format apart from the run's: the text
// wrote marks setting the characters' format before them and marks setting the run's back after
// them, between two characters that were there before; `last` (the last struct the change wrote)
// is the last mark after them. Noted as the typed walk places such an edit: a run of its own
// splitting the run at `index`, styled as the run with the marks before the characters set in
// turn, those after them setting it back. Null where the change is of any other shape.
[[gnu::noinline]] std::shared_ptr<const std::unordered_map<std::string, TypedStory>> typed_between_marks(
    crdt::Transaction& txn, std::string_view story_id, const crdt::Branch* story, uint32_t index,
    const ChangeStamp& before, const crdt::Item* last) {
  // A run's format has a few attributes: more marks than that are left to the walk.
  constexpr size_t kMarks = 16;
  const crdt::StateVector& was = txn.before_state();
  const uint64_t client = txn.doc().client_id();
  const auto own = was.find(client);
  const uint64_t from = own == was.end() ? 0 : own->second;
  if (!new_format(last, client, from) || !characters_before(last->right, was)) return nullptr;
  const crdt::Item* item = last;
  size_t after = 0;
  while (new_format(item, client, from)) {
    if (++after > kMarks) return nullptr;
    item = item->left;
  }
  if (item == nullptr || item->id.client != client || item->id.clock < from || item->is_deleted()) return nullptr;
  const auto* chars = std::get_if<crdt::ContentString>(&item->content);
  if (chars == nullptr) return nullptr;
  const crdt::Item* first = item;
  size_t opening = 0;
  while (new_format(first->left, client, from)) {
    if (++opening > kMarks) return nullptr;
    first = first->left;
  }
  if (opening == 0 || !characters_before(first->left, was)) return nullptr;
  // Its clocks and the marks' are all the change added, and it removed nothing: no other item is
  // new.
  const ChangeStamp now = change_stamp(txn);
  if (now.clocks != before.clocks + item->length + opening + after || now.ranges != before.ranges ||
      now.deleted != before.deleted) {
    return nullptr;
  }
  const uint64_t length = crdt::text_length(story);
  // A long text is left to the walk, which holds its bytes for the read.
  if (length < item->length || chars->text.bytes() > RunText::kFlatBytes) return nullptr;
  std::shared_ptr<std::unordered_map<std::string, TypedStory>>& noted =
      noted_typing(story_id, length - item->length, index, *chars);
  TypedEdit& edit = noted->begin()->second.edits.front();
  edit.own_run = true;
  edit.style_back = 1;
  edit.splits = true;
  for (const crdt::Item* n = first; n != item; n = n->right) edit.formats.push_back(std::get<crdt::ContentFormat>(n->content));
  for (const crdt::Item* n = item->right; n != last->right; n = n->right) {
    edit.closing.push_back(std::get<crdt::ContentFormat>(n->content));
  }
  return noted;
}

// How a change that made nothing but one insertion typed in the story, where the characters went
// into one item right after characters that were there before, in a story a kept slide reads: an
// edit at `index` joining the run on its left, as the typed walk places it (story_typing.h); or
// characters typed inside a run with marks of their own around them (typed_between_marks). Null
// anywhere else (a mark or removed item on their left, ...), or where the road is off: the walk
// then finds what the change did.
std::shared_ptr<const std::unordered_map<std::string, TypedStory>> typed_into_run(
    const DeckState& deck, crdt::Transaction& txn, std::string_view story_id, const crdt::Branch* story,
    uint32_t index, const ChangeStamp& before) {
  if (!g_typed_keystroke_road.load(std::memory_order_relaxed)) return nullptr;
  if (!deck.read_cache || !deck.read_cache->reads_story(story_id)) return nullptr;
  // The characters are the last struct the deck's client wrote.
  const crdt::StructList* written = txn.doc().store().clients.find(txn.doc().client_id());
  const crdt::Item* item = written && !written->empty() ? written->back() : nullptr;
  if (item == nullptr || item->parent != story || item->is_deleted()) return nullptr;
  const auto* chars = std::get_if<crdt::ContentString>(&item->content);
  if (chars == nullptr && std::holds_alternative<crdt::ContentFormat>(item->content)) [[unlikely]] {
    return typed_between_marks(txn, story_id, story, index, before, item);
  }
  const crdt::Item* left = item->left;
  if (chars == nullptr || left == nullptr || left->is_deleted() ||
      !std::holds_alternative<crdt::ContentString>(left->content)) {
    return nullptr;
  }
  // Its clocks are all the change added, and it removed nothing: no other item is new, and the
  // one on its left was there before.
  const ChangeStamp now = change_stamp(txn);
  if (now.clocks != before.clocks + item->length || now.ranges != before.ranges || now.deleted != before.deleted) {
    return nullptr;
  }
  const crdt::StateVector& was = txn.before_state();
  const auto known = was.find(left->id.client);
  if (known == was.end() || left->id.clock >= known->second) return nullptr;
  if (const auto own = was.find(item->id.client); own != was.end() && item->id.clock < own->second) return nullptr;
  const uint64_t length = crdt::text_length(story);
  if (length < item->length) return nullptr;
  return noted_typing(story_id, length - item->length, index, *chars);
}

// What the keystroke just made noted of how it typed its characters (typed_into_run), for the
// proof's road for characters typed into one kept story, while the change is as it was then.
// Null where it noted nothing or the road is off: the proof then finds what the change did.
TypedAlone* keystroke_typed_alone(DeckState& deck, crdt::Transaction& txn) {
  if (!g_typed_keystroke_road.load(std::memory_order_relaxed) || !deck.known_reach) return nullptr;
  const DeckState::KnownReach& known = *deck.known_reach;
  if (!known.typed || known.typed->size() != 1 || !(known.stamp == change_stamp(txn))) return nullptr;
  // Made again in place at each keystroke, so that the note's edits are copied into room it kept.
  // Kept on the thread: a deck is used by one thread at a time.
  thread_local TypedAlone alone;
  const auto& typed = *known.typed->begin();
  alone.key = &typed.first;
  alone.typed = typed.second;
  return &alone;
}

}  // namespace

void deck_set_typed_keystroke_road(bool enabled) { g_typed_keystroke_road.store(enabled, std::memory_order_relaxed); }

DeckStatus deck_check_attribute_fits(const xml::ParseLimits& limits, std::string_view what, std::string_view value) {
  if (auto why = deck_attribute_limit_excess(limits, value)) return err(EditError::invalid_text(std::string(what) + ": " + *why));
  return Unit{};
}

DeckStatus text_check_xml_chars(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // ASCII (most typed text) is one byte a character, well formed as it stands.
    if (b < 0x80 && is_xml_char(b)) {
      ++i;
      continue;
    }
    uint32_t c;
    size_t n;
    if (b < 0x80) c = b, n = 1;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, n = 4;
    else c = 0xFFFFFFFF, n = 1;
    if (c != 0xFFFFFFFF && i + n <= text.size() && utf8_valid(text.substr(i, n))) {
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    } else {
      return err(EditError::invalid_text("text is not well-formed UTF-8"));
    }
    if (!is_xml_char(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04X", c);
      return err(EditError::invalid_text("character U+" + std::string(buf) + " cannot be stored in a PPTX file"));
    }
    i += n;
  }
  return Unit{};
}

DeckStatus story_check_run_format(const std::optional<std::string>& font_family,
                                  const std::optional<std::string>& underline, const std::optional<std::string>& color,
                                  std::optional<double> font_size, std::optional<double> spacing,
                                  std::optional<double> baseline) {
  if (font_family) {
    QP_DECK_TRY(ok, text_check_xml_chars(*font_family));
  }
  if (underline && std::find(kUnderlines.begin(), kUnderlines.end(), *underline) == kUnderlines.end()) {
    return err(EditError::invalid_text("unrecognized underline type " + quote_identifier(*underline)));
  }
  if (color && !is_hex_color(*color)) {
    return err(EditError::invalid_text("color " + quote_identifier(*color) + " must be a six-digit hex value"));
  }
  if (font_size && !(std::isfinite(*font_size) && *font_size >= 1 && *font_size <= 4000)) {
    return err(EditError::invalid_text("font size " + f64_plain_text(*font_size) + "pt is outside the 1-4000pt range"));
  }
  if (spacing && !(std::isfinite(*spacing) && *spacing >= -4000 && *spacing <= 4000)) {
    return err(EditError::invalid_text("letter spacing " + f64_plain_text(*spacing) +
                                       "pt is outside the -4000-4000pt range"));
  }
  if (baseline) {
    double thousandths = *baseline * 1000.0;
    if (!(std::isfinite(*baseline) && thousandths >= -2147483648.0 && thousandths <= 2147483647.0)) {
      return err(EditError::invalid_text("baseline exceeds the signed percentage range"));
    }
  }
  return Unit{};
}

TextStyle story_run_format_at(const SharedList<ParagraphSnapshot>& paragraphs, uint32_t offset) {
  TextStyle last;
  uint64_t sum = 0;
  for (const ParagraphSnapshot& p : paragraphs) {
    for (const RunSnapshot& r : p.runs) {
      sum += utf16_length(r.text);
      if (offset < sum) return r.style;
      last = r.style;
    }
    if (offset == sum) return last;
    sum += 1;
  }
  return last;
}

namespace {

// The checks of text to insert in `style` that the story does not enter into: well-formed XML
// characters, the style's values and its font family's length.
DeckStatus check_insertion(const DeckState& deck, std::string_view text, const TextStyle& style) {
  QP_DECK_TRY(chars, text_check_xml_chars(text));
  // Text typed without a format of its own (nearly every keystroke) has no format to check.
  if (!text_style_unset(style)) {
    QP_DECK_TRY(format, story_check_run_format(style.fontFamily, style.underline, style.color, style.fontSizePt,
                                               style.spacingPt, style.baselinePct));
  }
  QP_DECK_TRY(fits, deck_check_attribute_fits(deck.parse_limits, "font family",
                                              style.fontFamily ? std::string_view(*style.fontFamily) : std::string_view()));
  return Unit{};
}

// The style as the story stores it (its colour normalized), where that differs from `style`.
std::optional<TextStyle> stored_style(const TextStyle& style) {
  std::optional<TextStyle> normalized;
  if (style.color) {
    normalized = style;
    normalized->color = normalize_hex_color(*style.color);
  }
  return normalized;
}

// Inserts the checked `text` at `index` of `story` (made ready for the edit) in the stored style,
// up to the story's final mark. `ends_with_mark`: the caller knows the story's last unit is its
// final mark, whose offset is then its length less one, found without a walk.
DeckStatus insert_into_story(DeckState& deck, crdt::Transaction& txn, std::string_view story_id, crdt::Branch* story,
                             uint32_t index, std::string_view text, const TextStyle& stored,
                             bool ends_with_mark = false) {
  // A change that holds nothing but this insertion reached this story alone.
  const bool nothing_yet = deck_txn_changed_nothing(txn);
  QP_DECK_TRY(last, ends_with_mark ? DeckResult<uint32_t>(static_cast<uint32_t>(crdt::text_length(story) - 1))
                                   : final_mark_offset(deck, txn, story_id, story, nothing_yet));
  if (index > *last) return err(EditError::insertion_out_of_range(index, *last));
  const bool alone = !text.empty() && nothing_yet;
  const ChangeStamp before = alone ? change_stamp(txn) : ChangeStamp{};
  QP_DECK_TRY(inserted, story_insert_styled_text(txn, story, index, text, stored));
  if (alone) deck_note_story_reach(deck, txn, story_id, typed_into_run(deck, txn, story_id, story, index, before));
  return Unit{};
}

TextEdit inserted_report(std::string_view story_id, std::string_view text, uint32_t index) {
  uint64_t end = index + text_utf16_len(text);
  return TextEdit{std::string(story_id), std::string(text), index, static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX))};
}

// Deletes [start, end) of `story` (made ready for the edit) once the range is checked against it:
// it may not pass the story's end nor take a paragraph mark. `deleted`, where given, receives the
// text it held.
DeckStatus delete_from_story(crdt::Transaction& txn, crdt::Branch* story, uint32_t start, uint32_t end,
                             std::string* deleted) {
  QP_DECK_TRY(range, check_range(start, end, crdt::text_length(story)));
  bool crosses = false;
  story_walk(story, [&](const StoryPiece& p) {
    if (p.offset >= end) return false;
    if (p.kind == StoryPiece::Kind::NestedMap && p.offset >= start) {
      crosses = true;
      return false;
    }
    return true;
  });
  if (crosses) return err(EditError::range_crosses_paragraph(start, end));
  if (deleted) *deleted = story_range_text(story, start, end);
  if (start < end) {
    auto removed = crdt::text_delete(txn, story, start, end - start);
    if (!removed) return err(deck_doc_error(removed.error()));
  }
  return Unit{};
}

}  // namespace

DeckResult<TextEdit> deck_insert_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t index,
                                      std::string_view text, const TextStyle& style) {
  return deck_edit_change<TextEdit>(deck, origin, [&]() -> DeckResult<TextEdit> {
    QP_DECK_TRY(checked, check_insertion(deck, text, style));
    QP_DECK_TRY(fields, deck_check_text_edit(deck, story_id, TextEditKind::Insert, index, index));
    const std::optional<TextStyle> normalized = stored_style(style);
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(story, deck_story_for_edit(*txn, *deck.doc, story_id));
    QP_DECK_TRY(inserted, insert_into_story(deck, *txn, story_id, *story, index, text, normalized ? *normalized : style));
    return inserted_report(story_id, text, index);
  }, [&](DeckChange& change) { return keystroke_typed_alone(deck, change.txn()); });
}

DeckResult<TextEdit> deck_insert_paragraph_break(DeckState& deck, EditOrigin origin, std::string_view story_id,
                                                 uint32_t index) {
  return deck_edit_change<TextEdit>(deck, origin, [&]() -> DeckResult<TextEdit> {
    QP_DECK_TRY(fields, deck_check_text_edit(deck, story_id, TextEditKind::ParagraphBreak, index, index));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(story, deck_story_for_edit(*txn, *deck.doc, story_id));
    QP_DECK_TRY(last, final_mark_offset(deck, *txn, story_id, *story));
    if (index > *last) return err(EditError::insertion_out_of_range(index, *last));
    std::string para_id = new_paragraph_id(deck, *story);
    QP_DECK_TRY(mark, story_insert_paragraph_mark(*txn, *story, index, para_id, std::nullopt, 0, std::nullopt));
    return TextEdit{std::string(story_id), "\n", index, index + 1};
  });
}

DeckResult<TextEdit> deck_delete_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                      uint32_t end) {
  return deck_edit_change<TextEdit>(deck, origin, [&]() -> DeckResult<TextEdit> {
    QP_DECK_TRY(fields, deck_check_text_edit(deck, story_id, TextEditKind::Delete, start, end));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(story, deck_story_for_edit(*txn, *deck.doc, story_id));
    std::string text;
    QP_DECK_TRY(deleted, delete_from_story(*txn, *story, start, end, &text));
    return TextEdit{std::string(story_id), std::move(text), start, end};
  });
}

DeckResult<TextEdit> deck_replace_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                       uint32_t end, std::string_view text, const TextStyle& style,
                                       std::optional<bool> may_hold_fields_asked) {
  // Outside a change of the door, each half is a change of its own, as the two calls make them.
  if (deck.staging == nullptr) {
    QP_DECK_TRY(deleted, deck_delete_text(deck, origin, story_id, start, end));
    if (text.empty()) return std::move(*deleted);
    return deck_insert_text(deck, origin, story_id, start, text, style);
  }
  return deck_edit_change<TextEdit>(deck, origin, [&]() -> DeckResult<TextEdit> {
    // The halves make the checks and writes of deck_delete_text and then of deck_insert_text, in
    // their order; the story's text is looked up once for both, and so is whether its source can
    // hold a field (neither changes as the text does).
    auto found = deck_story_text(*deck.doc, story_id);
    const bool may_hold_fields =
        may_hold_fields_asked ? *may_hold_fields_asked : deck_story_may_hold_fields(deck, story_id);
    QP_DECK_TRY(fields, deck_check_text_edit_in(deck, story_id, found ? *found : nullptr, may_hold_fields,
                                                TextEditKind::Delete, start, end));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(story, deck_story_for_edit(*txn, *deck.doc, story_id, std::move(found)));
    std::string deleted;
    QP_DECK_TRY(removed, delete_from_story(*txn, *story, start, end, text.empty() ? &deleted : nullptr));
    if (text.empty()) return TextEdit{std::string(story_id), std::move(deleted), start, end};
    QP_DECK_TRY(checked, check_insertion(deck, text, style));
    // The story made ready for the deletion still is: it ends with the mark the deletion kept
    // (the deletion takes no mark), so that its final mark is its last unit.
    QP_DECK_TRY(inside, deck_check_text_edit_in(deck, story_id, *story, may_hold_fields, TextEditKind::Insert, start,
                                                start));
    const std::optional<TextStyle> normalized = stored_style(style);
    QP_DECK_TRY(inserted, insert_into_story(deck, *txn, story_id, *story, start, text, normalized ? *normalized : style,
                                            true));
    return inserted_report(story_id, text, start);
  });
}

DeckResult<TextEdit> deck_format_text(DeckState& deck, EditOrigin origin, std::string_view story_id, uint32_t start,
                                      uint32_t end, const TextStylePatch& patch) {
  return deck_edit_change<TextEdit>(deck, origin, [&]() -> DeckResult<TextEdit> {
    QP_DECK_TRY(format, story_check_run_format(patch.fontFamily, patch.underline, patch.color, patch.fontSizePt,
                                               patch.spacingPt, patch.baselinePct));
    QP_DECK_TRY(fits, deck_check_attribute_fits(deck.parse_limits, "font family", patch.fontFamily.value_or("")));
    QP_DECK_TRY(fields, deck_check_text_edit(deck, story_id, TextEditKind::Format, start, end));
    crdt::TextAttributes attrs;
    if (patch.bold) attrs.emplace_back("bold", crdt::Any::boolean(*patch.bold));
    if (patch.italic) attrs.emplace_back("italic", crdt::Any::boolean(*patch.italic));
    if (patch.fontSizePt) attrs.emplace_back("fontSize", crdt::Any::number(*patch.fontSizePt));
    if (patch.color) attrs.emplace_back("color", crdt::Any::string(normalize_hex_color(*patch.color)));
    if (patch.fontFamily) attrs.emplace_back("fontFamily", crdt::Any::string(*patch.fontFamily));
    if (patch.underline) attrs.emplace_back("underline", crdt::Any::string(*patch.underline));
    if (patch.spacingPt) attrs.emplace_back("spacing", crdt::Any::number(*patch.spacingPt));
    if (patch.baselinePct) attrs.emplace_back("baseline", crdt::Any::number(*patch.baselinePct));
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(story, deck_story_for_edit(*txn, *deck.doc, story_id));
    QP_DECK_TRY(range, check_range(start, end, crdt::text_length(*story)));
    std::string text = story_range_text(*story, start, end);
    // The pieces of the range between marks, in story order.
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    uint64_t paragraph_start = 0;
    story_walk(*story, [&](const StoryPiece& p) {
      if (p.kind != StoryPiece::Kind::NestedMap) return true;
      uint64_t from = std::max<uint64_t>(start, paragraph_start);
      uint64_t to = std::min<uint64_t>(end, p.offset);
      if (from < to) pieces.emplace_back(from, to);
      paragraph_start = p.offset + 1;
      return paragraph_start < end;
    });
    if (!attrs.empty()) {
      for (const auto& [from, to] : pieces) {
        auto formatted = crdt::text_format(*txn, *story, from, to - from, attrs);
        if (!formatted) return err(deck_doc_error(formatted.error()));
      }
    }
    return TextEdit{std::string(story_id), std::move(text), start, end};
  });
}

DeckResult<TextEdit> deck_set_paragraph_alignment(DeckState& deck, EditOrigin origin, std::string_view story_id,
                                                  uint32_t start, uint32_t end,
                                                  const std::optional<std::string>& alignment) {
  return deck_edit_change<TextEdit>(deck, origin, [&]() -> DeckResult<TextEdit> {
    QP_DECK_TRY(fields, deck_check_text_edit(deck, story_id, TextEditKind::Alignment, start, end));
    if (alignment && std::find(kAlignments.begin(), kAlignments.end(), *alignment) == kAlignments.end()) {
      return err(EditError::invalid_text("unrecognized paragraph alignment " + quote_identifier(*alignment)));
    }
    QP_DECK_TRY(txn, deck_edit_txn(deck));
    QP_DECK_TRY(story, deck_story_for_edit(*txn, *deck.doc, story_id));
    uint64_t length = crdt::text_length(*story);
    QP_DECK_TRY(range, check_range(start, end, length));
    std::string text = story_range_text(*story, start, end);
    uint64_t first = length == 0 ? 0 : std::min<uint64_t>(start, length - 1);
    std::vector<crdt::Branch*> selected;
    uint64_t paragraph_start = 0;
    story_walk(*story, [&](const StoryPiece& p) {
      if (p.kind != StoryPiece::Kind::NestedMap) return true;
      uint64_t h = p.offset, l = paragraph_start;
      if (h >= first && (end > l || (end == first && first >= l))) selected.push_back(const_cast<crdt::Branch*>(p.map));
      paragraph_start = h + 1;
      return true;
    });
    for (crdt::Branch* mark : selected) {
      if (alignment) {
        auto set = crdt::map_set(*txn, mark, "alignment", crdt::Input::value(crdt::Any::string(*alignment)));
        if (!set) return err(deck_doc_error(set.error()));
      } else {
        crdt::map_remove(*txn, mark, "alignment");
      }
    }
    return TextEdit{std::string(story_id), std::move(text), start, end};
  });
}

}  // namespace qp::deck
