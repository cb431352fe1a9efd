/*
 * Selects slides from a deck snapshot, pairs them with plain-text records of their stories, and
 * turns the outcome into JSON text. One set of write templates serves two sinks: a string when
 * printing and a byte budget when measuring, so both follow the same members and omissions.
 * Collecting charges a slide, then its stories, to one shared budget, and moves the slides out of
 * the snapshot only at the end, because the projections point into it. Key order is fixed by the
 * order of the calls in the templates, so a new member must be inserted at its sorted place.
 */
#include "export/read_content.h"

#include <tuple>
#include <type_traits>
#include <unordered_set>

#include "base/number_text.h"
#include "base/utf.h"
#include "deck/front/deck.h"
#include "export/cell_text.h"
#include "json/json.h"
#include "json/value_writer.h"
#include "model/json/blip_effect_json.h"
#include "model/json/fill_json.h"
#include "model/json/outline_json.h"
#include "model/json/shape_common_json.h"
#include "model/json/shape_json.h"
#include "model/json/text_enums_json.h"
#include "requests/request_guard.h"
#include "requests/resolve.h"

// The only member may be left out, which leaves slideIds absent, and an absent list is omitted
// again when the request is written for its second measure.
template <>
struct qp::json::Record<qp::exporting::ReadRequest> {
  using R = qp::exporting::ReadRequest;
  static constexpr std::string_view name = "ReadRequest";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::make_tuple(defaulted("slideIds", &R::slideIds, Write::OmitWhenAbsent));
};

namespace qp::exporting {
namespace {

using deck::ShapeSnapshot;
using json::JsonWriter;
using requests::EditCode;
using requests::EditReport;
using requests::EditTarget;

// The members of one object, written in the order the caller gives them, which is ascending
// byte order of their keys: the printed order, and, for a measure, the same length as any other.
template <class S>
class Members {
 public:
  // The opening brace is written on construction, but no destructor writes the closing one:
  // close() must be called once, and before the parent object gets its next key.
  explicit Members(JsonWriter<S>& w) : w_(w) { w_.raw('{'); }
  // Writes the comma and the key and hands back the writer, so the caller must write exactly one
  // value before asking for the next key.
  JsonWriter<S>& key(std::string_view name) {
    if (!first_) w_.raw(',');
    first_ = false;
    w_.key(name);
    return w_;
  }
  void close() { w_.raw('}'); }

