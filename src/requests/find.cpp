#include "requests/find.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/utf.h"
#include "deck/front/deck.h"
#include "json/json.h"
#include "json/string_scan.h"
#include "requests/request_guard.h"
#include "requests/resolve.h"
#include "requests/targets_json.h"
#include "requests/text_range_json.h"

template <>
struct qp::json::Record<qp::requests::FindScope> {
  using R = qp::requests::FindScope;
  static constexpr std::string_view name = "FindScope";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("slideId", &R::slideId),
                                                 defaulted("shapeId", &R::shapeId, Write::OmitWhenAbsent),
                                                 defaulted("storyId", &R::storyId, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::requests::FindRequest> {
  using R = qp::requests::FindRequest;
  static constexpr std::string_view name = "FindRequest";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(field("text", &R::text),
                                                 defaulted("within", &R::within, Write::OmitWhenAbsent),
                                                 defaulted("limit", &R::limit, Write::OmitWhenAbsent));
};

template <>
struct qp::json::Record<qp::requests::FindMatch> {
  using R = qp::requests::FindMatch;
  static constexpr std::string_view name = "FindMatch";
  static constexpr auto fields = std::make_tuple(field("text", &R::text), field("range", &R::range));
};

namespace qp::requests {
namespace {

// The length of a string written as a JSON string, quotes and escapes included, as the JSON
// writer escapes it: eight bytes a step while none needs a look.
uint64_t quoted_length(std::string_view s) {
  uint64_t high = 0;
  if (json::detail::plain_string_bytes(s.data(), s.size(), high)) return 2 + s.size();
  uint64_t n = 2 + s.size();
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (!json::detail::has_string_special(word)) {
        p += 8;
        continue;
      }
    }
    const uint8_t cls = json::detail::kEscapeClass[static_cast<uint8_t>(*p++)];
    n += cls == 1 ? 1 : cls == 2 ? 5 : 0;
  }
  return n;
}

// The length of a decimal number's digits.
uint64_t digits_length(uint32_t n) {
  uint64_t k = 1;
  for (; n >= 10; n /= 10) ++k;
  return k;
}

// What a match's compact JSON holds beside its strings and numbers:
// {"text":…,"range":{"slideId":…,"shapeId":…,"storyId":…,"start":…,"end":…}}.
constexpr uint64_t kMatchFrame =
    std::string_view(R"({"text":,"range":{"slideId":,"shapeId":,"storyId":,"start":,"end":}})").size();

// The members of one match as its JSON writes them.
struct MatchFields {
  std::string_view text;
  std::string_view slide;
  std::string_view shape;
  std::string_view story;
  uint32_t start = 0;
  uint32_t end = 0;
};

// {"matches":[…],"ok":true,"truncated":…,"version":token} of `count` matches, the k-th given by
// `at(k)`: written straight out, in the order a range's members print in (sorted by key), into
// room made once for the text as it is when nothing needs escaping.
template <class At>
std::string result_text_write(std::string_view version_token, size_t count, bool truncated, At&& at) {
  size_t room = 64 + version_token.size();
  for (size_t k = 0; k < count; ++k) {
    const MatchFields m = at(k);
    room += kMatchFrame + 24 + m.text.size() + m.slide.size() + m.shape.size() + m.story.size();
  }
  std::string out;
  out.reserve(room);
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  // The matches of one find share their text, and those of one slide its id: each is written
  // once and copied for the matches after it that hold the same string.
  struct Written {
    std::string_view of;
    std::string text;
    bool known = false;
  };
  Written text, slide;
  const auto write_again = [](Written& memo, std::string_view s, std::string& to) {
    if (!memo.known || memo.of.data() != s.data() || memo.of.size() != s.size()) {
      memo.text.clear();
      json::StringSink memo_sink{&memo.text};
      json::JsonWriter<json::StringSink> memo_writer(memo_sink);
      json_string_write(memo_writer, s);
      memo.of = s;
      memo.known = true;
    }
    to += memo.text;
  };
  // Keys and punctuation go straight into the text; strings and numbers through the writer,
  // which puts them into the same text.
  out += "{\"matches\":[";
  for (size_t k = 0; k < count; ++k) {
    const MatchFields m = at(k);
    out += k ? std::string_view(",{\"range\":{\"end\":") : std::string_view("{\"range\":{\"end\":");
    w.u64(m.end);
    out += std::string_view(",\"shapeId\":");
    json_string_write(w, m.shape);
    out += std::string_view(",\"slideId\":");
    write_again(slide, m.slide, out);
    out += std::string_view(",\"start\":");
    w.u64(m.start);
    out += std::string_view(",\"storyId\":");
    json_string_write(w, m.story);
    out += std::string_view("},\"text\":");
    write_again(text, m.text, out);
    out += '}';
  }
  w.raw("],\"ok\":true,\"truncated\":");
  w.raw(truncated ? "true" : "false");
  w.raw(",\"version\":");
  w.string(version_token);
  w.raw('}');
  return out;
}

// Takes matches in search order up to the limit and the byte budget of their JSON. A match is
// held as views of its ids, which the slides or stories searched hold for as long as the find
// runs: its strings are made only for a result asked for as values.
class MatchCollector {
 public:
  MatchCollector(const FindRequest& request, uint64_t match_bytes)
      : text_(request.text),
        limit_(request.limit ? std::min(*request.limit, kFindMaxLimit) : kFindDefaultLimit),
        budget_(match_bytes),
        needle_units_(static_cast<uint32_t>(utf16_length(utf8_lossy(request.text)))),
        text_bytes_(quoted_length(request.text)) {}

  // False once no further match is taken (the result is then truncated).
  bool take(std::string_view slide, std::string_view shape, std::string_view story, uint32_t start) {
    if (matches_.size() >= limit_) return stop();
    const uint32_t end = start + needle_units_;
    // The match's compact JSON measured against the budget as one write: a run of writes
    // passes the budget exactly when their sum does, and a match that does not fit ends the
    // find. The slide's id is measured once for the matches that follow in the same slide.
    if (slide.data() != slide_.data() || slide.size() != slide_.size()) {
      slide_ = slide;
      slide_bytes_ = quoted_length(slide);
    }
    const uint64_t bytes = kMatchFrame + text_bytes_ + slide_bytes_ + quoted_length(shape) + quoted_length(story) +
                           digits_length(start) + digits_length(end);
    if (!budget_.write_all(bytes)) return stop();
    matches_.push_back(MatchFields{text_, slide, shape, story, start, end});
    return true;
  }
  bool stopped() const { return truncated_; }
  FindResult result() && {
    FindResult out;
    out.truncated = truncated_;
    out.matches.reserve(matches_.size());
    for (const MatchFields& m : matches_) {
      out.matches.push_back(
          FindMatch{text_, TextRange{std::string(m.slide), std::string(m.shape), std::string(m.story), m.start, m.end}});
    }
    return out;
  }
  // The result as find_result_text writes it.
  std::string result_text(std::string_view version_token) const {
    return result_text_write(version_token, matches_.size(), truncated_, [&](size_t k) { return matches_[k]; });
  }

 private:
  bool stop() {
    truncated_ = true;
    return false;
  }

  const std::string& text_;
  uint32_t limit_;
  json::BudgetWriter budget_;
  uint32_t needle_units_;
  uint64_t text_bytes_;  // the searched text written as a JSON string
  std::string_view slide_;  // the slide id last measured, and its length written
  uint64_t slide_bytes_ = 0;
  std::vector<MatchFields> matches_;
  bool truncated_ = false;
};

// A slide's stories as find searches them, kept beside the slide's read: the text of every
// paragraph as UTF-8, one after another in one buffer, so that a slide without the word is
// passed over in one search of the buffer; each paragraph with where it lies in the buffer and
// the projection unit it starts at. The ids are views of the read's own: the index is kept
// with that read and only ever searched with it.
struct StorySearchText {
  std::string_view shapeId;
  std::string_view storyId;
  uint32_t firstParagraph = 0;  // its paragraphs run from here to the next story's first
};
struct ParagraphSearchText {
  uint32_t story = 0;     // index into the stories
  uint32_t startUnit = 0;  // the projection unit the paragraph starts at
  size_t begin = 0;        // its bytes in the buffer
  size_t end = 0;
};
struct SlideSearchIndex final : deck::SlideDerived {
  std::vector<StorySearchText> stories;
  std::vector<ParagraphSearchText> paragraphs;  // in search order
  std::string text;
  // Read from the stories' text alone, each story's paragraphs from its own text: such an index
  // is brought up to date in the stories a change reached, its others taken over.
  bool fromStories = false;

  bool carried_across_stories() const override { return fromStories; }
};

// Projects one story onto the end of the index; false where it cannot be projected.
bool index_add_story(SlideSearchIndex& index, const deck::ShapeSnapshot& shape, const deck::StorySnapshot& story,
                     std::vector<ProjectedParagraph>& projected) {
  projected.clear();
  if (!story_projected_text(story, index.text, projected)) return false;
  const auto at = static_cast<uint32_t>(index.stories.size());
  index.stories.push_back(
      StorySearchText{shape.id.view(), story.id, static_cast<uint32_t>(index.paragraphs.size())});
  for (const ProjectedParagraph& p : projected) {
    index.paragraphs.push_back(ParagraphSearchText{at, p.startUnit, p.begin, p.end});
  }
  return true;
}

// Whether the story at `a` comes before the one at `b` in a walk of the slide's shapes in
// pre-order, each shape's own stories before its children's.
bool place_before(const deck::ReadStoryPlace& a, const deck::ReadStoryPlace& b) {
  const uint32_t common = std::min({a.depth, b.depth, static_cast<uint32_t>(deck::StoryReplacement::kDepth)});
  for (uint32_t level = 0; level < common; ++level) {
    if (a.shapes[level] != b.shapes[level]) return a.shapes[level] < b.shapes[level];
  }
  if (a.depth != b.depth) return a.depth < b.depth;
  return a.story < b.story;
}

// The slide's search text brought up to date from `before`, the index of a read that `slide` was
// brought up from in the stories at `places` only (every other story reads as it did, at its
// place): those stories are projected again, every other one's text and paragraphs taken over
// from `before`. Null where a story projected again cannot be projected (the whole build then
// gives its answer) or the slide does not show the stories `before` holds.
std::shared_ptr<const SlideSearchIndex> slide_search_index_carry(const SlideSearchIndex& before,
                                                                 const deck::SlideSnapshot& slide,
                                                                 std::span<const deck::ReadStoryPlace> places) {
  if (!before.fromStories) return nullptr;
  // The stories put in since, in the order the walk below meets them, told by where the slide
  // holds them: the walk then asks only whether a story is the next of them.
  std::vector<deck::ReadStoryPlace> ordered(places.begin(), places.end());
  std::sort(ordered.begin(), ordered.end(), place_before);
  std::vector<const deck::StorySnapshot*> changed;
  changed.reserve(ordered.size());
  for (const deck::ReadStoryPlace& place : ordered) {
    const deck::StorySnapshot* story = deck::deck_story_at(slide, place.shapes, place.depth, place.story);
    if (story != nullptr && (changed.empty() || changed.back() != story)) changed.push_back(story);
  }
  size_t next_changed = 0;

  auto index = std::make_shared<SlideSearchIndex>();
  index->fromStories = true;
  index->stories.reserve(before.stories.size());
  index->paragraphs.reserve(before.paragraphs.size());
  index->text.reserve(before.text.size() + before.text.size() / 8);
  // Stories of `before` from `taken` on, up to the one at the walk's place, are taken over in
  // one piece when the walk meets a story put in since, and at its end.
  size_t taken = 0;
  const auto take_over = [&](size_t upto) {
    if (taken == upto) return;
    const size_t first = before.stories[taken].firstParagraph;
    const size_t last = upto < before.stories.size() ? before.stories[upto].firstParagraph : before.paragraphs.size();
    const auto paragraph_shift = static_cast<uint32_t>(index->paragraphs.size() - first);
    for (size_t k = taken; k < upto; ++k) index->stories[k].firstParagraph = before.stories[k].firstParagraph + paragraph_shift;
    if (first < last) {
      const size_t from = before.paragraphs[first].begin;
      const size_t to = before.paragraphs[last - 1].end;
      const size_t at = index->text.size();
      index->text.append(before.text, from, to - from);
      for (size_t p = first; p < last; ++p) {
        ParagraphSearchText one = before.paragraphs[p];
        one.begin = one.begin - from + at;
        one.end = one.end - from + at;
        index->paragraphs.push_back(one);
      }
    }
    taken = upto;
  };
  std::vector<ProjectedParagraph> projected;
  bool fits = true;
  deck::snapshot_shapes_for_each(slide.shapes, [&](const deck::ShapeSnapshot& shape) {
    if (!fits) return;
    for (const deck::StorySnapshot& story : shape.textStories) {
      const size_t k = index->stories.size();
      if (k == before.stories.size()) {
        fits = false;
        return;
      }
      if (next_changed == changed.size() || changed[next_changed] != &story) {
        // Taken over later, with the stories after it up to the next one put in since.
        index->stories.push_back(StorySearchText{shape.id.view(), story.id, 0});
        continue;
      }
      take_over(k);
      if (!index_add_story(*index, shape, story, projected)) {
        fits = false;
        return;
      }
      taken = k + 1;
      ++next_changed;
    }
  });
  // Every story put in since must have been met, in order, to be projected again.
  if (!fits || index->stories.size() != before.stories.size() || next_changed != changed.size()) return nullptr;
  take_over(index->stories.size());
  return index;
}

// The slide's search text, read from its stories' text alone; where a story cannot be
// projected, the stories are projected whole to give the refusal they give.
std::shared_ptr<const SlideSearchIndex> slide_search_index_build(const std::vector<model::Slide>& source_slides,
                                                                 const deck::SlideSnapshot& slide,
                                                                 EditReport* failure) {
  auto index = std::make_shared<SlideSearchIndex>();
  index->fromStories = true;
  // Room for a story of a paragraph for each top-level shape, as most slides hold.
  index->stories.reserve(slide.shapes.size());
  index->paragraphs.reserve(slide.shapes.size());
  std::vector<ProjectedParagraph> projected;
  bool projects = true;
  deck::snapshot_shapes_for_each(slide.shapes, [&](const deck::ShapeSnapshot& shape) {
    for (const auto& story : shape.textStories) {
      if (!projects) return;
      projects = index_add_story(*index, shape, story, projected);
    }
  });
  if (projects) return index;
  std::vector<const deck::ShapeSnapshot*> top;
  for (const auto& s : slide.shapes) top.push_back(&s);
  auto projections = target_collect_scope_stories(source_slides, slide, top);
  if (!projections) {
    *failure = std::move(projections).error();
    return nullptr;
  }
  // Both read the same text, so the projections do not come here; if they did, they are the
  // search text.
  index = std::make_shared<SlideSearchIndex>();
  for (const StoryProjection& p : *projections) {
    const auto at = static_cast<uint32_t>(index->stories.size());
    index->stories.push_back(
        StorySearchText{p.shape->id.view(), p.story->id, static_cast<uint32_t>(index->paragraphs.size())});
    for (const ParagraphSpan& span : p.paragraphs) {
      const size_t begin = index->text.size();
      utf16_to_utf8(std::u16string_view(p.text).substr(span.start, span.end - span.start), index->text);
      index->paragraphs.push_back(ParagraphSearchText{at, span.start, begin, index->text.size()});
    }
  }
  return index;
}

// Every occurrence of `needle` within one paragraph of the slide, in search order (overlapping
// ones included; none across paragraphs), given to `take` with its story and UTF-16 start
// until `take` returns false; false then.
template <class Take>
bool slide_index_search(const SlideSearchIndex& index, std::string_view needle, Take&& take) {
  const std::string_view text = index.text;
  const std::vector<ParagraphSearchText>& paragraphs = index.paragraphs;
  // The paragraphs lie one after another in the buffer, so the one an occurrence starts in is
  // found walking on from the one before; the units up to an occurrence are counted on from the
  // previous one in the same paragraph.
  size_t at = 0;
  size_t counted_bytes = 0;
  uint32_t counted_units = paragraphs.empty() ? 0 : paragraphs[0].startUnit;
  size_t from = 0;
  for (;;) {
    const size_t found = text.find(needle, from);
    if (found == std::string_view::npos) return true;
    if (paragraphs[at].end <= found) {
      while (paragraphs[at].end <= found) ++at;
      counted_bytes = paragraphs[at].begin;
      counted_units = paragraphs[at].startUnit;
    }
    const ParagraphSearchText& paragraph = paragraphs[at];
    if (found + needle.size() > paragraph.end) {
      // Across the paragraph's end: no later start in this paragraph fits either.
      from = paragraph.end;
      continue;
    }
    counted_units += static_cast<uint32_t>(utf16_length(text.substr(counted_bytes, found - counted_bytes)));
    counted_bytes = found;
    if (!take(index.stories[paragraph.story], counted_units)) return false;
    // The next occurrence may overlap this one, from the character after its first.
    const auto lead = static_cast<unsigned char>(text[found]);
    const size_t step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    from = std::min(found + step, paragraph.end);
  }
}

// The slide's index: the one kept beside its read, or built (and kept when the read is kept).
std::shared_ptr<const SlideSearchIndex> slide_search_index(deck::DeckState& deck, const deck::SlideSnapshot& slide,
                                                           EditReport* failure) {
  if (auto kept = deck::deck_kept_slide_derived<SlideSearchIndex>(deck, slide)) {
    return kept;
  }
  std::shared_ptr<const SlideSearchIndex> built;
  if (auto carried = deck::deck_carried_slide_derived(deck, slide, typeid(SlideSearchIndex))) {
    built = slide_search_index_carry(static_cast<const SlideSearchIndex&>(*carried->built), slide, carried->places);
  }
  if (!built) built = slide_search_index_build(deck::deck_package(deck).slides, slide, failure);
  if (built) deck::deck_keep_slide_derived(deck, slide, built);
  return built;
}

// The stories a scope names, in search order.
Resolved<std::vector<StoryProjection>> scope_stories(const deck::DeckSnapshot& snap,
                                                     const std::vector<model::Slide>& source_slides,
                                                     const std::optional<FindScope>& within) {
  if (!within) {
    std::vector<StoryProjection> all;
    for (const auto& slide : snap.slides) {
      std::vector<const deck::ShapeSnapshot*> top;
      for (const auto& s : slide.shapes) top.push_back(&s);
      auto stories = target_collect_scope_stories(source_slides, slide, top);
      if (!stories) return err(std::move(stories).error());
      for (auto& p : *stories) all.push_back(std::move(p));
    }
    return all;
  }
  const FindScope& scope = *within;
  if (!scope.shapeId) {
    const EditTarget target{SlideTarget{scope.slideId}};
    if (scope.storyId) return err(EditReport::make(EditCode::InvalidStep, "a story scope needs its shape", &target));
    auto slide = edit_find_slide_by_id(snap.slides, scope.slideId, &target);
    if (!slide) return err(std::move(slide).error());
    std::vector<const deck::ShapeSnapshot*> top;
    for (const auto& s : (*slide)->shapes) top.push_back(&s);
    return target_collect_scope_stories(source_slides, **slide, top);
  }
  if (!scope.storyId) {
    const ShapeTarget shape{scope.slideId, *scope.shapeId};
    const EditTarget target{shape};
    auto resolved = target_resolve_shape(snap, shape, &target);
    if (!resolved) return err(std::move(resolved).error());
    return target_collect_scope_stories(source_slides, *resolved->slide, {resolved->shape});
  }
  const StoryTarget story{scope.slideId, *scope.shapeId, *scope.storyId};
  const EditTarget target{story};
  auto projection = target_resolve_story(snap, source_slides, story, &target);
  if (!projection) return err(std::move(projection).error());
  std::vector<StoryProjection> one;
  one.push_back(std::move(*projection));
  return one;
}

}  // namespace

Result<FindRequest, FindReadError> find_request_read(std::string_view text) {
  if (text.size() > kRequestJsonBytes) return err(FindReadError{request_too_large_report()});
  auto request = json::from_stored_json<FindRequest>(text);
  if (!request) return err(FindReadError{std::move(request).error()});
  json::BudgetWriter budget(kRequestJsonBytes);
  if (!json::serialize_budget(*request, budget)) return err(FindReadError{request_too_large_report()});
  return std::move(*request);
}

std::string find_request_compact(const FindRequest& request) { return json::serialize_view(request); }

Result<FindResult, EditReport> find_text(const deck::DeckSnapshot& snap,
                                         const std::vector<model::Slide>& source_slides,
                                         const FindRequest& request, uint64_t match_bytes) {
  if (request.text.empty()) return err(EditReport::make(EditCode::InvalidStep, "search text must not be empty"));
  auto stories = scope_stories(snap, source_slides, request.within);
  if (!stories) return err(std::move(stories).error());

  MatchCollector collector(request, match_bytes);
  for (const auto& story : *stories) {
    projection_search(story, request.text, [&](uint32_t start) {
      return collector.take(story.slide->id, story.shape->id, story.story->id, start);
    });
    if (collector.stopped()) break;
  }
  return std::move(collector).result();
}

namespace {

// The find over the deck itself, its answer made by `finish` from the collector (while the slides
// and indexes its matches view are held) or, for a scope resolved over a whole snapshot, by
// `finish_found` from that find's result.
template <class T, class Finish, class FinishFound>
deck::DeckResult<Result<T, EditReport>> find_in_deck(deck::DeckState& deck, const FindRequest& request,
                                                     uint64_t match_bytes, Finish&& finish, FinishFound&& finish_found) {
  using Found = Result<T, EditReport>;
  auto shared = deck::deck_shared_snapshot(deck);
  if (!shared) return err(std::move(shared.error()));
  const std::vector<std::shared_ptr<const deck::SlideSnapshot>>& listed = *shared->slides;

  // The slides searched: every listed one, or the one a slide scope names.
  std::vector<const deck::SlideSnapshot*> slides;
  if (!request.within) {
    slides.reserve(listed.size());
    for (const auto& slide : listed) slides.push_back(slide.get());
  } else if (!request.within->shapeId && !request.within->storyId) {
    for (const auto& slide : listed) {
      if (slide->id != request.within->slideId) continue;
      slides.push_back(slide.get());
      break;
    }
  }
  if (request.within && slides.empty()) {
    deck::DeckSnapshot snap;
    snap.slides.reserve(listed.size());
    for (const auto& slide : listed) snap.slides.push_back(*slide);
    snap.widthEmu = shared->widthEmu;
    snap.heightEmu = shared->heightEmu;
    auto found = find_text(snap, deck::deck_package(deck).slides, request, match_bytes);
    if (!found) return Found(err(std::move(found).error()));
    return Found(finish_found(std::move(*found)));
  }
  if (request.text.empty()) {
    return Found(err(EditReport::make(EditCode::InvalidStep, "search text must not be empty")));
  }

  // Every index first, so a story that cannot be searched refuses the find wherever matches end.
  std::vector<std::shared_ptr<const SlideSearchIndex>> indexes;
  indexes.reserve(slides.size());
  for (const deck::SlideSnapshot* slide : slides) {
    EditReport failure;
    auto index = slide_search_index(deck, *slide, &failure);
    if (!index) return Found(err(std::move(failure)));
    indexes.push_back(std::move(index));
  }
  MatchCollector collector(request, match_bytes);
  for (size_t i = 0; i < slides.size(); ++i) {
    const std::string& slide_id = slides[i]->id;
    const bool more = slide_index_search(*indexes[i], request.text, [&](const StorySearchText& story, uint32_t at) {
      return collector.take(slide_id, story.shapeId, story.storyId, at);
    });
    if (!more || collector.stopped()) break;
  }
  return Found(finish(std::move(collector)));
}

}  // namespace

deck::DeckResult<Result<FindResult, EditReport>> find_text_in_deck(deck::DeckState& deck, const FindRequest& request,
                                                                   uint64_t match_bytes) {
  return find_in_deck<FindResult>(
      deck, request, match_bytes, [](MatchCollector&& collector) { return std::move(collector).result(); },
      [](FindResult&& found) { return std::move(found); });
}

deck::DeckResult<Result<std::string, EditReport>> find_text_in_deck_json(deck::DeckState& deck,
                                                                         const FindRequest& request,
                                                                         std::string_view version_token,
                                                                         uint64_t match_bytes) {
  return find_in_deck<std::string>(
      deck, request, match_bytes,
      [&](MatchCollector&& collector) { return collector.result_text(version_token); },
      [&](FindResult&& found) { return find_result_text(version_token, found); });
}

std::string find_result_text(std::string_view version_token, const FindResult& result) {
  return result_text_write(version_token, result.matches.size(), result.truncated, [&](size_t k) {
    const FindMatch& m = result.matches[k];
    return MatchFields{m.text, m.range.slideId, m.range.shapeId, m.range.storyId, m.range.start, m.range.end};
  });
}

}  // namespace qp::requests
