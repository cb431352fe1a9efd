// Test-only driver of the story text projection, for the Python tests.
//   story_tool FILE [insert STORY INDEX TEXT | delete STORY START END] ...
//   story_tool FILE find REQUEST
// Opens the deck, applies the given text edits in order, then prints as one JSON object the
// projection of every story of every slide: {"stories": [{"slideId", "shapeId", "storyId",
// "length", "paragraphs": [{"id", "text", "start", "end", "lineBreaks", "editable", "fields":
// [{"fieldType", "start", "end", "text"}]}]}]}. A failure prints {"error": MESSAGE} and exits 1.
// With "find", runs the find request (JSON text) instead and prints {"truncated", "matches":
// [{"storyId", "start", "end", "resolved"}]}, "resolved" being the text that the match's range
// resolves to as a text target, or {"failure": REPORT}.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "deck/store/deck_snapshot.h"
#include "deck/front/open.h"
#include "deck/front/text_edit.h"
#include "parse/package/package_open_with_charts.h"
#include "json/value_writer.h"
#include "requests/edit_report.h"
#include "requests/find.h"
#include "requests/resolve.h"
#include "deck/store/deck_state.h"
#include "deck/store/source_shapes.h"

namespace tool_story_tool {

namespace {

using qp::json::JsonMember;
using qp::json::JsonValue;

JsonValue str(std::string s) { return JsonValue::make_string(std::move(s)); }

// Reports a failure as a JSON object on stdout and returns 1, so a caller can end with `return
// fail(...)`. Usage errors take another way out: plain text on stderr and exit status 2.
int fail(const std::string& message) {
  JsonValue o = JsonValue::make_object();
  o.members.push_back(JsonMember{"error", str(message)});
  std::cout << qp::json::value_text(o, false) << "\n";
  return 1;
}

// Turns one projected story into JSON. Offsets are written unchanged as UTF-16 code units of the
// whole story's text, while the texts cut out by them are converted to UTF-8. A character outside
// the BMP, such as an emoji, therefore counts as two in the offsets.
JsonValue projection_json(const qp::requests::StoryProjection& p) {
  const std::u16string_view text(p.text);
  JsonValue paragraphs = JsonValue::make_array();
  for (const auto& span : p.paragraphs) {
    JsonValue para = JsonValue::make_object();
    para.members.push_back(JsonMember{"id", str(std::string(span.paragraphId))});
    // Ranges are half-open and substr takes a length, hence the subtraction: start 6 and end 11
    // give 5 units from offset 6. A start beyond the end of the text would make substr throw.
    para.members.push_back(JsonMember{"text", str(qp::utf16_to_utf8(text.substr(span.start, span.end - span.start)))});
    para.members.push_back(JsonMember{"start", JsonValue::make_u64(span.start)});
    para.members.push_back(JsonMember{"end", JsonValue::make_u64(span.end)});
    JsonValue breaks = JsonValue::make_array();
    for (uint32_t b : span.lineBreaks) breaks.items.push_back(JsonValue::make_u64(b));
    para.members.push_back(JsonMember{"lineBreaks", std::move(breaks)});
    para.members.push_back(JsonMember{"editable", JsonValue::make_bool(span.editable)});
    JsonValue fields = JsonValue::make_array();
    for (const auto& f : span.fields) {
      JsonValue field = JsonValue::make_object();
      // A field without a type still gets this member, with a default-constructed value, so the
      // key is present for every field.
      field.members.push_back(JsonMember{"fieldType", f.fieldType ? str(*f.fieldType) : JsonValue{}});
      field.members.push_back(JsonMember{"start", JsonValue::make_u64(f.start)});
      field.members.push_back(JsonMember{"end", JsonValue::make_u64(f.end)});
      // A field's offsets count from the start of the story, not of its paragraph, so they cut the
      // story text directly.
      field.members.push_back(JsonMember{"text", str(qp::utf16_to_utf8(text.substr(f.start, f.end - f.start)))});
      fields.items.push_back(std::move(field));
    }
    para.members.push_back(JsonMember{"fields", std::move(fields)});
    paragraphs.items.push_back(std::move(para));
  }
  JsonValue o = JsonValue::make_object();
  // The projection refers to its slide, shape and story by pointer, so the snapshot behind them
  // must still be alive here.
  o.members.push_back(JsonMember{"slideId", str(p.slide->id)});
  o.members.push_back(JsonMember{"shapeId", str(p.shape->id)});
  o.members.push_back(JsonMember{"sourceId", JsonValue::make_u64(p.shape->sourceId)});
  o.members.push_back(JsonMember{"storyId", str(p.story->id)});
  o.members.push_back(JsonMember{"length", JsonValue::make_u64(p.story->length)});
  o.members.push_back(JsonMember{"paragraphs", std::move(paragraphs)});
  return o;
}

// Runs one find request and prints its outcome. An unreadable request exits 1 through fail(), but
// a find that is refused counts as a result: its report is printed and the exit status is 0.
int run_find(const qp::deck::DeckSnapshot& snap, const std::vector<qp::model::Slide>& slides, const char* text) {
  auto request = qp::requests::find_request_read(text);
  if (!request) {
    // The reader's error is a variant. The std::get below throws for anything but an EditReport,
    // so a further alternative would need its own branch.
    if (const auto* e = std::get_if<qp::json::JsonError>(&request.error())) return fail(e->text());
    return fail(std::get<qp::requests::EditReport>(request.error()).message);
  }
  auto found = qp::requests::find_text(snap, slides, *request);
  if (!found) {
    std::cout << qp::json::value_text(qp::requests::edit_report_value("", found.error()), true) << "\n";
    return 0;
  }
  JsonValue matches = JsonValue::make_array();
  for (const auto& m : found->matches) {
    JsonValue o = JsonValue::make_object();
    o.members.push_back(JsonMember{"storyId", str(m.range.storyId)});
    o.members.push_back(JsonMember{"start", JsonValue::make_u64(m.range.start)});
    o.members.push_back(JsonMember{"end", JsonValue::make_u64(m.range.end)});
    // Feeds the match's range back through the target resolver, so the printed text shows what an
    // edit aimed at this range would reach. The resolved offsets belong to the resolver's own
    // projection and must index that text.
    auto back = qp::requests::target_resolve_story_range(snap, slides, qp::requests::TextTarget{m.range});
    o.members.push_back(JsonMember{
        "resolved", back ? str(qp::utf16_to_utf8(std::u16string_view(back->projection.text)
                                                     .substr(back->start, back->end - back->start)))
                         : JsonValue{}});
    matches.items.push_back(std::move(o));
  }
  JsonValue out = JsonValue::make_object();
  out.members.push_back(JsonMember{"truncated", JsonValue::make_bool(found->truncated)});
  out.members.push_back(JsonMember{"matches", std::move(matches)});
  std::cout << qp::json::value_text(out, false) << "\n";
  return 0;
}

uint32_t number(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 10)); }

}  // namespace

