#include "deck/store/write_counts.h"

#include <algorithm>
#include <functional>
#include <type_traits>

#include "base/id_hash.h"
#include "crdt/map.h"
#include "deck/store/layout.h"
#include "deck/store/map_access.h"
#include "deck/snapshot.h"
#include "deck/store/deck_state.h"
#include "deck/store/story.h"
#include "deck/record_ids.h"
#include "deck/store/story_patch.h"
#include "deck/store/text_fields.h"

namespace qp::deck {

WriteCounts& WriteCounts::operator+=(const WriteCounts& other) {
  paragraphs += other.paragraphs;
  runs += other.runs;
  events += other.events;
  text_bytes += other.text_bytes;
  shapes += other.shapes;
  relationships += other.relationships;
  comments += other.comments;
  xml_bytes += other.xml_bytes;
  return *this;
}

WriteCounts& WriteCounts::operator-=(const WriteCounts& other) {
  auto less = [](uint64_t& a, uint64_t b) { a = a > b ? a - b : 0; };
  less(paragraphs, other.paragraphs);
  less(runs, other.runs);
  less(events, other.events);
  less(text_bytes, other.text_bytes);
  less(shapes, other.shapes);
  less(relationships, other.relationships);
  less(comments, other.comments);
  less(xml_bytes, other.xml_bytes);
  return *this;
}

const char* WriteCounts::excess(const xml::ParseLimits& limits) const {
  if (paragraphs > limits.max_paragraphs) return "paragraphs";
  if (runs > limits.max_runs) return "runs";
  if (events > limits.max_xml_events) return "xmlEvents";
  if (text_bytes > limits.max_xml_text_bytes) return "xmlTextBytes";
  if (shapes > limits.max_shapes) return "shapes";
  if (relationships > limits.max_relationships) return "relationships";
  if (comments > limits.max_comments) return "comments";
  if (xml_bytes > limits.max_xml_bytes) return "xmlBytes";
  return nullptr;
}

uint64_t WriteCounts::measure(std::string_view limit) const {
  if (limit == "paragraphs") return paragraphs;
  if (limit == "runs") return runs;
  if (limit == "xmlEvents") return events;
  if (limit == "shapes") return shapes;
  if (limit == "relationships") return relationships;
  if (limit == "comments") return comments;
  if (limit == "xmlBytes") return xml_bytes;
  return text_bytes;
}

std::optional<std::string> deck_attribute_bytes_excess(const xml::ParseLimits& limits, uint64_t bytes) {
  // Room for the attribute's own name and the other attributes the writer keeps beside it (a
  // typeface's panose, pitch family and character set; a shape's id and description).
  constexpr uint64_t kRoom = 256;
  if (bytes + kRoom <= limits.max_attribute_bytes) return std::nullopt;
  return "a value of " + std::to_string(bytes) + " bytes exceeds the resource limit attributeBytes (" +
         std::to_string(limits.max_attribute_bytes) + " bytes per element) the deck was opened with";
}

namespace {

// What a run property written anew can add to a copied run's properties at the most: a fill
// with its colour and six modifiers, a typeface, the element opened where it was empty; and in
// bytes each governed attribute with a value of the longest number's length, beside the
// values the run carries as text.
constexpr uint64_t kRunPropertyEvents = 12;
constexpr uint64_t kRunPropertyBytes = 200;
// New paragraph properties: the element, a bullet; alignment, level and the bullet's attributes.
constexpr uint64_t kParagraphPropertyEvents = 3;
constexpr uint64_t kParagraphPropertyBytes = 64;
// The same in the bytes of their markup, beside the names written with the part's namespace
// prefix (`prefix_bytes` each): the run's element and text element written around the copied
// properties, a fill, its colour and modifiers and a typeface; the paragraph's properties and
// bullet, and the declaration of the namespace its root may gain.
constexpr uint64_t kRunPropertyMarkup = 640;
constexpr uint64_t kRunPrefixedNames = 24;
constexpr uint64_t kParagraphPropertyMarkup = 256;
constexpr uint64_t kParagraphPrefixedNames = 8;
// A value written in an attribute takes at most six bytes for each of its own ("&quot;").
constexpr uint64_t kEscapedByte = 6;

uint64_t mix(uint64_t h, uint64_t v) {
  // The combination of boost's hash_combine, widened to 64 bits.
  return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 12) + (h >> 4));
}

uint64_t mix(uint64_t h, std::string_view bytes) { return mix(mix(h, bytes.size()), std::hash<std::string_view>{}(bytes)); }

template <class T>
uint64_t mix_value(uint64_t h, const std::optional<T>& value) {
  if (!value) return mix(h, uint64_t{1});
  if constexpr (std::is_same_v<T, std::string>) {
    return mix(mix(h, uint64_t{2}), *value);
  } else {
    const T v = *value;
    return mix(mix(h, uint64_t{3}), std::string_view(reinterpret_cast<const char*>(&v), sizeof v));
  }
}

uint64_t mix_value(uint64_t h, const SharedOptional<std::string>& value) {
  return value ? mix(mix(h, uint64_t{2}), *value) : mix(h, uint64_t{1});
}

// The bytes of the paragraph's text.
uint64_t paragraph_text_bytes(const ParagraphSnapshot& p) {
  uint64_t out = 0;
  for (const RunSnapshot& run : p.runs) out += run.text.size();
  return out;
}

// A hash of everything the save compares of a paragraph (asked seldom: out of its callers' line).
[[gnu::noinline]] uint64_t paragraph_hash(const ParagraphSnapshot& p) {
  uint64_t h = 14695981039346656037ull;
  h = mix(h, p.id);
  h = mix_value(h, p.alignment);
  h = mix_value(h, std::optional<uint32_t>(p.level));
  h = mix_value(h, p.bulletJson);
  for (const RunSnapshot& run : p.runs) {
    h = mix(h, run.text);
    const TextStyle& s = run.style;
    h = mix_value(h, s.bold);
    h = mix_value(h, s.italic);
    h = mix_value(h, s.fontSizePt);
    h = mix_value(h, s.color);
    h = mix_value(h, s.fontFamily);
    h = mix_value(h, s.underline);
    h = mix_value(h, s.spacingPt);
    h = mix_value(h, s.baselinePct);
    h = mix_value(h, s.caps ? std::optional<int>(static_cast<int>(*s.caps)) : std::nullopt);
  }
  return h;
}

// The census of each run of the paragraph being counted, kept on the thread.
std::vector<TextMarkupCensus>& run_census() {
  thread_local std::vector<TextMarkupCensus> census;
  return census;
}

// The control characters of `text` other than tab, line feed and carriage return, which the
// writer writes as U+FFFD. A story's text reads with those already replaced; a slide's notes
// read as their member holds them.
uint64_t control_bytes(std::string_view text) {
  uint64_t n = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    n += c < 0x20 && c != '\t' && c != '\n' && c != '\r';
  }
  return n;
}

// What the serializer's writing of a run's text in `elements` pieces adds to their events beyond
// one each, at the most. A piece needing fewer than 64 references writes each as an event with
// the stretch after it; one needing more goes to CDATA, an event for each "]]>" it is split at,
// unless it holds a carriage return or its splits would cost more: then it has at most twice
// as many references as splits, plus one.
uint64_t text_events_beyond_one(const TextMarkupCensus& text, uint64_t elements) {
  const uint64_t references = text.escapes + text.carriage_returns;
  const uint64_t each = 2 * references;
  if (text.carriage_returns > 0 || references < 64) return each;
  return std::min(each, elements * 130 + 4 * text.cdata_ends);
}

