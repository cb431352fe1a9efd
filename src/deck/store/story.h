// Story text codec: every text flow of a deck is one collaborative text in "pptx:stories".
//
// A story is a sequence of paragraphs, each zero or more characters followed by exactly one
// paragraph mark: an embedded nested map whose "_kind" is "pilcrow", with "paraId", "level"
// and, when set, "alignment" and "bulletJson". Characters carry up to nine run attributes
// ("bold", "italic", "fontSize", "color", "fontFamily", "underline", "spacing", "baseline",
// "caps"); no attribute applies to a mark. Offsets and lengths count UTF-16 units, every embed
// one unit. Any other embedded value counts one unit and is ignored by every reader.
//
// Read back, each chunk of the text (a run of characters with one attribute set) becomes one
// run; the codec never merges or splits chunks on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "crdt/text.h"
#include "deck/edit_error.h"
#include "deck/store/baseline.h"
#include "deck/snapshot.h"
#include "model/text.h"
#include "model/theme.h"

namespace qp::deck {

// The story text under `story_id`; StoryNotFound when the root is absent, the entry is missing
// or not a text.
DeckResult<crdt::Branch*> deck_story_text(const crdt::Doc& doc, std::string_view story_id);

// Whether no member of the style is set (it equals TextStyle{}): told without making and
// comparing a style, as text typed without a format of its own asks at every keystroke.
inline bool text_style_unset(const TextStyle& s) {
  return !s.bold && !s.italic && !s.fontSizePt && !s.color && !s.fontFamily && !s.underline && !s.spacingPt &&
         !s.baselinePct && !s.caps;
}

// The nine attributes of a style in table order, absent members as null.
crdt::TextAttributes text_style_attributes(const TextStyle& style);
// A style read from a chunk's attributes; members of another kind read as absent.
TextStyle text_style_from_attributes(const crdt::TextAttributes& attributes);
// Sets the member an attribute key names from its value, as reading attributes sets it (null or a
// value of another kind leaves it absent); other keys change nothing. A style read from
// attributes is each of them set in turn, so a style can follow formatting marks one at a time.
void text_style_set_attribute(TextStyle& style, std::string_view key, const crdt::Any& value);
// The run style a text body's run is written with: its formatting and its colour resolved
// against the slide's theme. Numbers that are not finite are left out. Here and in styles read
// from attributes, sizes read as whole hundredths of a point and baselines as whole thousandths
// of a percent, as the save writes them.
TextStyle text_style_from_run(const model::RunProperties& run, const model::Theme* theme);
// A text body paragraph's bullet as its mark stores it (none without one); JsonBoundary for a
// bullet the writer refuses.
DeckResult<std::optional<std::string>> story_bullet_json(const std::optional<model::Bullet>& bullet);

// Inserts characters at a UTF-16 index (0..=length, the caller checks) carrying exactly the
// style's members: nothing is inherited from the neighbouring text. Empty text does nothing.
DeckStatus story_insert_styled_text(crdt::Transaction& txn, crdt::Branch* text, uint64_t index,
                                    std::string_view utf8, const TextStyle& style);
// Inserts one paragraph mark at a UTF-16 index (the caller checks it), with no run attributes.
DeckStatus story_insert_paragraph_mark(crdt::Transaction& txn, crdt::Branch* text, uint64_t index,
                                       const std::string& para_id, const std::optional<std::string>& alignment,
                                       uint32_t level, const std::optional<std::string>& bullet_json);
// Appends one paragraph mark at the end of the story.
DeckStatus story_append_paragraph_mark(crdt::Transaction& txn, crdt::Branch* text, const std::string& para_id,
                                       const std::optional<std::string>& alignment, uint32_t level,
                                       const std::optional<std::string>& bullet_json);
// Replaces the story under `story_id` with a new text holding the paragraphs: runs with empty
// text are skipped; a body without paragraphs gives one empty paragraph. Fails only with
// JsonBoundary for a bullet the writer refuses.
DeckStatus story_write_text_body(crdt::Transaction& txn, crdt::Branch* stories, const std::string& story_id,
                                 const std::vector<model::TextParagraph>& paragraphs, const model::Theme* theme);
// A new story of one paragraph: the characters (when not empty) and a mark at level 0.
DeckStatus story_create_single_paragraph(crdt::Transaction& txn, crdt::Branch* stories, const std::string& story_id,
                                         const std::string& para_id, std::string_view utf8, const TextStyle& style);

// The offset of the final mark (length - 1); every map a story embeds is a mark. A
// story whose last unit is not a mark (an empty one too) has none to insert before: "story
// requested has no final pilcrow".
DeckResult<uint32_t> story_final_mark_offset(const crdt::Branch* text);
// Whether the story's last unit is an embedded map (a mark, where the marks are well formed),
// found without walking the story.
bool story_ends_with_mark(const crdt::Branch* text);
// Whether `offset` of the story's text falls between the two units of one character (a high
// surrogate before it, a low one at it); false for a null text and an offset outside it.
bool story_offset_splits_pair(const crdt::Branch* text, uint64_t offset);
// Checks the marks, then reads the story.
// Characters read as the save writes them: one the file cannot hold (a C0 control other than
// tab, line feed and carriage return, U+FFFE, U+FFFF) reads as the U+FFFD written in its place,
// one UTF-16 unit for one, so offsets stay. A story whose last unit is not a mark (an empty one
// too) reads with a final mark its document does not hold, as the save writes it: the units
// after its last mark are a last paragraph, with the id a reopening gives it ("para:{story}:{n}"
// for its position n, the next n where a mark holds that id), and the length counts that mark.
DeckResult<StorySnapshot> story_read_snapshot(const crdt::Branch* text, std::string_view story_id);
// The same read into `out`, a story as default-made (an element just added to a shape's list):
// the read cannot fail, and a reader that keeps the story there reads it in place.
void story_read_snapshot_into(const crdt::Branch* text, std::string_view story_id, StorySnapshot& out);
// Where each paragraph of the read starts, in units, and its length last, measured from its runs
// (made mutable, so that a patch may move them in place once the story holds them); none where
// they do not add up to the story's length (an embed that is not a mark holds a unit the read
// does not show).
std::shared_ptr<ParagraphStarts> story_measured_starts(const StorySnapshot& story);
// Measures where each paragraph of a long story (more than kScannedParagraphs) starts and numbers
// its paragraphs by their ids, kept beside the read: made while the read is fresh, so that the
// first change typed into the story finds its place at the cost of the change, not of the story.
// Shorter stories are left as they are.
void story_index_paragraphs(StorySnapshot& story);
// How a story a shape lists reads when its document holds no text under its id (gone, or a value
// of another type): one empty paragraph with the id a reopening gives it, as the save writes the
// shape's text.
StorySnapshot story_empty_snapshot(std::string_view story_id);
// Whether a UTF-16 unit is written as it is (not replaced by U+FFFD).
bool story_unit_saves_as_is(char16_t unit);
// Whether every character of well-formed UTF-8 is written as it is: the test above, over blocks
// of bytes at a time (a peer's insertion may be a megabyte of text).
bool story_text_saves_as_is(std::string_view utf8);
// Replaces, in valid UTF-8, each character the file cannot hold with U+FFFD.
void story_text_as_saved(std::string& utf8);
// The characters of the string chunks inside [start, end); a cut surrogate half is U+FFFD.
std::string story_range_text(const crdt::Branch* text, uint64_t start, uint64_t end);

// A nested map's member when it is a string.
std::optional<std::string> nested_map_get_string(const crdt::Branch* map, std::string_view key);

// One element of a story in order, for walks that need offsets: characters, a paragraph mark
// (a nested map, which the checks require to be a paragraph mark), or any other embedded value.
struct StoryPiece {
  enum class Kind : uint8_t { Chars, NestedMap, OtherEmbed };
  Kind kind = Kind::Chars;
  uint64_t offset = 0;  // UTF-16 offset of the piece's first unit
  uint64_t length = 0;  // units
  const crdt::Utf8Text* chars = nullptr;  // Chars: the item's characters (all of them)
  const crdt::Branch* map = nullptr;      // NestedMap
};
// Calls `fn(piece)` for every live element; stops when fn returns false.
template <class Fn>
void story_walk(const crdt::Branch* text, Fn&& fn);

}  // namespace qp::deck

#include "deck/story_walk.h"
