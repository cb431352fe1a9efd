#include "python/core/values.h"

#include <algorithm>
#include <array>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>

#include "base/number_text.h"
#include "base/quote.h"

namespace qp::python {

namespace {

// Joins the non-empty texts with "\n".
void append_line(std::string& out, const std::string& text) {
  if (text.empty()) return;
  if (!out.empty()) out += '\n';
  out += text;
}

std::string optional_u32(const std::optional<uint32_t>& v) { return v ? std::to_string(*v) : "None"; }

}  // namespace

const char* shape_kind_text(deck::ShapeKind kind) {
  switch (kind) {
    case deck::ShapeKind::Shape: return "shape";
    case deck::ShapeKind::Picture: return "picture";
    case deck::ShapeKind::GraphicFrame: return "graphicFrame";
    case deck::ShapeKind::Group: return "group";
  }
  return "shape";
}

namespace {

std::string paragraph_text(const deck::ParagraphSnapshot& p) {
  std::string out;
  for (const deck::RunSnapshot& r : p.runs) out += r.text;
  return out;
}

void append_story_text(std::string& out, const deck::StorySnapshot& story) {
  for (size_t i = 0; i < story.paragraphs.size(); ++i) {
    if (i > 0) out += '\n';
    for (const deck::RunSnapshot& r : story.paragraphs[i].runs) out += r.text;
  }
}

// Appends the shape's non-empty texts, each on a line of its own; snapshots bound group nesting,
// so the recursion stays shallow.
void append_shape_lines(std::string& out, const deck::ShapeSnapshot& s) {
  std::string story;
  for (const deck::StorySnapshot& st : s.textStories) {
    story.clear();
    append_story_text(story, st);
    append_line(out, story);
  }
  for (const deck::ShapeSnapshot& child : s.children) append_shape_lines(out, child);
}

template <class V, class T>
std::vector<V> values_of(const deck::SharedList<T>& list) {
  std::vector<V> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) out.push_back(V{list.share(i)});
  return out;
}

}  // namespace

std::vector<ParagraphValue> StoryValue::paragraphs() const {
  std::vector<ParagraphValue> out;
  out.reserve(story->paragraphs.size());
  for (const deck::ParagraphSnapshot& p : story->paragraphs) {
    ParagraphValue pv;
    pv.id = p.id;
    pv.alignment = p.alignment.optional();
    pv.level = p.level;
    pv.runs.reserve(p.runs.size());
    for (const deck::RunSnapshot& r : p.runs) {
      pv.runs.push_back(RunValue{r.text, r.style.bold, r.style.italic, r.style.fontSizePt, r.style.color,
                                 r.style.fontFamily, r.style.underline});
    }
    pv.text = paragraph_text(p);
    out.push_back(std::move(pv));
  }
  return out;
}

std::string StoryValue::text() const {
  std::string out;
  append_story_text(out, *story);
  return out;
}

const char* ShapeValue::kind() const { return shape_kind_text(shape->kind); }

AdjustList ShapeValue::adjustments() const { return AdjustList(shape->adjustValues.begin(), shape->adjustValues.end()); }

std::optional<std::string> ShapeValue::placeholder() const {
  if (!shape->placeholder) return std::nullopt;
  // A placeholder written without a type is an object placeholder.
  return shape->placeholder->placeholderType.value_or("obj");
}

std::vector<StoryValue> ShapeValue::stories() const { return values_of<StoryValue>(shape->textStories); }

std::vector<ShapeValue> ShapeValue::children() const { return values_of<ShapeValue>(shape->children); }

std::string ShapeValue::text() const {
  std::string out;
  append_shape_lines(out, *shape);
  return out;
}

std::vector<ShapeValue> SlideValue::shapes() const { return values_of<ShapeValue>(slide->shapes); }

std::string SlideValue::text() const {
  std::string out;
  for (const deck::ShapeSnapshot& s : slide->shapes) append_shape_lines(out, s);
  return out;
}

SlideValue slide_value_from_snapshot(std::shared_ptr<const deck::SlideSnapshot> slide, uint64_t index) {
  return SlideValue{index, std::move(slide)};
}