 private:
  JsonWriter<S>& w_;
  bool first_ = true;
};

// A model piece nested in a shape. Printing writes its value with sorted keys; a measure writes
// its compact form in declaration order, which has the same length.
template <class S, class T>
void write_piece(JsonWriter<S>& w, const T& piece) {
  // The measure skips the intermediate value tree that sorting the keys needs, since order does
  // not change the number of bytes.
  if constexpr (std::is_same_v<S, json::BudgetSink>) {
    json::JsonType<T>::write(w, piece);
  } else {
    json::write_value(w, json::to_value(piece), true);
  }
}

// An optional member: null when absent, else its value (a model piece as above).
template <class S, class T>
void write_optional(JsonWriter<S>& w, const std::optional<T>& v) {
  // The types with a writer call of their own are tested first; whatever else comes here must have
  // a JSON description that write_piece can use.
  if (!v) {
    w.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(*v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(*v);
  } else {
    write_piece(w, *v);
  }
}

// The same rule for the deck's shared optional, which the overload for std::optional does not
// match.
template <class S, class T>
void write_optional(JsonWriter<S>& w, const deck::SharedOptional<T>& v) {
  if (!v) {
    w.null();
  } else {
    write_piece(w, *v);
  }
}

template <class S>
void write_u32_list(JsonWriter<S>& w, const std::vector<uint32_t>& list) {
  w.raw('[');
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) w.raw(',');
    w.u64(list[k]);
  }
  w.raw(']');
}

// Three members, baselinePct, caps and spacingPt, are left out when absent, while the others are
// written as null, so a reader sees those keys in each style.
template <class S>
void write_style(JsonWriter<S>& w, const deck::TextStyle& s) {
  Members<S> m(w);
  if (s.baselinePct) m.key("baselinePct").f64(*s.baselinePct);
  write_optional(m.key("bold"), s.bold);
  // The enumerator's number indexes the table of names, so both must keep the same order.
  if (s.caps) m.key("caps").string(json::UnitEnum<model::TextCaps>::names[static_cast<size_t>(*s.caps)]);
  write_optional(m.key("color"), s.color);
  write_optional(m.key("fontFamily"), s.fontFamily);
  write_optional(m.key("fontSizePt"), s.fontSizePt);
  write_optional(m.key("italic"), s.italic);
  if (s.spacingPt) m.key("spacingPt").f64(*s.spacingPt);
  write_optional(m.key("underline"), s.underline);
  m.close();
}

// Paragraphs and runs are nested objects in arrays, each with a Members of its own on the same
// writer; the inner one is closed before the outer goes on.
template <class S>
void write_text_story(JsonWriter<S>& w, const deck::StorySnapshot& story) {
  Members<S> m(w);
  m.key("id").string(story.id);
  m.key("length").u64(story.length);
  m.key("paragraphs").raw('[');
  for (size_t p = 0; p < story.paragraphs.size(); ++p) {
    const deck::ParagraphSnapshot& para = story.paragraphs[p];
    if (p) w.raw(',');
    Members<S> pm(w);
    write_optional(pm.key("alignment"), para.alignment);
    write_optional(pm.key("bulletJson"), para.bulletJson);
    pm.key("id").string(para.id);
    pm.key("level").u64(para.level);
    pm.key("runs").raw('[');
    for (size_t r = 0; r < para.runs.size(); ++r) {
      if (r) w.raw(',');
      Members<S> rm(w);
      write_style(rm.key("style"), para.runs[r].style);
      rm.key("text").string(para.runs[r].text);
      rm.close();
    }
    w.raw(']');
    pm.close();
  }
  w.raw(']');
  m.close();
}

// The members of a shape that sort before "children", and the key "children" itself.
template <class S>
void write_shape_head(JsonWriter<S>& w, const ShapeSnapshot& s) {
  // Leaves the output just after the key "children", with the object open: the caller must write
  // the array next and then call write_shape_tail, or the JSON is broken.
  w.raw('{');
  w.key("adjustValues");
  write_piece(w, s.adjustValues.get());
  if (!s.blipEffects.empty()) {
    w.raw(',');
    w.key("blipEffects");
    write_piece(w, s.blipEffects.get());
  }
  w.raw(',');
  w.key("children");
}

// The members of a shape that sort after "children", and the closing brace.
template <class S>
void write_shape_tail(JsonWriter<S>& w, const ShapeSnapshot& s) {
  // The comma is unconditional here, because the head and the children array have already been
  // written into the same object.
  auto key = [&](std::string_view name) -> JsonWriter<S>& {
    w.raw(',');
    w.key(name);
    return w;
  };
  write_optional(key("fill"), s.fill);
  key("flipH").boolean(s.flipH);
  key("flipV").boolean(s.flipV);
  key("geometry").string(s.geometry.text());
  if (std::optional<model::GraphicFrameData> table = graphic_with_story_cells(s)) {
    // A table's cells read as their stories hold them, not as the record kept them at opening.
    write_piece(key("graphic"), *table);
  } else if (s.graphic) {
    write_piece(key("graphic"), *s.graphic);
  } else {
    key("graphic").null();
  }
  key("height").i64(s.height);
  if (s.hidden) key("hidden").boolean(true);
  key("id").string(s.id);
  // The inherited transform is a nested object that is left out altogether when absent, unlike
  // members such as "graphic" and "outline", which are then null.
  if (s.inherited) {
    const deck::InheritedTransform& t = *s.inherited;
    Members<S> m(key("inherited"));
    m.key("flipH").boolean(t.flipH);
    m.key("flipV").boolean(t.flipV);
    m.key("height").i64(t.height);
    m.key("rotationDeg").f64(t.rotationDeg);
    m.key("width").i64(t.width);
    m.key("x").i64(t.x);
    m.key("y").i64(t.y);
    m.close();
  }
  key("kind").string(deck::shape_kind_name(s.kind));
  write_optional(key("mediaPartPath"), s.mediaPartPath);
  key("name").string(s.name);
  // An outline without members is how the deck keeps a cleared line: the save writes it as a
  // line without fill, which opening reads as no outline, and so it reads here.
  if (s.outline && *s.outline != model::ShapeOutline{}) {
    write_piece(key("outline"), *s.outline);
  } else {
    key("outline").null();
  }
  if (s.pendingMedia) {
    Members<S> m(key("pendingMedia"));
    m.key("base64").string(s.pendingMedia->base64);
    m.key("contentType").string(s.pendingMedia->contentType);
    m.close();
  }
  write_optional(key("placeholder"), s.placeholder);
  write_optional(key("resolvedFillColor"), s.resolvedFillColor);
  write_optional(key("resolvedOutlineColor"), s.resolvedOutlineColor);
  key("rotationDeg").f64(s.rotationDeg);
  key("sourceId").u64(s.sourceId);
  key("textStories").raw('[');
  for (size_t k = 0; k < s.textStories.size(); ++k) {
    if (k) w.raw(',');
    write_text_story(w, s.textStories[k]);
  }
  w.raw(']');
  key("width").i64(s.width);
  key("x").i64(s.x);
  key("y").i64(s.y);
  w.raw('}');
}

// A list of shapes with their groups' members. "children" sorts in the middle of a shape's
// members, so a group is left open while its members are written; an explicit stack keeps the
// depth of the tree off the call stack.
template <class S>
void write_shape_list(JsonWriter<S>& w, const deck::ShapeList& shapes) {
  // One frame stands for one open array of shapes. For a list holding group G with member A,
  // followed by B, the output runs: head of G, head of A, empty array, tail of A, tail of G,
  // comma, head of B, empty array, tail of B.
  struct Frame {
    const deck::ShapeList* list;
    const ShapeSnapshot* owner;  // the group whose members these are; null at the top
    size_t next;
  };
  std::vector<Frame> stack{{&shapes, nullptr, 0}};
  w.raw('[');
  // Once a measure has run over its budget the writer is no longer ok and the walk stops, leaving
  // brackets open; that does no harm, as only the failure is reported.
  while (!stack.empty() && w.ok()) {
    Frame& top = stack.back();
    if (top.next == top.list->size()) {
      w.raw(']');
      // The owner is copied out first, since pop_back ends the life of the frame that top refers
      // to.
      const ShapeSnapshot* owner = top.owner;
      stack.pop_back();
      if (owner) write_shape_tail(w, *owner);
      continue;
    }
    const ShapeSnapshot& shape = (*top.list)[top.next];
    // The index moves on before the push below, so the frame resumes at the next sibling. The push
    // may also reallocate the stack, so top must not be used after it; shape stays valid because
    // it refers to the list.
    if (top.next++ > 0) w.raw(',');
    write_shape_head(w, shape);
    w.raw('[');
    // Every shape gets a frame, not just groups: an empty children list closes its array at once
    // on the next turn and then writes the tail.
    stack.push_back(Frame{&shape.children, &shape, 0});
  }
}

template <class S>
void write_slide(JsonWriter<S>& w, const deck::SlideSnapshot& slide) {
  Members<S> m(w);
  m.key("id").string(slide.id);
  write_optional(m.key("layoutPartPath"), slide.layoutPartPath);
  write_optional(m.key("name"), slide.name);
  // Empty notes are left out, whereas an absent name or part path is written as null.
  if (!slide.notes.empty()) m.key("notes").string(slide.notes);
  write_shape_list(m.key("shapes"), slide.shapes);
  write_optional(m.key("sourcePartPath"), slide.sourcePartPath);
  m.close();
}

// Writes one story record. The offsets go out as they are stored, in UTF-16 units, although the
// text beside them is UTF-8. A field without a type has no "fieldType" member.
template <class S>
void write_story(JsonWriter<S>& w, const ReadContentStory& story) {
  Members<S> m(w);
  m.key("paragraphs").raw('[');
  for (size_t p = 0; p < story.paragraphs.size(); ++p) {
    const ReadContentParagraph& para = story.paragraphs[p];
    if (p) w.raw(',');
    Members<S> pm(w);
    pm.key("editable").boolean(para.editable);
    pm.key("end").u64(para.end);
    pm.key("fields").raw('[');
    for (size_t f = 0; f < para.fields.size(); ++f) {
      if (f) w.raw(',');
      Members<S> fm(w);
      fm.key("end").u64(para.fields[f].end);
      if (para.fields[f].fieldType) fm.key("fieldType").string(*para.fields[f].fieldType);
      fm.key("start").u64(para.fields[f].start);
      fm.close();
    }
    w.raw(']');
    write_u32_list(pm.key("lineBreaks"), para.lineBreaks);
    pm.key("paragraphId").string(para.paragraphId);
    pm.key("start").u64(para.start);
    pm.close();
  }
  w.raw(']');
  m.key("shapeId").string(story.shapeId);
  m.key("slideId").string(story.slideId);
  m.key("storyId").string(story.storyId);
  m.key("text").string(story.text);
  m.close();
}

// Prints into a fresh string. The handling of non-finite numbers and the number format must stay
// the same as in measure_with, or a measured size would no longer match the printed one.
template <class F>
std::string print_with(F&& write) {
  std::string out;
  json::StringSink sink{&out};
  JsonWriter<json::StringSink> w(sink, json::NonFinite::Null, &write_f64_short);
  write(w);
  return out;
}

// Charges the caller's budget without building any text. What is spent stays spent, so successive
// calls on one budget add up, and false means the total no longer fits.
template <class F>
bool measure_with(json::BudgetWriter& budget, F&& write) {
  json::BudgetSink sink{&budget};
  JsonWriter<json::BudgetSink> w(sink, json::NonFinite::Null, &write_f64_short);
  write(w);
  return w.ok();
}

// The target tells the caller which slide or story overran, and the message states the default
// limit.
EditReport output_too_large(const EditTarget& target) {
  return EditReport::make(EditCode::LimitExceeded,
                          "a read returns at most " + std::to_string(kReadOutputBytes) + " bytes; read fewer slides",
                          &target);
}

}  // namespace

