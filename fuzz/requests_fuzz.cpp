// Fuzzes the request readers and resolves whatever they read against a small deck. The first
// byte picks the reader (text target, shape target, story target, find request, read request;
// from 0xE0 to 0xEF, a proposal request; from 0xF0 on, an edit request); the rest is the JSON
// text. Reading may only fail with a message; resolving, finding and reading content may only
// end in a result or a report, whose message and target stay within their bounds; read content
// fits its budget as printed. An edit request that reads is measured (the count equals the
// printed form's length), each of its text steps is prepared against the small deck, and the
// whole request is validated on an opened deck, which must stay exactly as it was. A proposal
// request that reads writes edits that read back alike, and is filed, listed, previewed and
// rejected on the opened deck, which must not change either.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_target.h"
#include "base/utf.h"
#include "export/read_content.h"
#include "json/json.h"
#include "crdt/update_encoder.h"
#include "deck/front/open.h"
#include "deck/store/deck_state.h"
#include "requests/batch.h"
#include "requests/find.h"
#include "requests/proposal.h"
#include "requests/request_json.h"
#include "requests/resolve.h"
#include "requests/targets_json.h"
#include "../tests/cpp/requests/snapshot_builders.h"

namespace fuzz_requests_fuzz {

namespace {

using namespace qp::requests;
namespace deck = qp::deck;

using qp::requests::fixtures::shape;
using qp::requests::fixtures::story;

const deck::DeckSnapshot& small_deck() {
  static const deck::DeckSnapshot snap = [] {
    deck::DeckSnapshot d;
    deck::SlideSnapshot s1;
    s1.id = "s";
    s1.shapes.push_back(shape("p", {story("t", {"aaa", "a\nb", "\xF0\x9D\x84\x9E"})}));
    s1.shapes.push_back(shape("g", {}, {shape("c", {story("u", {"ab", ""})})}));
    deck::ShapeSnapshot chain = shape("d33", {story("v", {"x"})});
    for (int k = 32; k >= 1; --k) chain = shape("d" + std::to_string(k), {}, {std::move(chain)});
    s1.shapes.push_back(std::move(chain));
    d.slides.push_back(std::move(s1));
    deck::SlideSnapshot s2;
    s2.id = "s2";
    deck::StorySnapshot broken = story("w", {"y"});
    broken.length = 7;
    s2.shapes.push_back(shape("q", {broken}));
    d.slides.push_back(std::move(s2));
    return d;
  }();
  return snap;
}

void check_report(const EditReport& r) {
  if (r.message.empty() || r.message.size() > 512 * 4 + 3) std::abort();
  if (static_cast<uint8_t>(r.code) > 7) std::abort();
}

// A request that does not read fails with a message or a bounded report.
void check_request_error(const std::variant<qp::json::JsonError, EditReport>& e) {
  if (const auto* json_error = std::get_if<qp::json::JsonError>(&e)) {
    if (json_error->message().empty()) std::abort();
  } else {
    check_report(std::get<EditReport>(e));
  }
}

template <class T>
void check_read(const qp::Result<T, qp::json::JsonError>& r) {
  if (!r.ok() && r.error().message().empty()) std::abort();
}

// An opened deck of one slide whose text shape holds "ab" and "cd" (story
// "story:slide:0:256:shape:0:0"), for validation.
qp::deck::DeckState& opened_deck() {
  static std::unique_ptr<deck::DeckState> d = [] {
    qp::model::PptxPackage p;
    p.presentation.partPath = "/ppt/presentation.xml";
    p.presentation.slides.push_back(qp::model::SlideReference{256, "rId2", "/ppt/slides/slide1.xml"});
    qp::model::Shape shape;
    shape.common.id = 2;
    shape.common.transform.width = 100;
    shape.common.transform.height = 100;
    shape.geometry = qp::model::ShapeGeometry::from_text("rect");
    shape.hasPresetGeometry = true;
    shape.text = qp::model::TextBody{};
    for (const char* t : {"ab", "cd"}) {
      qp::model::TextParagraph para;
      para.runs.push_back(qp::model::TextRun{});
      para.runs.back().text = t;
      shape.text->paragraphs.push_back(std::move(para));
    }
    qp::model::Slide slide;
    slide.partPath = "/ppt/slides/slide1.xml";
    slide.shapes.push_back(qp::model::ShapeNode(std::move(shape)));
    p.slides.push_back(std::move(slide));
    auto opened = deck::deck_open_from_package(std::move(p), "fuzz", 1);
    if (!opened) std::abort();
    return std::move(*opened);
  }();
  return *d;
}

void fuzz_edit_request(std::string_view text, const deck::DeckSnapshot& snap) {
  auto request = edit_request_read(text);
  if (!request) {
    if (request.error().message().empty()) std::abort();
    return;
  }
  if (edit_request_compact_length(*request) != edit_request_compact_text(*request).size()) std::abort();
  uint32_t index = 0;
  for (const auto& step : request->steps) {
    std::optional<qp::Result<PreparedStep, EditReport>> prepared;
    if (const auto* s = std::get_if<InsertTextStep>(&step.value)) {
      prepared = text_step_prepare(snap, {}, index, s->target, s->expect, InsertOp{s->text, s->at});
    } else if (const auto* r = std::get_if<ReplaceTextStep>(&step.value)) {
      prepared = text_step_prepare(snap, {}, index, r->target, r->expect, ReplaceOp{r->text});
    } else if (const auto* d = std::get_if<DeleteTextStep>(&step.value)) {
      prepared = text_step_prepare(snap, {}, index, d->target, d->expect, DeleteOp{});
    }
    if (prepared && !prepared->ok()) check_report(prepared->error());
    ++index;
  }
  deck::DeckState& live = opened_deck();
  const std::string sv = qp::crdt::encode_state_vector(*live.doc);
  const std::string version = live.version_token();
  const bool can_undo = live.undo->can_undo();
  request->expectVersion = version;
  auto validated = batch_validate(live, *request);
  (void)validated;
  if (qp::crdt::encode_state_vector(*live.doc) != sv || live.version_token() != version ||
      live.undo->can_undo() != can_undo) {
    std::abort();
  }
}

void fuzz_proposal(std::string_view text) {
  auto request = proposal_request_read(text);
  if (!request) {
    if (request.error().message().empty()) std::abort();
    return;
  }
  for (const auto& edit : request->edits) {
    // Every float that read is finite, so the written edit reads back as the same edit.
    auto again = proposal_request_read("[\"a\",null,[" + proposal_edit_view(edit) + "]]");
    if (!again || again->edits.size() != 1 || !(again->edits[0] == edit)) std::abort();
  }
  deck::DeckState& live = opened_deck();
  const std::string sv = qp::crdt::encode_state_vector(*live.doc);
  const std::string version = live.version_token();
  const bool can_undo = live.undo->can_undo();
  ProposalStore store;
  auto made = proposal_make(store, live, std::move(*request));
  if (made) {
    if (made->id != "p1" || store.pending_count() != 1 || !made->staleTargets.empty()) std::abort();
    auto listed = proposals_list_json(store, live);
    auto preview = proposal_preview_json(store, live, made->id);
    if (!listed || !preview || store.preview_stagings != 0) std::abort();
    if (!proposal_reject(store, made->id) || store.pending_count() != 0) std::abort();
  } else {
    const auto& f = made.error();
    if (f.kind == ProposalFailure::Kind::Edit ? f.edit.message().empty() : f.text.empty()) std::abort();
    if (store.counter() != 0) std::abort();
  }
  if (qp::crdt::encode_state_vector(*live.doc) != sv || live.version_token() != version ||
      live.undo->can_undo() != can_undo) {
    std::abort();
  }
}

}  // namespace

QP_FUZZ_TARGET(requests_fuzz) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& snap = small_deck();
  if (data[0] >= 0xF0) {
    fuzz_edit_request(text, snap);
    return 0;
  }
  if (data[0] >= 0xE0) {
    fuzz_proposal(text);
    return 0;
  }
  const uint8_t pick = data[0] % 5;
  if (pick == 3) {
    auto request = find_request_read(text);
    if (!request) {
      check_request_error(request.error());
      return 0;
    }
    auto found = find_text(snap, {}, *request, 1 << 16);
    if (!found) {
      check_report(found.error());
      return 0;
    }
    const uint32_t limit = request->limit ? std::min(*request->limit, kFindMaxLimit) : kFindDefaultLimit;
    if (found->matches.size() > limit) std::abort();
    for (const auto& m : found->matches) {
      auto back = target_resolve_story_range(snap, {}, TextTarget{m.range});
      // A slide scope searches every depth; a range can address a shape down to 32 levels.
      if (!back && back.error().code == EditCode::LimitExceeded) continue;
      if (!back) std::abort();
      const auto units = std::u16string_view(back->projection.text).substr(back->start, back->end - back->start);
      if (qp::utf16_to_utf8(units) != request->text) std::abort();
    }
    return 0;
  }
  if (pick == 4) {
    auto request = qp::exporting::read_request_read(text);
    if (!request) {
      check_request_error(request.error());
      return 0;
    }
    constexpr uint64_t kBudget = 1 << 16;
    auto content = qp::exporting::read_content_collect(deck::DeckSnapshot(snap), {}, *request, kBudget);
    if (!content) {
      check_report(content.error());
      return 0;
    }
    uint64_t printed = 0;
    for (const auto& slide : content->slides) printed += qp::exporting::read_content_slide_text(slide).size();
    for (const auto& story : content->stories) printed += qp::exporting::read_content_story_text(story).size();
    if (printed > kBudget) std::abort();
    return 0;
  }
  auto value = qp::json::parse_json(text);
  if (!value) return 0;
  if (pick == 0) {
    auto target = text_target_from_value(*value);
    check_read(target);
    if (!target) return 0;
    auto resolved = target_resolve_story_range(snap, {}, *target);
    if (!resolved) {
      check_report(resolved.error());
      return 0;
    }
    if (resolved->start > resolved->end || resolved->end > resolved->projection.text.size()) std::abort();
    // What reads back from a report target reads as the same target.
    auto again = text_target_from_value(edit_target_value(EditTarget::from(*target)));
    if (!again || !(*again == *target)) std::abort();
  } else if (pick == 1) {
    auto target = shape_target_from_value(*value);
    check_read(target);
    if (!target) return 0;
    const EditTarget report_target{*target};
    auto resolved = target_resolve_shape(snap, *target, &report_target);
    if (!resolved) check_report(resolved.error());
  } else {
    auto target = story_target_from_value(*value);
    check_read(target);
    if (!target) return 0;
    const EditTarget report_target{*target};
    auto resolved = target_resolve_story(snap, {}, *target, &report_target);
    if (!resolved) check_report(resolved.error());
  }
  return 0;
}

}  // namespace fuzz_requests_fuzz