// The bytes the writer writes of `bytes` of text without control characters at the most, beside
// the tags around it and the opening and closing of a CDATA section: a reference for a markup
// character or a carriage return, or in CDATA a split at each "]]>".
uint64_t written_text_bytes(uint64_t bytes, const TextMarkupCensus& text) {
  return bytes + 4 * (text.escapes + text.carriage_returns) + 12 * text.cdata_ends;
}

// The bytes of an optional text, none counting as empty.
uint64_t bytes_of(const std::optional<std::string>& text) { return text ? text->size() : 0; }
uint64_t bytes_of(const SharedOptional<std::string>& text) { return text ? text->size() : 0; }

// The paragraph as the writer can rewrite it, at the most (WriteCounts).
WriteCounts rewritten_paragraph(const StorySource* source, const model::ParagraphWriteFigure* own,
                                const ParagraphSnapshot& p, uint64_t prefix_bytes) {
  // A bare paragraph element: "<p:p>" and "</p:p>", its prefix the part's.
  uint64_t fixed_events = 2, fixed_bytes = 0, fixed_markup = 2 * (prefix_bytes + 2) + 5;
  uint64_t run_events = 0, run_bytes = 0, run_markup = 0, source_runs = 0;
  if (own) {
    fixed_events = own->fixedEvents;
    fixed_bytes = own->fixedTextBytes;
    fixed_markup = own->fixedBytes;
    run_events = own->runEvents;
    run_bytes = own->runTextBytes;
    run_markup = own->runBytes;
    source_runs = own->runs;
  } else if (source) {
    const StorySource::Summary& summary = source->summary();
    run_events = summary.run_events;
    run_bytes = summary.run_text_bytes;
    run_markup = summary.run_bytes;
    source_runs = summary.runs;
  }
  WriteCounts out;
  out.paragraphs = 1;
  out.events = fixed_events + kParagraphPropertyEvents;
  const uint64_t property_bytes = bytes_of(p.alignment) + bytes_of(p.bulletJson);
  out.text_bytes = fixed_bytes + kParagraphPropertyBytes + property_bytes;
  out.xml_bytes = fixed_markup + kParagraphPropertyMarkup + kParagraphPrefixedNames * prefix_bytes +
                  kEscapedByte * property_bytes;
  uint64_t pieces = 0, style_bytes = 0;
  // Each run's text counted once (a long run's by its pieces, each counted when it was first).
  std::vector<TextMarkupCensus>& census = run_census();
  census.clear();
  for (const RunSnapshot& run : p.runs) {
    out.text_bytes += run.text.size();
    census.push_back(run.text.markup_census());
    // The line feeds, and the stretches between them that hold characters.
    pieces += census.back().line_feeds + census.back().stretches;
    const TextStyle& s = run.style;
    style_bytes = std::max<uint64_t>(style_bytes, bytes_of(s.color) + bytes_of(s.fontFamily) + bytes_of(s.underline));
  }
  const uint64_t runs = pieces == 0 ? 0 : pieces + source_runs;
  out.runs = runs;
  // Each run: its element and text element, the copied run, the properties written anew, and
  // one event of text; the references of the text beyond.
  out.events += runs * (std::max<uint64_t>(run_events, 2) + 4 + kRunPropertyEvents);
  uint64_t text = 0;
  for (size_t i = 0; i < census.size(); ++i) {
    out.events += text_events_beyond_one(census[i], runs);
    text += written_text_bytes(p.runs[i].text.size(), census[i]);
  }
  out.text_bytes += runs * (run_bytes + kRunPropertyBytes + style_bytes);
  // In bytes: each run the copied run's markup, its properties and names written anew; the text
  // as written, in as many elements as there are runs.
  out.xml_bytes += runs * (run_markup + kRunPropertyMarkup + kRunPrefixedNames * prefix_bytes + kEscapedByte * style_bytes);
  // Each run's text may be a CDATA section of its own: "<![CDATA[" and "]]>".
  out.xml_bytes += text + 12 * runs;
  return out;
}

}  // namespace

namespace {

// The position a paragraph id names in its story (paragraph_id_position), kept for the last id
// asked: a change counts the paragraph it rewrote out and the one it wrote in, most often under
// one id.
class IdPositions {
 public:
  explicit IdPositions(std::string_view story_id) : story_id_(story_id) {}
  std::optional<uint64_t> of(std::string_view paragraph_id) {
    if (!asked_ || paragraph_id != id_) {
      id_ = paragraph_id;
      position_ = paragraph_id_position(story_id_, paragraph_id);
      asked_ = true;
    }
    return position_;
  }

 private:
  std::string_view story_id_;
  std::string_view id_;
  std::optional<uint64_t> position_;
  bool asked_ = false;
};

// `opened_figure`, where given, is told the figure of a paragraph counted as opened (else null).
WriteCounts paragraph_counts(const StorySource* source, std::string_view story_id, const ParagraphSnapshot& paragraph,
                             uint64_t prefix_bytes, ParagraphCountBasis* basis, IdPositions* positions,
                             const model::ParagraphWriteFigure** opened_figure = nullptr) {
  const model::ParagraphWriteFigure* own = nullptr;
  if (basis) *basis = ParagraphCountBasis{true, std::nullopt};
  if (source && source->figures) {
    const std::optional<uint64_t> n =
        positions ? positions->of(paragraph.id) : paragraph_id_position(story_id, paragraph.id);
    if (n && *n < source->figures->size()) {
      own = &(*source->figures)[*n];
      // As opened: written as the source held it. A paragraph still in the storage opening read
      // it into is; another is told by its length and hash.
      const StorySource::Hashes* hashes = source->hashes.get();
      const bool shared = hashes && *n < hashes->paragraphs.size() && !hashes->mapped &&
                          &hashes->paragraphs[*n] == &paragraph;
      const StorySource::Opened* opened = shared ? nullptr : source->opened_at(story_id, *n, paragraph.id);
      if (shared || (opened && opened->text_bytes == paragraph_text_bytes(paragraph) &&
                     source->opened_hash(*n) == paragraph_hash(paragraph))) {
        if (basis) basis->rewritten = false;
        if (opened_figure) *opened_figure = own;
        return WriteCounts{1, own->runs, own->events, own->textBytes, 0, 0, 0, own->bytes};
      }
      if (basis && opened) basis->opened_bytes = opened->text_bytes;
    }
  }
  return rewritten_paragraph(source, own, paragraph, prefix_bytes);
}

// The count of `grown`, a paragraph of the same id as `was`, which counted as opened (its count
// from its figure `own`): the source paragraph that holds the id is `was` as it was opened, so a
// paragraph of other length is rewritten, counted from that figure, and one of the same length
// is counted as paragraph_counts counts it.
WriteCounts counts_grown_from_opened(const StorySource* source, std::string_view story_id, const ParagraphSnapshot& was,
                                     const model::ParagraphWriteFigure* own, const ParagraphSnapshot& grown,
                                     uint64_t prefix_bytes, ParagraphCountBasis& basis, IdPositions& positions) {
  const uint64_t opened_bytes = paragraph_text_bytes(was);
  if (paragraph_text_bytes(grown) == opened_bytes) {
    return paragraph_counts(source, story_id, grown, prefix_bytes, &basis, &positions);
  }
  basis = ParagraphCountBasis{true, opened_bytes};
  return rewritten_paragraph(source, own, grown, prefix_bytes);
}

}  // namespace

