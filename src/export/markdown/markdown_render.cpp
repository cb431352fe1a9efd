#include "export/markdown/markdown_render.h"

#include <algorithm>
#include <optional>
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
    if (content.truncated) cut_table_ = last_table(content);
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

  // The table of content that ends in one: where the content was cut short, the table may have
  // lost rows or cells, and a table that lost some renders in another form (HTML for a pipe
  // table) than its whole self. Leaving it out keeps a cut export a prefix of the whole one.
  static const ExportTable* last_table(const PptxStructuredContent& content) {
    if (content.slides.empty()) return nullptr;
    const ExportSlide& slide = content.slides.back();
    if (slide.shapes.empty() || slide.notes || !slide.comments.empty()) return nullptr;
    const ExportShape* shape = &slide.shapes.back();
    while (!shape->children.empty()) shape = &shape->children.back();
    return shape->table && !shape->object ? &*shape->table : nullptr;
  }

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
    open_items_.clear();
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
    open_items_.clear();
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
    // A reply is indented under the comment before it; a reply that opens the list has none to
    // stand under, and four spaces there would make it code.
    const std::string indent = c.parentId && !first ? "    " : "";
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
    if (shape.table && &*shape.table != cut_table_ && !table_block(shape, *shape.table)) return false;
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
      const std::string item = list_marker(*p.list);
      const std::string indent(list_item_indent(p.level, item), ' ');
      block = indent + marker(p.anchor) + "\n" + indent + item + " " + markdown_escape_line_start(trimmed) + "\n";
      pending_separator_ = true;
    } else if (title_shape) {
      block = block_prefix() + marker(p.anchor) + "\n### " + markdown_guard_closing_hashes(std::string(trimmed)) +
              "\n\n";
    } else {
      block = block_prefix() + marker(p.anchor) + "\n" + markdown_escape_line_start(trimmed) + "\n\n";
    }
    return commit(std::move(block), at);
  }

  // The indent of a list item: four spaces a level, at most eight levels, but never deeper than
  // one level below the item before it in the same list, and a list's first item not at all. A
  // reader takes a line indented four spaces past where an item's text would stand for code,
  // so an item at level 2 after a paragraph, or after an item at level 0, would show as code.
  // A nested item also starts no further left than its parent's text.
  size_t list_item_indent(uint32_t level, std::string_view item) {
    const size_t depth = std::min<size_t>({level, kMaxListIndentLevels, open_items_.size()});
    open_items_.resize(depth);
    const size_t indent = depth == 0 ? 0 : std::max(open_items_.back().indent + 4, open_items_.back().text_column);
    // A literal marker ("- " and its text) is a bullet item whose text starts after the "- ".
    const size_t marker_width = item.find(' ') == std::string_view::npos ? item.size() : item.find(' ');
    open_items_.push_back(OpenItem{indent, indent + marker_width + 1});
    return indent;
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

  // The characters directly inside the outermost "*" delimiters of a rendered run, when its
  // emphasis is written with them; whether they hold depends on the run's neighbours.
  struct StarEdges {
    char32_t first = 0;
    char32_t last = 0;
  };

  // One run as inline Markdown or HTML. `tags` writes bold and italic as <strong> and <em> in
  // Markdown too, for a run whose "*" delimiters its neighbours would keep from opening or
  // closing. `edges` receives where the "*" delimiters stand bare at both ends of the text.
  std::string render_run(const ExportRun& run, bool html, bool tags = false,
                         std::optional<StarEdges>* edges = nullptr) {
    if (edges) edges->reset();
    if (is_line_break(run)) return html ? "<br>" : "\\\n";
    if (const UnsupportedRun* u = as_unsupported(run))
      return "<!-- pptx-unsupported: " + markdown_comment_safe(u->element) + " -->";
    const std::string& raw = run_text(run);
    std::string text = html ? markdown_escape_html(raw) : markdown_escape_text(raw);
    if (text.empty()) return text;
    bool bare_stars = false;
    if (run.marks && !run.marks->empty() && markdown_has_non_white_space(text)) {
      const std::string_view lead_trimmed = markdown_trim_start(text);
      const std::string_view core = markdown_trim_end(lead_trimmed);
      const std::string leading(text.data(), lead_trimmed.data() - text.data());
      const std::string trailing(lead_trimmed.substr(core.size()));
      std::string wrapped(core);
      // The characters inside the outermost run of "*" delimiters, and whether one is outermost.
      StarEdges inner{markdown_first_char(core), markdown_last_char(core)};
      bool stars_outermost = false;
      auto tag = [&](std::string_view open, std::string_view close) {
        wrapped = std::string(open) + wrapped + std::string(close);
        inner = {U'<', U'>'};
        stars_outermost = false;
      };
      auto star = [&](std::string_view delimiter) {
        wrapped = std::string(delimiter) + wrapped + std::string(delimiter);
        stars_outermost = true;
      };
      for (const ExportMark& m : *run.marks) {
        switch (m.kind()) {
          case MarkKind::Bold: html || tags ? tag("<strong>", "</strong>") : star("**"); break;
          case MarkKind::Italic: html || tags ? tag("<em>", "</em>") : star("*"); break;
          case MarkKind::Underline: tag("<u>", "</u>"); break;
          case MarkKind::Superscript: tag("<sup>", "</sup>"); break;
          case MarkKind::Subscript: tag("<sub>", "</sub>"); break;
          case MarkKind::SmallCaps:
          case MarkKind::AllCaps: notice(kNoticeCaps); break;
        }
      }
      text = leading + wrapped + trailing;
      // White space outside the delimiters lets them open and close whatever stands beyond it.
      bare_stars = stars_outermost && leading.empty() && trailing.empty();
      if (bare_stars && edges) *edges = inner;
    }
    if (run.link) {
      if (!run.link->external) {
        notice(kNoticeInternal);
      } else if (!markdown_link_scheme_allowed(run.link->href)) {
        notice(kNoticeScheme);
      } else if (html) {
        text = "<a href=\"" + markdown_encode_link_target(run.link->href, true) + "\">" + text + "</a>";
      } else {
        // Inside the brackets the delimiters stand beside punctuation: they hold.
        text = "[" + text + "](" + markdown_encode_link_target(run.link->href, false) + ")";
        if (edges) edges->reset();
      }
    }
    return text;
  }

  // A paragraph's inline Markdown; in a title, line breaks are spaces.
  std::string inline_runs(const std::vector<ExportRun>& runs, bool title) {
    struct Piece {
      std::string text;
      const ExportRun* run;
      bool line_start;  // the first piece with text after a line break: guarded as a line start
      std::optional<StarEdges> stars;
    };
    std::vector<Piece> pieces;
    size_t length = 0;
    bool after_break = false;
    std::optional<size_t> first_visible;
    for (const ExportRun& run : runs) {
      Piece piece{{}, &run, false, std::nullopt};
      piece.text = title && is_line_break(run) ? std::string(" ") : render_run(run, false, false, &piece.stars);
      if (after_break) {
        const std::string_view rest = markdown_trim_start(piece.text);
        if (rest.empty()) {
          piece.text.clear();
        } else {
          piece.text = markdown_escape_line_start(rest);
          piece.line_start = true;
          after_break = false;
        }
      }
      if (!title && is_line_break(run)) after_break = true;
      if (!first_visible) {
        const size_t lead = piece.text.size() - markdown_trim_start(piece.text).size();
        if (lead < piece.text.size()) first_visible = length + lead;
      }
      length += piece.text.size();
      pieces.push_back(std::move(piece));
      const size_t visible = first_visible ? length - *first_visible : 0;
      if (out_.size() + visible > limit_) {
        overflow_ = true;
        break;
      }
    }
    // A run's "*" delimiters that stand bare against a neighbour that keeps them from opening
    // or closing (a letter before "**." say) would show as asterisks: that run is written with
    // <strong> and <em> instead. Tags never keep a neighbour's delimiters from holding.
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
      Piece& piece = pieces[i];
      if (piece.stars) {
        std::optional<char32_t> before;
        if (!text.empty()) before = markdown_last_char(text);
        std::optional<char32_t> after;
        for (size_t k = i + 1; k < pieces.size() && !after; ++k) {
          if (!pieces[k].text.empty()) after = markdown_first_char(pieces[k].text);
        }
        if (!markdown_star_emphasis_holds(before, piece.stars->first, piece.stars->last, after)) {
          piece.text = render_run(*piece.run, false, true);
          if (piece.line_start) piece.text = markdown_escape_line_start(markdown_trim_start(piece.text));
        }
      }
      text += piece.text;
    }
    return text;
  }

  // The items of the list being written, outermost first: where each starts and where its text
  // starts. Any block but a list item ends the list.
  struct OpenItem {
    size_t indent;
    size_t text_column;
  };

  std::string out_;
  std::vector<OpenItem> open_items_;
  const ExportTable* cut_table_ = nullptr;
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
