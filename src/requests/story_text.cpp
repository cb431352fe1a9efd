#include "requests/story_text.h"

#include <algorithm>

#include "base/text_diff.h"
#include "base/utf.h"
#include "requests/edit_report.h"

namespace qp::requests {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The byte length of the character starting at `i`.
size_t char_len_at(std::string_view s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && is_continuation(static_cast<unsigned char>(s[j]))) ++j;
  return j - i;
}

// The byte length of the character ending at `end` (exclusive), not going below `floor`.
size_t char_len_before(std::string_view s, size_t end, size_t floor) {
  size_t i = end - 1;
  while (i > floor && is_continuation(static_cast<unsigned char>(s[i]))) --i;
  return end - i;
}

// Appends the text as UTF-16, ill-formed sequences as U+FFFD; ASCII (the usual text) is
// widened in place without a second buffer.
void append_utf16(std::string_view utf8, std::u16string& out) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    out.append(utf8.begin(), utf8.end());
    return;
  }
  std::u16string wide;
  if (!utf8_to_utf16(utf8, wide)) utf8_to_utf16(utf8_lossy(utf8), wide);
  out += wide;
}

// Whether `s` is `head` followed by `tail`.
bool starts_with_joined(std::string_view s, std::string_view head, std::string_view tail) {
  return s.size() >= head.size() + tail.size() && s.substr(0, head.size()) == head &&
         s.substr(head.size(), tail.size()) == tail;
}

uint32_t units(std::string_view utf8) { return static_cast<uint32_t>(utf16_length(utf8_lossy(utf8))); }

}  // namespace

bool projection_offset_splits_pair(std::u16string_view text, uint32_t offset) {
  return offset < text.size() && text[offset] >= 0xDC00 && text[offset] <= 0xDFFF;
}

bool span_field_holds_point(const ParagraphSpan& span, uint32_t p) {
  for (const auto& f : span.fields) {
    if (f.start < p && p < f.end) return true;
  }
  return false;
}

bool span_range_cuts_field(const ParagraphSpan& span, uint32_t s, uint32_t e) {
  for (const auto& f : span.fields) {
    if ((f.start < s && s < f.end) || (f.start < e && e < f.end)) return true;
  }
  return false;
}