WriteCounts write_counts_of_paragraph(const StorySource* source, std::string_view story_id,
                                      const ParagraphSnapshot& paragraph, uint64_t prefix_bytes,
                                      ParagraphCountBasis* basis) {
  return paragraph_counts(source, story_id, paragraph, prefix_bytes, basis, nullptr);
}

WriteCounts write_counts_of_story(const StorySource* source, const StorySnapshot& story, uint64_t prefix_bytes) {
  WriteCounts out;
  for (const ParagraphSnapshot& paragraph : story.paragraphs) {
    out += write_counts_of_paragraph(source, story.id, paragraph, prefix_bytes);
  }
  return out;
}

namespace {

// The story as the kept slides show it (the deck before the change), or null.
const StorySnapshot* kept_story(const DeckReadCache& cache, const std::string& id) {
  ChangeReach one;
  one.stories.insert(id);
  for (const std::string& slide_id : cache.slides_reading(one)) {
    const DeckReadCache::Slide* slide = cache.slide(slide_id);
    if (!slide || !slide->snapshot) continue;
    if (const StorySnapshot* story = snapshot_story_find_by_id(slide->snapshot->shapes, id)) return story;
  }
  return nullptr;
}

// The story as the deck held it before the change, where the deck keeps no count of it: for a
// story opening read (`source`, its source as the caller found it; null for none), what opening
// counted of it; else counted from the slides the deck keeps. None when neither shows it.
std::optional<WriteCounts> held_count_unkept(const DeckWriteCounts& counts, const std::string& id,
                                             const StorySource* source) {
  if (source) return source->opened_total().counts();
  if (!counts.cache) return std::nullopt;
  const StorySnapshot* story = kept_story(*counts.cache, id);
  if (!story) return std::nullopt;
  return write_counts_of_story(nullptr, *story, counts.prefix_bytes);
}

// The story as the deck held it before the change: its kept count, else as held_count_unkept.
std::optional<WriteCounts> held_story_count(DeckWriteCounts& counts, const std::string& id) {
  if (auto kept = counts.stories.find(id); kept != counts.stories.end()) return kept->second;
  return held_count_unkept(counts, id, counts.sources.find(id));
}

}  // namespace

StorySource story_source_of(std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> figures) {
  StorySource source;
  source.figures = std::move(figures);
  return source;
}

namespace {

void add_opened(StorySource::OpenedTotal& total, const model::ParagraphWriteFigure& f) {
  total.paragraphs += 1;
  total.runs += f.runs;
  total.events += f.events;
  total.text_bytes += f.textBytes;
  total.xml_bytes += f.bytes;
}

// Stories of at most this many paragraphs are summed anew for their opened total.
constexpr size_t kOpenedTotalSummed = 4;

}  // namespace

const StorySource::Summary& StorySource::summary() const {
  if (summary_) return *summary_;
  auto made = std::make_unique<Summary>();
  if (figures) {
    for (const model::ParagraphWriteFigure& f : *figures) {
      made->run_events = std::max(made->run_events, f.runEvents);
      made->run_text_bytes = std::max(made->run_text_bytes, f.runTextBytes);
      made->run_bytes = std::max(made->run_bytes, f.runBytes);
      made->runs = std::max(made->runs, f.runs);
      add_opened(made->opened_total, f);
    }
  }
  summary_ = std::move(made);
  return *summary_;
}

StorySource::OpenedTotal StorySource::opened_total() const {
  if (summary_ || (figures && figures->size() > kOpenedTotalSummed)) return summary().opened_total;
  OpenedTotal total;
  if (figures) {
    for (const model::ParagraphWriteFigure& f : *figures) add_opened(total, f);
  }
  return total;
}

uint32_t StorySources::find_place(std::string_view story_id) const {
  if (table_.empty()) return kEmpty;
  const size_t mask = table_.size() - 1;
  for (size_t i = id_hash(story_id) & mask;; i = (i + 1) & mask) {
    const uint32_t n = table_[i];
    if (n == kEmpty) return kEmpty;
    if (id_of(entry(n)) == story_id) return n;
  }
}

StorySource* StorySources::find(std::string_view story_id) {
  const uint32_t n = find_place(story_id);
  return n == kEmpty ? nullptr : &entry(n).source;
}

const StorySource* StorySources::find(std::string_view story_id) const {
  const uint32_t n = find_place(story_id);
  return n == kEmpty ? nullptr : &entry(n).source;
}

const char* StorySources::keep_id(std::string_view story_id) {
  if (story_id.empty()) return nullptr;
  if (story_id.size() > kIdBlockBytes / 4) {
    // A long id has a block of its own; the ids after it start a new block.
    id_blocks_.push_back(std::make_unique<char[]>(story_id.size()));
    id_block_used_ = kIdBlockBytes;
    std::copy(story_id.begin(), story_id.end(), id_blocks_.back().get());
    return id_blocks_.back().get();
  }
  if (kIdBlockBytes - id_block_used_ < story_id.size()) {
    id_blocks_.push_back(std::make_unique<char[]>(kIdBlockBytes));
    id_block_used_ = 0;
  }
  char* at = id_blocks_.back().get() + id_block_used_;
  std::copy(story_id.begin(), story_id.end(), at);
  id_block_used_ += story_id.size();
  return at;
}

void StorySources::grow_table(size_t slots) {
  std::vector<uint32_t> table(slots, kEmpty);
  const size_t mask = table.size() - 1;
  for (uint32_t n = 0; n < size_; ++n) {
    size_t i = id_hash(id_of(entry(n))) & mask;
    while (table[i] != kEmpty) i = (i + 1) & mask;
    table[i] = n;
  }
  table_ = std::move(table);
}

void StorySources::reserve(size_t more) {
  // The table stays at most half full, its size a power of two of at least 64.
  size_t slots = table_.empty() ? 64 : table_.size();
  while ((size_ + more) * 2 > slots) slots *= 2;
  if (slots != table_.size()) grow_table(slots);
  blocks_.reserve((size_ + more + kBlockEntries - 1) / kBlockEntries);
}

