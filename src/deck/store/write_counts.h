// What the deck's save writes, counted as opening counts it against its limits (paragraphs, runs,
// XML events, text bytes, the bytes of the XML parts), so that an edit, batch or peer update that
// would make a file that does not open again under the limits the deck was opened with is refused.
//
// The deck as opened holds opening's own counts over every part. Each story a change reaches is
// counted as the change leaves it and as the deck held it before; the difference moves the deck's
// counts when the change is adopted and is dropped when it is taken back. A story's count is kept
// once made, and a keystroke's change counts only the paragraphs it rewrote, so the check costs
// in proportion to the change, not the deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crdt/small_vector.h"
#include "deck/edit_error.h"
#include "deck/snapshot.h"
#include "model/text.h"
#include "xml/limits.h"

namespace qp::model {
struct PptxPackage;
}  // namespace qp::model

namespace qp::deck {

struct ChangeReach;
class DeckReadCache;
struct DeckState;
struct ParagraphSnapshot;
struct ShapeSnapshot;
struct StorySnapshot;
struct StoryPatch;

// What the save writes for text, in the counts of opening's limits. A paragraph as opened is
// kept as the source wrote it, and counts what its element counts as written (its figures, read
// at opening). A paragraph rewritten counts at the most what the writer can make of it: the
// source paragraph's element without its runs (or a bare one), new paragraph properties, and for
// each stretch of characters between line feeds and each line feed a run that copies the largest
// run of its source paragraph with every run property written anew, its text apart (each
// character that needs a reference written as one); the writer splits a stretch only where the
// source runs it reconciles against part, so at most one more run for each of those.
//
// Beyond the text: the shapes of all shape trees, the relationships, what a new shape or slide
// adds to the XML (its markup, a slide's parts and entries) at the most, and the properties of
// shapes as the writer writes them where a change made them differ from the file's.
struct WriteCounts {
  uint64_t paragraphs = 0;
  uint64_t runs = 0;
  uint64_t events = 0;
  uint64_t text_bytes = 0;
  uint64_t shapes = 0;
  uint64_t relationships = 0;
  uint64_t comments = 0;
  // The bytes of the XML parts written.
  uint64_t xml_bytes = 0;

  WriteCounts& operator+=(const WriteCounts& other);
  // Takes `other` away, stopping at zero.
  WriteCounts& operator-=(const WriteCounts& other);

  // The first limit of `limits` these counts go beyond, or null.
  const char* excess(const xml::ParseLimits& limits) const;
  // The count the limit named by `excess` measures.
  uint64_t measure(std::string_view limit) const;

