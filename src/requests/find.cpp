#include "requests/find.h"

#include <cstring>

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

// Takes matches in search order up to the limit and the byte budget of their JSON.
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
    if (out_.matches.size() >= limit_) return stop();
    const uint32_t end = start + needle_units_;
    // The match's compact JSON measured against the budget as one write: a run of writes
    // passes the budget exactly when their sum does, and a match that does not fit ends the
    // find.
    const uint64_t bytes = kMatchFrame + text_bytes_ + quoted_length(slide) + quoted_length(shape) +
                           quoted_length(story) + digits_length(start) + digits_length(end);
    if (!budget_.write_all(bytes)) return stop();
    out_.matches.push_back(
        FindMatch{text_, TextRange{std::string(slide), std::string(shape), std::string(story), start, end}});
    return true;
  }
  bool stopped() const { return out_.truncated; }
  FindResult result() && { return std::move(out_); }

 private:
  bool stop() {
    out_.truncated = true;
    return false;
  }

  const std::string& text_;
  uint32_t limit_;
  json::BudgetWriter budget_;
  uint32_t needle_units_;
  uint64_t text_bytes_;  // the searched text written as a JSON string
  FindResult out_;
};

// A slide's stories as find searches them, kept beside the slide's read: the text of every
// paragraph as UTF-8, one after another in one buffer, so that a slide without the word is
// passed over in one search of the buffer; each paragraph with where it lies in the buffer and
// the projection unit it starts at. The ids are views of the read's own: the index is kept
// with that read and only ever searched with it.
struct StorySearchText {
  std::string_view shapeId;
  std::string_view storyId;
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
};

// The slide's search text, read from its stories' text alone; where a story cannot be
// projected, the stories are projected whole to give the refusal they give.
std::shared_ptr<const SlideSearchIndex> slide_search_index_build(const std::vector<model::Slide>& source_slides,
                                                                 const deck::SlideSnapshot& slide,
                                                                 EditReport* failure) {
  auto index = std::make_shared<SlideSearchIndex>();
  std::vector<ProjectedParagraph> projected;
  bool projects = true;
  for (const deck::ShapeSnapshot* shape : slide_shapes_flatten(slide.shapes)) {
    for (const auto& story : shape->textStories) {
      projected.clear();
      if (!story_projected_text(story, index->text, projected)) {
        projects = false;
        break;
      }
      const auto at = static_cast<uint32_t>(index->stories.size());
      index->stories.push_back(StorySearchText{shape->id.view(), story.id});
      for (const ProjectedParagraph& p : projected) {
        index->paragraphs.push_back(ParagraphSearchText{at, p.startUnit, p.begin, p.end});
      }
    }
    if (!projects) break;
  }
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
    index->stories.push_back(StorySearchText{p.shape->id.view(), p.story->id});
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
  auto built = slide_search_index_build(deck::deck_package(deck).slides, slide, failure);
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

deck::DeckResult<Result<FindResult, EditReport>> find_text_in_deck(deck::DeckState& deck, const FindRequest& request,
                                                                   uint64_t match_bytes) {
  using Found = Result<FindResult, EditReport>;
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
    return Found(find_text(snap, deck::deck_package(deck).slides, request, match_bytes));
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
  return Found(std::move(collector).result());
}

std::string find_result_text(std::string_view version_token, const FindResult& result) {
  // Written straight out, in the order a range's members print in (sorted by key), into room
  // made once for the text as it is when nothing needs escaping.
  size_t room = 64 + version_token.size();
  for (const FindMatch& m : result.matches) {
    room += kMatchFrame + 24 + m.text.size() + m.range.slideId.size() + m.range.shapeId.size() +
            m.range.storyId.size();
  }
  std::string out;
  out.reserve(room);
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  // Keys and punctuation go straight into the text; strings and numbers through the writer,
  // which puts them into the same text.
  out += "{\"matches\":[";
  for (size_t k = 0; k < result.matches.size(); ++k) {
    const FindMatch& m = result.matches[k];
    out += k ? ",{\"range\":{\"end\":" : "{\"range\":{\"end\":";
    w.u64(m.range.end);
    out += ",\"shapeId\":";
    json_string_write(w, m.range.shapeId);
    out += ",\"slideId\":";
    json_string_write(w, m.range.slideId);
    out += ",\"start\":";
    w.u64(m.range.start);
    out += ",\"storyId\":";
    json_string_write(w, m.range.storyId);
    out += "},\"text\":";
    json_string_write(w, m.text);
    out += '}';
  }
  w.raw("],\"ok\":true,\"truncated\":");
  w.raw(result.truncated ? "true" : "false");
  w.raw(",\"version\":");
  w.string(version_token);
  w.raw('}');
  return out;
}

}  // namespace qp::requests