namespace {

// Made as a mutable object, so that a value only the kept values hold may be brought up to date
// in place (update_changed_slides).
std::shared_ptr<const SlideValue> slide_value_at(const deck::SharedDeckSnapshot& snapshot, size_t i) {
  return std::make_shared<SlideValue>(slide_value_from_snapshot((*snapshot.slides)[i], i));
}

// The kept values brought up to date from the positions the cache logged as changed: chunks
// without a changed position are shared, and only the changed slides are converted. False
// when a changed position holds no kept slide (the whole comparison decides then).
bool update_changed_slides(const deck::SharedDeckSnapshot& snapshot, std::span<const size_t> changed,
                           KeptSlideValues& kept) {
  const std::vector<uint64_t>& serials = *snapshot.serials;
  const SlideValueList& was = *kept.values;
  if (was.size != serials.size() || kept.serials.size() != serials.size()) {
    return false;
  }
  // A change reaches a slide or a few: their positions are sorted in place, without allocating.
  constexpr size_t kFew = 8;
  std::array<size_t, kFew> few{};
  std::vector<size_t> many;
  size_t count = 0;
  if (changed.size() > kFew) many.reserve(changed.size());
  for (size_t i : changed) {
    if (i >= serials.size() || serials[i] == 0) return false;
    if (kept.serials[i] == serials[i]) continue;
    if (changed.size() > kFew) {
      many.push_back(i);
      ++count;
      continue;
    }
    // A few positions are kept sorted and distinct as they come (a local keystroke and a peer's
    // log the same slide twice): no sort.
    size_t at = count;
    while (at > 0 && few[at - 1] > i) --at;
    if (at > 0 && few[at - 1] == i) continue;
    for (size_t j = count; j > at; --j) few[j] = few[j - 1];
    few[at] = i;
    ++count;
  }
  if (count == 0) return true;
  std::span<const size_t> positions(few.data(), count);
  if (changed.size() > kFew) {
    std::sort(many.begin(), many.end());
    positions = std::span<const size_t>(many.data(), static_cast<size_t>(std::unique(many.begin(), many.end()) - many.begin()));
  }
  // A list or chunk that no deck value holds any more (the caller let the last one go, as one
  // keystroke after another does) is brought up to date in place: only the kept values hold it,
  // so nobody sees it change (each was made as a mutable object, so writing through the cast is
  // sound). One still held is copied, so that the values handed out stay as they were.
  if (kept.values.use_count() != 1) kept.values = std::make_shared<SlideValueList>(was);
  SlideValueList& list = const_cast<SlideValueList&>(*kept.values);
  for (size_t k = 0; k < positions.size();) {
    const size_t chunk_index = positions[k] / SlideValueList::kChunk;
    std::shared_ptr<const SlideValueList::Chunk>& slot = list.chunks[chunk_index];
    if (slot.use_count() != 1) slot = std::make_shared<SlideValueList::Chunk>(*slot);
    SlideValueList::Chunk& chunk = const_cast<SlideValueList::Chunk&>(*slot);
    for (; k < positions.size() && positions[k] / SlideValueList::kChunk == chunk_index; ++k) {
      const size_t i = positions[k];
      auto& entry = chunk[i % SlideValueList::kChunk];
      if (entry && entry.use_count() == 1) {
        SlideValue& value = const_cast<SlideValue&>(*entry);
        value.index = i;
        value.slide = (*snapshot.slides)[i];
      } else {
        entry = slide_value_at(snapshot, i);
      }
      kept.serials[i] = serials[i];
    }
  }
  return true;
}

// The kept values brought up to date where every changed position is one slide's (a keystroke,
// maybe a local one and a peer's since the last value) and nothing but the kept values holds its
// entry, the chunk and the list, which are then written in place: what update_changed_slides
// does there, without its general steps. False where that does not hold (nothing changed then).
bool update_one_slide_in_place(const deck::SharedDeckSnapshot& snapshot, std::span<const size_t> changed,
                               KeptSlideValues& kept) {
  const std::vector<uint64_t>& serials = *snapshot.serials;
  if (changed.empty() || kept.values.use_count() != 1) return false;
  const size_t i = changed.front();
  for (const size_t other : changed) {
    if (other != i) return false;
  }
  const SlideValueList& was = *kept.values;
  if (was.size != serials.size() || kept.serials.size() != serials.size() || i >= serials.size() || serials[i] == 0 ||
      kept.serials[i] == serials[i]) {
    return false;
  }
  const std::shared_ptr<const SlideValueList::Chunk>& slot = was.chunks[i / SlideValueList::kChunk];
  if (slot.use_count() != 1) return false;
  const std::shared_ptr<const SlideValue>& entry = (*slot)[i % SlideValueList::kChunk];
  if (!entry || entry.use_count() != 1) return false;
  // Only the kept values hold them (each was made as a mutable object, so writing through the
  // cast is sound).
  SlideValue& value = const_cast<SlideValue&>(*entry);
  value.index = i;
  value.slide = (*snapshot.slides)[i];
  kept.serials[i] = serials[i];
  return true;
}

}  // namespace

