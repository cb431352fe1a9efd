#include "save/run_reconcile.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text_diff.h"
#include "parse/text/run_properties_parse.h"
#include "save/run_writer.h"

namespace qp::save {

namespace {

void add_span(std::vector<RunSpan>& spans, size_t end, size_t run, bool kept) {
  size_t last_end = spans.empty() ? 0 : spans.back().end;
  if (end <= last_end) return;
  if (!spans.empty() && spans.back().kept == kept && spans.back().run == run) {
    spans.back().end = end;
  } else {
    spans.push_back({end, run, kept});
  }
}

const xml::XmlElement* run_template(const std::vector<xml::XmlElement>& runs, size_t index) {
  if (index >= runs.size()) return nullptr;
  return runs[index].first_child("rPr");
}

// The source field rebuilt around a new text: its name and attributes, run properties written from
// the model over its own, its other child elements, and a new "t".
xml::XmlElement rebuild_field(const xml::XmlElement& field, const RunSegment& segment,
                              std::string_view text, ThemeContext theme,
                              const NamespacePrefixes& prefixes) {
  xml::XmlElement out(field.name);
  out.attributes = field.attributes;
  if (auto rpr = run_properties_write(segment.run->properties, field.first_child("rPr"), theme,
                                      prefixes.drawing)) {
    out.children.emplace_back(std::move(*rpr));
  }
  for (const xml::XmlNode& node : field.children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    std::string_view local = child->local_name();
    if (local == "t" || local == "rPr") continue;
    out.children.emplace_back(*child);
  }
  xml::XmlElement t(qualified_name(prefixes.drawing, "t"));
  t.children.emplace_back(std::string(text));
  out.children.emplace_back(std::move(t));
  return out;
}

}  // namespace

std::vector<RunSegment> run_segments(const std::vector<SavedRun>& runs) {
  std::vector<RunSegment> segments;
  for (const SavedRun& run : runs) {
    std::string_view text = run.text;
    bool first = true;
    while (true) {
      size_t lf = text.find('\n');
      std::string_view piece = text.substr(0, lf);
      if (!first) segments.push_back({std::string_view(), &run, true});
      if (!piece.empty()) segments.push_back({piece, &run, false});
      first = false;
      if (lf == std::string_view::npos) break;
      text.remove_prefix(lf + 1);
    }
  }
  return segments;
}

std::string run_element_text(const xml::XmlElement& run) {
  if (run.local_name() == "br") return "\n";
  std::string text;
  if (const xml::XmlElement* t = run.first_child("t")) {
    // Most texts are one text node: copied without the walk over the element's descendants.
    if (t->children.size() == 1 && t->children.front().is_text()) return *t->children.front().text();
    t->collect_text_into(text);
  }
  return text;
}

namespace {

// The text `run_element_text` reads, seen where it lies when it is one text node and copied into
// `copied` otherwise.
std::string_view run_text_view(const xml::XmlElement& run, std::string& copied) {
  if (run.local_name() != "br") {
    const xml::XmlElement* t = run.first_child("t");
    if (t && t->children.size() == 1 && t->children.front().is_text()) return *t->children.front().text();
  }
  copied = run_element_text(run);
  return copied;
}

}  // namespace

bool run_formatting_matches(const xml::XmlElement& run, const model::RunProperties& saved, ThemeContext theme) {
  return run_properties_match(run.first_child("rPr"), saved, theme);
}

bool run_properties_match(const xml::XmlElement* properties, const model::RunProperties& saved, ThemeContext theme) {
  model::RunProperties own = parse::drawing_parse_run_formatting(properties);
  if (!same_optional_number(own.fontSizePt, saved.fontSizePt) || !same_optional_number(own.spacingPt, saved.spacingPt) ||
      !same_optional_number(own.baselinePct, saved.baselinePct)) {
    return false;
  }
  if (own.bold != saved.bold || own.italic != saved.italic || own.underline != saved.underline ||
      own.fontFamily != saved.fontFamily || own.caps != saved.caps) {
    return false;
  }
  return run_colors_match(own.color, saved.color, theme);
}

namespace {

// `run_matches_segment` for a run whose text, as `run_element_text` reads it, is `text`.
bool run_with_text_matches_segment(const xml::XmlElement& run, std::string_view text, const RunSegment& segment,
                                   ThemeContext theme) {
  // A break matches a break of the same formatting: its properties are the break's own.
  const bool line_break = run.local_name() == "br";
  if (line_break != segment.lineBreak) return false;
  if (!line_break && text != segment.text) return false;
  return run_formatting_matches(run, segment.run->properties, theme);
}

// Whether writing `run` again over its own properties with a new text (`run_element_write`)
// gives the run itself with only its text element's text replaced: its name and its text
// element's are those the writer gives them, neither has attributes, it holds its properties and
// its text element and nothing else, and its formatting reads as `saved` with a colour the writer
// can state, so that the properties come out as they stand.
bool run_takes_text_in_place(const xml::XmlElement& run, const model::RunProperties& saved, ThemeContext theme,
                             std::string_view prefix) {
  if (!run.attributes.empty() || run.children.size() != 2) return false;
  const xml::XmlElement* properties = run.children[0].element();
  const xml::XmlElement* t = run.children[1].element();
  if (!properties || !t || properties->local_name() != "rPr" || !t->attributes.empty()) return false;
  if (!is_qualified_name(run.name.view(), prefix, "r") || !is_qualified_name(t->name.view(), prefix, "t")) return false;
  return run_properties_keep_in_place(*properties, saved, theme);
}

}  // namespace

bool run_properties_keep_in_place(const xml::XmlElement& properties, const model::RunProperties& saved,
                                  ThemeContext theme) {
  return run_color_writable(saved) && run_properties_match(&properties, saved, theme);
}

bool run_matches_segment(const xml::XmlElement& run, const RunSegment& segment, ThemeContext theme) {
  const bool line_break = run.local_name() == "br";
  return run_with_text_matches_segment(run, line_break ? std::string() : run_element_text(run), segment, theme);
}

ReconcileRuns::ReconcileRuns(const std::vector<xml::XmlElement>& source, const std::vector<SavedRun>& saved,
                             ThemeContext theme_context)
    : sourceRuns(source), segments(run_segments(saved)), theme(theme_context) {
  sourceTexts.reserve(source.size());
  for (const xml::XmlElement& run : source) sourceTexts.push_back(run_element_text(run));
}

RunFrame run_frame(const ReconcileRuns& in) {
  const size_t S = in.sourceRuns.size();
  const size_t G = in.segments.size();
  RunFrame frame;
  if (S == 0) return frame;
  auto seg_len = [&](size_t g) -> size_t { return in.segments[g].lineBreak ? 1 : in.segments[g].text.size(); };
  // Suffix sums of lengths: rest[i] = total length of items i..end.
  std::vector<size_t> source_rest(S + 1, 0), segment_rest(G + 1, 0);
  for (size_t i = S; i-- > 0;) source_rest[i] = source_rest[i + 1] + in.sourceTexts[i].size();
  for (size_t g = G; g-- > 0;) segment_rest[g] = segment_rest[g + 1] + seg_len(g);
  auto matches = [&](size_t s, size_t g) {
    return run_with_text_matches_segment(in.sourceRuns[s], in.sourceTexts[s], in.segments[g], in.theme);
  };

  // Matched prefix, with a look-ahead that stops before a run whose twin follows when the new
  // text has no room for both.
  size_t P = 0;
  for (size_t i = 0;; ++i) {
    if (i == G) { P = G; break; }
    if (!matches(i, i)) { P = i; break; }
    if (i == S - 1) { P = S; break; }
    if (matches(i + 1, i) && segment_rest[i + 1] < source_rest[i + 1]) { P = i; break; }
  }

  // Matched suffix, the same way from the end.
  size_t Q = 0;
  while (Q < G - P && Q < S - P) {
    size_t s = S - 1 - Q;
    size_t g = G - 1 - Q;
    if (!matches(s, g)) break;
    if (s > P && matches(s - 1, g)) {
      size_t old_rest = source_rest[P] - source_rest[s];  // runs P .. s-1
      size_t new_rest = segment_rest[P] - segment_rest[g];  // segments P .. g-1
      if (new_rest < old_rest) break;
    }
    ++Q;
  }
  frame.prefix = P;
  frame.suffix = Q;
  return frame;
}

std::vector<RunSpan> middle_spans(const ReconcileRuns& in, RunFrame frame) {
  const size_t S = in.sourceRuns.size();
  const size_t G = in.segments.size();
  const size_t P = frame.prefix;
  const size_t Q = frame.suffix;
  const size_t M = S - Q - P;  // old middle: source runs P .. P+M-1
  std::string old_text;
  std::vector<size_t> B(M);
  for (size_t k = 0; k < M; ++k) {
    old_text += in.sourceTexts[P + k];
    B[k] = old_text.size();
  }
  std::string new_text;
  for (size_t g = P; g < G - Q; ++g) new_text += in.segments[g].lineBreak ? std::string_view("\n") : in.segments[g].text;

  // The source fields of the middle are blocks of the diff: kept whole or not at all, as the
  // reading of fields places them.
  std::vector<DiffBlock> blocks;
  for (size_t k = 0; k < M; ++k) {
    if (in.sourceRuns[P + k].local_name() == "fld") blocks.push_back(DiffBlock{k > 0 ? B[k - 1] : 0, B[k]});
  }
  const std::vector<DiffStep> steps = text_diff_keeping_blocks(old_text, new_text, blocks);

  // The old middle run holding old byte `o`.
  auto run_holding = [&](size_t o) -> size_t {
    size_t k = static_cast<size_t>(std::upper_bound(B.begin(), B.end(), o) - B.begin());
    return k < M ? k : (M == 0 ? 0 : M - 1);
  };

  std::vector<RunSpan> spans;
  size_t o = 0, x = 0;
  bool after_delete = false;
  size_t anchor = 0;
  for (const DiffStep& step : steps) {
    switch (step.kind) {
      case DiffStepKind::Keep: {
        size_t d = 0;
        while (d < step.bytes) {
          size_t k = run_holding(o + d);
          size_t piece_end = std::min(B[k] - o, step.bytes);
          if (piece_end <= d) piece_end = step.bytes;  // defensive: always progress
          add_span(spans, x + piece_end, P + k, true);
          d = piece_end;
        }
        o += step.bytes;
        x += step.bytes;
        after_delete = false;
        break;
      }
      case DiffStepKind::Delete:
        if (!after_delete) anchor = P + run_holding(o);
        o += step.bytes;
        after_delete = true;
        break;
      case DiffStepKind::Insert: {
        size_t run = after_delete       ? anchor
                     : !spans.empty()   ? spans.back().run
                     : P > 0            ? P - 1
                                        : 0;
        add_span(spans, x + step.bytes, run, false);
        x += step.bytes;
        after_delete = false;
        break;
      }
    }
  }
  return spans;
}

void give_fields_their_twins(const ReconcileRuns& in, RunFrame frame, std::vector<RunSpan>& spans) {
  const size_t P = frame.prefix;
  const size_t M = in.sourceRuns.size() - frame.suffix - P;
  if (M <= 1) return;
  // The kept spans of each old middle run; a run is claimed while it has any.
  std::vector<std::vector<size_t>> kept_spans(M);
  for (size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].kept) kept_spans[spans[i].run - P].push_back(i);
  }
  auto hand_over = [&](size_t field, size_t neighbour) {
    std::vector<size_t>& theirs = kept_spans[neighbour - P];
    if (in.sourceRuns[neighbour].local_name() != "r" || theirs.empty() ||
        in.sourceTexts[neighbour] != in.sourceTexts[field]) {
      return false;
    }
    for (size_t i : theirs) spans[i].run = field;
    kept_spans[field - P] = std::move(theirs);
    theirs.clear();
    return true;
  };
  for (size_t k = 0; k < M; ++k) {
    size_t field = P + k;
    if (in.sourceRuns[field].local_name() != "fld" || !kept_spans[k].empty() || in.sourceTexts[field].empty()) continue;
    size_t neighbour = k > 0 ? field - 1 : field + 1;
    if (hand_over(field, neighbour)) continue;
    if (k > 0 && k + 1 < M) hand_over(field, field + 1);
  }
}

