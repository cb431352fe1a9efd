#include "deck/store/story.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_set>

#include "base/number_text.h"
#include "base/utf.h"
#include "crdt/list_marker.h"
#include "crdt/map.h"
#include "deck/deck_try.h"
#include "deck/store/layout.h"
#include "deck/limits.h"
#include "deck/store/map_access.h"
#include "json/json.h"
#include "model/json/bullet_json.h"
#include "model/json/text_json.h"
#include "style/color_resolve.h"

namespace qp::deck {

namespace {

constexpr const char* kMarkKind = "pilcrow";

// The members of a paragraph mark, written for every paragraph of the deck.
const crdt::KnownKey kMarkKindKey{"_kind"}, kMarkParaId{"paraId"}, kMarkLevel{"level"}, kMarkAlignment{"alignment"},
    kMarkBulletJson{"bulletJson"};

const char* caps_name(model::TextCaps caps) {
  switch (caps) {
    case model::TextCaps::None: return "none";
    case model::TextCaps::Small: return "small";
    case model::TextCaps::All: return "all";
  }
  return "none";
}

crdt::Any optional_number(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? crdt::Any::number(*v) : crdt::Any::null();
}

std::optional<double> attr_number(const crdt::Any& a) {
  if (a.is_number()) return std::isfinite(a.as_number()) ? std::optional<double>(a.as_number()) : std::nullopt;
  if (a.kind() == crdt::Any::Kind::BigInt) return static_cast<double>(a.as_bigint());
  return std::nullopt;
}

// Run sizes as the save writes them and a reopening reads them back: font sizes and spacing in
// whole hundredths of a point, baselines in whole thousandths of a percent. A story reads them on
// that grid, from its document and from a text body alike, so that the deck shows what its save
// keeps and an untouched run reads as its source (kPointUnits, kBaselineUnits).

std::optional<double> on_grid(const std::optional<double>& v, double units) {
  if (!v) return std::nullopt;
  return value_on_unit_grid(*v, units);
}

// Letter spacing within the range a reopening reads back (whole hundredths of a point within
// ±4000 points), baselines within the signed 32-bit thousandths of a percent the file holds:
// the save writes a value beyond them at the nearer end.
std::optional<double> spacing_as_saved(const std::optional<double>& v) {
  auto on = on_grid(v, kPointUnits);
  if (on) on = std::clamp(*on, -4000.0, 4000.0);
  return on;
}

std::optional<double> baseline_as_saved(const std::optional<double>& v) {
  auto on = on_grid(v, kBaselineUnits);
  if (on) on = std::clamp(*on, -2147483648.0 / kBaselineUnits, 2147483647.0 / kBaselineUnits);
  return on;
}

// A run colour as the save writes it: six hexadecimal digits, with or without "#", read as "#"
// and the digits in upper case; any other text is no colour the file can hold, and the run reads
// without one, as its save writes it.
std::optional<std::string> color_as_saved(std::optional<std::string> color) {
  if (!color) return color;
  std::string_view digits = *color;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (digits.size() != 6 || !std::all_of(digits.begin(), digits.end(), hex)) return std::nullopt;
  std::string out = "#";
  for (char c : digits) out += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return out;
}

std::optional<std::string> attr_string(const crdt::Any& a) {
  if (a.kind() == crdt::Any::Kind::String) return a.as_string();
  return std::nullopt;
}

std::optional<bool> attr_bool(const crdt::Any& a) {
  if (a.kind() == crdt::Any::Kind::Bool) return a.as_bool();
  return std::nullopt;
}

// "level" of a mark: a finite number or an integer, truncated and clamped to u32; else 0.
uint32_t mark_level(const crdt::Branch* mark) {
  const crdt::Item* item = crdt::map_entry(mark, kMarkLevel);
  if (!item || item->is_deleted()) return 0;
  const crdt::Value v = crdt::item_value(*item, item->length - 1);
  if (v.kind != crdt::Value::Kind::Any) return 0;
  auto n = attr_number(v.any);
  if (!n) return 0;
  double t = std::trunc(*n);
  if (t <= 0) return 0;
  if (t >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(t);
}

// The offset of the last mark, none when the story has none. Every map embedded in a story is a
// paragraph mark, whatever its "_kind" says: the save writes each as a paragraph's end, so a
// peer's mark of another kind reads as the plain mark its save writes.
std::optional<uint64_t> last_mark_offset(const crdt::Branch* text) {
  std::optional<uint64_t> last_mark;
  story_walk(text, [&](const StoryPiece& p) {
    if (p.kind == StoryPiece::Kind::NestedMap) last_mark = p.offset;
    return true;
  });
  return last_mark;
}

}  // namespace

DeckResult<std::optional<std::string>> story_bullet_json(const std::optional<model::Bullet>& bullet) {
  if (!bullet) return std::optional<std::string>();
  std::string out;
  auto w = json::serialize_compact(*bullet, out);
  if (!w) return err(EditError::json_boundary(w.error().message));
  return std::optional<std::string>(std::move(out));
}

std::optional<std::string> nested_map_get_string(const crdt::Branch* map, std::string_view key) {
  return deck_map_get_string(map, key);
}

DeckResult<crdt::Branch*> deck_story_text(const crdt::Doc& doc, std::string_view story_id) {
  const crdt::Branch* stories = doc.find_root(kRootStories);
  crdt::Branch* text = stories ? deck_map_type(stories, story_id, crdt::TypeRef::Text) : nullptr;
  if (!text) return err(EditError::story_not_found(std::string(story_id)));
  return text;
}

crdt::TextAttributes text_style_attributes(const TextStyle& s) {
  auto opt_bool = [](const std::optional<bool>& b) { return b ? crdt::Any::boolean(*b) : crdt::Any::null(); };
  auto opt_str = [](const std::optional<std::string>& t) { return t ? crdt::Any::string(*t) : crdt::Any::null(); };
  crdt::TextAttributes attrs;
  attrs.reserve(9);
  attrs.emplace_back("bold", opt_bool(s.bold));
  attrs.emplace_back("italic", opt_bool(s.italic));
  attrs.emplace_back("fontSize", optional_number(s.fontSizePt));
  attrs.emplace_back("color", opt_str(s.color));
  attrs.emplace_back("fontFamily", opt_str(s.fontFamily));
  attrs.emplace_back("underline", opt_str(s.underline));
  attrs.emplace_back("spacing", optional_number(s.spacingPt));
  attrs.emplace_back("baseline", optional_number(s.baselinePct));
  attrs.emplace_back("caps", s.caps ? crdt::Any::string(caps_name(*s.caps)) : crdt::Any::null());
  return attrs;
}

void text_style_set_attribute(TextStyle& s, std::string_view key, const crdt::Any& value) {
  if (key == "bold") s.bold = attr_bool(value);
  else if (key == "italic") s.italic = attr_bool(value);
  else if (key == "fontSize") s.fontSizePt = on_grid(attr_number(value), kPointUnits);
  else if (key == "color") s.color = color_as_saved(attr_string(value));
  else if (key == "fontFamily") s.fontFamily = attr_string(value);
  else if (key == "underline") s.underline = attr_string(value);
  else if (key == "spacing") s.spacingPt = spacing_as_saved(attr_number(value));
  else if (key == "baseline") s.baselinePct = baseline_as_saved(attr_number(value));
  else if (key == "caps") {
    auto t = attr_string(value);
    if (t == "none") s.caps = model::TextCaps::None;
    else if (t == "small") s.caps = model::TextCaps::Small;
    else if (t == "all") s.caps = model::TextCaps::All;
    else s.caps.reset();
  }
}

TextStyle text_style_from_attributes(const crdt::TextAttributes& attributes) {
  TextStyle s;
  for (const auto& [key, value] : attributes) text_style_set_attribute(s, key, value);
  return s;
}

TextStyle text_style_from_run(const model::RunProperties& p, const model::Theme* theme) {
  auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v) ? v : std::nullopt; };
  TextStyle s;
  s.bold = p.bold;
  s.italic = p.italic;
  s.fontSizePt = on_grid(finite(p.fontSizePt), kPointUnits);
  if (p.color) s.color = style::color_value_resolve(&*p.color, theme);
  s.fontFamily = p.fontFamily;
  s.underline = p.underline;
  s.spacingPt = on_grid(finite(p.spacingPt), kPointUnits);
  s.baselinePct = on_grid(finite(p.baselinePct), kBaselineUnits);
  s.caps = p.caps;
  return s;
}

