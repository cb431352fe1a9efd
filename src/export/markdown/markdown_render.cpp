#include "export/markdown/markdown_render.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "export/markdown/markdown_escape.h"
#include "export/markdown/markdown_validate.h"

namespace qp::exporting {

namespace {

constexpr std::string_view kNoticeCaps = "Capitalization is rendered as authored.";
constexpr std::string_view kNoticeScheme = "Link targets whose scheme is not http, https or mailto are not linked.";
constexpr std::string_view kNoticeInternal = "Links within the presentation are rendered as plain text.";
constexpr std::string_view kNoticeLiteralMarker = "List markers Markdown cannot number are kept as literal text.";
constexpr std::string_view kNoticeTitleList = "List markers of title paragraphs are not rendered.";
constexpr std::string_view kNoticeHtmlNumbers = "Unresolved list numbers are left out of HTML tables.";
constexpr std::string_view kNoticeBulletNumbers = "Unresolved list numbers are rendered as bullets.";
constexpr std::string_view kTruncatedMessage =
    "The Markdown stopped at its byte limit; content after this point is not included.";
constexpr std::string_view kMergedAwayMessage =
    "A merged-away table cell holds text PowerPoint does not show; the Markdown leaves it out.";
constexpr size_t kMaxListIndentLevels = 8;

const std::string& run_text(const ExportRun& run) {
  static const std::string empty;
  if (const auto* t = std::get_if<TextRun>(&run.kind.value)) return t->text;
  if (const auto* f = std::get_if<FieldRun>(&run.kind.value)) return f->text;
  return empty;
}
bool is_line_break(const ExportRun& run) { return run.kind.value.index() == 1; }
const UnsupportedRun* as_unsupported(const ExportRun& run) { return std::get_if<UnsupportedRun>(&run.kind.value); }

bool run_has_content(const ExportRun& run) {
  return is_line_break(run) || as_unsupported(run) || !run_text(run).empty();
}
bool is_content_paragraph(const ExportParagraph& p) {
  for (const ExportRun& r : p.runs) {
    if (run_has_content(r)) return true;
  }
  return false;
}

// A lower bound of a paragraph's rendered size.
uint64_t paragraph_estimate(const ExportParagraph& p) {
  uint64_t total = 0;
  bool counted = false;  // something has counted since the paragraph start or the last break
  for (const ExportRun& r : p.runs) {
    if (is_line_break(r)) {
      total += 1;
      counted = false;
    } else if (const UnsupportedRun* u = as_unsupported(r)) {
      total += u->element.size() / 3;
      if (!u->element.empty()) counted = true;
    } else {
      std::string_view t = run_text(r);
      if (!counted) t = markdown_trim_start(t);
      total += t.size() / 3;
      if (!t.empty()) counted = true;
    }
  }
  return total;
}

// Bytes of the characters that are not white space.
uint64_t non_white_space_bytes(std::string_view text) {
  uint64_t n = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    if (!markdown_is_white_space(static_cast<char32_t>(utf8_next_lossy(text, i)))) n += i - start;
  }
  return n;
}

// "1." to "999999999)": a number Markdown can carry as a list marker.
bool markdown_can_number(std::string_view marker) {
  size_t digits = 0;
  while (digits < marker.size() && marker[digits] >= '0' && marker[digits] <= '9') ++digits;
  return digits >= 1 && digits <= 9 && marker.size() == digits + 1 &&
         (marker[digits] == '.' || marker[digits] == ')');
}

bool is_title_shape(const ExportShape& shape) {
  return shape.placeholder && shape.placeholder->type &&
         (*shape.placeholder->type == "ctrTitle" || *shape.placeholder->type == "title");
}

// Every "|" not already escaped by an odd number of backslashes gets one.
std::string escape_cell_pipes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '|' && backslashes % 2 == 0) out.push_back('\\');
    out.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

class Renderer {
 public:
  explicit Renderer(uint64_t limit) : limit_(limit) {}