std::vector<RunSpan> settled_spans(const ReconcileRuns& in, const std::vector<RunSpan>& spans) {
  std::vector<size_t> kept_count(in.sourceRuns.size(), 0);
  for (const RunSpan& s : spans) {
    if (s.kept) ++kept_count[s.run];
  }
  std::vector<RunSpan> out;
  size_t pe = 0;
  for (RunSpan s : spans) {
    s.whole = s.kept && in.sourceRuns[s.run].local_name() == "fld" && kept_count[s.run] == 1 &&
              s.end - pe == in.sourceTexts[s.run].size();
    pe = s.end;
    if (!out.empty() && out.back().run == s.run && !out.back().whole && !s.whole) {
      out.back().end = s.end;
    } else {
      out.push_back(s);
    }
  }
  return out;
}

std::vector<xml::XmlElement> written_middle(const ReconcileRuns& in, RunFrame frame,
                                            const std::vector<RunSpan>& final_spans,
                                            const NamespacePrefixes& prefixes) {
  const std::vector<xml::XmlElement>& source_runs = in.sourceRuns;
  const size_t S = source_runs.size();
  const size_t G = in.segments.size();
  const size_t P = frame.prefix;
  const size_t Q = frame.suffix;
  const std::string_view prefix = prefixes.drawing;
  std::vector<xml::XmlElement> middle;
  size_t x = 0;
  size_t si = 0;
  auto current = [&]() -> size_t {
    while (si + 1 < final_spans.size() && final_spans[si].end <= x) ++si;
    return si;
  };
  const size_t fallback_run = P > 0 ? P - 1 : 0;
  // The template of a piece: kept text its own run. New text the run it is attributed to (the
  // character before it, or where the text it replaces began), unless that run's formatting
  // is not the new text's and the source run after it has it: text typed at the start of a run
  // with that run's formatting continues that run.
  auto template_of = [&](const RunSpan& span, const model::RunProperties& properties) -> size_t {
    if (span.kept || run_formatting_matches(source_runs[span.run], properties, in.theme)) return span.run;
    const size_t next = span.run + 1;
    if (next < S && run_formatting_matches(source_runs[next], properties, in.theme)) return next;
    return span.run;
  };
  for (size_t g = P; g < G - Q; ++g) {
    const RunSegment& seg = in.segments[g];
    if (seg.lineBreak) {
      // A kept source break is its own template; a new break takes the run it is attributed to.
      const size_t run = final_spans.empty() ? fallback_run : template_of(final_spans[current()], seg.run->properties);
      middle.push_back(run_element_write(seg.run->properties, "", true, run_template(source_runs, run), in.theme, prefix));
      x += 1;
      continue;
    }
    size_t pos = 0;
    while (pos < seg.text.size()) {
      size_t remaining = seg.text.size() - pos;
      if (final_spans.empty()) {
        middle.push_back(run_element_write(seg.run->properties, seg.text.substr(pos), false,
                                           run_template(source_runs, fallback_run), in.theme, prefix));
        break;
      }
      size_t k = current();
      const RunSpan& span = final_spans[k];
      size_t start = k > 0 ? final_spans[k - 1].end : 0;
      size_t piece_end = span.end > x ? std::min(span.end, x + remaining) : x + remaining;
      std::string_view piece = seg.text.substr(pos, piece_end - x);
      if (span.whole && x == start && piece_end == span.end) {
        middle.push_back(rebuild_field(source_runs[span.run], seg, piece, in.theme, prefixes));
      } else {
        middle.push_back(run_element_write(seg.run->properties, piece, false,
                                           run_template(source_runs, template_of(span, seg.run->properties)),
                                           in.theme, prefix));
      }
      pos += piece.size();
      x = piece_end;
    }
  }
  return middle;
}