namespace {

// The attributes that text of `style` is written with: text without formatting of its own (a
// keystroke, mostly) takes those of the empty style, made once; other text those made into
// `styled`.
const crdt::TextAttributes& run_attributes(const TextStyle& style, crdt::TextAttributes& styled) {
  static const crdt::TextAttributes kUnstyled = text_style_attributes(TextStyle{});
  if (text_style_unset(style)) return kUnstyled;
  styled = text_style_attributes(style);
  return styled;
}

// Writes the members of a new paragraph mark. Its id is its own: no other value holds it.
DeckStatus write_mark_members(crdt::Transaction& txn, crdt::Branch* mark, std::string para_id,
                              const std::optional<std::string>& alignment, uint32_t level,
                              const std::optional<std::string>& bullet_json) {
  crdt::map_reserve(mark, 3 + (alignment ? 1 : 0) + (bullet_json ? 1 : 0));
  QP_DECK_TRY(a, deck_put_string(txn, mark, kMarkKindKey, kMarkKind));
  if (auto b = crdt::map_set_own_string(txn, mark, kMarkParaId, std::move(para_id)); !b) {
    return err(deck_doc_error(b.error()));
  }
  QP_DECK_TRY(c, deck_put_number(txn, mark, kMarkLevel, level));
  if (alignment) {
    QP_DECK_TRY(d, deck_put_string(txn, mark, kMarkAlignment, *alignment));
  }
  if (bullet_json) {
    QP_DECK_TRY(e, deck_put_string(txn, mark, kMarkBulletJson, *bullet_json));
  }
  return Unit{};
}

// Appends a paragraph mark through the writer filling the story.
DeckStatus append_paragraph_mark(crdt::TextEndWriter& writer, crdt::Transaction& txn, std::string para_id,
                                 const std::optional<std::string>& alignment, uint32_t level,
                                 const std::optional<std::string>& bullet_json) {
  auto mark = writer.insert_embed(crdt::Input::shared(crdt::TypeRef::Map));
  if (!mark) return err(deck_doc_error(mark.error()));
  return write_mark_members(txn, *mark, std::move(para_id), alignment, level, bullet_json);
}

}  // namespace

