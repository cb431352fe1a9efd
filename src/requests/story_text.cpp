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
  // Widened in place while it is ASCII (appending the bytes as a range would first build them
  // into a string of their own); the first other byte sends the whole text the general way.
  const size_t at = out.size();
  out.resize(at + utf8.size());
  bool ascii = true;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    out[at + i] = c;
  }
  if (ascii) return;
  out.resize(at);
  std::u16string wide;
  if (!utf8_to_utf16(utf8, wide)) utf8_to_utf16(utf8_lossy(utf8), wide);
  out += wide;
}

// Room made up front for a story's projected text of at most this many units; a longer one grows
// as it is written.
constexpr uint32_t kReservedProjectionUnits = 1u << 16;

uint32_t units(std::string_view utf8) { return static_cast<uint32_t>(utf16_length(utf8_lossy(utf8))); }

// The paragraph's text: its one run's text as it stands, or its runs' texts joined in `joined`.
std::string_view paragraph_current_text(const deck::ParagraphSnapshot& para, std::string& joined) {
  if (para.runs.size() == 1) return para.runs[0].text;
  joined.clear();
  for (const auto& run : para.runs) joined += run.text;
  return joined;
}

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
  // The story's length counts its units and a mark after the last paragraph: the text takes one
  // unit less where the story reads well (a story that does not is refused below).
  if (story.length > 0 && story.length <= kReservedProjectionUnits) out.text.reserve(story.length - 1);
  std::string joined;
  for (size_t k = 0; k < story.paragraphs.size(); ++k) {
    const auto& para = story.paragraphs[k];
    if (k > 0) out.text.push_back(u'\n');
    ParagraphSpan span;
    span.paragraphId = para.id;
    span.alignment = para.alignment.optional();
    span.start = static_cast<uint32_t>(out.text.size());
    const std::string_view current = paragraph_current_text(para, joined);
    append_utf16(current, out.text);
    span.end = static_cast<uint32_t>(out.text.size());
    // A line break is the one unit U+000A, which only the byte 0x0A makes: a text without that
    // byte has none to look for.
    if (current.find('\n') != std::string_view::npos) {
      for (uint32_t i = span.start; i < span.end; ++i) {
        if (out.text[i] == u'\n') span.lineBreaks.push_back(i);
      }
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

bool story_projected_text(const deck::StorySnapshot& story, std::string& out,
                          std::vector<ProjectedParagraph>& paragraphs) {
  std::string joined;
  std::u16string wide;
  uint64_t units_so_far = 0;
  for (size_t k = 0; k < story.paragraphs.size(); ++k) {
    if (k > 0) ++units_so_far;  // the paragraph break
    const std::string_view current = paragraph_current_text(story.paragraphs[k], joined);
    const size_t begin = out.size();
    uint64_t length = current.size();
    if (std::all_of(current.begin(), current.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out.append(current);  // ASCII reads back as itself
    } else {
      wide.clear();
      append_utf16(current, wide);
      length = wide.size();
      utf16_to_utf8(wide, out);
    }
    paragraphs.push_back(ProjectedParagraph{static_cast<uint32_t>(units_so_far), begin, out.size()});
    units_so_far += length;
  }
  return units_so_far + 1 == story.length;
}

}  // namespace qp::requests
