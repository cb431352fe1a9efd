// Fuzzes the request readers and resolves whatever they read against a small deck. The first
// byte picks the reader (text target, shape target, story target, find request, read request);
// the rest is the JSON text. Reading may only fail with a message; resolving, finding and
// reading content may only end in a result or a report, whose message and target stay within
// their bounds; read content fits its budget as printed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "base/utf.h"
#include "export/read_content.h"
#include "json/json.h"
#include "requests/find.h"
#include "requests/resolve.h"
#include "requests/targets_json.h"
#include "../tests/cpp/requests/snapshot_builders.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 5;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto& snap = small_deck();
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