DeckStatus story_insert_styled_text(crdt::Transaction& txn, crdt::Branch* text, uint64_t index,
                                    std::string_view utf8, const TextStyle& style) {
  if (utf8.empty()) return Unit{};
  crdt::TextAttributes styled;
  auto r = crdt::text_insert(txn, text, index, utf8, &run_attributes(style, styled));
  if (!r) return err(deck_doc_error(r.error()));
  return Unit{};
}

DeckStatus story_append_paragraph_mark(crdt::Transaction& txn, crdt::Branch* text, const std::string& para_id,
                                       const std::optional<std::string>& alignment, uint32_t level,
                                       const std::optional<std::string>& bullet_json) {
  return story_insert_paragraph_mark(txn, text, crdt::text_length(text), para_id, alignment, level, bullet_json);
}

DeckStatus story_insert_paragraph_mark(crdt::Transaction& txn, crdt::Branch* text, uint64_t index,
                                       const std::string& para_id, const std::optional<std::string>& alignment,
                                       uint32_t level, const std::optional<std::string>& bullet_json) {
  auto mark = crdt::text_insert_embed(txn, text, index, crdt::Input::shared(crdt::TypeRef::Map), {});
  if (!mark) return err(deck_doc_error(mark.error()));
  return write_mark_members(txn, *mark, para_id, alignment, level, bullet_json);
}

