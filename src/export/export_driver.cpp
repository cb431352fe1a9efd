/*
 * Builds the structured content of one deck within block and byte budgets. A set-up pass lists the
 * slides, settles their visibility and collects facts for the exclusion notices; a loop then
 * admits slides as bare records and fills them in place with shapes, notes and comments. Budget
 * use and pending diagnostics sit in one ExportWalkState, so what an earlier slide consumed is
 * gone for later ones. Once that state is marked truncated the loop stops, and the notice about it
 * is appended last, in room held back at the start.
 */
#include "export/export_driver.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "base/utf.h"
#include "deck/front/deck.h"
#include "export/content_io.h"
#include "export/diagnostics.h"
#include "export/provenance.h"
#include "export/shape_walk.h"
#include "export/walk_state.h"
#include "xml/limits.h"

namespace qp::exporting {

namespace {

using deck::DeckResult;
using deck::EditError;

// Unknown means the slide names a source part for which the package has no slide; it is exported
// like a visible one, but its hidden flag stays unset.
enum class Visibility : uint8_t { Visible, Hidden, Unknown };

// One exported candidate, decided before the walk.
struct SlideEntry {
  std::string id;  // the deck's slide identifier
  std::optional<std::string> sourcePartPath;
  Visibility visibility = Visibility::Visible;
};

// Anchor ranges count UTF-16 code units, not bytes: U+1F600 takes four bytes in UTF-8 but two
// units here. A count beyond 32 bits is clamped to the maximum instead of wrapping.
uint32_t utf16_units(std::string_view text) {
  return static_cast<uint32_t>(std::min<uint64_t>(utf16_length(text), std::numeric_limits<uint32_t>::max()));
}

const model::Slide* package_slide(const model::PptxPackage& package, std::string_view part) {
  for (const model::Slide& s : package.slides) {
    if (s.partPath == part) return &s;
  }
  return nullptr;
}

bool has_notes_relationship(const model::PptxPackage& package, std::string_view part) {
  for (const model::Relationship& r : model::package_part_relationships(package.relationships, part)) {
    if (r.relationshipType == model::kNotesSlideRelationshipType) return true;
  }
  return false;
}

// The listed slides with their visibility in the package.
std::vector<SlideEntry> slide_entries(std::vector<deck::ListedSlideSource> listed, const model::PptxPackage& package) {
  std::vector<SlideEntry> out;
  out.reserve(listed.size());
  for (deck::ListedSlideSource& slide : listed) {
    SlideEntry e;
    e.id = std::move(slide.id);
    e.sourcePartPath = std::move(slide.sourcePartPath);
    if (e.sourcePartPath) {
      const model::Slide* s = package_slide(package, *e.sourcePartPath);
      e.visibility = s == nullptr ? Visibility::Unknown
                     : s->hidden.value_or(false) ? Visibility::Hidden
                                                 : Visibility::Visible;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Whether the slide has speaker notes, for the notice that notes were left out.
bool slide_has_notes(const deck::DeckState& deck, const SlideEntry& e, const model::PptxPackage& package) {
  auto stored = deck::deck_slide_stored_notes(deck, e.id);
  // Stored notes win over the package's: a stored empty text rules out the package's text and
  // leaves only a notes relationship to say yes. A failed lookup counts as nothing stored and
  // falls through to the package.
  if (stored && *stored) {
    if (!(*stored)->empty()) return true;
    return e.sourcePartPath && has_notes_relationship(package, *e.sourcePartPath);
  }
  if (!e.sourcePartPath) return false;
  if (const model::Slide* s = package_slide(package, *e.sourcePartPath); s != nullptr && !s->notes.empty()) {
    return true;
  }
  return has_notes_relationship(package, *e.sourcePartPath);
}

// Placeholders are not counted, since those of a layout or master are templates and are not drawn
// on slides. Just the top-level nodes are tested, so a group of five shapes adds one.
uint64_t inherited_shape_count(const std::vector<model::ShapeNode>& shapes) {
  return static_cast<uint64_t>(std::count_if(shapes.begin(), shapes.end(), [](const model::ShapeNode& n) {
    return !n.common().placeholder.has_value();
  }));
}

void push_inherited_notice(ExportWalkState& state, const char* kind, const std::string& part, uint64_t count) {
  // The zero test comes first so that a part with nothing to report is not entered in the set. The
  // insert then limits each part to one notice per export: ten slides on one layout give one.
  if (count == 0 || !state.inheritedNoticeParts.insert(part).second) return;
  std::optional<PptxAnchor> anchor;
  if (std::optional<std::string> digest = structured_part_digest(state, part)) {
    anchor = PptxAnchor{SourcePartAnchor{part, std::move(*digest), {}}};
  }
  structured_push_diagnostic(state, DiagnosticCode::InheritedContentOmitted, DiagnosticSeverity::Info,
                             std::move(anchor),
                             std::string("The ") + kind + " " + part + " draws " + std::to_string(count) +
                                 " shape(s) on the slides that use it; layout and master content is not exported.");
}

// Layout and master shapes that the slide shows but the export leaves out.
void inherited_notices(ExportWalkState& state, const deck::SlideParts& parts) {
  // The two switches nest: a slide that turns master shapes off shows neither level, while a
  // layout that does so hides the master's shapes but still shows its own.
  if (parts.slide != nullptr && !parts.slide->showMasterShapes) return;
  if (parts.master != nullptr && (parts.layout == nullptr || parts.layout->showMasterShapes)) {
    push_inherited_notice(state, "master", parts.master->partPath, inherited_shape_count(parts.master->shapes));
  }
  if (parts.layout != nullptr) {
    push_inherited_notice(state, "layout", parts.layout->partPath, inherited_shape_count(parts.layout->shapes));
  }
}

// The speaker notes of an admitted slide, with their notices.
void export_notes(ExportWalkState& state, ExportSlide& slide, const SlideEntry& entry, const deck::SlideParts& parts,
                  std::optional<uint32_t> sld_id) {
  const model::PptxPackage& package = *state.package;
  // The record is looked up again; a slide gone from the document loses its notes only.
  auto stored = deck::deck_slide_stored_notes(*state.deck, entry.id);
  if (!stored) return;

  // The text's length bounds its JSON size from below: a text that cannot fit is not read.
  uint64_t estimate = 0;
  if (*stored) {
    estimate = (*stored)->size();
  } else if (parts.slide != nullptr) {
    estimate = parts.slide->notes.size();
  }
  // With 900 bytes used, 200 of text and a limit of 1000, the sum of 1100 ends the export here
  // before the text is fetched. Equality passes, because the exact size is tested on admission.
  if (state.bytesUsed + estimate > state.byteLimit) {
    state.truncated = true;
    return;
  }
  auto notes_read = deck::deck_slide_notes(*state.deck, entry.id);
  if (!notes_read) return;
  std::string text = std::move(*notes_read);
  // The span is taken before the text is moved into the record below. The anchor also serves the
  // warning about extra shapes, where empty notes give the span 0 to 0.
  const NotesAnchor anchor{entry.id, TextSpan{0, utf16_units(text)}};
  const model::NotesPartInfo* info = nullptr;
  if (entry.sourcePartPath) {
    if (auto it = package.notesParts.find(*entry.sourcePartPath); it != package.notesParts.end()) info = &it->second;
  }
  if (!text.empty()) {
    if (!structured_count_visit(state)) return;
    ExportNotes notes;
    notes.id = slide.id + ".notes";
    notes.anchor = PptxAnchor{anchor};
    notes.text = std::move(text);
    if (info != nullptr) notes.provenance = structured_notes_provenance(state, sld_id, *info);
    // The slide was charged with its notes written as null, so the finished record is admitted as
    // a replacement for that null.
    uint64_t size = 0;
    serialize_counting(notes, size);
    if (!structured_admit_in_place_of_null(state, size, Block::Counted)) return;
    slide.notes = std::move(notes);
    structured_push_notes_notice(state, std::nullopt);
  }
  // Reached with empty notes too, so a page whose text lies only in further shapes still gets its
  // warning; a refused admission above returns before it.
  if (info != nullptr && info->extraTextShapes > 0) {
    structured_push_diagnostic(state, DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning,
                               PptxAnchor{anchor},
                               "The notes page holds " + std::to_string(info->extraTextShapes) +
                                   " more text shape(s) that are not exported.");
  }
}

// The slide's comments in listing order; a record that cannot be read fails the export.
deck::DeckStatus export_comments(ExportWalkState& state, ExportSlide& slide,
                                 const std::vector<std::string>& comment_ids) {
  for (const std::string& id : comment_ids) {
    if (state.truncated) break;
    QP_DECK_TRY(record, deck::deck_read_comment(*state.deck, id));
    if (!structured_count_visit(state)) break;
    ExportComment c;
    // Numbered by admitted comments: the first on slide s2 is s2.c0, the next s2.c1.
    c.id = slide.id + ".c" + std::to_string(slide.comments.size());
    // Needs the text's length, so it is built before the text is moved out of the record.
    c.anchor = PptxAnchor{CommentAnchor{record->slideId, id, TextSpan{0, utf16_units(record->text)}}};
    c.commentId = id;
    if (!record->author.empty()) c.author = std::move(record->author);
    c.date = std::move(record->created);
    c.parentId = std::move(record->parentId);
    c.resolved = record->resolved;
    c.text = std::move(record->text);
    if (structured_admit_into(state, slide.comments, std::move(c)) == nullptr) break;
  }
  return Unit{};
}

// One admitted slide: provenance digest, inherited notices, shapes, notes and comments.
deck::DeckStatus export_slide_content(ExportWalkState& state, ExportSlide& slide, const SlideEntry& entry,
                                      const deck::SlideHeader& header, std::optional<uint32_t> sld_id,
                                      const std::vector<std::string>& comment_ids) {
  const model::PptxPackage& package = *state.package;
  SlideSourceRef source;
  source.sldId = sld_id;
  source.slide = &header;
  source.package = &package;
  ShapeWalkScope scope;
  scope.parentId = slide.id;
  if (slide.provenance) {
    // The slide was charged with a placeholder of digest length, so the real digest does not
    // outgrow it; a missing one becomes an empty string, which is shorter. value_or must copy here
    // because the digest itself is moved into source afterwards.
    std::optional<std::string> digest = structured_part_digest(state, slide.provenance->part);
    slide.provenance->partSha256 = digest.value_or(std::string());
    source.part = slide.provenance->part;
    source.partSha256 = std::move(digest);
    if (auto it = package.slideShapeRecords.find(slide.provenance->part); it != package.slideShapeRecords.end()) {
      scope.sourceElements = it->second.shapes;
      scope.unrepresented = it->second.skipped;
    }
  }
  const deck::SlideParts parts =
      deck::find_layout_by_part_path(package, header.slide.sourcePartPath, header.slide.layoutPartPath);
  source.packageSlide = parts.slide;
  source.layout = parts.layout;
  source.master = parts.master;
  if (parts.slide != nullptr) scope.sourceNodes = parts.slide->shapes;
  if (entry.sourcePartPath) scope.sourcePrefix = entry.id + ":shape:";

  inherited_notices(state, parts);

  // The counter describes one slide but lives in the shared state; without this reset the notice
  // below would include hidden shapes of earlier slides.
  state.hiddenShapesOnSlide = 0;
  QP_DECK_TRY(walked, structured_walk_shapes(state, slide.shapes, header.shapeIds, 0, source, scope));
  if (state.hiddenShapesOnSlide > 0) {
    structured_push_diagnostic(state, DiagnosticCode::HiddenContentExcluded, DiagnosticSeverity::Info,
                               PptxAnchor{SlideAnchor{entry.id}},
                               std::to_string(state.hiddenShapesOnSlide) +
                                   " hidden shape(s) on this slide were not exported; set includeHiddenShapes to "
                                   "export them.");
  }
  // Comments need no such test: export_comments checks truncation itself, and comment_ids is empty
  // when comments are switched off.
  if (state.settings.includeNotes && !state.truncated) export_notes(state, slide, entry, parts, sld_id);
  return export_comments(state, slide, comment_ids);
}

// Called while slides and diagnostics are still empty; the result is the starting value of
// bytesUsed, before anything is admitted.
uint64_t structured_header_size(const PptxStructuredContent& header) {
  uint64_t size = 0;
  serialize_counting(header, size);
  return size;
}

}  // namespace

DeckResult<PptxStructuredContent> structured_export_build(const deck::DeckState& deck, const ExportSettings& settings,
                                                          AnchorScope scope) {
  const model::PptxPackage& package = deck::deck_package(deck);

  // Set-up.
  QP_DECK_TRY(listed_slides, deck::deck_listed_slide_sources(deck));
  QP_DECK_TRY(pending_comments, deck::deck_comments_pending_source(deck));
  const std::vector<SlideEntry> entries = slide_entries(std::move(*listed_slides), package);

  ExclusionFacts facts;
  for (const SlideEntry& e : entries) {
    if (e.visibility == Visibility::Hidden) facts.hiddenSlides += 1;
    if (e.visibility == Visibility::Unknown) facts.unknownVisibility += 1;
    if (e.sourcePartPath) facts.sourcelessWithSourcePaths = true;
    // Looked for only when notes are left out, and no further than the first hit, because each
    // lookup may scan the package.
    if (!settings.includeNotes && !facts.anyNotes) facts.anyNotes = slide_has_notes(deck, e, package);
  }
  // Up to here the flag says only that some slide names a source part; it stays set just when the
  // package carries no source parts at all.
  facts.sourcelessWithSourcePaths = facts.sourcelessWithSourcePaths && package.sourceParts.empty();
  QP_DECK_TRY(listed, deck::deck_list_comments_by_slide(deck));
  facts.anyComments = !listed->empty();
  facts.commentsPendingSource = *pending_comments;

  PptxStructuredContent content;
  content.anchorScope = scope;
  content.readingOrder = ReadingOrder::ShapeTree;
  content.included = IncludedContent{settings.includeHiddenSlides, settings.includeHiddenShapes,
                                     settings.includeNotes, settings.includeComments, settings.includeFormatting};

  ExportWalkState state;
  uint64_t notice_size = 0;
  serialize_counting(structured_limit_notice(), notice_size);
  // Room for the truncation notice and one separating byte is taken off up front, so the notice
  // can be appended when nothing else fits. With maxBytes 1024 and a notice of 200 bytes the walk
  // may use 823. A budget too small for the notice gives 0 instead of wrapping round.
  state.byteLimit = settings.maxBytes >= notice_size + 1 ? settings.maxBytes - (notice_size + 1) : 0;
  state.deck = &deck;
  state.package = &package;
  state.settings = settings;
  state.maxBlocks = settings.maxBlocks;
  state.bytesUsed = structured_header_size(content);

  structured_push_exclusion_notices(state, facts);

  // Each slide's comments in listing order.
  std::unordered_map<std::string, std::vector<std::string>> comments_by_slide;
  const std::vector<std::string> no_comments;
  if (settings.includeComments) {
    for (auto& [comment, slide] : *listed) comments_by_slide[slide].push_back(std::move(comment));
  }

  // The slide loop; i counts every entry, skipped ones included.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (state.truncated) break;
    const SlideEntry& entry = entries[i];
    if (entry.visibility == Visibility::Hidden && !settings.includeHiddenSlides) continue;
    auto listed_here = comments_by_slide.find(entry.id);
    const std::vector<std::string>& comment_ids =
        listed_here == comments_by_slide.end() ? no_comments : listed_here->second;
    if (!structured_count_visit(state)) continue;
    QP_DECK_TRY(header, deck::deck_read_slide(deck, package, entry.id));

    std::optional<uint32_t> sld_id;
    ExportSlide slide;
    // The id follows the position in the deck, not the number of slides exported: if the second of
    // three is skipped, the others are still s0 and s2. The ids of notes and comments build on it.
    slide.id = "s" + std::to_string(i);
    slide.index = static_cast<uint32_t>(i);
    slide.anchor = PptxAnchor{SlideAnchor{entry.id}};
    slide.name = header->slide.name;
    if (entry.visibility != Visibility::Unknown) slide.hidden = entry.visibility == Visibility::Hidden;
    if (const std::optional<std::string>& part = header->slide.sourcePartPath) {
      sld_id = structured_slide_list_id(package, *part);
      if (model::part_list_find(package.sourceParts, *part)) {
        // Measured with a placeholder of a digest's length; hashed only once admitted.
        slide.provenance = SourceProvenance{*part, std::string(kDigestPlaceholder), {}, sld_id, std::nullopt};
      }
    }
    // The slide is charged with shapes, notes and comments still empty, as these are admitted
    // separately afterwards. The pointer leads into content.slides and is used only until the next
    // slide is admitted.
    ExportSlide* admitted = structured_admit_into(state, content.slides, std::move(slide));
    if (admitted == nullptr) break;
    QP_DECK_TRY(done, export_slide_content(state, *admitted, entry, *header, sld_id, comment_ids));
  }

  content.truncated = state.truncated;
  content.diagnostics = std::move(state.diagnostics);
  // Appended directly, without a budget check, in the room taken off byteLimit.
  if (content.truncated) content.diagnostics.push_back(structured_limit_notice());
  return content;
}

// Options are resolved first, so a refusal costs no parsing. It comes back as ExportFailure, while
// later failures come back as text in EngineFailure.
ModuleExportResult export_structured_from_bytes(std::span<const uint8_t> data, const PptxExportOptions& options) {
  auto settings = options.resolve();
  if (!settings) return std::move(settings.error());
  auto deck = deck::deck_open_from_bytes(data, xml::ParseLimits{}, 1, deck::DeckPeers::None);
  if (!deck) {
    // Opening fails with one of two error types; a parse error is wrapped as an EditError first so
    // that both yield their text through the same message call.
    if (const auto* parse_error = std::get_if<PptxParseError>(&deck.error())) {
      return EngineFailure{EditError::with_text(EditError::Kind::Parse, parse_error->message()).message()};
    }
    return EngineFailure{std::get<EditError>(deck.error()).message()};
  }
  auto content = structured_export_build(**deck, *settings, AnchorScope::Snapshot);
  if (!content) return EngineFailure{content.error().message()};
  return std::move(*content);
}

// Refused options are a successful result here, carried in the outcome beside the version token;
// only a failure while building the content becomes the error.
DeckResult<DeckExport> deck_export_structured(const deck::DeckState& deck, const PptxExportOptions& options) {
  DeckExport out;
  out.version = deck::deck_version_token(deck);
  auto settings = options.resolve();
  if (!settings) {
    out.outcome = std::move(settings.error());
    return out;
  }
  QP_DECK_TRY(content, structured_export_build(deck, *settings, AnchorScope::Session));
  out.outcome = std::move(*content);
  return out;
}

}  // namespace qp::exporting