Result<ReadRequest, ReadRequestError> read_request_read(std::string_view text) {
  // The raw size is tested before parsing, so an oversized text costs no parse.
  if (text.size() > requests::kRequestJsonBytes) return err(ReadRequestError{requests::request_too_large_report()});
  auto request = json::from_stored_json<ReadRequest>(text);
  if (!request) return err(ReadRequestError{std::move(request).error()});
  // The raw test is not enough, because the compact form can be the longer one: the positional
  // text [["a"]] takes 7 bytes, but {"slideIds":["a"]} takes 18.
  json::BudgetWriter budget(requests::kRequestJsonBytes);
  if (!json::serialize_budget(*request, budget)) return err(ReadRequestError{requests::request_too_large_report()});
  return std::move(*request);
}

// Only the text is converted; the spans keep their UTF-16 offsets and must not be used as byte
// positions in it. For the paragraphs "é" and "b" the second starts at 2, while its byte position
// in the UTF-8 text is 3. The projection's slide, shape and story pointers must be non-null and
// still alive.
ReadContentStory read_content_story_from_projection(const requests::StoryProjection& projection) {
  ReadContentStory out;
  out.slideId = projection.slide->id;
  out.shapeId = projection.shape->id;
  out.storyId = projection.story->id;
  utf16_to_utf8(projection.text, out.text);
  out.paragraphs.reserve(projection.paragraphs.size());
  for (const requests::ParagraphSpan& span : projection.paragraphs) {
    ReadContentParagraph p;
    p.paragraphId = span.paragraphId;
    p.start = span.start;
    p.end = span.end;
    p.lineBreaks = span.lineBreaks;
    p.fields.reserve(span.fields.size());
    for (const requests::FieldSpan& f : span.fields) p.fields.push_back(ReadContentField{f.start, f.end, f.fieldType});
    p.editable = span.editable;
    out.paragraphs.push_back(std::move(p));
  }
  return out;
}