DeckStatus story_write_text_body(crdt::Transaction& txn, crdt::Branch* stories, const std::string& story_id,
                                 const std::vector<model::TextParagraph>& paragraphs, const model::Theme* theme) {
  auto created = crdt::map_set(txn, stories, story_id, crdt::Input::shared(crdt::TypeRef::Text));
  if (!created) return err(deck_doc_error(created.error()));
  crdt::Branch* text = *created;
  // The story is written from start to end: each piece goes where the last one left the writer,
  // which is where an insertion at the story's length would put it.
  crdt::TextEndWriter writer(txn, text);
  crdt::TextAttributes styled;
  for (size_t n = 0; n < paragraphs.size(); ++n) {
    const model::TextParagraph& para = paragraphs[n];
    for (const model::TextRun& run : para.runs) {
      if (run.text.empty()) continue;
      auto w = writer.insert(run.text, &run_attributes(text_style_from_run(run.properties, theme), styled));
      if (!w) return err(deck_doc_error(w.error()));
    }
    QP_DECK_TRY(bullet, story_bullet_json(para.properties.bullet));
    // The mark's map takes the id as it is made.
    QP_DECK_TRY(m, append_paragraph_mark(writer, txn, paragraph_id_for(story_id, n), para.properties.alignment,
                                         para.properties.level, *bullet));
  }
  if (paragraphs.empty()) {
    QP_DECK_TRY(m, append_paragraph_mark(writer, txn, paragraph_id_for(story_id, 0), std::nullopt, 0, std::nullopt));
  }
  // A long story is indexed now, while its items are fresh, not at its first edit far from the end.
  crdt::list_index_long(text);
  return Unit{};
}

DeckStatus story_create_single_paragraph(crdt::Transaction& txn, crdt::Branch* stories, const std::string& story_id,
                                         const std::string& para_id, std::string_view utf8, const TextStyle& style) {
  auto created = crdt::map_set(txn, stories, story_id, crdt::Input::shared(crdt::TypeRef::Text));
  if (!created) return err(deck_doc_error(created.error()));
  QP_DECK_TRY(w, story_insert_styled_text(txn, *created, 0, utf8, style));
  return story_append_paragraph_mark(txn, *created, para_id, std::nullopt, 0, std::nullopt);
}

DeckResult<uint32_t> story_final_mark_offset(const crdt::Branch* text) {
  const std::optional<uint64_t> last_mark = last_mark_offset(text);
  const uint64_t length = crdt::text_length(text);
  // A story without a final mark reads with one that its document does not hold: there is no
  // unit before it to insert at.
  if (!last_mark || length == 0 || *last_mark != length - 1) {
    return err(EditError::invalid_deck_state("story requested has no final pilcrow"));
  }
  return static_cast<uint32_t>(length - 1);
}

namespace {

// How many items a text's lookup walks from its head before it asks the text's markers.
constexpr uint32_t kHeadWalk = 16;

// The counted item that holds unit `index` of `text` and the unit's place in it (null past the
// end), as crdt::list_find gives them. A text without markers (a shape's one run and its mark, or
// a few pieces of it) is walked from its head: list_find would remember the item it found, and a
// text that short gains nothing from a marker but pays for its record. A longer walk, or a text
// with markers, asks list_find.
std::pair<const crdt::Item*, uint64_t> unit_item(const crdt::Branch* text, uint64_t index) {
  if (index >= text->length) return {nullptr, 0};
  if (!text->markers) {
    uint64_t before = 0;
    uint32_t steps = 0;
    for (const crdt::Item* n = text->start; n && steps < kHeadWalk; n = n->right, ++steps) {
      if (n->deleted || !n->countable) continue;
      if (index - before < n->length) return {n, index - before};
      before += n->length;
    }
  }
  return crdt::list_find(text, index);
}

}  // namespace

bool story_ends_with_mark(const crdt::Branch* text) {
  const uint64_t length = crdt::text_length(text);
  const crdt::Item* last = length == 0 ? nullptr : unit_item(text, length - 1).first;
  const auto* embedded = last ? std::get_if<crdt::ContentType>(&last->content) : nullptr;
  return embedded && embedded->type && embedded->type->type == crdt::TypeRef::Map;
}

bool story_offset_splits_pair(const crdt::Branch* text, uint64_t offset) {
  if (text == nullptr || offset == 0) return false;
  auto unit = [&](uint64_t index) -> char16_t {
    auto [item, at] = unit_item(text, index);
    const auto* chars = item ? std::get_if<crdt::ContentString>(&item->content) : nullptr;
    return chars ? chars->text.unit(at) : 0;
  };
  const char16_t low = unit(offset);
  if (low < 0xDC00 || low > 0xDFFF) return false;
  const char16_t high = unit(offset - 1);
  return high >= 0xD800 && high <= 0xDBFF;
}