std::optional<uint64_t> identifier_index_parse(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::pair<size_t, size_t> text_common_prefix_suffix(std::string_view a, std::string_view b) {
  size_t p = 0;
  while (p < a.size() && p < b.size()) {
    const size_t la = char_len_at(a, p), lb = char_len_at(b, p);
    if (la != lb || a.compare(p, la, b, p, lb) != 0) break;
    p += la;
  }
  size_t s = 0;
  while (a.size() - s > p && b.size() - s > p) {
    const size_t ea = a.size() - s, eb = b.size() - s;
    const size_t la = char_len_before(a, ea, p), lb = char_len_before(b, eb, p);
    if (la != lb || a.compare(ea - la, la, b, eb - lb, lb) != 0) break;
    s += la;
  }
  return {p, s};
}

bool paragraph_has_fields(const std::vector<model::TextRun>& runs) {
  return std::any_of(runs.begin(), runs.end(), [](const model::TextRun& run) { return run.fieldId || run.fieldType; });
}

std::optional<std::string> story_paragraph_text(const deck::StorySnapshot& story, std::string_view paragraph_id) {
  for (const auto& p : story.paragraphs) {
    if (p.id != paragraph_id) continue;
    std::string text;
    for (const auto& run : p.runs) text += run.text;
    return text;
  }
  return std::nullopt;
}

std::vector<PlacedField> paragraph_fields_place(const std::vector<model::TextRun>& runs, std::string_view current) {
  std::vector<PlacedField> fields;
  if (!paragraph_has_fields(runs)) return fields;
  std::string source;
  for (const auto& run : runs) {
    const size_t start = source.size();
    source += run.text;
    if (run.fieldId || run.fieldType) fields.push_back(PlacedField{FieldBytes{run.fieldType, start, source.size()}});
  }
  if (source == current) return fields;
  std::vector<DiffBlock> blocks;
  blocks.reserve(fields.size());
  for (const auto& f : fields) blocks.push_back(DiffBlock{f.field.start, f.field.end});
  const std::vector<DiffStep> steps = text_diff_keeping_blocks(source, current, blocks);
  for (auto& placed : fields) {
    FieldBytes& f = placed.field;
    const size_t length = f.end - f.start;
    const DiffMapped at = text_diff_map_offset(steps, f.start);
    // A field with text is found where the diff kept it whole; one without text stays where its
    // position went.
    placed.held = length == 0 || at.kept;
    f.start = at.offset;
    f.end = at.offset + length;
  }
  return fields;
}

const model::TextBody* source_text_body_for_story(const std::vector<model::Slide>& source_slides,
                                                  const deck::SlideSnapshot& slide,
                                                  const deck::ShapeSnapshot& shape, std::string_view story_id) {
  if (!slide.sourcePartPath) return nullptr;
  const model::Slide* source = nullptr;
  for (const auto& s : source_slides) {
    if (s.partPath == *slide.sourcePartPath) {
      source = &s;
      break;
    }
  }
  if (source == nullptr) return nullptr;
  constexpr std::string_view kShape = ":shape:";
  std::string_view path = shape.id;
  if (!starts_with_joined(path, slide.id, kShape)) return nullptr;
  path.remove_prefix(slide.id.size() + kShape.size());
  const std::vector<model::ShapeNode>* level = &source->shapes;
  const model::ShapeNode* node = nullptr;
  for (;;) {
    const size_t dot = path.find('.');
    const auto index = identifier_index_parse(path.substr(0, dot));
    if (!index || level == nullptr || *index >= level->size()) return nullptr;
    node = &(*level)[*index];
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
    const model::GroupShape* group = node->group();
    level = group != nullptr ? &group->children : nullptr;
  }
  if (node->common().id != shape.sourceId) return nullptr;
  constexpr std::string_view kStory = "story:";
  if (!starts_with_joined(story_id, kStory, shape.id)) return nullptr;
  std::string_view suffix = story_id.substr(kStory.size() + shape.id.size());
  if (const model::Shape* sh = node->shape()) {
    if (suffix != ":0" || !sh->text) return nullptr;
    return &*sh->text;
  }
  const model::GraphicFrame* frame = node->graphic_frame();
  if (frame == nullptr) return nullptr;
  const auto* table = std::get_if<model::Table>(&frame->data.value);
  constexpr std::string_view kTable = ":table:";
  if (table == nullptr || suffix.substr(0, kTable.size()) != kTable) return nullptr;
  suffix.remove_prefix(kTable.size());
  const size_t colon = suffix.find(':');
  if (colon == std::string_view::npos) return nullptr;
  const auto row = identifier_index_parse(suffix.substr(0, colon));
  const auto col = identifier_index_parse(suffix.substr(colon + 1));
  if (!row || !col || *row >= table->rows.size() || *col >= table->rows[*row].cells.size()) return nullptr;
  return &table->rows[*row].cells[*col].text;
}

const model::TextParagraph* paragraph_id_parse(const std::vector<model::TextParagraph>& paragraphs,
                                               std::string_view story_id, std::string_view paragraph_id) {
  constexpr std::string_view kPara = "para:";
  if (!starts_with_joined(paragraph_id, kPara, story_id) || paragraph_id.size() == kPara.size() + story_id.size() ||
      paragraph_id[kPara.size() + story_id.size()] != ':') {
    return nullptr;
  }
  const auto index = identifier_index_parse(paragraph_id.substr(kPara.size() + story_id.size() + 1));
  if (!index || *index >= paragraphs.size()) return nullptr;
  return &paragraphs[*index];
}

Result<StoryProjection, std::string> story_text_index_build(const std::vector<model::Slide>& source_slides,
                                                            const deck::SlideSnapshot& slide,
                                                            const deck::ShapeSnapshot& shape,
                                                            const deck::StorySnapshot& story) {
  StoryProjection out;
  out.slide = &slide;
  out.shape = &shape;
  out.story = &story;
  const model::TextBody* body = source_text_body_for_story(source_slides, slide, shape, story.id);
  out.paragraphs.reserve(story.paragraphs.size());
  std::string joined;
  for (size_t k = 0; k < story.paragraphs.size(); ++k) {
    const auto& para = story.paragraphs[k];
    if (k > 0) out.text.push_back(u'\n');
    ParagraphSpan span;
    span.paragraphId = para.id;
    span.alignment = para.alignment;
    span.start = static_cast<uint32_t>(out.text.size());
    // The paragraph's text: its one run's text as it stands, or its runs' texts joined.
    std::string_view current;
    if (para.runs.size() == 1) {
      current = para.runs[0].text;
    } else {
      joined.clear();
      for (const auto& run : para.runs) joined += run.text;
      current = joined;
    }
    append_utf16(current, out.text);
    span.end = static_cast<uint32_t>(out.text.size());
    for (uint32_t i = span.start; i < span.end; ++i) {
      if (out.text[i] == u'\n') span.lineBreaks.push_back(i);
    }
    const model::TextParagraph* source =
        body != nullptr ? paragraph_id_parse(body->paragraphs, story.id, para.id) : nullptr;
    if (source != nullptr) {
      for (const auto& placed : paragraph_fields_place(source->runs, current)) {
        // A field the text no longer holds is gone, as the save leaves it; the paragraph reads
        // as the saved deck reopens.
        if (!placed.held) continue;
        const FieldBytes& f = placed.field;
        if (f.start >= f.end) span.editable = false;
        span.fields.push_back(FieldSpan{f.fieldType, span.start + units(current.substr(0, f.start)),
                                        span.start + units(current.substr(0, f.end))});
      }
    }
    out.paragraphs.push_back(std::move(span));
  }
  if (static_cast<uint64_t>(out.text.size()) + 1 != story.length) {
    return err("story " + report_quote_text(story.id) + " holds content its text projection cannot address");
  }
  return out;
}

}  // namespace qp::requests