// Reads the file, opens it as a package and then as a deck, applies the edits, and only then takes
// the snapshot that both output forms read. The input file is never written.
QP_TEST_TOOL(story_tool) {
  if (argc < 2) {
    std::cerr << "usage: story_tool FILE [insert STORY INDEX TEXT | delete STORY START END] ...\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[1]);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto package = qp::parse::pptx_package_open(bytes, qp::xml::ParseLimits{});
  if (!package) return fail(package.error().message());
  // The package is moved into the deck and must not be used afterwards. The bytes stay intact for
  // the hash.
  auto deck = qp::deck::deck_open_from_package(std::move(*package), qp::sha256_hex(bytes), 1);
  if (!deck) return fail(deck.error().message());
  // The first star unwraps the result, the second the deck it points to; `deck` must outlive this
  // reference.
  qp::deck::DeckState& state = **deck;

  // Needs exactly FILE, find and REQUEST. With any other argument count the word falls into the
  // edit loop and is rejected there as a bad edit.
  const bool find = argc == 4 && std::string(argv[2]) == "find";
  for (int i = 2; i < argc && !find;) {
    const std::string op = argv[i];
    // An edit is four arguments, and this check guards the argv reads below. For one insert argc
    // is 6 and i is 2, so 5 >= 6 lets it pass; without TEXT argc is 5 and it is rejected.
    if (i + 3 >= argc || (op != "insert" && op != "delete")) {
      std::cerr << "bad edit at argument " << i << "\n";
      return 2;
    }
    // Each edit works on the state left by those before it, so later indexes must allow for
    // earlier insertions and deletions. The last operand is text for insert but an end offset for
    // delete.
    auto edited = op == "insert" ? qp::deck::deck_insert_text(state, qp::deck::EditOrigin::Local, argv[i + 1],
                                                              number(argv[i + 2]), argv[i + 3], {})
                                 : qp::deck::deck_delete_text(state, qp::deck::EditOrigin::Local, argv[i + 1],
                                                              number(argv[i + 2]), number(argv[i + 3]));
    if (!edited) return fail(edited.error().message());
    i += 4;
  }

  auto snap = qp::deck::deck_snapshot(*state.doc, *qp::deck::deck_source(state));
  if (!snap) return fail(snap.error().message());
  if (find) return run_find(*snap, qp::deck::deck_source(state)->slides, argv[3]);
  JsonValue stories = JsonValue::make_array();
  for (const auto& slide : snap->slides) {
    std::vector<const qp::deck::ShapeSnapshot*> top;
    // Binding by reference matters: the pointers must lead to the snapshot's own shapes, not to a
    // loop copy that dies each round.
    for (const auto& s : slide.shapes) top.push_back(&s);
    auto projections = qp::requests::target_collect_scope_stories(qp::deck::deck_source(state)->slides, slide, top);
    // Nothing has been printed yet, so a failure on a later slide still leaves a single JSON
    // object on stdout.
    if (!projections) return fail(projections.error().message);
    for (const auto& p : *projections) stories.items.push_back(projection_json(p));
  }
  JsonValue out = JsonValue::make_object();
  out.members.push_back(JsonMember{"stories", std::move(stories)});
  std::cout << qp::json::value_text(out, false) << "\n";
  return 0;
}

}  // namespace tool_story_tool