DeckValue deck_value_from_shared(const deck::SharedDeckSnapshot& snapshot, KeptSlideValues& kept) {
  DeckValue out;
  out.width_emu = snapshot.widthEmu;
  out.height_emu = snapshot.heightEmu;
  const std::vector<uint64_t>& serials = *snapshot.serials;
  // From the cache the kept values follow: only what it logged as changed is looked at.
  if (snapshot.cache && kept.values && kept.cache == snapshot.cache->instance()) {
    if (kept.generation == snapshot.generation) {
      out.slides = kept.values;
      return out;
    }
    if (auto changed = snapshot.cache->changed_since(kept.generation)) {
      if (update_one_slide_in_place(snapshot, *changed, kept) || update_changed_slides(snapshot, *changed, kept)) {
        kept.generation = snapshot.generation;
        out.slides = kept.values;
        return out;
      }
    }
  }
  const bool all_kept = std::find(serials.begin(), serials.end(), 0) == serials.end();
  if (!kept.values || kept.serials != serials || !all_kept) {
    const SlideValueList* was = kept.values.get();
    auto same = [&](size_t i) {
      return serials[i] != 0 && was && i < kept.serials.size() && kept.serials[i] == serials[i];
    };
    auto list = std::make_shared<SlideValueList>();
    list->size = serials.size();
    for (size_t first = 0; first < list->size; first += SlideValueList::kChunk) {
      const size_t end = std::min(list->size, first + SlideValueList::kChunk);
      const size_t chunk_index = first / SlideValueList::kChunk;
      bool whole = was && chunk_index < was->chunks.size() && was->chunks[chunk_index]->size() == end - first;
      for (size_t i = first; whole && i < end; ++i) whole = same(i);
      if (whole) {
        list->chunks.push_back(was->chunks[chunk_index]);
        continue;
      }
      auto chunk = std::make_shared<SlideValueList::Chunk>();
      chunk->reserve(end - first);
      for (size_t i = first; i < end; ++i) {
        if (same(i)) {
          chunk->push_back((*was->chunks[chunk_index])[i - first]);
        } else {
          chunk->push_back(slide_value_at(snapshot, i));
        }
      }
      list->chunks.push_back(std::move(chunk));
    }
    kept.values = std::move(list);
    kept.serials = serials;
  }
  // Values made from slides the cache does not keep follow no generation.
  kept.cache = snapshot.cache && all_kept ? snapshot.cache->instance() : 0;
  kept.generation = snapshot.generation;
  out.slides = kept.values;
  return out;
}

bool kept_slide_value_holds_alone(const KeptSlideValues& kept, size_t position, const deck::SlideSnapshot* read) {
  if (!kept.values || kept.values.use_count() != 1 || position >= kept.values->size) return false;
  const size_t chunk_index = position / SlideValueList::kChunk;
  if (chunk_index >= kept.values->chunks.size()) return false;
  const std::shared_ptr<const SlideValueList::Chunk>& chunk = kept.values->chunks[chunk_index];
  if (!chunk || chunk.use_count() != 1 || position % SlideValueList::kChunk >= chunk->size()) return false;
  const std::shared_ptr<const SlideValue>& entry = (*chunk)[position % SlideValueList::kChunk];
  return entry && entry.use_count() == 1 && entry->slide.get() == read;
}

deck::DeckQuietHolder kept_values_quiet_holder(const KeptSlideValues& kept) {
  return [&kept](size_t position, const deck::SlideSnapshot* read) {
    return kept_slide_value_holds_alone(kept, position, read);
  };
}

CommentValue comment_value_from_snapshot(const deck::CommentSnapshot& c) {
  return CommentValue{c.id, c.slideId, c.author, c.initials, c.text, c.created, c.xEmu, c.yEmu, c.parentId,
                      c.resolved};
}

std::string repr_quoted(std::string_view text) { return quote_identifier(text); }

std::string repr_optional(const std::optional<std::string>& text) { return text ? repr_quoted(*text) : "None"; }

std::string repr_plain_number(double v) { return f64_plain_text(v); }

std::string repr_map_number(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  double mag = std::fabs(v);
  if (mag != 0 && (mag < 1e-4 || mag >= 1e16)) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1.5e-07" -> "1.5e-7", "1e+16" -> "1e16"
    size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    int exponent = std::stoi(s.substr(e + 1));
    return mantissa + "e" + std::to_string(exponent);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string repr_adjust_map(const AdjustList& values) {
  std::string out = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += repr_quoted(values[i].first);
    out += ": ";
    out += repr_map_number(values[i].second);
  }
  out += '}';
  return out;
}

