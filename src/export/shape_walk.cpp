/*
 * Walks a slide's shapes in deck order and builds the exported tree, weaving in the source
 * elements the deck could not represent. Each level matches its shapes to source nodes through the
 * number at the end of their ids, admits the shape to the output budget, and then fills in its
 * stories, object, table or children by kind. Groups recurse with a scope of their own. Budget,
 * visit count, hidden count and diagnostics live in the shared walk state, and once that is marked
 * truncated the walk unwinds with success, keeping what was admitted so far.
 */
#include "export/shape_walk.h"

#include <algorithm>

#include "base/number_readers.h"
#include "deck/front/deck.h"
#include "export/diagnostics.h"
#include "export/paragraph_walk.h"
#include "export/table_walk.h"
#include "model/json/stored_shape_texts.h"
#include "requests/story_text.h"

namespace qp::exporting {
namespace {

// Compared in full with the uri of an unknown graphic payload to tell an embedded object from
// other content.
constexpr const char* kOleObjectUri = "http://schemas.openxmlformats.org/presentationml/2006/ole";
constexpr const char* kNoLongerMatches =
    "This shape no longer matches its source element; its source provenance is unavailable.";

// The switch has no default, so a value outside the listed kinds ends as Unknown.
ExportShapeKind export_kind(deck::ShapeKind kind) {
  switch (kind) {
    case deck::ShapeKind::Shape: return ExportShapeKind::Shape;
    case deck::ShapeKind::Picture: return ExportShapeKind::Picture;
    case deck::ShapeKind::GraphicFrame: return ExportShapeKind::GraphicFrame;
    case deck::ShapeKind::Group: return ExportShapeKind::Group;
  }
  return ExportShapeKind::Unknown;
}

// The notice an object brings, by its kind.
struct ObjectNotice {
  // The texts are string literals, so a notice can be copied and returned freely without owning
  // anything.
  DiagnosticCode code;
  DiagnosticSeverity severity;
  const char* text;
};

// Only a picture brings an Info notice; the other kinds bring a warning. Unknown breaks out of the
// switch to share the last return.
ObjectNotice object_notice(ExportObjectKind kind) {
  using C = DiagnosticCode;
  using S = DiagnosticSeverity;
  switch (kind) {
    case ExportObjectKind::Picture:
      return {C::ImageDataOmitted, S::Info, "Image data is not exported; the picture keeps its alternative text."};
    case ExportObjectKind::Video:
      return {C::UnsupportedContent, S::Warning, "Video is exported as a placeholder, without its media or poster image."};
    case ExportObjectKind::Audio:
      return {C::UnsupportedContent, S::Warning, "Audio is exported as a placeholder, without its media."};
    case ExportObjectKind::Chart:
      return {C::UnsupportedContent, S::Warning, "Charts are exported as placeholders, without their data."};
    case ExportObjectKind::SmartArt:
      return {C::UnsupportedContent, S::Warning, "SmartArt is exported as a placeholder, without its content."};
    case ExportObjectKind::EmbeddedObject:
      return {C::UnsupportedContent, S::Warning, "Embedded objects are exported as placeholders, without their data."};
    case ExportObjectKind::Unknown: break;
  }
  return {C::UnsupportedContent, S::Warning, "This graphic frame's content is not represented in the export."};
}

// A part may already be listed because one of the object's relationships resolved to it, so it is
// looked up before it is added.
void add_part_once(ExportObject& object, const std::optional<std::string>& part) {
  if (part && std::find(object.parts.begin(), object.parts.end(), *part) == object.parts.end()) {
    object.parts.push_back(*part);
  }
}

// The text body of a placeholder's match in a layout or master list, when it is a plain shape
// with one.
const model::TextBody* placeholder_body(const std::vector<model::ShapeNode>& nodes, const model::Placeholder& ph) {
  // The result points into the given nodes, so the layout or master must outlive the use of it.
  const model::ShapeNode* found = deck::shape_tree_find_placeholder(nodes, ph);
  if (found == nullptr || found->shape() == nullptr || !found->shape()->text) return nullptr;
  return &*found->shape()->text;
}

// Holds only references, to the walk state and the slide's source, and is made for a single call;
// what differs from level to level travels in the ShapeWalkScope.
class ShapeWalk {
 public:
  ShapeWalk(ExportWalkState& state, const SlideSourceRef& source) : state_(state), source_(source) {}