Result<ReadContent, EditReport> read_content_collect(deck::DeckSnapshot&& snap,
                                                     const std::vector<model::Slide>& source_slides,
                                                     const ReadRequest& request, uint64_t output_bytes) {
  // Indexes into the snapshot, filled in ascending order and without repeats; the move at the end
  // relies on both.
  std::vector<size_t> selected;
  // An absent list selects the whole deck, but a list that is present and empty selects nothing
  // and gives an empty result.
  if (!request.slideIds) {
    for (size_t k = 0; k < snap.slides.size(); ++k) selected.push_back(k);
  } else {
    // Every requested id must name a slide, the first that does not in request order refusing
    // the read; then the slides are taken in deck order, each once.
    for (const std::string& id : *request.slideIds) {
      const EditTarget target{requests::SlideTarget{id}};
      auto found = requests::edit_find_slide_by_id(snap.slides, id, &target);
      if (!found) return err(std::move(found).error());
    }
    // The set holds views of the request's strings, which outlive it, and folds repeated ids. For
    // slides a, b, c and the request c, a, c the loop selects indexes 0 and 2.
    const std::unordered_set<std::string_view> wanted(request.slideIds->begin(), request.slideIds->end());
    for (size_t k = 0; k < snap.slides.size(); ++k) {
      if (wanted.contains(snap.slides[k].id)) selected.push_back(k);
    }
  }

  ReadContent out;
  json::BudgetWriter budget(output_bytes);
  for (size_t k : selected) {
    const deck::SlideSnapshot& slide = snap.slides[k];
    // The slide is charged before its stories are projected, so a slide that is too large is
    // refused without that work.
    if (!read_content_slide_budget(budget, slide)) {
      return err(output_too_large(EditTarget{requests::SlideTarget{slide.id}}));
    }
    std::vector<const ShapeSnapshot*> top;
    top.reserve(slide.shapes.size());
    // Pointers into the snapshot: its slides and shapes must not move until the projections made
    // from them have been used.
    for (const ShapeSnapshot& s : slide.shapes) top.push_back(&s);
    auto projections = requests::target_collect_scope_stories(source_slides, slide, top);
    if (!projections) return err(std::move(projections).error());
    for (const requests::StoryProjection& projection : *projections) {
      ReadContentStory story = read_content_story_from_projection(projection);
      // Each story is built first and then measured, so at most one story beyond the budget exists
      // when the read is refused.
      if (!read_content_story_budget(budget, story)) {
        return err(output_too_large(EditTarget{requests::StoryTarget{story.slideId, story.shapeId, story.storyId}}));
      }
      out.stories.push_back(std::move(story));
    }
  }
  // Copied out only when every record fitted; nothing refers back into the snapshot.
  out.slides.reserve(selected.size());
  // From here on the selected snapshot slides are moved from. A refusal has already returned by
  // now, so no partly moved content is ever handed back.
  for (size_t k : selected) out.slides.push_back(std::move(snap.slides[k]));
  return out;
}