  bool operator==(const WriteCounts&) const = default;
};

// A story's source as opening read it: the figures of its paragraphs, and the hash of each
// paragraph as the deck showed it at opening, by source position, taken when the story is first
// counted (before any change counted it, so as opened). A paragraph that reads as it read at
// opening is written as the source held it.
struct StorySource {
  std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> figures;
  struct Opened {
    uint64_t hash = 0;
    uint64_t text_bytes = 0;  // told first: a paragraph of other length is not as opened
    bool known = false;       // its text bytes told yet
    // Its hash made yet: a paragraph found at its own place is hashed only when one of its
    // length is compared (a keystroke's paragraph has grown, and is told apart by its length).
    bool hashed = false;
  };
  // The story's paragraphs as opened, held in their shared storage (a copy of the list copies a
  // pointer per chunk); each is hashed by source position the first time a count asks for it, so
  // that a change counts only the paragraphs it reached. Made when a count first asks for the
  // story as opened: most stories of a large deck are never counted, and keep none.
  struct Hashes {
    SharedList<ParagraphSnapshot> paragraphs;
    // By source position; most stories hold one paragraph, whose entry needs no allocation.
    crdt::SmallVector<Opened, 1> opened;
    // Set once every paragraph was hashed by its id's position (one at its own place did not
    // hold the id of that place).
    bool mapped = false;
  };
  std::unique_ptr<Hashes> hashes;
  // The paragraph as opened at source position `n` (null where none is known). `id_at_n`, where
  // given, is an id the caller read as that of position n: an opened paragraph holding it is at
  // its own place without its id being read again.
  const Opened* opened_at(std::string_view story_id, uint64_t n, std::string_view id_at_n = {}) const;
  // The hash of the paragraph opened_at(story_id, n) gave.
  uint64_t opened_hash(uint64_t n) const;
  // What the figures give the counts beside each paragraph's own: the largest figures of a run
  // and the most runs of its paragraphs (a paragraph without a source of its own, the head of
  // one split in two, takes its runs from another), and what the paragraphs count as opened,
  // summed (only paragraphs, runs, events, text and XML bytes: a story's paragraphs count no
  // shape, relationship or comment).
  struct OpenedTotal {
    uint64_t paragraphs = 0;
    uint64_t runs = 0;
    uint64_t events = 0;
    uint64_t text_bytes = 0;
    uint64_t xml_bytes = 0;
    WriteCounts counts() const { return WriteCounts{paragraphs, runs, events, text_bytes, 0, 0, 0, xml_bytes}; }
  };
  struct Summary {
    uint32_t run_events = 0;
    uint32_t run_text_bytes = 0;
    uint32_t runs = 0;
    uint32_t run_bytes = 0;
    OpenedTotal opened_total;
  };
  // Made from the figures when a count first asks, and kept, so that the later changes of a long
  // story do not add them up again: most stories of a large deck are never counted, and keep no
  // summary.
  const Summary& summary() const;
  // What the paragraphs count as opened, summed: the summary's where it is made, else summed
  // anew for a story of a few paragraphs, which keeps no summary for it (a change counting such
  // a story asks for the total once, and seldom for the rest of the summary).
  OpenedTotal opened_total() const;
  // The story's entry in the deck's kept counts (DeckWriteCounts::stories), once a change found
  // it: its node stays where it is until the count is dropped, which forgets it here too.
  mutable WriteCounts* kept = nullptr;
  // The story was asked for as opened: its hashes are made, or it had none to make.
  bool hashed = false;

 private:
  mutable std::unique_ptr<const Summary> summary_;
};
// The source of a story whose paragraphs opening read with `figures` (none where the text was not
// read from XML, or held no paragraph).
StorySource story_source_of(std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> figures);
// The sources of the stories opening read, by story id. A deck of many small stories holds one
// source per story for its whole life, so the sources are held in fixed blocks (a source stays
// where it was put), their ids packed in blocks of characters, and found through an open table
// of their places.
class StorySources {
 public:
  StorySources() = default;
  StorySources(StorySources&&) noexcept = default;
  StorySources& operator=(StorySources&&) noexcept = default;

  // Keeps `source` as the source of `story_id`, in place of any it held.
  void insert_or_assign(std::string_view story_id, StorySource source);
  // Makes room for `more` sources beyond those held, so that the table does not regrow while
  // they are kept.
  void reserve(size_t more);
  // The source of `story_id`, or null.
  StorySource* find(std::string_view story_id);
  const StorySource* find(std::string_view story_id) const;
  size_t size() const { return size_; }
  // `figures`, or an equal list of one paragraph kept before: many stories of a deck read with
  // the same figures (a shape of one short paragraph), and share one list. Up to a bound of lists
  // are remembered for sharing, until `forget_shared_figures`.
  std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> shared_figures(
      std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> figures);
  void forget_shared_figures() { shared_figures_ = {}; }

 private:
  struct FigureHash {
    size_t operator()(const model::ParagraphWriteFigure& f) const;
  };
  static constexpr size_t kSharedFigureLists = 4096;
  struct Entry {
    StorySource source;
    const char* id = nullptr;
    uint32_t id_size = 0;
  };
  static constexpr size_t kBlockEntries = 512;
  static constexpr size_t kIdBlockBytes = 64 * 1024;
  static constexpr uint32_t kEmpty = UINT32_MAX;

