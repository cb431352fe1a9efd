#include "parse/text/text_body_parse.h"

#include <cmath>
#include <string>

#include "base/number_readers.h"
#include "parse/attr_readers.h"
#include "parse/text/paragraph_properties_parse.h"
#include "parse/text/run_properties_parse.h"

namespace qp::parse {

namespace {

std::optional<model::TextOverflow> overflow(const xml::XmlElement& element, std::string_view name) {
  auto v = element.attribute(name);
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
  if (!n || *n < 0.0 || *n > 100000.0) return std::nullopt;
  return *n / 100000.0;
}

std::optional<model::TextAutofit> parse_autofit(const xml::XmlElement& body_pr) {
  if (body_pr.first_child("noAutofit")) return model::TextAutofit{model::TextAutofit::Type::None, {}, {}};
  if (body_pr.first_child("spAutoFit")) return model::TextAutofit{model::TextAutofit::Type::Shape, {}, {}};
  if (const xml::XmlElement* norm = body_pr.first_child("normAutofit")) {
    return model::TextAutofit{model::TextAutofit::Type::Normal, autofit_scale(*norm, "fontScale"),
                              autofit_scale(*norm, "lnSpcReduction")};
  }
  return std::nullopt;
}

void read_body_properties(const xml::XmlElement& body_pr, model::TextBody& body) {
  if (auto v = body_pr.attribute("anchor")) body.anchor = std::string(*v);
  if (auto v = body_pr.attribute("vert")) body.vertical = std::string(*v);
  body.compatLineSpacing = optional_bool(body_pr, "compatLnSpc");
  body.spaceFirstLastPara = optional_bool(body_pr, "spcFirstLastPara");
  if (auto v = body_pr.attribute("wrap")) body.wrap = *v != "none";
  body.verticalOverflow = overflow(body_pr, "vertOverflow");
  body.horizontalOverflow = overflow(body_pr, "horzOverflow");
  body.autofit = parse_autofit(body_pr);
  body.insetLeft = xml_attr_emu(body_pr, "lIns");
  body.insetTop = xml_attr_emu(body_pr, "tIns");
  body.insetRight = xml_attr_emu(body_pr, "rIns");
  body.insetBottom = xml_attr_emu(body_pr, "bIns");
}

model::TextRun make_run(const xml::XmlElement& element) {
  model::TextRun run;
  if (const xml::XmlElement* t = element.first_child("t")) t->collect_text_into(run.text);
  run.properties = drawing_parse_run_properties(element.first_child("rPr"));
  return run;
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
    const std::vector<xml::XmlNode>& children, std::string_view part, xml::ParseBudget& budget) {
  model::TextBody body;
  for (const xml::XmlNode& node : children) {
    const xml::XmlElement* p = node.element();
    if (!p || p->local_name() != "p") continue;
    if (auto st = budget.count_paragraph(part); !st) return err(std::move(st).error());
    model::TextParagraph paragraph;
    for (const xml::XmlNode& child_node : p->children) {
      const xml::XmlElement* child = child_node.element();
      if (!child) continue;
      std::string_view local = child->local_name();
      if (local == "r") {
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
        run.text = "\n";
        run.properties = drawing_parse_run_properties(child->first_child("rPr"));
        run.lineBreak = true;
        paragraph.runs.push_back(std::move(run));
      }
    }
    paragraph.properties = drawing_parse_paragraph_properties(p->child("pPr"));
    if (const xml::XmlElement* end = p->first_child("endParaRPr"))
      paragraph.endProperties = drawing_parse_run_properties(end);
    body.paragraphs.push_back(std::move(paragraph));
  }

  if (const xml::XmlElement* body_pr = xml::xml_child_by_local_name(children, "bodyPr"))
    read_body_properties(*body_pr, body);
  if (const xml::XmlElement* lst_style = xml::xml_child_by_local_name(children, "lstStyle")) {
    body.listStyle = drawing_parse_list_style(*lst_style);
    if (const xml::XmlElement* def = lst_style->first_child("defPPr"))
      body.defaultListStyle = drawing_parse_paragraph_properties(*def);
  }
  return body;
}

}  // namespace qp::parse