std::string read_content_print(const ReadContentResult& result) {
  // A refusal has its own text form; only content goes through the writers below.
  if (const auto* report = std::get_if<EditReport>(&result.value)) {
    return requests::edit_report_refusal_text(result.version, *report);
  }
  const ReadContent& content = std::get<ReadContent>(result.value);
  return print_with([&](auto& w) {
    // The outer object is spelled out by hand, so its keys must be kept sorted here: ok, slides,
    // stories, version.
    w.raw("{\"ok\":true,\"slides\":[");
    for (size_t k = 0; k < content.slides.size(); ++k) {
      if (k) w.raw(',');
      write_slide(w, content.slides[k]);
    }
    w.raw("],\"stories\":[");
    for (size_t k = 0; k < content.stories.size(); ++k) {
      if (k) w.raw(',');
      write_story(w, content.stories[k]);
    }
    w.raw("],\"version\":");
    w.string(result.version);
    w.raw('}');
  });
}

std::string read_content_slide_text(const deck::SlideSnapshot& slide) {
  return print_with([&](auto& w) { write_slide(w, slide); });
}

// Goes through the list writer, since the head and tail of a shape are joined only there; members
// of a group are therefore printed as well.
std::string read_content_shape_text(const deck::ShapeSnapshot& shape) {
  // A one-element list, its brackets cut off.
  std::string list = print_with([&](auto& w) { write_shape_list(w, deck::ShapeList{shape}); });
  return list.substr(1, list.size() - 2);
}

std::string read_content_story_text(const ReadContentStory& story) {
  return print_with([&](auto& w) { write_story(w, story); });
}

// Charges this slide to a budget that may already hold other records, so the answer depends on
// what was measured before.
bool read_content_slide_budget(json::BudgetWriter& budget, const deck::SlideSnapshot& slide) {
  return measure_with(budget, [&](auto& w) { write_slide(w, slide); });
}

bool read_content_story_budget(json::BudgetWriter& budget, const ReadContentStory& story) {
  return measure_with(budget, [&](auto& w) { write_story(w, story); });
}

}  // namespace qp::exporting