  deck::DeckStatus level(std::vector<ExportShape>& out, const std::vector<std::string>& ids, uint32_t depth,
                         const ShapeWalkScope& scope);

 private:
  const std::string& slide_id() const { return source_.slide->slide.id; }
  void unrepresented(std::vector<ExportShape>& out, uint64_t n, const model::SkippedElementRecord& e,
                     const ShapeWalkScope& scope);
  deck::DeckStatus stories(ExportShape& shape, const deck::ShapeRecordRead& record, const model::ShapeNode* node,
                           const model::ShapeSourceRecord* element);
  void picture(ExportShape& shape, const deck::ShapeRecordRead& record, const model::ShapeNode* node,
               const model::ShapeSourceRecord* element);
  deck::DeckStatus graphic_frame(ExportShape& shape, const deck::ShapeRecordRead& record,
                                 const model::ShapeSourceRecord* element);
  void admit_object(ExportShape& shape, ExportObject object, const ObjectNotice& notice);

  ExportWalkState& state_;
  const SlideSourceRef& source_;
};

}  // namespace

std::optional<SourceProvenance> structured_element_provenance(const SlideSourceRef& source,
                                                              const model::ElementPath& path,
                                                              std::optional<uint32_t> source_id) {
  // Part and digest come together or not at all: a path within a part means little without the
  // hash of the bytes it was taken from.
  if (!source.part || !source.partSha256) return std::nullopt;
  return SourceProvenance{*source.part, *source.partSha256, path.indices(), source.sldId, source_id};
}

// Resolves relationship ids through the slide part's relationships. Without a package, a source
// part path or an entry for that part, the ids are still exported, only unresolved.
ExportObject structured_object_build(const model::PptxPackage* package, const std::string& shape_id,
                                     ExportObjectKind kind, std::string element, std::optional<std::string> uri,
                                     std::vector<std::string> relationship_ids, const deck::SlideSnapshot& slide) {
  ExportObject object;
  // The id derives from the shape's: shape "p.h0" has the object "p.h0.o".
  object.id = shape_id + ".o";
  object.kind = kind;
  object.element = std::move(element);
  object.uri = std::move(uri);
  object.relationshipIds = std::move(relationship_ids);
  const std::vector<model::Relationship>* rels = nullptr;
  if (package != nullptr && slide.sourcePartPath) {
    const auto it = package->relationships.find(*slide.sourcePartPath);
    if (it != package->relationships.end()) rels = &it->second;
  }
  if (rels == nullptr) return object;
  for (const std::string& id : object.relationshipIds) {
    for (const model::Relationship& rel : *rels) {
      if (rel.id != id) continue;
      // External targets, and internal ones that could not be resolved, are listed with the target
      // as written; the others give the path of the part.
      if (rel.targetMode == model::TargetMode::External || !rel.resolvedTarget) {
        object.externalTargets.push_back(rel.target);
      } else {
        object.parts.push_back(*rel.resolvedTarget);
      }
      // The first relationship with the id wins. An id that matches none adds nothing, so the two
      // lists together may be shorter than relationshipIds.
      break;
    }
  }
  return object;
}

deck::DeckStatus structured_walk_shapes(ExportWalkState& state, std::vector<ExportShape>& out,
                                        const std::vector<std::string>& shape_ids, uint32_t depth,
                                        const SlideSourceRef& source, const ShapeWalkScope& scope) {
  return ShapeWalk(state, source).level(out, shape_ids, depth, scope);
}

namespace {

// Merges two sequences: the deck's shape ids and the source elements without a shape. k numbers
// the shapes, n the unrepresented elements, and pending is the next such element still to be
// placed.
deck::DeckStatus ShapeWalk::level(std::vector<ExportShape>& out, const std::vector<std::string>& ids, uint32_t depth,
                                  const ShapeWalkScope& scope) {
  uint64_t k = 0;
  uint64_t n = 0;
  size_t pending = 0;
  // Without held source parts no shape can be matched, so the warning about lost provenance would
  // say nothing and is held back.
  const bool sourced = state_.package != nullptr && !state_.package->sourceParts.empty();
  for (const std::string& shape_id : ids) {
    if (state_.truncated) return Unit{};
    std::optional<uint64_t> v;
    // The source index is read from the id: with the prefix "s1." the id "s1.4" gives 4. An id
    // without the prefix, or whose rest is not a number, leaves v empty, and the shape is treated
    // as having no source.
    if (scope.sourcePrefix && shape_id.starts_with(*scope.sourcePrefix)) {
      v = parse_u64(std::string_view(shape_id).substr(scope.sourcePrefix->size()));
    }
    if (v) {
      // Places the elements that come before source index v. With positions 0 and 2 and shapes 0,
      // 1, 2, the first goes before shape 0 and the second before shape 2. This relies on the
      // records being in ascending position.
      while (pending < scope.unrepresented.size() && scope.unrepresented[pending].position <= *v) {
        unrepresented(out, n++, scope.unrepresented[pending++], scope);
      }
      if (state_.truncated) return Unit{};
    }
    // The visit is counted before the record is read, so shapes that are then skipped as hidden or
    // too deep also use up the allowance.
    if (!structured_count_visit(state_)) return Unit{};
    QP_DECK_TRY(record, deck::deck_read_shape_record(*state_.deck, shape_id, source_.slide->theme.get()));
    const deck::ShapeSnapshot& snap = record->snapshot;

    const model::ShapeNode* node = nullptr;
    const model::ShapeSourceRecord* element = nullptr;
    // The index alone is no proof, as the shape may have changed since opening; the source ids
    // must agree too. The element is considered only after the node has matched.
    if (v && *v < scope.sourceNodes.size() && scope.sourceNodes[*v].common().id == snap.sourceId) {
      node = &scope.sourceNodes[*v];
      if (*v < scope.sourceElements.size() && scope.sourceElements[*v].id == snap.sourceId) {
        element = &scope.sourceElements[*v];
      }
    }
    const PptxAnchor anchor{ShapeAnchor{slide_id(), snap.id}};
    // The id points to a source but no element matched. This comes before the hidden test, so a
    // hidden shape that is left out can still bring the warning.
    if (v && element == nullptr && sourced) {
      structured_push_diagnostic_text(state_, DiagnosticCode::ProvenanceUnavailable, DiagnosticSeverity::Warning,
                                      anchor, kNoLongerMatches);
    }
    // Skipped shapes take a number as well, so ids do not depend on the settings: when the first
    // of two shapes is hidden, the second is ".h1" whether or not the first is exported.
    const uint64_t position = k++;
    const bool hidden = scope.parentHidden || snap.hidden;
    // A hidden group counts as one, since its members are not visited.
    if (hidden && !state_.settings.includeHiddenShapes) {
      state_.hiddenShapesOnSlide += 1;
      continue;
    }
    // The limit also bounds the recursion. The shape at the limit is dropped with all its members,
    // and one diagnostic stands for them.
    if (depth >= kMaxShapeNesting) {
      structured_push_diagnostic(state_, DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning, anchor,
                                 "Shapes nested deeper than " + std::to_string(kMaxShapeNesting) +
                                     " levels are not exported.");
      continue;
    }

    ExportShape shape;
    shape.id = scope.parentId + ".h" + std::to_string(position);
    shape.anchor = anchor;
    shape.kind = export_kind(snap.kind);
    shape.name = snap.name;
    // The source element is preferred because it carries a title too; the node can give only a
    // description.
    if (element != nullptr) {
      shape.title = element->title;
      shape.description = element->description;
    } else if (node != nullptr) {
      shape.description = node->common().description;
    }
    shape.hidden = hidden;
    if (snap.placeholder) shape.placeholder = ExportPlaceholder{snap.placeholder->placeholderType, snap.placeholder->index};
    if (element != nullptr) shape.provenance = structured_element_provenance(source_, element->path, snap.sourceId);
    // The shape is admitted while still empty, and its content is charged piece by piece
    // afterwards. The pointer leads into out and stays valid through the switch, because members
    // are added to the shape itself and not to out.
    ExportShape* admitted = structured_admit_into(state_, out, std::move(shape));
    if (admitted == nullptr) return Unit{};

    switch (snap.kind) {
      case deck::ShapeKind::Shape: {
        QP_DECK_TRY(done, stories(*admitted, *record, node, element));
        break;
      }
      case deck::ShapeKind::Picture:
        picture(*admitted, *record, node, element);
        break;
      case deck::ShapeKind::GraphicFrame: {
        QP_DECK_TRY(done, graphic_frame(*admitted, *record, element));
        break;
      }
      case deck::ShapeKind::Group: {
        // The scope of the members. The prefix grows by the group's id, so under "s1.4" the member
        // "s1.4.0" has source index 0. A group without a source index gives its members no prefix,
        // and none of them is matched.
        ShapeWalkScope children;
        children.parentId = admitted->id;
        if (v) children.sourcePrefix = snap.id + ".";
        if (element != nullptr) {
          children.unrepresented = element->childrenSkipped;
          children.sourceElements = element->children;
        }
        if (node != nullptr && node->group() != nullptr) children.sourceNodes = node->group()->children;
        // Hidden passes down: a member of a hidden group counts as hidden even if its own flag is
        // clear.
        children.parentHidden = hidden;
        QP_DECK_TRY(done, level(admitted->children, record->childIds, depth + 1, children));
        break;
      }
    }
  }
  // Elements placed after the last matched shape are still waiting and go to the end. On a level
  // without any source index, that is all of them.
  if (!state_.truncated) {
    while (pending < scope.unrepresented.size()) unrepresented(out, n++, scope.unrepresented[pending++], scope);
  }
  return Unit{};
}

// Exports a source element the deck has no shape for, as an Unknown shape with a placeholder
// object. Nothing is written without a part and its digest, since the anchor consists of them. The
// caller advances n even when the element is dropped here, so the ".x" numbers stay stable.
void ShapeWalk::unrepresented(std::vector<ExportShape>& out, uint64_t n, const model::SkippedElementRecord& e,
                              const ShapeWalkScope& scope) {
  if (!source_.part || !source_.partSha256 || state_.truncated) return;
  const bool hidden = scope.parentHidden || e.hidden;
  // Unlike in level, a hidden element is left out before the visit is counted.
  if (hidden && !state_.settings.includeHiddenShapes) {
    state_.hiddenShapesOnSlide += 1;
    return;
  }
  if (!structured_count_visit(state_)) return;
  const PptxAnchor anchor{SourcePartAnchor{*source_.part, *source_.partSha256, e.path.indices()}};
  ExportShape shape;
  shape.id = scope.parentId + ".x" + std::to_string(n);
  shape.anchor = anchor;
  shape.kind = ExportShapeKind::Unknown;
  shape.name = e.name.value_or("");
  shape.description = e.description;
  shape.hidden = hidden;
  shape.provenance = structured_element_provenance(source_, e.path, std::nullopt);
  // The object is attached before admission, so shape and object are charged as one and either
  // both appear or neither does.
  shape.object = structured_object_build(state_.package, shape.id, ExportObjectKind::Unknown, e.element, std::nullopt,
                                         e.relationshipIds, source_.slide->slide);
  // The diagnostic follows only an admitted shape, so its anchor does not speak of something
  // missing from the output.
  if (structured_admit_into(state_, out, std::move(shape)) == nullptr) return;
  structured_push_diagnostic(state_, DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning, anchor,
                             e.element + " in the shape tree is not represented in the export.");
}

// Exports the stories of a plain shape. The style sources and inline elements are gathered once
// and shared by the stories; only storyId and story change from turn to turn.
deck::DeckStatus ShapeWalk::stories(ExportShape& shape, const deck::ShapeRecordRead& record,
                                    const model::ShapeNode* node, const model::ShapeSourceRecord* element) {
  const deck::ShapeSnapshot& snap = record.snapshot;
  StoryWalkContext ctx;
  ctx.slide = &source_.slide->slide;
  ctx.shape = &snap;
  style::TextStyleContext& styles = ctx.styleSources;
  if (state_.package != nullptr) {
    styles.default_levels = state_.package->presentation.defaultTextStyle;
    if (state_.package->presentation.defaultTextParagraph) {
      styles.default_paragraph = &*state_.package->presentation.defaultTextParagraph;
    }
  }
  // These pointers lead into the source node, the package, the layout and the master, which must
  // stay in place while the paragraphs are walked.
  if (node != nullptr && node->shape() != nullptr && node->shape()->text) styles.own_body = &*node->shape()->text;
  // Only a placeholder inherits from layout and master bodies; the master's general text styles
  // below apply to other shapes as well.
  if (snap.placeholder) {
    if (source_.layout != nullptr) styles.layout_body = placeholder_body(source_.layout->shapes, *snap.placeholder);
    if (source_.master != nullptr) styles.master_body = placeholder_body(source_.master->shapes, *snap.placeholder);
    styles.placeholder = &*snap.placeholder;
  }
  if (source_.master != nullptr) styles.master_styles = &source_.master->textStyles;
  ctx.sourceBody = styles.own_body;
  if (element != nullptr) {
    for (const auto& e : element->inlineElements) {
      // Only records located in the shape's own text are passed on; those with another location
      // are left out here.
      if (std::holds_alternative<model::InlineElementRecord::ShapeText>(e.location)) ctx.inlineElements.push_back(&e);
    }
  }
  for (size_t s = 0; s < record.storyIds.size(); ++s) {
    const std::string& story_id = record.storyIds[s];
    QP_DECK_TRY(length, deck::deck_story_length(*state_.deck, story_id));
    // A cheap test before the story is read: with 900 of 1000 bytes used, a length of 101 ends the
    // export, while 100 goes on to the exact accounting.
    if (state_.bytesUsed + *length > state_.byteLimit) {
      state_.truncated = true;
      return Unit{};
    }
    QP_DECK_TRY(content, deck::deck_read_story(*state_.deck, story_id));
    ctx.storyId = shape.id + ".t" + std::to_string(s);
    auto index = structured_story_index(state_, source_.slide->slide, snap, *content, shape.anchor);
    // No index without truncation skips just this story. The number s still advances, so later
    // stories keep their ids.
    if (!index) {
      if (state_.truncated) return Unit{};
      continue;
    }
    // The anchor spans the whole text from offset 0, and the paragraph list starts empty; the
    // paragraph walk fills it once the story is admitted.
    ExportStory story{ctx.storyId,
                      PptxAnchor{structured_text_range(slide_id(), snap.id, story_id, 0,
                                                       static_cast<uint32_t>(index->text.size()))},
                      {}};
    ExportStory* admitted = structured_admit_into(state_, shape.stories, std::move(story), Block::Free);
    if (admitted == nullptr) return Unit{};
    // content lives for this turn only, so the pointer must be set again for each story before the
    // paragraphs are walked.
    ctx.story = &*content;
    structured_walk_paragraphs(state_, *admitted, *index, ctx);
    if (state_.truncated) return Unit{};
  }
  return Unit{};
}

// The object takes the place of the null already charged with the shape. If it does not fit, the
// shape stays without an object and the notice is not sent either.
void ShapeWalk::admit_object(ExportShape& shape, ExportObject object, const ObjectNotice& notice) {
  uint64_t size = 0;
  serialize_counting(object, size);
  if (!structured_admit_in_place_of_null(state_, size, Block::Free)) return;
  shape.object = std::move(object);
  structured_push_diagnostic_text(state_, notice.code, notice.severity, shape.anchor, notice.text);
}

// Exports a picture, video or sound as an object without its data. The source element decides the
// media kind and names the relationships; without it the kind stays Picture and at most the node's
// single relationship is used.
void ShapeWalk::picture(ExportShape& shape, const deck::ShapeRecordRead& record, const model::ShapeNode* node,
                        const model::ShapeSourceRecord* element) {
  ExportObjectKind kind = ExportObjectKind::Picture;
  std::string name = "p:pic";
  std::vector<std::string> rel_ids;
  if (element != nullptr) {
    if (element->media == model::ShapeMedia::Video) kind = ExportObjectKind::Video;
    if (element->media == model::ShapeMedia::Audio) kind = ExportObjectKind::Audio;
    name = element->element;
    rel_ids = element->relationshipIds;
  } else if (node != nullptr && node->picture() != nullptr && node->picture()->relationshipId) {
    rel_ids.push_back(*node->picture()->relationshipId);
  }
  ExportObject object = structured_object_build(state_.package, shape.id, kind, std::move(name), std::nullopt,
                                                std::move(rel_ids), source_.slide->slide);
  // The deck's own media part is added last, so it is listed even when no relationship led to it.
  add_part_once(object, record.snapshot.mediaPartPath.optional());
  admit_object(shape, std::move(object), object_notice(kind));
}

// Exports a frame as a table or as a placeholder object. A frame without a payload becomes an
// Unknown object, but a payload that cannot be read fails the walk with an invalid deck state.
deck::DeckStatus ShapeWalk::graphic_frame(ExportShape& shape, const deck::ShapeRecordRead& record,
                                          const model::ShapeSourceRecord* element) {
  const deck::ShapeSnapshot& snap = record.snapshot;
  QP_DECK_TRY(payload, deck::deck_shape_graphic_json(*state_.deck, snap.id));
  if (*payload) {
    // The tag alone is read first, so a table's payload is handed on as text and is not parsed in
    // full here.
    auto tag = model::graphic_tag_from_stored_json(**payload);
    if (!tag) return err(deck::EditError::invalid_deck_state(tag.error().text()));
    if (*tag == "table") {
      uint64_t size = 0;
      // The empty table is measured with its first member at the widest value, 4294967295 with ten
      // digits, so the number that finally stands there takes no more room than was charged.
      serialize_counting(ExportTable{UINT32_MAX, {}}, size);
      if (!structured_admit_in_place_of_null(state_, size, Block::Free)) return Unit{};
      // The table must exist before the context takes its address, and shape.table must not be
      // assigned again while the walk fills it.
      shape.table = ExportTable{};
      TableWalkContext ctx;
      ctx.table = &*shape.table;
      ctx.state = &state_;
      ctx.shape = &snap;
      ctx.storyIds = &record.storyIds;
      ctx.shapeId = shape.id;
      ctx.element = element;
      ctx.source = &source_;
      ctx.shapeAnchor = shape.anchor;
      // A table returns here, so it gets neither an object nor a notice from this method.
      return structured_walk_table(ctx, **payload);
    }
  }
  ExportObjectKind kind = ExportObjectKind::Unknown;
  std::optional<std::string> uri;
  std::vector<std::string> rel_ids;
  std::optional<std::string> extra_part;
  if (*payload) {
    auto data = model::graphic_from_stored_json(**payload);
    if (!data) return err(deck::EditError::invalid_deck_state(data.error().text()));
    if (const auto* chart = std::get_if<model::GraphicFrameData::ChartRef>(&data->value)) {
      kind = ExportObjectKind::Chart;
      rel_ids.push_back(chart->relationshipId);
      extra_part = chart->partPath;
    } else if (const auto* diagram = std::get_if<model::GraphicFrameData::DiagramRef>(&data->value)) {
      kind = ExportObjectKind::SmartArt;
      rel_ids = diagram->relationshipIds;
    } else if (const auto* unknown = std::get_if<model::GraphicFrameData::Unknown>(&data->value)) {
      kind = unknown->uri == kOleObjectUri ? ExportObjectKind::EmbeddedObject : ExportObjectKind::Unknown;
      uri = unknown->uri;
      if (unknown->picture) extra_part = unknown->picture->mediaPartPath;
    }
  }
  std::string name = "p:graphicFrame";
  // The source element's relationship ids replace those from the payload, while its uri only fills
  // a gap.
  if (element != nullptr) {
    name = element->element;
    rel_ids = element->relationshipIds;
    if (!uri) uri = element->uri;
  }
  ExportObject object =
      structured_object_build(state_.package, shape.id, kind, std::move(name), std::move(uri), std::move(rel_ids),
                              source_.slide->slide);
  // The chart's part or the preview picture's media is added unless a relationship has already
  // listed it.
  add_part_once(object, extra_part);
  admit_object(shape, std::move(object), object_notice(kind));
  return Unit{};
}

}  // namespace
}  // namespace qp::exporting