StorySnapshot story_empty_snapshot(std::string_view story_id) {
  StorySnapshot out;
  out.id = std::string(story_id);
  out.length = 1;
  ParagraphSnapshot empty;
  empty.id = paragraph_id_for(story_id, 0);
  out.paragraphs.push_back(std::move(empty));
  return out;
}

bool story_unit_saves_as_is(char16_t unit) {
  return unit >= 0x20 ? unit != 0xFFFE && unit != 0xFFFF : unit == 0x9 || unit == 0xA || unit == 0xD;
}

bool story_text_saves_as_is(std::string_view utf8) { return text_saves_as_is(utf8); }

void story_text_as_saved(std::string& utf8) {
  if (story_text_saves_as_is(utf8)) return;
  size_t i = 0;
  while (i < utf8.size() && text_unsaved_at(utf8, i) == 0) ++i;
  if (i == utf8.size()) return;
  std::string out(utf8, 0, i);
  while (i < utf8.size()) {
    if (const size_t n = text_unsaved_at(utf8, i)) {
      out += "\xEF\xBF\xBD";
      i += n;
    } else {
      out += utf8[i++];
    }
  }
  utf8 = std::move(out);
}

namespace {

// A paragraph without an id of its own (its mark has none, or the story lost its final mark)
// reads under the id a reopening gives a paragraph at its place, or the next such id where
// another paragraph holds that one: every replica names it alike from the document, and it reads
// so after a save and reopening.
void name_unnamed_paragraphs(SharedList<ParagraphSnapshot>& paragraphs, std::string_view story_id) {
  std::vector<size_t> unnamed;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (paragraphs[i].id.empty()) unnamed.push_back(i);
  }
  if (unnamed.empty()) return;
  std::unordered_set<std::string> taken;
  for (const ParagraphSnapshot& p : paragraphs) {
    if (!p.id.empty()) taken.insert(p.id);
  }
  for (size_t at : unnamed) {
    for (uint64_t n = at;; ++n) {
      std::string id = paragraph_id_for(story_id, n);
      if (!taken.insert(id).second) continue;
      paragraphs.mut(at).id = std::move(id);
      break;
    }
  }
}

}  // namespace

DeckResult<StorySnapshot> story_read_snapshot(const crdt::Branch* text, std::string_view story_id) {
  StorySnapshot out;
  story_read_snapshot_into(text, story_id, out);
  return out;
}

namespace {

// The runs of one paragraph the list of a story read keeps room for between reads.
constexpr size_t kKeptPendingRuns = 64;

}  // namespace