size_t StorySources::FigureHash::operator()(const model::ParagraphWriteFigure& f) const {
  uint64_t h = 0;
  for (uint32_t v : {f.events, f.textBytes, f.fixedEvents, f.fixedTextBytes, f.runEvents, f.runTextBytes, f.runs, f.bytes,
                     f.fixedBytes, f.runBytes}) {
    h = (h ^ v) * 0x100000001b3ULL;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> StorySources::shared_figures(
    std::shared_ptr<const std::vector<model::ParagraphWriteFigure>> figures) {
  if (!figures || figures->size() != 1) return figures;
  const model::ParagraphWriteFigure& figure = figures->front();
  if (auto held = shared_figures_.find(figure); held != shared_figures_.end()) return held->second;
  if (shared_figures_.size() < kSharedFigureLists) shared_figures_.emplace(figure, figures);
  return figures;
}

void StorySources::insert_or_assign(std::string_view story_id, StorySource source) {
  const size_t hash = id_hash(story_id);
  size_t i = 0;
  if (!table_.empty()) {
    const size_t mask = table_.size() - 1;
    for (i = hash & mask; table_[i] != kEmpty; i = (i + 1) & mask) {
      if (id_of(entry(table_[i])) == story_id) {
        entry(table_[i]).source = std::move(source);
        return;
      }
    }
  }
  if ((size_ + 1) * 2 > table_.size()) {
    grow_table(table_.empty() ? 64 : table_.size() * 2);
    const size_t mask = table_.size() - 1;
    for (i = hash & mask; table_[i] != kEmpty; i = (i + 1) & mask) {
    }
  }
  if (size_ % kBlockEntries == 0) blocks_.push_back(std::make_unique<Entry[]>(kBlockEntries));
  const uint32_t n = static_cast<uint32_t>(size_);
  Entry& e = entry(n);
  e.source = std::move(source);
  e.id = keep_id(story_id);
  e.id_size = static_cast<uint32_t>(story_id.size());
  ++size_;
  table_[i] = n;
}

namespace {

using KeptCountEntry = std::unordered_map<std::string, WriteCounts>::iterator;

// `n` entries of paragraphs as opened, none told yet.
crdt::SmallVector<StorySource::Opened, 1> opened_entries(size_t n) {
  crdt::SmallVector<StorySource::Opened, 1> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(StorySource::Opened{});
  return out;
}

// deck_story_source, telling in `kept_entry` the story's entry in the deck's kept counts where it
// had to look for it (end() for none), so that its caller need not look again.
const StorySource* story_source_telling_kept(DeckWriteCounts& counts, const std::string& story_id,
                                             const StorySnapshot* before,
                                             std::optional<KeptCountEntry>& kept_entry) {
  StorySource* found = counts.sources.find(story_id);
  if (!found) return nullptr;
  StorySource& source = *found;
  if (source.hashed || !source.figures) return &source;
  // Before any change counted the story, the deck shows it as opened.
  kept_entry = counts.stories.find(story_id);
  if (*kept_entry != counts.stories.end()) {
    source.hashed = true;
    return &source;
  }
  const StorySnapshot* opened = before && before->id == story_id ? before : nullptr;
  if (!opened && counts.cache) opened = kept_story(*counts.cache, story_id);
  if (!opened) return &source;
  source.hashes = std::make_unique<StorySource::Hashes>();
  source.hashes->paragraphs = opened->paragraphs;
  source.hashes->opened = opened_entries(source.figures->size());
  source.hashed = true;
  return &source;
}

}  // namespace

const StorySource* deck_story_source(DeckWriteCounts& counts, const std::string& story_id, const StorySnapshot* before) {
  std::optional<KeptCountEntry> kept_entry;
  return story_source_telling_kept(counts, story_id, before, kept_entry);
}

const StorySource::Opened* StorySource::opened_at(std::string_view story_id, uint64_t n,
                                                  std::string_view id_at_n) const {
  if (!hashes || n >= hashes->opened.size()) return nullptr;
  auto& opened = hashes->opened;
  Opened& at = opened[n];
  if (at.known || hashes->mapped) return at.known ? &at : nullptr;
  // Opening numbers a story's paragraphs by their places: the one at place n is read alone.
  const SharedList<ParagraphSnapshot>& paragraphs = hashes->paragraphs;
  if (n < paragraphs.size()) {
    const ParagraphSnapshot& paragraph = paragraphs[n];
    if ((!id_at_n.empty() && record_id_equal(paragraph.id, id_at_n)) ||
        paragraph_id_position(story_id, paragraph.id) == n) {
      at = {0, paragraph_text_bytes(paragraph), true, false};
      return &at;
    }
  }
  // Else each paragraph is hashed at its id's position, once for all.
  auto made = opened_entries(opened.size());
  for (const ParagraphSnapshot& paragraph : paragraphs) {
    const std::optional<uint64_t> p = paragraph_id_position(story_id, paragraph.id);
    if (p && *p < made.size()) made[*p] = {paragraph_hash(paragraph), paragraph_text_bytes(paragraph), true, true};
  }
  opened = std::move(made);
  hashes->mapped = true;
  return opened[n].known ? &opened[n] : nullptr;
}

uint64_t StorySource::opened_hash(uint64_t n) const {
  Opened& at = hashes->opened[n];
  // Not hashed yet: found at its own place, where the paragraphs as opened still hold it.
  if (!at.hashed) {
    at.hash = paragraph_hash(hashes->paragraphs[n]);
    at.hashed = true;
  }
  return at.hash;
}

namespace {

// The paragraphs one change counts in that the deck's counts keep (a keystroke rewrites one), and
// the most kept over the changes since: keystrokes that move from story to story find, coming
// back to one, the paragraph they typed there last counted.
constexpr size_t kCountedInOfOne = 4;
constexpr size_t kCountedInKept = 64;

}  // namespace

size_t DeckWriteCounts::PlacesByParagraph::home(const ParagraphSnapshot* paragraph) const {
  // Paragraphs are allocated apart: the low bits of their addresses carry no spread.
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(paragraph) >> 4) * 0x9E3779B97F4A7C15ull >> 32) &
         (slots_.size() - 1);
}

size_t DeckWriteCounts::PlacesByParagraph::slot_of(const ParagraphSnapshot* paragraph) const {
  const size_t mask = slots_.size() - 1;
  size_t at = home(paragraph);
  while (slots_[at].paragraph != nullptr && slots_[at].paragraph != paragraph) at = (at + 1) & mask;
  return at;
}

size_t DeckWriteCounts::PlacesByParagraph::find(const ParagraphSnapshot* paragraph) const {
  if (used_ == 0) return kNone;
  const Slot& slot = slots_[slot_of(paragraph)];
  return slot.paragraph ? slot.place : kNone;
}

void DeckWriteCounts::PlacesByParagraph::put(const ParagraphSnapshot* paragraph, size_t place) {
  if (paragraph == nullptr) return;
  if (2 * (used_ + 1) > slots_.size()) grow();
  Slot& slot = slots_[slot_of(paragraph)];
  if (slot.paragraph) {
    if (slot.place != place) slot.place = kSeveral;
    return;
  }
  slot = Slot{paragraph, place};
  ++used_;
}

void DeckWriteCounts::PlacesByParagraph::erase(const ParagraphSnapshot* paragraph, size_t place) {
  if (paragraph == nullptr || used_ == 0) return;
  size_t hole = slot_of(paragraph);
  if (slots_[hole].paragraph == nullptr || slots_[hole].place != place) return;
  // Later slots of the probe run move back into the hole where their own probe passes it, so
  // that a probe never stops short of a paragraph it would have found.
  const size_t mask = slots_.size() - 1;
  for (size_t next = (hole + 1) & mask; slots_[next].paragraph != nullptr; next = (next + 1) & mask) {
    const size_t want = home(slots_[next].paragraph);
    const bool passes_hole = hole <= next ? (want <= hole || want > next) : (want <= hole && want > next);
    if (passes_hole) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = Slot{};
  --used_;
}

void DeckWriteCounts::PlacesByParagraph::assign(const std::vector<const ParagraphSnapshot*>& at) {
  slots_.assign(slots_.size(), Slot{});
  used_ = 0;
  for (size_t i = 0; i < at.size(); ++i) put(at[i], i);
}

void DeckWriteCounts::PlacesByParagraph::grow() {
  std::vector<Slot> was = std::move(slots_);
  slots_.assign(std::max<size_t>(64, 2 * was.size()), Slot{});
  used_ = 0;
  for (const Slot& slot : was) {
    if (slot.paragraph == nullptr) continue;
    slots_[slot_of(slot.paragraph)] = slot;
    ++used_;
  }
}

const DeckWriteCounts::StagedStories::Entry* DeckWriteCounts::StagedStories::find(std::string_view id) const {
  return find(id, slots_.empty() ? 0 : id_hash(id));
}

const DeckWriteCounts::StagedStories::Entry* DeckWriteCounts::StagedStories::find(std::string_view id,
                                                                                 size_t hash) const {
  if (slots_.empty()) {
    for (size_t i = 0; i < used_; ++i) {
      if (record_id_equal(entries_[i].id, id)) return &entries_[i];
    }
    return nullptr;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) return nullptr;
    if (record_id_equal(entries_[slot - 1].id, id)) return &entries_[slot - 1];
  }
}

