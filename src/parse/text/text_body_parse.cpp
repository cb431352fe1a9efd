/*
 * Converts the children of a text body into a TextBody and measures how much XML each paragraph
 * takes when written. The main function walks the paragraphs, charges each paragraph and run to
 * the caller's budget before converting it, and reads the body properties and list style
 * afterwards, wherever they stand among the children. A budget error returns at once and drops the
 * partly built body. Other unusable input only leaves fields absent.
 */
#include "parse/text/text_body_parse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/text/paragraph_properties_parse.h"
#include "parse/text/run_properties_parse.h"
#include "parse/xml_search.h"
#include "xml/serializer.h"

namespace qp::parse {

namespace {

// An unknown value gives the same absent result as a missing attribute, so the caller cannot tell
// them apart.
std::optional<model::TextOverflow> overflow(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  if (*v == "overflow") return model::TextOverflow::Overflow;
  if (*v == "clip") return model::TextOverflow::Clip;
  if (*v == "ellipsis") return model::TextOverflow::Ellipsis;
  return std::nullopt;
}

// An autofit scale: a finite number in 0..100000, as a fraction.
std::optional<double> autofit_scale(const xml::XmlElement& element, std::string_view name) {
  auto v = element.attribute(name);
  if (!v) return std::nullopt;
  auto n = parse_finite_f64(*v);
  // The range is checked before the division: "90000" gives 0.9, while "100001" is dropped, not
  // clamped to 1.
  if (!n || *n < 0.0 || *n > 100000.0) return std::nullopt;
  return *n / 100000.0;
}

std::optional<model::TextAutofit> parse_autofit(const xml::XmlElement& body_pr) {
  static constexpr std::array<std::string_view, 3> kKinds = {"noAutofit", "spAutoFit", "normAutofit"};
  // If several kinds are present, the order of the tests below decides, not the document order:
  // noAutofit wins over spAutoFit, which wins over normAutofit. Only the last carries scales.
  const auto [none, shape, norm] = children_named(body_pr, kKinds);
  if (none) return model::TextAutofit{model::TextAutofit::Type::None, {}, {}};
  if (shape) return model::TextAutofit{model::TextAutofit::Type::Shape, {}, {}};
  if (norm) {
    return model::TextAutofit{model::TextAutofit::Type::Normal, autofit_scale(*norm, "fontScale"),
                              autofit_scale(*norm, "lnSpcReduction")};
  }
  return std::nullopt;
}

void read_body_properties(const xml::XmlElement& body_pr, model::TextBody& body) {
  // Every text body has its properties read: its attributes are found in one pass.
  static constexpr std::array<std::string_view, 11> kNames = {
      "anchor", "vert", "compatLnSpc", "spcFirstLastPara", "wrap", "vertOverflow", "horzOverflow",
      "lIns",   "tIns", "rIns",        "bIns"};
  // The bindings follow the order of `kNames`; swapping two names in one list alone would silently
  // exchange their values.
  const auto [anchor, vert, compat, space_first_last, wrap, vert_overflow, horz_overflow, l_ins, t_ins, r_ins, b_ins] =
      attributes_named(body_pr, kNames);
  if (anchor) body.anchor = std::string(*anchor);
  if (vert) body.vertical = std::string(*vert);
  body.compatLineSpacing = optional_bool_of(compat);
  body.spaceFirstLastPara = optional_bool_of(space_first_last);
  // Any value except "none" turns wrapping on, while a missing attribute leaves the field absent.
  if (wrap) body.wrap = *wrap != "none";
  body.verticalOverflow = overflow(vert_overflow);
  body.horizontalOverflow = overflow(horz_overflow);
  body.autofit = parse_autofit(body_pr);
  body.insetLeft = emu_of(l_ins);
  body.insetTop = emu_of(t_ins);
  body.insetRight = emu_of(r_ins);
  body.insetBottom = emu_of(b_ins);
}

model::TextRun make_run(const xml::XmlElement& element) {
  static constexpr std::array<std::string_view, 2> kParts = {"t", "rPr"};
  // Either part may be null: without "t" the text stays empty, and a null "rPr" gives the
  // all-absent record.
  const auto [t, r_pr] = children_named(element, kParts);
  model::TextRun run;
  if (t) t->collect_text_into(run.text);
  run.properties = drawing_parse_run_properties(r_pr);
  return run;
}

// Clamps to 4294967295 rather than wrapping, which would make a huge paragraph look small.
uint32_t saturated(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

bool is_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool is_run_element(std::string_view local) { return local == "r" || local == "br" || local == "fld"; }

// The paragraph's figures as the save writes it (model::ParagraphWriteFigure). One walk over the
// paragraph's children counts each child once: the whole paragraph is its own tags and attributes
// plus what its children write.
model::ParagraphWriteFigure paragraph_write_figure(const xml::XmlElement& p) {
  // `fixed` starts with two tag events and the bytes of both tags. For the name a:p, 2 * 3 + 5 =
  // 11: five for the start tag and six for the end tag.
  model::ParagraphWriteFigure out;
  // The element kept around rewritten runs: a start and an end tag, its attributes, and its
  // children but the runs and white space.
  xml::XmlWrittenCounts fixed{2, 0, 2 * p.name.view().size() + 5};
  for (const xml::XmlAttribute& a : p.attributes) {
    fixed.text_bytes += a.name.size() + a.value.size();
    // The 4 covers the space before the name, the equals sign and the two quotes, so a
    // three-letter name costs 7 bytes before its value.
    fixed.bytes += a.name.view().size() + 4 + xml::xml_written_attribute_bytes(a.value);
  }
  // A paragraph without children is one empty-element tag; otherwise its tags are those of
  // `fixed` and its children add to them.
  xml::XmlWrittenCounts whole = p.children.empty() ? xml::xml_written_counts(p) : fixed;
  xml::XmlWrittenCounts largest;
  for (const xml::XmlNode& node : p.children) {
    if (const std::string* text = node.text()) {
      const xml::XmlWrittenCounts counts = xml::xml_written_text_counts(*text);
      whole += counts;
      // White space between children counts towards the whole paragraph but not towards the part
      // kept around rewritten runs.
      if (!is_white_space(*text)) fixed += counts;
      continue;
    }
    // Relies on a node that is not text being an element, hence no null check.
    const xml::XmlElement& child = *node.element();
    const xml::XmlWrittenCounts counts = xml::xml_written_counts(child);
    whole += counts;
    // Children such as pPr stay in place when runs are rewritten, so they belong to `fixed` and
    // skip the run figures.
    if (!is_run_element(child.local_name())) {
      fixed += counts;
      continue;
    }
    ++out.runs;
    // The run without its text: each "t" that holds text becomes an empty-element tag (in bytes
    // its start and end tags stay, which a rewritten run writes around its text).
    xml::XmlWrittenCounts run = counts;
    for (const xml::XmlNode& part : child.children) {
      const xml::XmlElement* t = part.element();
      if (!t || t->local_name() != "t" || t->children.empty()) continue;
      run.events -= 1;
      for (const xml::XmlNode& piece : t->children) {
        const std::string* text = piece.text();
        if (!text) continue;  // markup inside a run's text stays with the run
        const xml::XmlWrittenCounts piece_counts = xml::xml_written_text_counts(*text);
        // `counts` included this text, so the same counting function must supply the amounts taken
        // off; a different measure could push the differences below zero.
        run.events -= piece_counts.events;
        run.text_bytes -= piece_counts.text_bytes;
        run.bytes -= piece_counts.bytes;
      }
    }
    // Each field keeps its own maximum, possibly from different runs. Runs with 10 events and 50
    // bytes, and 4 events and 90 bytes, give 10 and 90, which covers either run.
    largest.events = std::max(largest.events, run.events);
    largest.text_bytes = std::max(largest.text_bytes, run.text_bytes);
    largest.bytes = std::max(largest.bytes, run.bytes);
  }
  // Clamping waits until all sums and subtractions are done, since a clamped value could no longer
  // be added to or reduced correctly.
  out.events = saturated(whole.events);
  out.textBytes = saturated(whole.text_bytes);
  out.bytes = saturated(whole.bytes);
  out.fixedEvents = saturated(fixed.events);
  out.fixedTextBytes = saturated(fixed.text_bytes);
  out.runEvents = saturated(largest.events);
  out.runTextBytes = saturated(largest.text_bytes);
  out.fixedBytes = saturated(fixed.bytes);
  out.runBytes = saturated(largest.bytes);
  return out;
}

}  // namespace

uint32_t xml_attr_span(const xml::XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  if (!text) return 1;
  auto v = parse_u32(*text);
  if (!v || *v == 0) return 1;
  return *v;
}

Result<model::TextBody, PptxParseError> drawing_parse_text_body(
    const xml::XmlNodes& children, std::string_view part, xml::ParseBudget& budget) {
  model::TextBody body;
  std::vector<model::ParagraphWriteFigure> figures;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* p = node.element();
    // Only direct children count, and they match by local name, whatever their prefix.
    if (!p || p->local_name() != "p") continue;
    // Charged before the paragraph is measured or converted, so that going over the limit stops
    // the work early.
    if (auto st = budget.count_paragraph(part); !st) return err(std::move(st).error());
    // One figure is pushed for each paragraph stored below, so index i in `figures` describes
    // paragraph i of the body. A path that skips only one of the two pushes would break that
    // match.
    figures.push_back(paragraph_write_figure(*p));
    model::TextParagraph paragraph;
    for (const xml::XmlNode& child_node : p->children) {
      const xml::XmlElement* child = child_node.element();
      if (!child) continue;
      std::string_view local = child->local_name();
      if (local == "r") {
        // Runs, fields and line breaks each cost one run: two "r" and one "br" use up three.
        if (auto st = budget.count_run(part); !st) return err(std::move(st).error());
        paragraph.runs.push_back(make_run(*child));
      } else if (local == "fld") {
        if (auto st = budget.count_run(part); !st) return err(std::move(st).error());
        model::TextRun run = make_run(*child);
        if (auto id = child->attribute("id")) run.fieldId = std::string(*id);
        if (auto type = child->attribute("type")) run.fieldType = std::string(*type);
        paragraph.runs.push_back(std::move(run));
      } else if (local == "br") {
        if (auto st = budget.count_run(part); !st) return err(std::move(st).error());
        model::TextRun run;
        // A break has no text of its own, so it is stored as a newline; `lineBreak` tells it apart
        // from a run whose text happens to be a newline.
        run.text = "\n";
        run.properties = drawing_parse_run_properties(child->first_child("rPr"));
        run.lineBreak = true;
        paragraph.runs.push_back(std::move(run));
      }
    }
    static constexpr std::array<std::string_view, 2> kOwn = {"pPr", "endParaRPr"};
    const auto [p_pr, end] = children_named(*p, kOwn);
    // A missing pPr is read as an empty element, so this is assigned either way, whereas
    // `endProperties` stays unset without an endParaRPr.
    paragraph.properties = drawing_parse_paragraph_properties(element_or_empty(p_pr));
    if (end) paragraph.endProperties = drawing_parse_run_properties(end);
    body.paragraphs.push_back(std::move(paragraph));
  }
  // Without paragraphs the pointer stays null, so a reader of the figures must check it first.
  // Otherwise the vector becomes const and shared, and copies of the pointer refer to the same
  // figures.
  if (!figures.empty()) {
    body.writeFigures.paragraphs = std::make_shared<const std::vector<model::ParagraphWriteFigure>>(std::move(figures));
  }

  static constexpr std::array<std::string_view, 2> kBody = {"bodyPr", "lstStyle"};
  const auto [body_pr, lst_style] = children_named(children, kBody);
  if (body_pr) read_body_properties(*body_pr, body);
  if (lst_style) {
    body.listStyle = drawing_parse_list_style(*lst_style);
    // The defaults come from a child of lstStyle, so they can be present only when the list style
    // is.
    if (const xml::XmlElement* def = lst_style->first_child("defPPr"))
      body.defaultListStyle = drawing_parse_paragraph_properties(*def);
  }
  return body;
}

}  // namespace qp::parse