  // Renders every slide until the first block that does not fit.
  void render(const PptxStructuredContent& content) {
    for (const ExportSlide& slide : content.slides) {
      if (!slide_blocks(slide)) return;
    }
  }

  MarkdownExport finish(const PptxStructuredContent& content) && {
    MarkdownExport result;
    result.diagnostics = content.diagnostics;
    for (ExportDiagnostic& d : diagnostics_) result.diagnostics.push_back(std::move(d));
    for (const std::string& n : notices_) {
      result.diagnostics.push_back(
          ExportDiagnostic{DiagnosticCode::MarkdownLossy, DiagnosticSeverity::Info, std::nullopt, n});
    }
    if (truncated_) {
      result.diagnostics.push_back(ExportDiagnostic{DiagnosticCode::Truncated, DiagnosticSeverity::Warning,
                                                    std::nullopt, std::string(kTruncatedMessage)});
    }
    const std::string_view body = markdown_trim_end(out_);
    if (!body.empty()) {
      result.markdown.assign(body);
      result.markdown.push_back('\n');
    }
    result.truncated = content.truncated || truncated_;
    result.anchors = std::move(anchors_);
    return result;
  }

 private:
  // What a block restores when it is dropped.
  struct Checkpoint {
    size_t anchors;
    size_t diagnostics;
    bool pending_separator;
  };

  Checkpoint checkpoint() const { return {anchors_.size(), diagnostics_.size(), pending_separator_}; }

  std::string marker(const PptxAnchor& anchor) {
    std::string m = "pptx-export:" + std::to_string(anchors_.size());
    std::string comment = "<!-- " + m + " -->";
    anchors_.push_back(MarkdownAnchor{std::move(m), anchor});
    return comment;
  }

  void notice(std::string_view text) { notices_.emplace(text); }

  // The lower-bound test before a block is built; false stops rendering.
  bool room_for(uint64_t estimate) {
    if (truncated_ || out_.size() + estimate > limit_) {
      truncated_ = true;
      return false;
    }
    return true;
  }

  // Settles a separator owed by the previous block directly in the output.
  bool settle_separator() {
    if (!pending_separator_) return true;
    pending_separator_ = false;
    if (out_.size() < limit_) {
      out_.push_back('\n');
      return true;
    }
    truncated_ = true;
    return false;
  }

  // A shape block's own prefix: the owed separator becomes the block's first line feed.
  std::string block_prefix() {
    const bool owed = pending_separator_;
    pending_separator_ = false;
    return owed ? "\n" : "";
  }

  // Appends a finished block, or drops it and everything it added and stops rendering.
  bool commit(std::string block, const Checkpoint& at) {
    const bool overflowed = overflow_;
    overflow_ = false;
    if (overflowed || truncated_ || out_.size() + block.size() > limit_) {
      truncated_ = true;
      anchors_.resize(at.anchors);
      diagnostics_.resize(at.diagnostics);
      pending_separator_ = at.pending_separator;
      return false;
    }
    out_ += block;
    return true;
  }

  // ----- Slides, notes and comments -----

  bool slide_blocks(const ExportSlide& slide) {
    if (!heading_block(slide)) return false;
    for (const ExportShape& shape : slide.shapes) {
      if (!shape_blocks(shape)) return false;
    }
    if (slide.notes && !notes_block(*slide.notes)) return false;
    for (size_t i = 0; i < slide.comments.size(); ++i) {
      if (!comment_block(slide.comments[i], i == 0)) return false;
    }
    return true;
  }