void DeckWriteCounts::StagedStories::index(size_t place, size_t hash) {
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<uint32_t>(place + 1);
}

DeckWriteCounts::Staged& DeckWriteCounts::StagedStories::operator[](std::string_view id) {
  // Once indexed, the id is hashed once: for the probe, and for its slot when it is new.
  const size_t hash = slots_.empty() ? 0 : id_hash(id);
  if (const Entry* found = find(id, hash)) return const_cast<Entry&>(*found).staged;
  if (used_ == entries_.size()) {
    entries_.emplace_back();
    hashes_.push_back(0);
  }
  Entry& entry = entries_[used_];
  entry.id.assign(id);
  entry.staged = {};
  hashes_[used_] = hash;
  ++used_;
  if (used_ > kScanned) {
    // Past the scanned few: indexed anew whenever the index would be more than half full. The
    // entries made while they were scanned are hashed when first indexed; the others hold theirs.
    if (2 * used_ > slots_.size()) {
      const bool first = slots_.empty();
      size_t n = 4 * kScanned;
      while (n < 2 * used_) n *= 2;
      slots_.assign(n, 0);
      for (size_t i = 0; i < used_; ++i) {
        if (first) hashes_[i] = id_hash(entries_[i].id);
        index(i, hashes_[i]);
      }
    } else {
      index(used_ - 1, hash);
    }
  }
  return entry.staged;
}

namespace {

// Stages the count of a story a change rewrote some paragraphs of, from its count as the deck
// held it (`before`: the story as the deck held it): `each_out(fn)` calls fn(paragraph) for each
// paragraph of `before` the change rewrote out, `each_in(fn)` fn(paragraph, storage) for each it
// rewrote in, `storage()` giving the shared storage the story holds that paragraph in.
// `plain_bytes` (StoryPatch::plain_bytes): the change rewrote one paragraph out and one in, the
// latter grown from the former by that many plain bytes inside a run. `reached_in`: the counts'
// reach where the story was found in it (Staged::reached_in).
// Past twice the bound, the free places of the paragraphs counted in go, then the oldest. A
// keystroke far from the last counts in one paragraph more, and trimming moves every entry kept:
// with the bound's own worth of slack, that happens once in kCountedInKept keystrokes, not once in
// a few (and out of the staging's line). The free places are told from the compact list of the
// entries' paragraphs (a long story's keystrokes seldom count out one an entry holds, which
// leaves none).
[[gnu::cold, gnu::noinline]] void trim_counted_in(DeckWriteCounts& counts) {
  std::vector<DeckWriteCounts::CountedIn>& held = counts.counted_in;
  std::vector<const ParagraphSnapshot*>& held_at = counts.counted_in_at;
  if (std::find(held_at.begin(), held_at.end(), nullptr) != held_at.end()) {
    std::erase_if(held, [](const DeckWriteCounts::CountedIn& entry) { return !entry.paragraph; });
  }
  if (held.size() > kCountedInKept) {
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() - kCountedInKept));
  }
  held_at.clear();
  for (const DeckWriteCounts::CountedIn& entry : held) held_at.push_back(entry.paragraph.get());
  counts.counted_in_places.assign(held_at);
  // Every place left holds a paragraph.
  counts.counted_in_full = held.size();
  counts.counted_in_last = held.size();
}

// The count of the story as the deck held it (`before`, as it showed it), into `staged`, where
// the story's source does not lead to the deck's kept count of it: the story's first count since
// opening or since its count was dropped, out of the staging's line.
[[gnu::cold, gnu::noinline]] void held_before_unfound(DeckWriteCounts& counts, const std::string& story_id,
                                                      const StorySnapshot& before, const StorySource* source,
                                                      std::optional<KeptCountEntry>& kept_entry,
                                                      DeckWriteCounts::Staged& staged) {
  if (!kept_entry) kept_entry = counts.stories.find(story_id);
  if (*kept_entry != counts.stories.end()) {
    staged.kept = &(*kept_entry)->second;
    staged.before = (*kept_entry)->second;
    if (source) source->kept = staged.kept;
  } else {
    // Not kept: `source` is the story's own from the deck's sources.
    staged.before = held_count_unkept(counts, story_id, source);
  }
  if (!staged.before) staged.before = write_counts_of_story(source, before, counts.prefix_bytes);
}

template <class EachOut, class EachIn>
const WriteCounts* stage_rewritten_count(DeckWriteCounts& counts, const std::string& story_id,
                                         const StorySnapshot& before, EachOut&& each_out, EachIn&& each_in,
                                         const ChangeReach* reached_in, uint64_t plain_bytes = 0) {
  DeckWriteCounts::Staged staged;
  staged.reached_in = reached_in;
  std::optional<KeptCountEntry> kept_entry;
  const StorySource* source = story_source_telling_kept(counts, story_id, &before, kept_entry);
  if (source && source->kept) [[likely]] {
    staged.kept = source->kept;
    staged.before = *source->kept;
  } else {
    held_before_unfound(counts, story_id, before, source, kept_entry, staged);
  }
  // The paragraphs the change rewrote in, those it rewrote out: the others are shared. One the
  // change before counted in is counted out at that count, its text not read again.
  WriteCounts in, out;
  std::vector<DeckWriteCounts::CountedIn>& held = counts.counted_in;
  std::vector<const ParagraphSnapshot*>& held_at = counts.counted_in_at;
  // The count of the paragraph counted out, and what it rests on, where a change counted it in.
  std::optional<std::pair<WriteCounts, ParagraphCountBasis>> grown_from;
  // Else the paragraph counted out, where it counted as opened, with its figure.
  std::optional<std::pair<const ParagraphSnapshot*, const model::ParagraphWriteFigure*>> opened_out;
  IdPositions positions(story_id);
  DeckWriteCounts::PlacesByParagraph& places = counts.counted_in_places;
  const auto counted_out = [&](size_t i) {
    out += held[i].count;
    if (plain_bytes) grown_from.emplace(held[i].count, held[i].basis);
    // Counted out (this story shows it no more): its place is free for one counted in.
    places.erase(held_at[i], i);
    held[i].paragraph.reset();
    held_at[i] = nullptr;
    counts.counted_in_full = std::min(counts.counted_in_full, i);
  };
  each_out([&](const ParagraphSnapshot& p) {
    // The one counted in last first: a paragraph typed in again is most often the one typed in
    // last. Else its place, where one holds it; one held in several places is looked for from
    // the last.
    const size_t last = counts.counted_in_last;
    if (last < held_at.size() && held_at[last] == &p && held[last].story == story_id) return counted_out(last);
    const size_t at = places.find(&p);
    if (at == DeckWriteCounts::PlacesByParagraph::kSeveral) [[unlikely]] {
      for (size_t i = held_at.size(); i-- > 0;) {
        if (held_at[i] == &p && held[i].story == story_id) return counted_out(i);
      }
    } else if (at != DeckWriteCounts::PlacesByParagraph::kNone && held[at].story == story_id) {
      return counted_out(at);
    }
    const model::ParagraphWriteFigure* figure = nullptr;
    out += paragraph_counts(source, story_id, p, counts.prefix_bytes, nullptr, &positions, &figure);
    if (plain_bytes && figure) opened_out.emplace(&p, figure);
  });
  size_t fresh = 0, free_from = counts.counted_in_full;
  each_in([&](const ParagraphSnapshot& p, const auto& storage) {
    ParagraphCountBasis basis;
    WriteCounts one;
    if (grown_from && grown_from->second.rewritten &&
        (!grown_from->second.opened_bytes || *grown_from->second.opened_bytes != paragraph_text_bytes(p))) {
      // Rewritten before and still not as opened: the added bytes are text written as they are.
      one = grown_from->first;
      one.text_bytes += plain_bytes;
      one.xml_bytes += plain_bytes;
      basis = grown_from->second;
    } else if (opened_out && record_id_equal(opened_out->first->id, p.id)) {
      one = counts_grown_from_opened(source, story_id, *opened_out->first, opened_out->second, p, counts.prefix_bytes,
                                     basis, positions);
    } else {
      one = paragraph_counts(source, story_id, p, counts.prefix_bytes, &basis, &positions);
    }
    in += one;
    if (fresh++ >= kCountedInOfOne) [[unlikely]] return;
    while (free_from < held_at.size() && held_at[free_from]) ++free_from;
    if (free_from == held_at.size()) {
      held.push_back({story_id, storage(), one, basis});
      held_at.push_back(held.back().paragraph.get());
    } else {
      // The id assigned into the place's own storage.
      held[free_from].story = story_id;
      held[free_from].paragraph = storage();
      held[free_from].count = one;
      held[free_from].basis = basis;
      held_at[free_from] = held[free_from].paragraph.get();
    }
    places.put(held_at[free_from], free_from);
    counts.counted_in_last = free_from;
    counts.counted_in_full = ++free_from;
  });
  if (held.size() > 2 * kCountedInKept) [[unlikely]] trim_counted_in(counts);
  staged.now = *staged.before;
  staged.now += in;
  staged.now -= out;
  DeckWriteCounts::Staged& kept = counts.staged[story_id];
  kept = std::move(staged);
  return &kept.now;
}