std::vector<xml::XmlElement> paragraph_reconcile_runs(std::vector<xml::XmlElement> source_runs,
                                                      const std::vector<SavedRun>& saved_runs,
                                                      ThemeContext theme,
                                                      const NamespacePrefixes& prefixes) {
  std::vector<xml::XmlElement> result;
  if (source_runs.empty()) {
    for (const RunSegment& s : run_segments(saved_runs)) {
      result.push_back(run_element_write(s.run->properties, s.text, s.lineBreak, nullptr, theme, prefixes.drawing));
    }
    return result;
  }
  // One source run and one piece of text, the common paragraph: the run stays when it holds
  // that text in that formatting, and is otherwise written again over its own properties, which
  // is what the stages below come to for it.
  if (source_runs.size() == 1 && source_runs.front().local_name() == "r") {
    std::vector<RunSegment> segments = run_segments(saved_runs);
    if (segments.size() == 1 && !segments.front().lineBreak) {
      const RunSegment& segment = segments.front();
      const xml::XmlElement& run = source_runs.front();
      std::string copied;
      if (run_with_text_matches_segment(run, run_text_view(run, copied), segment, theme)) return source_runs;
      if (run_takes_text_in_place(source_runs.front(), segment.run->properties, theme, prefixes.drawing)) {
        xml::XmlElement& t = *source_runs.front().children[1].element();
        t.children.clear();
        t.children.emplace_back(std::string(segment.text));
        return source_runs;
      }
      result.push_back(run_element_write(segment.run->properties, segment.text, false, run.first_child("rPr"), theme,
                                         prefixes.drawing));
      return result;
    }
  }
  std::vector<xml::XmlElement> middle;
  RunFrame frame;
  {
    const ReconcileRuns in(source_runs, saved_runs, theme);
    frame = run_frame(in);
    std::vector<RunSpan> spans = middle_spans(in, frame);
    give_fields_their_twins(in, frame, spans);
    middle = written_middle(in, frame, settled_spans(in, spans), prefixes);
  }
  const size_t S = source_runs.size();
  result.reserve(frame.prefix + middle.size() + frame.suffix);
  for (size_t i = 0; i < frame.prefix; ++i) result.push_back(std::move(source_runs[i]));
  for (xml::XmlElement& e : middle) result.push_back(std::move(e));
  for (size_t i = S - frame.suffix; i < S; ++i) result.push_back(std::move(source_runs[i]));
  return result;
}

}  // namespace qp::save