  Entry& entry(uint32_t n) const { return blocks_[n / kBlockEntries][n % kBlockEntries]; }
  std::string_view id_of(const Entry& e) const { return std::string_view(e.id, e.id_size); }
  uint32_t find_place(std::string_view story_id) const;
  const char* keep_id(std::string_view story_id);
  void grow_table(size_t slots);

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> id_blocks_;
  size_t id_block_used_ = kIdBlockBytes;
  std::unordered_map<model::ParagraphWriteFigure, std::shared_ptr<const std::vector<model::ParagraphWriteFigure>>,
                     FigureHash>
      shared_figures_;
  std::vector<uint32_t> table_;  // entry numbers, kEmpty where free; a power of two long
  size_t size_ = 0;
};

// Why values of `bytes` bytes in all, written as attributes of one element, would exceed the
// attributeBytes limit of `limits` at reopening (with room for the other attributes the writer
// puts beside them); none when they fit. The second form asks it of one value.
std::optional<std::string> deck_attribute_bytes_excess(const xml::ParseLimits& limits, uint64_t bytes);
inline std::optional<std::string> deck_attribute_limit_excess(const xml::ParseLimits& limits, std::string_view value) {
  return deck_attribute_bytes_excess(limits, value.size());
}

// What a paragraph's count rests on: whether it is counted as rewritten (not written as opened),
// and then the text bytes of the paragraph as opened that holds its id, where one is known (a
// paragraph of other length is not as opened). Characters added inside a run that the save
// writes as themselves, leaving the run's line feeds, stretches, references and "]]>" as they
// were, add their bytes to a rewritten paragraph's text and markup and nothing else, unless they
// make the paragraph as opened again.
struct ParagraphCountBasis {
  bool rewritten = false;
  std::optional<uint64_t> opened_bytes;
};

// The paragraph counted, `source` being its story's (null for a story opening did not read);
// `prefix_bytes` the longest namespace prefix the writer may name new elements with. `basis`,
// where given, is told what the count rests on.
WriteCounts write_counts_of_paragraph(const StorySource* source, std::string_view story_id,
                                      const ParagraphSnapshot& paragraph, uint64_t prefix_bytes,
                                      ParagraphCountBasis* basis = nullptr);
// Every paragraph of the story counted.
WriteCounts write_counts_of_story(const StorySource* source, const StorySnapshot& story, uint64_t prefix_bytes);

// What the save writes of a shape's own properties at the most, each where it differs from what
// the shape was opened with (every one for a shape made later): the transform (box, rotation,
// flips), the fill, the outline, and the preset geometry with its adjust values. The source
// element's markup of a property written anew stays counted beside it, as opening counted it.
struct ShapePropertyCounts {
  WriteCounts transform;
  WriteCounts fill;
  WriteCounts outline;
  WriteCounts geometry;

  WriteCounts sum() const;
  bool operator==(const ShapePropertyCounts&) const = default;
};

// The deck's counts: the whole save's, and each story's a change reached as the deck holds it;
// beside them, while a change is being proven, the stories it reached.
struct DeckWriteCounts {
  // The whole save; none for a deck whose opening counted nothing (one not read from bytes).
  std::optional<WriteCounts> total;
  std::unordered_map<std::string, WriteCounts> stories;
  // The sources of the stories opening read (their figures from opening), by story id.
  StorySources sources;
  // The longest namespace prefix a part's root declares: the writer names the elements it makes
  // with the prefixes the part's root declares.
  uint64_t prefix_bytes = 0;
  // The deck's kept slides, which show each story before the change being proven.
  const DeckReadCache* cache = nullptr;
  // Paragraphs changes counted in, each held in its storage with its count (the last few changes'
  // of each story they reached, within a bound; an entry counted out leaves its place, without a
  // paragraph, to the next counted in): a later change counting one of them out (a paragraph
  // typed in twice) takes its count instead of counting its text again. A count depends on the paragraph, its story and the story's source
  // alone, so it holds whether or not that change was adopted.
  struct CountedIn {
    std::string story;
    std::shared_ptr<const ParagraphSnapshot> paragraph;
    WriteCounts count;
    // What the count rests on (ParagraphCountBasis): a paragraph grown from this one by plain
    // characters inside a run counts from it.
    ParagraphCountBasis basis;
  };
  std::vector<CountedIn> counted_in;
  // Each entry's paragraph (null for a place counted out) beside the entries, in their order: a
  // change looks for free places over these alone.
  std::vector<const ParagraphSnapshot*> counted_in_at;
  // The place in `counted_in` of each paragraph held there, found in one probe whatever the
  // number of entries: a keystroke in a long story counts out a paragraph no entry holds, which a
  // look through the entries would only tell by reading every one.
  class PlacesByParagraph {
   public:
    static constexpr size_t kNone = SIZE_MAX;
    // Told for a paragraph held in several places (one paragraph counted in twice): those are
    // looked for among the entries.
    static constexpr size_t kSeveral = SIZE_MAX - 1;
    size_t find(const ParagraphSnapshot* paragraph) const;
    void put(const ParagraphSnapshot* paragraph, size_t place);
    // The paragraph leaves `place` (one held in several places stays told as such).
    void erase(const ParagraphSnapshot* paragraph, size_t place);
    // Holds exactly the places of `at` (null for a free place).
    void assign(const std::vector<const ParagraphSnapshot*>& at);