// The counts' reach where the story is known to be in it: `reached` (a reach the caller found it
// in) when that is the counts' own, else where the counts' reach holds it; null where the counts
// have no reach or it reaches everything. Gives false where the reach does not hold the story.
bool story_reached_in(const DeckWriteCounts& counts, const std::string& id, const ChangeReach* reached,
                      const ChangeReach*& in) {
  in = nullptr;
  if (!counts.reach || counts.reach->everything) return true;
  if (counts.reach.get() != reached && !counts.reach->stories.count(id)) return false;
  in = counts.reach.get();
  return true;
}

}  // namespace

const WriteCounts* deck_stage_story_count(DeckWriteCounts& counts, const StorySnapshot& story,
                                          const StorySnapshot* before, const ChangeReach* reached) {
  if (!counts.total) return nullptr;
  // A story the change did not reach is as the deck held it.
  const ChangeReach* reached_in = nullptr;
  if (!story_reached_in(counts, story.id, reached, reached_in)) return nullptr;
  if (before && before->id == story.id) {
    return stage_rewritten_count(
        counts, story.id, *before,
        [&](const auto& fn) {
          before->paragraphs.for_each_not_shared(story.paragraphs, [&](size_t, const ParagraphSnapshot& p) { fn(p); });
        },
        [&](const auto& fn) {
          story.paragraphs.for_each_not_shared(before->paragraphs, [&](size_t i, const ParagraphSnapshot& p) {
            fn(p, [&] { return story.paragraphs.share(i); });
          });
        },
        reached_in);
  }
  DeckWriteCounts::Staged staged;
  std::optional<KeptCountEntry> kept_entry;
  const StorySource* source = story_source_telling_kept(counts, story.id, nullptr, kept_entry);
  if (!kept_entry) kept_entry = counts.stories.find(story.id);
  staged.before = *kept_entry != counts.stories.end() ? std::optional<WriteCounts>((*kept_entry)->second)
                                                      : held_count_unkept(counts, story.id, source);
  staged.now = write_counts_of_story(source, story, counts.prefix_bytes);
  staged.reached_in = reached_in;
  DeckWriteCounts::Staged& kept = counts.staged[story.id];
  kept = std::move(staged);
  return &kept.now;
}

const WriteCounts* deck_stage_story_patch_count(DeckWriteCounts& counts, const StorySnapshot& before,
                                                const StoryPatch& patch, const ChangeReach* reached) {
  if (!counts.total) return nullptr;
  const ChangeReach* reached_in = nullptr;
  if (!story_reached_in(counts, before.id, reached, reached_in)) return nullptr;
  return stage_rewritten_count(
      counts, before.id, before,
      [&](const auto& fn) {
        for (const auto& changed : patch.paragraphs) fn(before.paragraphs[changed.first]);
      },
      [&](const auto& fn) {
        for (const auto& changed : patch.paragraphs) {
          fn(*changed.second, [&] { return std::shared_ptr<const ParagraphSnapshot>(changed.second); });
        }
      },
      reached_in, patch.paragraphs.size() == 1 ? patch.plain_bytes : 0);
}