void story_read_snapshot_into(const crdt::Branch* text, std::string_view story_id, StorySnapshot& out) {
  out.id = std::string(story_id);
  out.length = static_cast<uint32_t>(crdt::text_length(text));
  // The runs of the paragraph being read, their characters joined in one string each until the
  // paragraph ends. The list is the thread's, emptied at each paragraph's end, so that reading a
  // deck's stories does not allocate a list for each of them.
  thread_local std::vector<std::pair<std::string, TextStyle>> pending_list;
  std::vector<std::pair<std::string, TextStyle>>& pending = pending_list;
  pending.clear();
  auto paragraph_runs = [&pending] {
    std::vector<RunSnapshot> runs;
    runs.reserve(pending.size());
    for (auto& [chars, style] : pending) {
      story_text_as_saved(chars);
      runs.push_back(RunSnapshot{RunText(std::move(chars)), std::move(style)});
    }
    pending.clear();
    return runs;
  };
  bool ends_with_mark = false;
  // The items are read in place, as the text's chunks would give them: the style in force is
  // kept up to date from the marks of formatting passed, each of which sets its member alone (a
  // null value clears it, as taking the attribute away does), rather than made again from a copy
  // of every attribute at each run.
  TextStyle style;
  for (const crdt::Item* n = text->start; n; n = n->right) {
    if (n->deleted) continue;
    const crdt::Content& c = n->content;
    if (const auto* chars = std::get_if<crdt::ContentString>(&c)) {
      const std::string_view utf8 = chars->text.view();
      if (utf8.empty()) continue;
      ends_with_mark = false;
      // Neighbouring characters of one style are one run, as they read from a text body: pieces
      // split by formatting that reads alike (a format undone, a size on the same step) join.
      if (!pending.empty() && pending.back().second == style) {
        pending.back().first += utf8;
      } else {
        pending.emplace_back(std::string(utf8), style);
      }
      continue;
    }
    if (const auto* format = std::get_if<crdt::ContentFormat>(&c)) {
      const std::shared_ptr<const crdt::Any>& value = format->value();
      text_style_set_attribute(style, format->key(), value ? *value : crdt::Any::null());
      continue;
    }
    const auto* nested = std::get_if<crdt::ContentType>(&c);
    if (!nested && !std::holds_alternative<crdt::ContentEmbed>(c)) continue;  // no element of the text
    ends_with_mark = false;
    std::vector<RunSnapshot> runs = paragraph_runs();
    if (!nested || !nested->type || nested->type->type != crdt::TypeRef::Map) continue;
    const crdt::Branch* mark = nested->type;
    ParagraphSnapshot para;
    // A mark without an id of its own is named below (empty until then).
    para.id = deck_map_get_string(mark, kMarkParaId).value_or("");
    para.alignment = deck_map_get_string(mark, kMarkAlignment);
    para.level = mark_level(mark);
    para.bulletJson = deck_map_get_string(mark, kMarkBulletJson);
    // A bullet text that does not read is no bullet the file can hold: the paragraph reads, as
    // its save writes it, without one of its own.
    if (para.bulletJson && !model::bullet_from_stored_json(*para.bulletJson)) para.bulletJson.reset();
    para.runs = std::move(runs);
    out.paragraphs.push_back(std::move(para));
    ends_with_mark = true;
  }
  if (!ends_with_mark) {
    // A story that lost its final mark (or never had one) reads with one, as its save writes
    // it: the characters after its last mark are its last paragraph, named below.
    ParagraphSnapshot last;
    last.runs = paragraph_runs();
    out.paragraphs.push_back(std::move(last));
    out.length += 1;
  }
  name_unnamed_paragraphs(out.paragraphs, story_id);
  story_index_paragraphs(out);
  // A paragraph of very many runs leaves the list large: it is let go rather than kept.
  if (pending.capacity() > kKeptPendingRuns) std::vector<std::pair<std::string, TextStyle>>().swap(pending);
}

std::shared_ptr<ParagraphStarts> story_measured_starts(const StorySnapshot& story) {
  // A short story's starts are measured into room on the stack, as many as the starts hold in
  // themselves: no list is allocated only to be copied.
  const size_t count = story.paragraphs.size() + 1;
  std::array<uint64_t, ParagraphStarts::kInline> few;
  std::vector<uint64_t> many;
  if (count > few.size()) many.resize(count);
  uint64_t* const starts = count > few.size() ? many.data() : few.data();
  uint64_t at = 0;
  size_t p = 0;
  for (const ParagraphSnapshot& paragraph : story.paragraphs) {
    starts[p++] = at;
    for (const RunSnapshot& run : paragraph.runs) at += run.text.utf16_size();
    at += 1;  // the paragraph's mark
  }
  starts[p] = at;
  if (at != story.length) return nullptr;
  return std::make_shared<ParagraphStarts>(std::span<const uint64_t>(starts, count));
}

void story_index_paragraphs(StorySnapshot& story) {
  if (story.paragraphs.size() <= kScannedParagraphs) return;
  story.paragraphStarts = story_measured_starts(story);
  story.paragraphNumbers = std::make_shared<const ParagraphNumbers>(story.paragraphs);
}

std::string story_range_text(const crdt::Branch* text, uint64_t start, uint64_t end) {
  std::string out;
  if (start >= end) return out;
  story_walk(text, [&](const StoryPiece& p) {
    if (p.offset >= end) return false;
    if (p.kind == StoryPiece::Kind::Chars) {
      uint64_t from = start > p.offset ? start - p.offset : 0;
      uint64_t to = std::min<uint64_t>(p.length, end - p.offset);
      if (from < to) p.chars->append_units(from, to, out);
    }
    return true;
  });
  story_text_as_saved(out);
  return out;
}

}  // namespace qp::deck
