#include "requests/find.h"

#include "base/utf.h"
#include "json/json.h"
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
  const uint32_t limit = request.limit ? std::min(*request.limit, kFindMaxLimit) : kFindDefaultLimit;
  if (request.text.empty()) return err(EditReport::make(EditCode::InvalidStep, "search text must not be empty"));
  auto stories = scope_stories(snap, source_slides, request.within);
  if (!stories) return err(std::move(stories).error());

  FindResult out;
  json::BudgetWriter budget(match_bytes);
  const auto needle_units = static_cast<uint32_t>(utf16_length(utf8_lossy(request.text)));
  for (const auto& story : *stories) {
    bool stop = false;
    projection_search(story, request.text, [&](uint32_t start) {
      if (out.matches.size() >= limit) {
        stop = out.truncated = true;
        return false;
      }
      FindMatch match{request.text,
                      TextRange{story.slide->id, story.shape->id, story.story->id, start, start + needle_units}};
      if (!json::serialize_budget(match, budget)) {
        stop = out.truncated = true;
        return false;
      }
      out.matches.push_back(std::move(match));
      return true;
    });
    if (stop) break;
  }
  return out;
}

std::string find_result_text(std::string_view version_token, const FindResult& result) {
  std::string out = "{\"matches\":[";
  for (size_t k = 0; k < result.matches.size(); ++k) {
    const FindMatch& m = result.matches[k];
    if (k) out += ',';
    out += "{\"range\":";
    out += json::value_text(text_range_value(m.range, false), true);
    out += ",\"text\":";
    out += json::serialize_view(m.text);
    out += '}';
  }
  out += "],\"ok\":true,\"truncated\":";
  out += result.truncated ? "true" : "false";
  out += ",\"version\":";
  out += json::serialize_view(std::string(version_token));
  out += '}';
  return out;
}

}  // namespace qp::requests