namespace {

// What a new shape adds to its slide part at the most (its element with its properties, box,
// geometry, fill, outline and an empty text body; a picture's relationship), and a new slide (its
// part, relationships part and their entries in the presentation, its relationships and content
// types; the relationships to its layout and from the presentation); notes the notes part of a
// slide takes when it first has notes, with its relationships to the slide and the notes master.
// In bytes, the markup beside the names written with the part's namespace prefix (one for each
// event at the most).
constexpr WriteCounts kNewShape{0, 0, 96, 4096, 1, 1, 0, 16384};
constexpr WriteCounts kNewSlide{0, 0, 64, 4096, 0, 2, 0, 16384};
constexpr WriteCounts kNewNotes{0, 0, 128, 8192, 2, 2, 0, 32768};
// A new comment: its element with its position (its text counted beside), its author's (an
// author counts as a comment too), and the comment and author parts with their relationships and
// content types that the first one makes.
constexpr WriteCounts kNewComment{0, 0, 48, 1024, 0, 2, 2, 4096};
// A notes paragraph's markup beside its text, and its names written with the part's prefix.
constexpr uint64_t kNotesLineMarkup = 256;
constexpr uint64_t kNotesLinePrefixedNames = 8;

// `k` records of what `each` counts, each of their elements' names written with the part's
// namespace prefix.
WriteCounts records_of(const WriteCounts& each, uint64_t k, uint64_t prefix_bytes) {
  return WriteCounts{each.paragraphs * k, each.runs * k,          each.events * k, each.text_bytes * k,
                     each.shapes * k,     each.relationships * k, each.comments * k,
                     (each.xml_bytes + each.events * prefix_bytes) * k};
}

// A value of `bytes` written in an attribute: its text, and its markup at the most escaping makes of it.
WriteCounts attribute_text(uint64_t bytes) { return WriteCounts{0, 0, 0, bytes, 0, 0, 0, kEscapedByte * bytes}; }

// The notes text as its part writes it at the most: a paragraph for each line, a run for each
// line that holds characters, and each character that needs a reference written as one.
WriteCounts notes_count(std::string_view notes, uint64_t prefix_bytes) {
  if (notes.empty()) return {};
  WriteCounts out = records_of(kNewNotes, 1, prefix_bytes);
  uint64_t lines = 1, references = 0;
  for (char c : notes) {
    lines += c == '\n';
    references += c == '&' || c == '<' || c == '>' || c == '\r';
  }
  out.paragraphs = lines;
  out.runs = lines;
  out.events += lines * (2 + 6) + 2 * references;
  out.text_bytes += notes.size() + lines * 64;
  out.xml_bytes += written_text_bytes(notes.size(), text_markup_census(notes)) + 2 * control_bytes(notes) + lines * (kNotesLineMarkup + kNotesLinePrefixedNames * prefix_bytes);
  return out;
}

// The live comment records, the bytes of their texts (text, author, initials, time) and the
// characters of those that need a reference. With `limits`, `refused` tells the first record
// whose save would pass the attributeBytes limit: an author's name and initials are attributes
// of one element, a comment's time one of its own. A value no longer than the longest the deck
// held (`held`) passes, so that what the deck was opened with never fails.
DeckWriteCounts::Comments comment_counts(const crdt::Branch* comments, const xml::ParseLimits* limits = nullptr,
                                         const DeckWriteCounts::Comments* held = nullptr,
                                         std::optional<std::string>* refused = nullptr) {
  DeckWriteCounts::Comments out;
  for (const auto& entry : crdt::map_entries(comments)) {
    const crdt::Branch* record = deck_map_type(comments, entry.first, crdt::TypeRef::Map);
    if (!record) continue;
    ++out.records;
    uint64_t sizes[4] = {};
    uint64_t* size = sizes;
    for (const char* member : {"text", "author", "initials", "created"}) {
      const std::string text = deck_map_get_string(record, member).value_or("");
      out.text_bytes += text.size();
      *size++ = text.size();
      for (char c : text) out.references += c == '&' || c == '<' || c == '>' || c == '\r';
    }
    out.longest_author = std::max(out.longest_author, sizes[1] + sizes[2]);
    out.longest_created = std::max(out.longest_created, sizes[3]);
    if (!limits || !held || !refused || *refused) continue;
    const char* member = nullptr;
    std::optional<std::string> why;
    if (sizes[1] + sizes[2] > held->longest_author && (why = deck_attribute_bytes_excess(*limits, sizes[1] + sizes[2]))) {
      member = "author";
    } else if (sizes[3] > held->longest_created && (why = deck_attribute_bytes_excess(*limits, sizes[3]))) {
      member = "created";
    }
    if (member) *refused = "comment " + entry.first + " member " + member + ": " + *why;
  }
  return out;
}

// Shape and slide records the change made or took away, and slides' notes it changed: each
// shape made is one more shape with the markup of a new one, each slide made a new slide part;
// a record that goes takes its shape (a slide's two relationships) away, but not its markup,
// which may have counted less than a new one's. Notes count as their part writes them, and the
// names of the shape and slide records reached as the attributes that hold them. Gives why the
// save could not open again, where a comment's value would not fit its attribute.
std::optional<std::string> records_reached(DeckState& deck, const ChangeReach& reach, WriteCounts& total) {
  if (!deck.staging) return std::nullopt;
  const uint64_t prefix_bytes = deck.write_counts.prefix_bytes;
  auto made = [&](const crdt::Branch* root, const RecordIds& reached, const WriteCounts& each, bool shapes) {
    if (reached.empty()) return;
    if (!root) return;
    const std::optional<int64_t> added = deck_records_added(*deck.staging, *root, reached);
    // Unknown: every record reached that is live now may be new, and none is known gone.
    int64_t n = 0;
    if (added) {
      n = *added;
    } else {
      for (const std::string& id : reached) n += crdt::map_has(root, id) ? 1 : 0;
    }
    const uint64_t k = static_cast<uint64_t>(n < 0 ? -n : n);
    if (n > 0) {
      total += records_of(each, k, prefix_bytes);
    } else if (n < 0) {
      total -= WriteCounts{0, 0, 0, 0, shapes ? k : 0, shapes ? 0 : each.relationships * k};
    }
  };
  made(deck.roots.shapes, reach.shapes, kNewShape, true);
  made(deck.roots.slides, reach.slides, kNewSlide, false);
  DeckWriteCounts& counts = deck.write_counts;
  // Names: a reached record's name now, in place of what a change counted of it before; the
  // name a record was opened with stays counted (only a slide made later has its name written).
  auto names = [&](const crdt::Branch* root, const RecordIds& reached) {
    if (reached.empty() || !root) return;
    for (const std::string& id : reached) {
      const crdt::Branch* record = deck_map_type(root, id, crdt::TypeRef::Map);
      const uint64_t now = record ? deck_map_get_string(record, "name").value_or("").size() : 0;
      const auto counted = counts.names.find(id);
      const uint64_t was = counted != counts.names.end() ? counted->second : 0;
      if (counted != counts.names.end() && now == was) continue;
      total += attribute_text(now);
      total -= attribute_text(was);
      counts.staged_names[id] = now;
    }
  };
  names(deck.roots.shapes, reach.shapes);
  names(deck.roots.slides, reach.slides);
  std::optional<std::string> refused;
  // Comments: their live records and their texts now against the deck's.
  if (reach.comments || reach.everything) {
    if (const crdt::Branch* comments = deck.doc->find_root(kRootComments)) {
      const DeckWriteCounts::Comments now = comment_counts(comments, &deck.parse_limits, &counts.comments, &refused);
      const DeckWriteCounts::Comments& was = counts.comments;
      if (now.records > was.records) {
        const uint64_t k = now.records - was.records;
        total += records_of(kNewComment, k, prefix_bytes);
      } else {
        total -= WriteCounts{0, 0, 0, 0, 0, 0, was.records - now.records};
      }
      if (now.text_bytes > was.text_bytes) {
        const uint64_t grown = now.text_bytes - was.text_bytes;
        total += attribute_text(grown);
        total += WriteCounts{0, 0, 2 * (now.references - std::min(now.references, was.references))};
      } else {
        const uint64_t shrunk = was.text_bytes - now.text_bytes;
        total -= attribute_text(shrunk);
      }
      counts.staged_comments = now;
    }
  }
  // Notes: the reached slides' notes now against the deck's kept read of them.
  if (reach.slides.empty()) return refused;
  const crdt::Branch* slides = deck.roots.slides;
  if (!slides) return refused;
  for (const std::string& id : reach.slides) {
    const crdt::Branch* slide = deck_map_type(slides, id, crdt::TypeRef::Map);
    const std::string now = slide ? deck_map_get_string(slide, "notes").value_or("") : std::string();
    const DeckReadCache::Slide* kept = deck.read_cache->slide(id);
    const std::string_view was = kept && kept->snapshot ? std::string_view(kept->snapshot->notes) : std::string_view();
    if (now == was) continue;
    const WriteCounts count = notes_count(now, prefix_bytes);
    total += count;
    // Notes that a change wrote are taken away as they were counted; the notes of the source
    // (counted by opening as their part holds them) stay counted.
    if (auto counted = counts.notes.find(id); counted != counts.notes.end()) total -= counted->second;
    counts.staged_notes[id] = count;
  }
  return refused;
}

}  // namespace

void deck_count_comments(DeckState& deck) {
  if (const crdt::Branch* comments = deck.doc->find_root(kRootComments)) deck.write_counts.comments = comment_counts(comments);
}