  bool heading_block(const ExportSlide& slide) {
    if (!settle_separator()) return false;
    const bool named = slide.name && markdown_has_non_white_space(*slide.name);
    if (!room_for(named ? slide.name->size() / 3 : 0)) return false;
    const Checkpoint at = checkpoint();
    std::string heading = "Slide " + std::to_string(uint64_t{slide.index} + 1);
    if (named) heading += ": " + markdown_escape_text(*slide.name);
    if (slide.hidden.value_or(false)) heading += " (hidden)";
    std::string block = marker(slide.anchor);
    block += "\n## ";
    block += markdown_guard_closing_hashes(std::move(heading));
    block += "\n\n";
    return commit(std::move(block), at);
  }

  bool notes_block(const ExportNotes& notes) {
    if (!settle_separator()) return false;
    if (!room_for(non_white_space_bytes(notes.text))) return false;
    const Checkpoint at = checkpoint();
    std::string block = "**Notes**\n\n";
    block += marker(notes.anchor);
    block += '\n';
    std::string_view rest = notes.text;
    for (bool first = true;; first = false) {
      const size_t nl = rest.find('\n');
      if (!first) block += '\n';
      block += markdown_notes_line(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    block += "\n\n";
    return commit(std::move(block), at);
  }

  bool comment_block(const ExportComment& c, bool first) {
    if (first && !settle_separator()) return false;
    if (!room_for(markdown_trim_start(c.text).size() / 3)) return false;
    const Checkpoint at = checkpoint();
    const std::string indent = c.parentId ? "    " : "";
    std::vector<std::string> lead;
    if (c.author) lead.push_back("**" + markdown_escape_text(*c.author) + "**");
    if (c.date || c.resolved) {
      std::string when = "(";
      if (c.date) when += markdown_escape_text(*c.date);
      if (c.resolved) when += c.date ? ", resolved" : "resolved";
      lead.push_back(when + ")");
    }
    std::string body;
    std::string_view rest = c.text;
    for (bool start = true;; start = false) {
      const size_t nl = rest.find('\n');
      if (!start) body += "<br>";
      body += markdown_escape_text(rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    std::string line;
    if (lead.empty()) {
      line = markdown_protect_line_start(body);
    } else {
      for (size_t i = 0; i < lead.size(); ++i) line += (i ? " " : "") + lead[i];
      line += ": " + body;
    }
    std::string block = first ? "**Comments**\n\n" : "";
    block += indent + marker(c.anchor) + "\n" + indent + "- " + line + "\n";
    pending_separator_ = true;
    return commit(std::move(block), at);
  }

  // ----- Shapes -----

  bool shape_blocks(const ExportShape& shape) {
    const bool title = is_title_shape(shape);
    for (const ExportStory& story : shape.stories) {
      for (const ExportParagraph& p : story.paragraphs) {
        if (is_content_paragraph(p) && !paragraph_block(p, title)) return false;
      }
    }
    if (shape.table && !table_block(shape, *shape.table)) return false;
    if (shape.object && !object_block(shape, *shape.object)) return false;
    for (const ExportShape& child : shape.children) {
      if (!shape_blocks(child)) return false;
    }
    return true;
  }

  bool paragraph_block(const ExportParagraph& p, bool title_shape) {
    if (!room_for(paragraph_estimate(p))) return false;
    const Checkpoint at = checkpoint();
    const std::string text = inline_runs(p.runs, title_shape);
    const std::string_view trimmed = markdown_trim_start(text);
    if (title_shape && p.list) notice(kNoticeTitleList);
    std::string block;
    if (!title_shape && p.list) {
      const std::string indent(4 * std::min<size_t>(p.level, kMaxListIndentLevels), ' ');
      block = indent + marker(p.anchor) + "\n" + indent + list_marker(*p.list) + " " +
              markdown_escape_line_start(trimmed) + "\n";
      pending_separator_ = true;
    } else if (title_shape) {
      block = block_prefix() + marker(p.anchor) + "\n### " + markdown_guard_closing_hashes(std::string(trimmed)) +
              "\n\n";
    } else {
      block = block_prefix() + marker(p.anchor) + "\n" + markdown_escape_line_start(trimmed) + "\n\n";
    }
    return commit(std::move(block), at);
  }

  std::string list_marker(const ExportList& list) {
    const auto* number = std::get_if<NumberMarker>(&list.value);
    if (!number) return "-";
    if (!number->marker) {
      notice(kNoticeBulletNumbers);
      return "-";
    }
    if (markdown_can_number(*number->marker)) return *number->marker;
    notice(kNoticeLiteralMarker);
    // The literal marker starts the item's text, so it is guarded like any line start: a
    // marker "#" or "-" would otherwise open a heading or a nested list inside the item.
    return "- " + markdown_escape_line_start(markdown_escape_text(*number->marker));
  }

  static uint64_t table_estimate(const ExportTable& table) {
    uint64_t total = 0;
    for (const ExportTableRow& row : table.rows) {
      for (const ExportTableCell& cell : row.cells) {
        if (cell.merged) continue;
        total += 3;
        if (cell.story) {
          for (const ExportParagraph& p : cell.story->paragraphs) total += paragraph_estimate(p);
        }
      }
    }
    return total;
  }

  static size_t content_paragraphs(const ExportTableCell& cell) {
    size_t n = 0;
    if (cell.story) {
      for (const ExportParagraph& p : cell.story->paragraphs) n += is_content_paragraph(p);
    }
    return n;
  }

  static bool table_needs_html(const ExportTable& table) {
    if (table.rows.empty()) return true;
    for (const ExportTableRow& row : table.rows) {
      if (row.cells.size() != table.columns) return true;
      for (const ExportTableCell& cell : row.cells) {
        if (cell.merged || cell.gridSpan != 1 || cell.rowSpan != 1) return true;
        if (content_paragraphs(cell) > 1) return true;
        if (!cell.story) continue;
        for (const ExportParagraph& p : cell.story->paragraphs) {
          if (!is_content_paragraph(p)) continue;
          if (p.list) return true;
          for (const ExportRun& r : p.runs) {
            if (is_line_break(r)) return true;
          }
        }
      }
    }
    return false;
  }

  bool table_block(const ExportShape& shape, const ExportTable& table) {
    if (!room_for(table_estimate(table))) return false;
    const Checkpoint at = checkpoint();
    const std::string prefix = block_prefix();
    const std::string mark = marker(shape.anchor);
    for (const ExportTableRow& row : table.rows) {
      for (const ExportTableCell& cell : row.cells) {
        if (cell.merged && content_paragraphs(cell) > 0) {
          diagnostics_.push_back(ExportDiagnostic{DiagnosticCode::MergeContinuationContentOmitted,
                                                  DiagnosticSeverity::Warning, cell.anchor,
                                                  std::string(kMergedAwayMessage)});
        }
      }
    }
    const std::string text = table_needs_html(table) ? html_table(table) : pipe_table(table);
    return commit(prefix + mark + "\n" + text + "\n", at);
  }

  std::string pipe_table(const ExportTable& table) {
    std::string text;
    for (size_t r = 0; r < table.rows.size() && !overflow_; ++r) {
      const auto& cells = table.rows[r].cells;
      text += '|';
      for (const ExportTableCell& cell : cells) {
        std::string cell_text;
        if (cell.story) {
          for (const ExportParagraph& p : cell.story->paragraphs) {
            if (!is_content_paragraph(p)) continue;
            cell_text = marker(p.anchor) + inline_runs(p.runs, true);
            break;
          }
        }
        text += ' ' + escape_cell_pipes(cell_text) + " |";
        if (overflow_ || out_.size() + text.size() > limit_) {
          overflow_ = true;
          return text;
        }
      }
      text += '\n';
      if (r == 0) {
        text += '|';
        for (size_t k = 0; k < cells.size(); ++k) text += " --- |";
        text += '\n';
      }
    }
    return text;
  }

  std::string html_table(const ExportTable& table) {
    std::string text = "<table>\n";
    for (const ExportTableRow& row : table.rows) {
      text += "<tr>";
      for (const ExportTableCell& cell : row.cells) {
        if (cell.merged) continue;
        text += "<td";
        if (cell.gridSpan > 1) text += " colspan=\"" + std::to_string(cell.gridSpan) + "\"";
        if (cell.rowSpan > 1) text += " rowspan=\"" + std::to_string(cell.rowSpan) + "\"";
        text += '>';
        if (cell.story) {
          for (const ExportParagraph& p : cell.story->paragraphs) {
            if (!is_content_paragraph(p)) continue;
            text += marker(p.anchor) + "<p>" + html_list_prefix(p);
            std::string runs;
            for (const ExportRun& run : p.runs) {
              runs += render_run(run, true);
              if (out_.size() + text.size() + runs.size() > limit_) {
                overflow_ = true;
                return text + runs;
              }
            }
            text += runs + "</p>";
          }
        }
        text += "</td>";
        if (out_.size() + text.size() > limit_) {
          overflow_ = true;
          return text;
        }
      }
      text += "</tr>\n";
    }
    text += "</table>\n";
    return text;
  }

  std::string html_list_prefix(const ExportParagraph& p) {
    if (!p.list) return "";
    if (const auto* bullet = std::get_if<BulletMarker>(&p.list->value))
      return markdown_escape_html(bullet->character) + " ";
    const auto& number = std::get<NumberMarker>(p.list->value);
    if (number.marker) return markdown_escape_html(*number.marker) + " ";
    notice(kNoticeHtmlNumbers);
    return "";
  }

  bool object_block(const ExportShape& shape, const ExportObject& object) {
    const std::optional<std::string>* label = nullptr;
    if (shape.description && markdown_has_non_white_space(*shape.description)) label = &shape.description;
    else if (shape.title && markdown_has_non_white_space(*shape.title)) label = &shape.title;
    if (!room_for(label ? (*label)->size() / 3 : 0)) return false;
    const Checkpoint at = checkpoint();
    const std::string prefix = block_prefix();
    const std::string mark = marker(shape.anchor);
    const std::string escaped = label ? markdown_escape_text(**label) : "";
    std::string text;
    switch (object.kind) {
      case ExportObjectKind::Picture:
        text = "![" + (label ? escaped : std::string("picture")) + "]()";
        break;
      case ExportObjectKind::Unknown:
        text = "<!-- pptx-unsupported: " + markdown_comment_safe(object.element) + " -->";
        if (label) text += "\n\\[" + escaped + "\\]";
        break;
      default: {
        const char* caption = object.kind == ExportObjectKind::Video    ? "Video"
                              : object.kind == ExportObjectKind::Audio  ? "Audio"
                              : object.kind == ExportObjectKind::Chart  ? "Chart"
                              : object.kind == ExportObjectKind::SmartArt ? "SmartArt"
                                                                          : "Embedded object";
        text = std::string("\\[") + caption + (label ? ": " + escaped : "") + "\\]";
      }
    }
    return commit(prefix + mark + "\n" + text + "\n\n", at);
  }

  // ----- Inline text -----

  std::string render_run(const ExportRun& run, bool html) {
    if (is_line_break(run)) return html ? "<br>" : "\\\n";
    if (const UnsupportedRun* u = as_unsupported(run))
      return "<!-- pptx-unsupported: " + markdown_comment_safe(u->element) + " -->";
    const std::string& raw = run_text(run);
    std::string text = html ? markdown_escape_html(raw) : markdown_escape_text(raw);
    if (text.empty()) return text;
    if (run.marks && !run.marks->empty() && markdown_has_non_white_space(text)) {
      const std::string_view lead_trimmed = markdown_trim_start(text);
      const std::string_view core = markdown_trim_end(lead_trimmed);
      const std::string leading(text.data(), lead_trimmed.data() - text.data());
      const std::string trailing(lead_trimmed.substr(core.size()));
      std::string wrapped(core);
      for (const ExportMark& m : *run.marks) {
        switch (m.kind()) {
          case MarkKind::Bold: wrapped = html ? "<strong>" + wrapped + "</strong>" : "**" + wrapped + "**"; break;
          case MarkKind::Italic: wrapped = html ? "<em>" + wrapped + "</em>" : "*" + wrapped + "*"; break;
          case MarkKind::Underline: wrapped = "<u>" + wrapped + "</u>"; break;
          case MarkKind::Superscript: wrapped = "<sup>" + wrapped + "</sup>"; break;
          case MarkKind::Subscript: wrapped = "<sub>" + wrapped + "</sub>"; break;
          case MarkKind::SmallCaps:
          case MarkKind::AllCaps: notice(kNoticeCaps); break;
        }
      }
      text = leading + wrapped + trailing;
    }
    if (run.link) {
      if (!run.link->external) {
        notice(kNoticeInternal);
      } else if (!markdown_link_scheme_allowed(run.link->href)) {
        notice(kNoticeScheme);
      } else if (html) {
        text = "<a href=\"" + markdown_encode_link_target(run.link->href, true) + "\">" + text + "</a>";
      } else {
        text = "[" + text + "](" + markdown_encode_link_target(run.link->href, false) + ")";
      }
    }
    return text;
  }

  // A paragraph's inline Markdown; in a title, line breaks are spaces.
  std::string inline_runs(const std::vector<ExportRun>& runs, bool title) {
    std::string text;
    bool after_break = false;
    std::optional<size_t> first_visible;
    for (const ExportRun& run : runs) {
      std::string piece = title && is_line_break(run) ? std::string(" ") : render_run(run, false);
      if (after_break) {
        const std::string_view rest = markdown_trim_start(piece);
        if (rest.empty()) {
          piece.clear();
        } else {
          piece = markdown_escape_line_start(rest);
          after_break = false;
        }
      }
      if (!title && is_line_break(run)) after_break = true;
      text += piece;
      if (!first_visible) {
        const std::string_view rest = markdown_trim_start(text);
        if (!rest.empty()) first_visible = text.size() - rest.size();
      }
      const size_t visible = first_visible ? text.size() - *first_visible : 0;
      if (out_.size() + visible > limit_) {
        overflow_ = true;
        break;
      }
    }
    return text;
  }

  std::string out_;
  std::vector<MarkdownAnchor> anchors_;
  std::vector<ExportDiagnostic> diagnostics_;
  std::set<std::string, std::less<>> notices_;
  uint64_t limit_;
  bool truncated_ = false;
  bool pending_separator_ = false;
  bool overflow_ = false;
};

}  // namespace

Result<MarkdownExport, ExportFailure> render_markdown(const PptxStructuredContent& content,
                                                      std::optional<uint32_t> max_bytes) {
  const uint32_t limit = max_bytes.value_or(kMarkdownDefaultMaxBytes);
  if (limit < kMarkdownMinMaxBytes)
    return err(ExportFailure{ExportFailureCode::InvalidOptions, std::nullopt,
                             "maxBytes must be at least " + std::to_string(kMarkdownMinMaxBytes)});
  if (limit > kMarkdownMaxMaxBytes)
    return err(ExportFailure{ExportFailureCode::LimitExceeded, std::nullopt,
                             "maxBytes may be at most " + std::to_string(kMarkdownMaxMaxBytes)});
  if (content.schemaVersion.value != SchemaVersion::kSupported)
    return err(ExportFailure{ExportFailureCode::InvalidContent, std::nullopt,
                             "structured content schema version " + std::to_string(content.schemaVersion.value) +
                                 " is not supported; expected " + std::to_string(SchemaVersion::kSupported)});
  if (auto failure = markdown_validate_content(content)) return err(std::move(*failure));
  Renderer renderer(limit);
  renderer.render(content);
  return std::move(renderer).finish(content);
}

}  // namespace qp::exporting