   private:
    struct Slot {
      const ParagraphSnapshot* paragraph = nullptr;
      size_t place = 0;
    };
    size_t home(const ParagraphSnapshot* paragraph) const;
    size_t slot_of(const ParagraphSnapshot* paragraph) const;
    void grow();
    std::vector<Slot> slots_;  // open addressing, linear probing; a power of two long
    size_t used_ = 0;
  };
  PlacesByParagraph counted_in_places;
  // Every place of `counted_in` below this one holds a paragraph: the search for a free place
  // starts here. The place the last change counted a paragraph in, where a change counting it out
  // looks first.
  size_t counted_in_full = 0;
  size_t counted_in_last = 0;

  struct Staged {
    WriteCounts now;
    std::optional<WriteCounts> before;  // as the deck held the story, where known
    // The deck's own entry for the story in `stories`, once found or made for this change (its
    // nodes stay where they are until the story's count is dropped, which no change does while
    // it is staged): the adoption writes it without looking the story up again.
    WriteCounts* kept = nullptr;
    // The reach the story was found in as it was staged (the counts' own, which holds it while
    // the staged stories are kept), null where that was not looked at: the proof of the deck's
    // counts does not look for it there again.
    const ChangeReach* reached_in = nullptr;
  };
  // The stories the change being proven counted, by id, in the order counted. A change counts a
  // story or a few: they sit in one array searched in turn (with an index by id past a few), and
  // emptying it keeps the room of its entries, their ids' included, for the next change.
  class StagedStories {
   public:
    struct Entry {
      std::string id;
      Staged staged;
    };
    StagedStories() = default;
    Staged& operator[](std::string_view id);
    size_t count(std::string_view id) const { return find(id) ? 1 : 0; }
    bool empty() const { return used_ == 0; }
    void clear() {
      used_ = 0;
      slots_.clear();
    }
    Entry* begin() { return entries_.data(); }
    Entry* end() { return entries_.data() + used_; }
    const Entry* begin() const { return entries_.data(); }
    const Entry* end() const { return entries_.data() + used_; }

   private:
    static constexpr size_t kScanned = 8;
    const Entry* find(std::string_view id) const;
    // The same, `hash` being the id's hash once indexed (any while not).
    const Entry* find(std::string_view id, size_t hash) const;
    // Puts the entry at `place`, its id's hash `hash`, in the index.
    void index(size_t place, size_t hash);
    std::vector<Entry> entries_;  // the first `used_` are in use
    size_t used_ = 0;
    // Each id's entry + 1 (0 for a free slot) once there are more than kScanned, by the hash of
    // its id: open addressing, linear probing, a power of two long and at most half in use. No
    // node is made per id, and emptying it keeps its room.
    std::vector<uint32_t> slots_;
    // Beside each entry, its id's hash once the index holds it: indexing anew hashes no id again.
    std::vector<size_t> hashes_;
  };
  StagedStories staged;
  // Slides' notes as the deck's changes wrote them, counted, by slide id; beside them those of
  // the change being proven.
  std::unordered_map<std::string, WriteCounts> notes;
  std::unordered_map<std::string, WriteCounts> staged_notes;
  // The bytes of the names of shape and slide records as the deck's changes wrote them, by
  // record id; beside them those of the change being proven.
  std::unordered_map<std::string, uint64_t> names;
  std::unordered_map<std::string, uint64_t> staged_names;
  // The properties of shape records as the deck's changes wrote them, counted, by record id;
  // beside them those of the change being proven.
  std::unordered_map<std::string, ShapePropertyCounts> shape_properties;
  std::unordered_map<std::string, ShapePropertyCounts> staged_shape_properties;
  // The deck's comments as counted (their live records, the bytes of their texts and the
  // characters there that need a reference), and as the change being proven leaves them.
  struct Comments {
    uint64_t records = 0;
    uint64_t text_bytes = 0;
    uint64_t references = 0;
    // The longest author's name with its initials, and the longest time, in bytes.
    uint64_t longest_author = 0;
    uint64_t longest_created = 0;
  };
  Comments comments;
  std::optional<Comments> staged_comments;
  // The whole save with the staged stories, once proven within the limits.
  std::optional<WriteCounts> staged_total;
  // What the change being proven reached, while it is: only its stories are counted.
  std::shared_ptr<const ChangeReach> reach;

