/*
 * Turns one story's paragraphs into export paragraphs, stopping as soon as the export's limits are
 * reached. For each stored paragraph, the walk works out the effective style and list marker, then
 * collects runs, fields, links, line breaks and markers as pieces in story offsets, and the
 * splitter cuts the story text along them. Links and markers are known only as byte positions in
 * the source text, so they pass through the text map and the UTF-16 cursor first. List counters
 * and the relationship lookup live for the whole story, so paragraphs must be handled in order.
 */
#include "export/paragraph_walk.h"

#include <algorithm>
#include <unordered_map>

#include "base/utf.h"
#include "export/diagnostics.h"
#include "json/writer.h"
#include "model/json/text_json.h"
#include "style/auto_number.h"

namespace qp::exporting {
namespace {

constexpr const char* kBulletUnreadable =
    "The paragraph's stored bullet could not be read; it is treated as inherited.";
constexpr const char* kFieldsLost =
    "Fields in this paragraph could not be located after edits; their cached text is exported as plain text.";
constexpr const char* kFieldsCached = "Fields are exported with their cached results and never evaluated.";
constexpr const char* kLinkUnresolved =
    "A hyperlink's relationship could not be resolved; its text is exported without it.";
constexpr const char* kLinksLost =
    "Links in this paragraph could not be located after edits; their text is exported without them.";

// A notice waiting for its paragraph's admission.
struct PendingNotice {
  DiagnosticCode code;
  DiagnosticSeverity severity;
  PptxAnchor anchor;
  std::string message;
};

// Byte offsets of one UTF-8 text as UTF-16 offsets. Queries that move little from the last one
// cost little, so ranges met in ascending order are converted in one pass over the text.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) : text_(text) {}
  uint32_t at(size_t byte) {
    // An offset past the end is read as the end, so the result is never more than the text's own
    // length in UTF-16 units.
    byte = std::min(byte, text_.size());
    // The cursor can only step forward, so a query behind the last position starts again from the
    // beginning. That is still correct, but costs another pass over the text.
    if (byte < byte_) {
      byte_ = 0;
      units_ = 0;
    }
    while (byte_ < byte) {
      const unsigned char c = static_cast<unsigned char>(text_[byte_]);
      // The lead byte gives the length of the UTF-8 sequence. A four-byte character lies outside
      // the basic plane and takes a surrogate pair, so it counts as two units. For "aé😀b" the
      // characters take 1, 2, 4 and 1 bytes, and at(7) gives 1 + 1 + 2 = 4.
      const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      units_ += len == 4 ? 2 : 1;
      byte_ += len;
    }
    return units_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0;
  uint32_t units_ = 0;
};

PptxAnchor range_anchor(const StoryWalkContext& ctx, uint32_t start, uint32_t end) {
  return PptxAnchor{structured_text_range(ctx.slide->id, ctx.shape->id, ctx.story->id, start, end)};
}

// Builds the list marker from two sources: the computed label says what to show, the effective
// bullet says which scheme and start value it came from. `unformattable_scheme` is set only when
// the number is known but its text is not, which the caller turns into a notice.
std::optional<ExportList> list_marker(const style::ListLabel& label, const model::ParagraphProperties& effective,
                                      std::optional<std::string>& unformattable_scheme) {
  if (const auto* c = std::get_if<style::ListLabel::Character>(&label.value)) {
    BulletMarker b{c->text, std::nullopt};
    // The font is exported only when it names a typeface; with another kind of bullet font the
    // marker has no font of its own.
    if (effective.bulletFont) {
      if (const auto* t = std::get_if<model::BulletFont::Typeface>(&effective.bulletFont->value)) b.font = t->value;
    }
    return ExportList{std::move(b)};
  }
  const model::Bullet::AutoNumber* number = nullptr;
  if (effective.bullet) number = std::get_if<model::Bullet::AutoNumber>(&effective.bullet->value);
  // A numbered label means nothing without its scheme, so unless the effective bullet is an
  // auto-number the paragraph gets no list entry.
  if (number == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<style::ListLabel::Number>(&label.value)) {
    return ExportList{NumberMarker{number->scheme, number->startAt, n->number, n->text}};
  }
  if (const auto* u = std::get_if<style::ListLabel::Unsupported>(&label.value)) {
    unformattable_scheme = number->scheme;
    // The number is kept and its text left empty, so a reader of the export still learns the
    // position in the list.
    return ExportList{NumberMarker{number->scheme, number->startAt, u->number, std::nullopt}};
  }
  return std::nullopt;
}

// Gives null when the slide has no source part, when there is no package, or when the package
// lists no relationships for that part. The result points into the package and is not owned by the
// caller.
const std::vector<model::Relationship>* slide_relationships(const ExportWalkState& state,
                                                            const deck::SlideSnapshot& slide) {
  if (!slide.sourcePartPath || state.package == nullptr) return nullptr;
  const auto it = state.package->relationships.find(*slide.sourcePartPath);
  return it == state.package->relationships.end() ? nullptr : &it->second;
}

}  // namespace

// ----- Pieces -----

ParagraphTextMap::ParagraphTextMap(std::string_view source, std::string_view current)
    : source_length_(source.size()), current_length_(current.size()) {
  std::tie(prefix_, suffix_) = requests::text_common_prefix_suffix(source, current);
}

std::optional<std::pair<size_t, size_t>> ParagraphTextMap::map(size_t a, size_t b) const {
  // The prefix is tested first, so an empty range right at its end stays in place even if the text
  // behind it was edited. With "red car" changed to "blue car", the prefix is 0 and the suffix "
  // car" is 4 bytes long: [4, 7) becomes [5, 8), while [0, 3) starts before 7 - 4 = 3 and cannot
  // be placed.
  if (b <= prefix_) return std::make_pair(a, b);
  if (a < source_length_ - suffix_) return std::nullopt;
  // Both ends lie in the common suffix: they keep their distance from the text's end.
  return std::make_pair(a + current_length_ - source_length_, b + current_length_ - source_length_);
}

uint64_t json_string_content_length(std::string_view text) {
  uint64_t n = 0;
  for (char ch : text) {
    switch (json::detail::kEscapeClass[static_cast<uint8_t>(ch)]) {
      case 0: n += 1; break;
      case 1: n += 2; break;
      default: n += 6; break;
    }
  }
  return n;
}

std::vector<ExportMark> run_style_marks(const deck::TextStyle& style, const model::RunProperties* defaults) {
  // A member the run sets itself wins even when its value switches the effect off: bold set to
  // false hides a default of true. Only an unset member falls back to the defaults, and without
  // defaults it stays unset.
  auto pick = [&](const auto& own, auto member) {
    using T = std::decay_t<decltype(own)>;
    if (own) return T(own);
    return defaults != nullptr ? T(defaults->*member) : T();
  };
  const std::optional<bool> bold = pick(style.bold, &model::RunProperties::bold);
  const std::optional<bool> italic = pick(style.italic, &model::RunProperties::italic);
  const std::optional<std::string> underline = pick(style.underline, &model::RunProperties::underline);
  const std::optional<double> baseline = pick(style.baselinePct, &model::RunProperties::baselinePct);
  const std::optional<model::TextCaps> caps = pick(style.caps, &model::RunProperties::caps);
  std::vector<ExportMark> marks;
  if (bold == true) marks.push_back(ExportMark::of(MarkKind::Bold));
  if (italic == true) marks.push_back(ExportMark::of(MarkKind::Italic));
  // An explicit "none" counts as set, so it hides an inherited underline and then yields no mark.
  if (underline && *underline != "none") marks.push_back(ExportMark::underline(*underline));
  // The sign of the baseline picks the mark; a baseline of exactly zero gives neither, which lets
  // a run cancel an inherited shift.
  if (baseline && *baseline > 0) marks.push_back(ExportMark::of(MarkKind::Superscript));
  if (baseline && *baseline < 0) marks.push_back(ExportMark::of(MarkKind::Subscript));
  if (caps == model::TextCaps::Small) marks.push_back(ExportMark::of(MarkKind::SmallCaps));
  if (caps == model::TextCaps::All) marks.push_back(ExportMark::of(MarkKind::AllCaps));
  return marks;
}

std::vector<ExportRun> paragraph_runs_split(const ParagraphPieces& p, std::u16string_view text, bool with_marks,
                                            std::string_view slide_id, std::string_view shape_id,
                                            std::string_view story_id) {
  // Cut points, ascending and distinct, between start and end.
  std::vector<uint32_t> cuts{p.start, p.end};
  // Run covers hold lengths only, so their offsets are summed up from the paragraph's start. With
  // start 10, runs of 3 and 4 units and a line break at 12, the cuts come to 10, 12, 13 and 17,
  // which gives the segments [10, 12), [12, 13) and [13, 17).
  uint32_t at = p.start;
  for (const RunCover& r : p.runs) {
    cuts.push_back(at);
    at += r.length;
    cuts.push_back(at);
  }
  for (const auto& f : p.fields) cuts.insert(cuts.end(), {f.start, f.end});
  for (const auto& l : p.links) cuts.insert(cuts.end(), {l.start, l.end});
  for (uint32_t b : p.lineBreaks) cuts.insert(cuts.end(), {b, b + 1});
  for (const auto& m : p.markers) cuts.push_back(m.offset);
  // Pieces reaching outside the paragraph must not widen it, so cuts beyond its ends are dropped.
  // After sorting and removing duplicates, each pair of neighbours is a segment of at least one
  // unit.
  std::erase_if(cuts, [&](uint32_t c) { return c < p.start || c > p.end; });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  // Every list is walked once with a cursor, as the segments come in ascending order. Fields and
  // links do not overlap one another; markers keep their order among equal offsets.
  std::vector<const requests::FieldSpan*> fields;
  std::vector<const requests::FieldSpan*> empty_fields;
  // An empty field covers no segment and would be lost in the main loop, so such fields are kept
  // apart and written out by position.
  for (const auto& f : p.fields) (f.start == f.end ? empty_fields : fields).push_back(&f);
  auto by_start = [](const auto* x, const auto* y) { return x->start < y->start; };
  std::stable_sort(fields.begin(), fields.end(), by_start);
  std::stable_sort(empty_fields.begin(), empty_fields.end(), by_start);
  std::vector<const LinkSpan*> links;
  for (const auto& l : p.links) links.push_back(&l);
  std::stable_sort(links.begin(), links.end(), by_start);
  std::vector<const UnsupportedMarker*> markers;
  for (const auto& m : p.markers) markers.push_back(&m);
  std::stable_sort(markers.begin(), markers.end(), [](const auto* x, const auto* y) { return x->offset < y->offset; });
  std::vector<uint32_t> breaks = p.lineBreaks;
  std::sort(breaks.begin(), breaks.end());
  size_t field_at = 0, empty_at = 0, link_at_ = 0, marker_at = 0, run_index = 0;
  uint32_t run_start = p.start;

  std::vector<ExportRun> out;
  auto anchor = [&](uint32_t a, uint32_t b) {
    return PptxAnchor{structured_text_range(slide_id, shape_id, story_id, a, b)};
  };
  auto empty_marks = [&]() -> std::optional<std::vector<ExportMark>> {
    if (with_marks) return std::vector<ExportMark>{};
    return std::nullopt;
  };
  // The marks of the stored run covering `a`.
  auto marks_at = [&](uint32_t a) -> std::optional<std::vector<ExportMark>> {
    // The run cursor never goes back, so positions must be asked for in ascending order. Runs of
    // zero length are stepped over, and a position after the last run gets an empty list of marks.
    if (!with_marks) return std::nullopt;
    while (run_index < p.runs.size() && run_start + p.runs[run_index].length <= a) {
      run_start += p.runs[run_index].length;
      ++run_index;
    }
    if (run_index < p.runs.size() && run_start <= a) return p.runs[run_index].marks;
    return std::vector<ExportMark>{};
  };
  // The link covering `a`.
  auto link_at = [&](uint32_t a) -> std::optional<ExportLink> {
    while (link_at_ < links.size() && links[link_at_]->end <= a) ++link_at_;
    if (link_at_ < links.size() && links[link_at_]->start <= a) return links[link_at_]->link;
    return std::nullopt;
  };
  // The field holding [a, b) whose run was appended last, while that run is the list's last.
  const requests::FieldSpan* open_field = nullptr;
  auto emit_position = [&](uint32_t a) {
    while (marker_at < markers.size() && markers[marker_at]->offset < a) ++marker_at;
    // Markers at a position come out before empty fields at the same position. Each of them closes
    // the open field, so a field with a marker inside is exported as two field runs around it.
    for (; marker_at < markers.size() && markers[marker_at]->offset == a; ++marker_at) {
      out.push_back(ExportRun{anchor(a, a), empty_marks(), std::nullopt,
                              ExportRunKind{UnsupportedRun{markers[marker_at]->element}}});
      open_field = nullptr;
    }
    while (empty_at < empty_fields.size() && empty_fields[empty_at]->start < a) ++empty_at;
    for (; empty_at < empty_fields.size() && empty_fields[empty_at]->start == a; ++empty_at) {
      out.push_back(ExportRun{anchor(a, a), marks_at(a), link_at(a),
                              ExportRunKind{FieldRun{empty_fields[empty_at]->fieldType, ""}}});
      open_field = nullptr;
    }
  };

  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const uint32_t a = cuts[k];
    const uint32_t b = cuts[k + 1];
    emit_position(a);
    std::string segment;
    // Cuts are story offsets and `text` is the whole story, so they index it directly. The bounds
    // keep a paragraph that reaches past the text from reading beyond it; the segment is then
    // shorter or empty.
    if (a < text.size()) utf16_to_utf8(text.substr(a, std::min<size_t>(b, text.size()) - a), segment);
    while (field_at < fields.size() && fields[field_at]->end <= a) ++field_at;
    const requests::FieldSpan* field = nullptr;
    // Field ends are cut points too, so a segment lies either wholly inside a field or wholly
    // outside it. Fields are tested before line breaks, so a break inside a field stays part of
    // the field's text.
    if (field_at < fields.size() && fields[field_at]->start <= a && b <= fields[field_at]->end) field = fields[field_at];
    if (field != nullptr) {
      // A field cut by a run boundary is put together again. For a field [5, 9) cut at 7, the
      // segment [5, 7) opens the run and [7, 9) is appended to it, so the field keeps the marks
      // and link found at 5.
      if (open_field == field && !out.empty()) {
        auto& run = out.back();
        std::get<FieldRun>(run.kind.value).text += segment;
        std::get<TextRange>(run.anchor.value).end = b;
      } else {
        out.push_back(ExportRun{anchor(a, b), marks_at(a), link_at(a), ExportRunKind{FieldRun{field->fieldType, std::move(segment)}}});
        open_field = field;
      }
      continue;
    }
    open_field = nullptr;
    if (b == a + 1 && std::binary_search(breaks.begin(), breaks.end(), a)) {
      out.push_back(ExportRun{anchor(a, b), empty_marks(), std::nullopt, ExportRunKind{NoData{}}});
      continue;
    }
    auto marks = marks_at(a);
    auto link = link_at(a);
    if (!out.empty()) {
      auto& prev = out.back();
      auto* prev_text = std::get_if<TextRun>(&prev.kind.value);
      auto& range = std::get<TextRange>(prev.anchor.value);
      // Only a text run that ends exactly here can be extended. A marker, break or field in
      // between is the last entry instead, so text on its two sides stays apart even with equal
      // marks and link.
      if (prev_text != nullptr && range.end == a && prev.marks == marks && prev.link == link) {
        prev_text->text += segment;
        range.end = b;
        continue;
      }
    }
    out.push_back(ExportRun{anchor(a, b), std::move(marks), std::move(link), ExportRunKind{TextRun{std::move(segment)}}});
  }
  // The loop visits segment starts only, so markers and empty fields at the paragraph's end need
  // this last call. For an empty paragraph the loop does not run at all, and this is the only
  // output.
  emit_position(p.end);
  return out;
}