std::string repr(const DeckValue& v) {
  return "Deck(width_emu=" + std::to_string(v.width_emu) + ", height_emu=" + std::to_string(v.height_emu) +
         ", slides=" + std::to_string(v.slide_count()) + ")";
}
std::string repr(const SlideValue& v) {
  return "Slide(index=" + std::to_string(v.index) + ", id=" + repr_quoted(v.id()) +
         ", shapes=" + std::to_string(v.shape_count()) + ")";
}
std::string repr(const ShapeValue& v) {
  return "Shape(id=" + repr_quoted(v.id()) + ", kind=" + repr_quoted(v.kind()) + ", name=" + repr_quoted(v.name()) +
         ")";
}
std::string repr(const StoryValue& v) {
  return "Story(id=" + repr_quoted(v.id()) + ", length=" + std::to_string(v.length()) + ")";
}
std::string repr(const ParagraphValue& v) {
  return "Paragraph(level=" + std::to_string(v.level) + ", text=" + repr_quoted(v.text) + ")";
}
std::string repr(const RunValue& v) { return "TextRun(" + repr_quoted(v.text) + ")"; }
std::string repr(const RectValue& v) {
  return "Rect(x=" + std::to_string(v.x) + ", y=" + std::to_string(v.y) + ", width=" + std::to_string(v.width) +
         ", height=" + std::to_string(v.height) + ")";
}
std::string repr(const StrokeValue& v) {
  return "Stroke(color=" + repr_optional(v.color) +
         ", width_pt=" + (v.width_pt ? repr_plain_number(*v.width_pt) : std::string("None")) + ")";
}
std::string repr(const MediaValue& v) {
  return "Media(path=" + repr_quoted(v.path) + ", content_type=" + repr_quoted(v.content_type) +
         ", bytes=" + std::to_string(v.bytes.size()) + ")";
}
std::string repr(const CommentValue& v) {
  return "Comment(id=" + repr_quoted(v.id) + ", author=" + repr_quoted(v.author) +
         ", resolved=" + (v.resolved ? "true" : "false") + ")";
}
std::string repr(const DisplayListValue& v) {
  return "DisplayList(width=" + repr_plain_number(v.width) + ", height=" + repr_plain_number(v.height) +
         ", primitives=" + std::to_string(v.primitives) + ")";
}
std::string repr(const PngValue& v) {
  return "Png(width=" + std::to_string(v.width) + ", height=" + std::to_string(v.height) +
         ", bytes=" + std::to_string(v.bytes.size()) + ")";
}
std::string repr(const SlideEditValue& v) {
  return "SlideEdit(slide_id=" + repr_quoted(v.slide_id) + ", from_index=" + optional_u32(v.from_index) +
         ", to_index=" + optional_u32(v.to_index) + ")";
}
std::string repr(const ShapeEditValue& v) {
  return "ShapeEdit(shape_id=" + repr_quoted(v.shape_id) + ", index=" + std::to_string(v.index) + ")";
}
std::string repr(const TransformEditValue& v) {
  return "TransformEdit(shape_id=" + repr_quoted(v.shape_id) + ", after=" + repr(v.after) + ")";
}
std::string repr(const FillEditValue& v) {
  return "FillEdit(shape_id=" + repr_quoted(v.shape_id) + ", before=" + repr_optional(v.before) +
         ", after=" + repr_optional(v.after) + ")";
}
std::string repr(const StrokeEditValue& v) {
  auto side = [](const std::optional<StrokeValue>& s) { return s ? repr(*s) : std::string("None"); };
  return "StrokeEdit(shape_id=" + repr_quoted(v.shape_id) + ", before=" + side(v.before) +
         ", after=" + side(v.after) + ")";
}
std::string repr(const AdjustEditValue& v) {
  return "AdjustEdit(shape_id=" + repr_quoted(v.shape_id) + ", after=" + repr_adjust_map(v.after) + ")";
}
std::string repr(const TextEditValue& v) {
  return "TextEdit(story_id=" + repr_quoted(v.story_id) + ", start=" + std::to_string(v.start) +
         ", end=" + std::to_string(v.end) + ")";
}
std::string repr(const CommentEditValue& v) { return "CommentEdit(comment_id=" + repr_quoted(v.comment_id) + ")"; }

}  // namespace qp::python