  void drop_staged() {
    // A change reaches no note or name far more often than one: a map that holds nothing is left
    // alone (clearing one wipes its whole bucket array, however large it grew before).
    staged.clear();
    if (!staged_notes.empty()) staged_notes.clear();
    if (!staged_names.empty()) staged_names.clear();
    if (!staged_shape_properties.empty()) staged_shape_properties.clear();
    staged_comments.reset();
    staged_total.reset();
    reach.reset();
  }
};

// The story's source, with its paragraphs as opened hashed when it is first asked for (from
// `before`, the story as the deck holds it, or else as the kept slides show it); null for a story
// opening did not read.
const StorySource* deck_story_source(DeckWriteCounts& counts, const std::string& story_id,
                                     const StorySnapshot* before);

// Counts the story as a change being proven leaves it; `before`, when given, is the story as the
// deck held it (paragraphs in the same storage as its own are not counted again). Gives the
// story's count, or null where the deck counts nothing or the change did not reach the story.
// `reached`, where given, is a reach the caller found the story in: when it is the one the counts
// hold, the story is not looked for in it again.
const WriteCounts* deck_stage_story_count(DeckWriteCounts& counts, const StorySnapshot& story,
                                          const StorySnapshot* before, const ChangeReach* reached = nullptr);
// The same for the story `before` (as the deck held it) with `patch` made: only the paragraphs the
// patch changes are counted out and in.
const WriteCounts* deck_stage_story_patch_count(DeckWriteCounts& counts, const StorySnapshot& before,
                                                const StoryPatch& patch, const ChangeReach* reached = nullptr);

// Counts the properties of a shape the change being proven reached, as it leaves them: `before`
// is the shape as the deck held it (a property it held the same keeps the deck's count of it),
// `package` the package the deck was opened from, which holds the shape's source element. Gives
// why the save could not open again where a value it writes as an attribute would not fit the
// attributeBytes limit of `limits`, with the record member that holds it.
// Whether the change being proven has the shape's properties counted: the deck counts, and the
// change reached the record.
bool deck_counts_shape(const DeckWriteCounts& counts, const std::string& id);
struct ShapeCountRefusal {
  const char* member = nullptr;
  std::string why;
};
std::optional<ShapeCountRefusal> deck_stage_shape_count(DeckWriteCounts& counts, const xml::ParseLimits& limits,
                                                        const ShapeSnapshot& shape, const ShapeSnapshot* before,
                                                        const model::PptxPackage& package);

// The deck's save with the stories the proof counted (those of `counts.reach`, what the change
// reached) must stay within the limits the deck was opened with: else the change is refused,
// naming the limit and the story that grew most in it. Kept for the adoption when it passes.
DeckStatus deck_prove_write_counts(DeckState& deck);

// Makes room for the counts a proven change adopts, so that adopting them needs no memory: may
// fail for want of it, leaving the deck's counts as they stand.
void deck_reserve_write_counts(DeckState& deck);

// Counts the deck's comments as they stand (once, at opening).
void deck_count_comments(DeckState& deck);

// The change is adopted: the deck's counts become the proven ones (`reach`, where known, names
// the stories an unproven change reached, whose kept counts are dropped).
void deck_adopt_write_counts(DeckState& deck, const ChangeReach* reach);

}  // namespace qp::deck