// ----- The walk -----

void structured_walk_paragraphs(ExportWalkState& state, ExportStory& story, const requests::StoryProjection& index,
                                const StoryWalkContext& ctx) {
  const auto& stored = ctx.story->paragraphs;
  // Projected and stored paragraphs are paired by position; anything beyond the shorter list is
  // not visited.
  const size_t count = std::min(index.paragraphs.size(), stored.size());
  // One set of counters serves the whole story, because a paragraph's number depends on those
  // before it. Each visited paragraph must therefore ask for its label, in order.
  style::AutoNumberCounters counters;
  const bool with_marks = state.settings.includeFormatting;
  // Inline elements by their source paragraph, and the slide's relationships by id, made once
  // for the story.
  std::unordered_map<uint32_t, std::vector<const model::InlineElementRecord*>> inline_by_paragraph;
  for (const model::InlineElementRecord* e : ctx.inlineElements) inline_by_paragraph[e->paragraph].push_back(e);
  std::optional<std::unordered_map<std::string_view, const model::Relationship*>> relationships;
  for (size_t i = 0; i < count; ++i) {
    if (state.truncated || !structured_count_visit(state)) return;
    const requests::ParagraphSpan& span = index.paragraphs[i];
    const deck::ParagraphSnapshot& para = stored[i];

    // What the paragraph's runs add at least, before anything of it is built.
    uint64_t lower_bound = 0;
    // Only the escaped run text is counted; ids, anchors and marks come on top. A paragraph that
    // already fails on its text alone ends the walk without the cost of building it.
    for (const auto& run : para.runs) lower_bound += json_string_content_length(run.text);
    if (state.bytesUsed + lower_bound > state.byteLimit) {
      state.truncated = true;
      return;
    }

    std::vector<PendingNotice> notices;
    const PptxAnchor anchor = range_anchor(ctx, span.start, span.end);

    std::optional<model::Bullet> stored_bullet;
    if (para.bulletJson) {
      auto bullet = model::bullet_from_stored_json(*para.bulletJson);
      if (bullet) {
        stored_bullet = std::move(*bullet);
      } else {
        // With `stored_bullet` left empty, the style lookup below treats the paragraph as if it
        // had no bullet of its own. The stored JSON is still exported unchanged in `bulletJson`.
        notices.push_back({DiagnosticCode::UnsupportedNumbering, DiagnosticSeverity::Warning, anchor, kBulletUnreadable});
      }
    }
    const model::ParagraphProperties effective = style::text_style_for_placeholder_level(
        ctx.styleSources, i, para.level, stored_bullet ? &*stored_bullet : nullptr);

    bool has_text = false;
    std::string current;
    for (const auto& run : para.runs) {
      has_text = has_text || !run.text.empty();
      current += run.text;
    }
    std::optional<std::string> unformattable;
    std::optional<ExportList> list =
        list_marker(counters.next_label(effective.bullet, para.level, has_text), effective, unformattable);
    if (unformattable) {
      notices.push_back({DiagnosticCode::UnsupportedNumbering, DiagnosticSeverity::Warning, anchor,
                         "The numbering scheme " + *unformattable + " cannot be formatted; the list marker is left unresolved."});
    }

    ParagraphPieces pieces;
    pieces.start = span.start;
    pieces.end = span.end;
    pieces.fields = span.fields;
    pieces.lineBreaks = span.lineBreaks;
    const model::RunProperties* defaults = effective.defaultRun ? &*effective.defaultRun : nullptr;
    for (const auto& run : para.runs) {
      // Run text is UTF-8 while the splitter works in UTF-16 units, so lengths are converted here.
      // The marks stay empty when formatting is off, as the splitter then leaves them out.
      pieces.runs.push_back(RunCover{static_cast<uint32_t>(utf16_length(run.text)),
                                     with_marks ? run_style_marks(run.style, defaults) : std::vector<ExportMark>{}});
    }

    const model::TextParagraph* source = nullptr;
    size_t source_index = 0;
    if (ctx.sourceBody != nullptr) {
      source = requests::paragraph_id_parse(ctx.sourceBody->paragraphs, ctx.story->id, span.paragraphId);
      // Subtracting gives the index only because the parsed paragraph points into the source
      // body's own list. This index, not `i`, finds the inline elements, since stored paragraphs
      // may have been moved or added. Without a source paragraph there are no links, markers or
      // field notices, but text, marks and fields are still exported.
      if (source != nullptr) source_index = static_cast<size_t>(source - ctx.sourceBody->paragraphs.data());
    }
    if (source != nullptr) {
      std::string source_text;
      std::vector<size_t> run_starts;  // byte offset of each source run, then the text's end
      bool source_has_field = false;
      for (const auto& run : source->runs) {
        run_starts.push_back(source_text.size());
        source_text += run.text;
        source_has_field = source_has_field || run.fieldId || run.fieldType;
      }
      // The extra entry makes `run_starts[r + 1]` valid for the last run and gives a place to
      // elements behind all runs. Runs "ab" and "cde" give 0, 2 and 5.
      run_starts.push_back(source_text.size());
      const ParagraphTextMap text_map(source_text, current);
      Utf16Cursor cursor(current);
      auto story_offset = [&](size_t byte) { return span.start + cursor.at(byte); };

      // The source had a field but the projection placed none, so the cached text goes out as
      // ordinary text and the reader is told.
      if (span.fields.empty() && source_has_field) {
        notices.push_back({DiagnosticCode::ProvenanceUnavailable, DiagnosticSeverity::Warning, anchor, kFieldsLost});
      }
      if (!span.fields.empty()) {
        notices.push_back({DiagnosticCode::FieldCachedResult, DiagnosticSeverity::Info,
                           range_anchor(ctx, span.fields.front().start, span.fields.front().end), kFieldsCached});
      }

      // Links.
      bool link_lost = false;
      for (size_t r = 0; r < source->runs.size(); ++r) {
        const auto& rel_id = source->runs[r].properties.hyperlinkRelationshipId;
        if (!rel_id) continue;
        // Built at the first linked run of the story and kept for later paragraphs, even when it
        // turns out empty. The keys are views of the package's id strings, so the package's
        // relationships must not change during the walk.
        if (!relationships) {
          relationships.emplace();
          if (const auto* rels = slide_relationships(state, *ctx.slide)) {
            // The first relationship of an id wins, as a search in document order finds it.
            for (const auto& rel : *rels) relationships->emplace(rel.id, &rel);
          }
        }
        const auto found = relationships->find(*rel_id);
        const model::Relationship* rel = found == relationships->end() ? nullptr : found->second;
        if (rel == nullptr) {
          notices.push_back({DiagnosticCode::ProvenanceUnavailable, DiagnosticSeverity::Warning, anchor, kLinkUnresolved});
          continue;
        }
        ExportLink link;
        if (rel->targetMode == model::TargetMode::External) {
          link = ExportLink{rel->target, true};
        } else {
          // An internal link prefers the resolved target and falls back to the target as written
          // in the relationship.
          link = ExportLink{rel->resolvedTarget.value_or(rel->target), false};
        }
        const auto mapped = text_map.map(run_starts[r], run_starts[r + 1]);
        if (!mapped) {
          // Only noted here, so that a paragraph with several lost links gets one notice. A link
          // whose placed range is empty has no text left to carry it and is dropped without a
          // notice.
          link_lost = true;
        } else if (mapped->first < mapped->second) {
          pieces.links.push_back(LinkSpan{story_offset(mapped->first), story_offset(mapped->second), std::move(link)});
        }
      }
      if (link_lost) {
        notices.push_back({DiagnosticCode::ProvenanceUnavailable, DiagnosticSeverity::Warning, anchor, kLinksLost});
      }

      // Inline elements the model does not keep.
      const auto inline_here = inline_by_paragraph.find(static_cast<uint32_t>(source_index));
      const std::vector<const model::InlineElementRecord*> no_elements;
      for (const model::InlineElementRecord* element :
           inline_here == inline_by_paragraph.end() ? no_elements : inline_here->second) {
        // The count of runs before the element is limited to the runs there are, which keeps the
        // index inside `run_starts`.
        const size_t before = std::min<size_t>(element->runsBefore, source->runs.size());
        const auto mapped = text_map.map(run_starts[before], run_starts[before]);
        // An element whose place was edited away is still reported, at the paragraph's end, rather
        // than dropped.
        const uint32_t offset = mapped ? story_offset(mapped->first) : span.end;
        pieces.markers.push_back(UnsupportedMarker{offset, element->element});
        notices.push_back({DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning,
                           range_anchor(ctx, offset, offset),
                           element->element + " in this paragraph is not represented in the export."});
      }
    }

    ExportParagraph out;
    out.id = story.id + ".p" + std::to_string(i);
    out.anchor = anchor;
    out.paragraphId = span.paragraphId;
    out.level = para.level;
    // An alignment given by the projection comes before the one from the effective style.
    out.alignment = span.alignment ? span.alignment : effective.alignment.as_optional();
    out.bulletJson = para.bulletJson.optional();
    out.list = std::move(list);
    out.runs = paragraph_runs_split(pieces, index.text, with_marks, ctx.slide->id, ctx.shape->id, ctx.story->id);
    // A null result means the paragraph was not admitted. The walk ends there and the waiting
    // notices are discarded, so no diagnostic refers to a paragraph that is not in the export.
    if (structured_admit_into(state, story.paragraphs, std::move(out), Block::Counted) == nullptr) return;

    for (auto& n : notices) {
      if (n.code == DiagnosticCode::FieldCachedResult) {
        // The cached-field notice says the same thing for each paragraph with fields, so it goes
        // through the push-once path; the others are specific to their place and are pushed each
        // time.
        structured_push_once(state, n.code, n.severity, std::move(n.anchor), n.message);
      } else {
        structured_push_diagnostic(state, n.code, n.severity, std::move(n.anchor), std::move(n.message));
      }
    }
  }
}

std::optional<requests::StoryProjection> structured_story_index(ExportWalkState& state,
                                                                const deck::SlideSnapshot& slide,
                                                                const deck::ShapeSnapshot& shape,
                                                                const deck::StorySnapshot& story,
                                                                const PptxAnchor& shape_anchor) {
  if (!structured_count_visit(state)) return std::nullopt;
  // Used when there is no package, so the index is then built from the deck's own slide, shape and
  // story. It is static and thus outlives the call.
  static const std::vector<model::Slide> kNoSlides;
  auto index = requests::story_text_index_build(state.package != nullptr ? state.package->slides : kNoSlides, slide,
                                                shape, story);
  if (!index) {
    structured_push_diagnostic(state, DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning, shape_anchor,
                               std::move(index.error()));
    return std::nullopt;
  }
  return std::move(*index);
}

}  // namespace qp::exporting