DeckStatus deck_prove_write_counts(DeckState& deck) {
  DeckWriteCounts& counts = deck.write_counts;
  counts.staged_total.reset();
  if (!counts.total || !counts.reach) return Unit{};
  const ChangeReach& reach = *counts.reach;
  // A change that reached one story alone and counted it (typing): the deck's save moves by that
  // story's count alone. Past a limit, the road below names it.
  if (reach.stories.size() == 1 && reach.slides.empty() && reach.shapes.empty() && !reach.comments &&
      !reach.everything && counts.staged_shape_properties.empty() && counts.staged.end() - counts.staged.begin() == 1) {
    const DeckWriteCounts::Staged& one = counts.staged.begin()->staged;
    if (one.before && record_id_equal(counts.staged.begin()->id, *reach.stories.begin())) {
      WriteCounts total = *counts.total;
      total += one.now;
      total -= *one.before;
      if (!total.excess(deck.parse_limits)) {
        counts.staged_total = total;
        return Unit{};
      }
    }
  }
  // A reached story whose record went is written by no save. One that no slide the proof read
  // shows (its slide, shape or place in a shape's list taken away for now) is counted from its
  // record as the change leaves it: a later change may list it again as it is, and that change
  // does not reach the story.
  // The staged stories found in this reach as they were staged are reached ones, each staged once:
  // where they are as many as the reached stories, every reached story is staged.
  size_t staged_reached = 0;
  for (const auto& entry : counts.staged) staged_reached += entry.staged.reached_in == &reach ? 1 : 0;
  const crdt::Branch* stories_root = deck.roots.stories;
  if (staged_reached != reach.stories.size()) {
    for (const std::string& id : reach.stories) {
      if (counts.staged.count(id)) continue;
      const crdt::Branch* text = stories_root ? deck_map_type(stories_root, id, crdt::TypeRef::Text) : nullptr;
      if (!text) {
        counts.staged[id] = {};
        continue;
      }
      // A story that does not read cannot be listed again as it is; the change that mends it
      // reaches it and counts it then.
      if (auto story = story_read_snapshot(text, id)) deck_stage_story_count(counts, *story, nullptr, &reach);
    }
  }
  WriteCounts total = *counts.total;
  if (std::optional<std::string> refused = records_reached(deck, reach, total)) {
    counts.drop_staged();
    return err(EditError::invalid_deck_state(*refused));
  }
  // The properties of the shapes the proof counted, in place of what the deck counted of them.
  for (const auto& [id, now] : counts.staged_shape_properties) {
    total += now.sum();
    if (auto kept = counts.shape_properties.find(id); kept != counts.shape_properties.end()) total -= kept->second.sum();
  }
  for (auto& [id, staged] : counts.staged) {
    // A story the change did not reach is as the deck held it.
    if (!reach.everything && staged.reached_in != &reach && !reach.stories.count(id)) {
      staged.before = staged.now;
      continue;
    }
    // Unknown before: counted as new, so the deck's counts never fall short of its save.
    if (!staged.before) staged.before = held_story_count(counts, id).value_or(WriteCounts{});
    total += staged.now;
    total -= *staged.before;
  }
  if (const char* limit = total.excess(deck.parse_limits)) {
    // Named by the story, or the shape's property, that grew most in the count of the limit.
    std::string record = "deck";
    std::string member = limit;
    uint64_t most = 0;
    const auto grew = [&](const WriteCounts& now, const WriteCounts* was, auto&& name) {
      const uint64_t n = now.measure(limit), w = was ? was->measure(limit) : 0;
      if (n > w && n - w > most) {
        most = n - w;
        name();
      }
    };
    for (const auto& [id, staged] : counts.staged) {
      grew(staged.now, staged.before ? &*staged.before : nullptr, [&, &id = id] {
        record = "story " + id;
        member = "text";
      });
    }
    for (const auto& [id, now] : counts.staged_shape_properties) {
      const auto kept = counts.shape_properties.find(id);
      const ShapePropertyCounts* was = kept != counts.shape_properties.end() ? &kept->second : nullptr;
      const std::pair<WriteCounts ShapePropertyCounts::*, const char*> parts[] = {
          {&ShapePropertyCounts::transform, "x"},
          {&ShapePropertyCounts::fill, "fillJson"},
          {&ShapePropertyCounts::outline, "outlineJson"},
          {&ShapePropertyCounts::geometry, "adjustValuesJson"}};
      for (const auto& [part, name] : parts) {
        grew(now.*part, was ? &(was->*part) : nullptr, [&, &id = id, name = name] {
          record = "shape " + id;
          member = name;
        });
      }
    }
    const xml::ParseLimitField* field = nullptr;
    for (const xml::ParseLimitField& f : xml::kParseLimitFields) {
      if (f.limit_name == limit) field = &f;
    }
    const std::string bound = field ? std::to_string(deck.parse_limits.*(field->member)) : std::string("its");
    std::string why = std::string("with the rest of the deck its save would go beyond the ") + limit +
                      " limit the deck was opened with (" + std::to_string(total.measure(limit)) + " of " + bound +
                      " in all), and the file would not open again";
    counts.drop_staged();
    return err(EditError::invalid_deck_state(record + " member " + member + ": " + why));
  }
  counts.staged_total = total;
  return Unit{};
}

void deck_reserve_write_counts(DeckState& deck) {
  DeckWriteCounts& counts = deck.write_counts;
  if (!counts.staged_total) return;
  // Each entry made holds the story's count as the deck holds it now, right whether or not the
  // change is adopted after all.
  for (auto& [id, staged] : counts.staged) {
    if (!staged.kept) [[unlikely]] {
      staged.kept = &counts.stories.try_emplace(id, staged.before.value_or(WriteCounts{})).first->second;
    }
  }
  // A change that reached no note, name or shape (typing) leaves the maps that count them alone.
  if (counts.staged_notes.empty() && counts.staged_names.empty() && counts.staged_shape_properties.empty()) [[likely]] {
    return;
  }
  for (const auto& [id, count] : counts.staged_notes) counts.notes.try_emplace(id, WriteCounts{});
  for (const auto& [id, bytes] : counts.staged_names) counts.names.try_emplace(id, 0);
  for (const auto& [id, count] : counts.staged_shape_properties) counts.shape_properties.try_emplace(id);
}

void deck_adopt_write_counts(DeckState& deck, const ChangeReach* reach) {
  DeckWriteCounts& counts = deck.write_counts;
  if (counts.staged_total) {
    counts.total = *counts.staged_total;
    // Each story's entry was found or made by deck_reserve_write_counts.
    for (auto& [id, staged] : counts.staged) {
      if (staged.kept) *staged.kept = staged.now;
    }
    if (counts.staged_notes.empty() && counts.staged_names.empty() && counts.staged_shape_properties.empty() &&
        !counts.staged_comments) [[likely]] {
      counts.drop_staged();
      return;
    }
    for (const auto& [id, count] : counts.staged_notes) {
      auto kept = counts.notes.find(id);
      if (kept != counts.notes.end()) kept->second = count;
    }
    for (const auto& [id, bytes] : counts.staged_names) {
      auto kept = counts.names.find(id);
      if (kept != counts.names.end()) kept->second = bytes;
    }
    for (const auto& [id, count] : counts.staged_shape_properties) {
      auto kept = counts.shape_properties.find(id);
      if (kept != counts.shape_properties.end()) kept->second = count;
    }
    if (counts.staged_comments) counts.comments = *counts.staged_comments;
  } else if (reach) {
    // Adopted unproven: the stories and shapes it reached are counted again from the deck when
    // next reached.
    for (const std::string& id : reach->stories) {
      if (counts.stories.erase(id)) {
        if (StorySource* source = counts.sources.find(id)) source->kept = nullptr;
      }
    }
    for (const std::string& id : reach->shapes) counts.shape_properties.erase(id);
  }
  counts.drop_staged();
}

}  // namespace qp::deck
